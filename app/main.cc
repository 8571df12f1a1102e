// invoice_host: the host application. Opens the MDI main window, starts the embedded
// application server when none is configured, loads the invoice module and, with
// --abrir COT06000, opens its screen at once.
#include "app/host_session.h"
#include "app/qt_translations.h"
#include "app/termination_signals.h"
#include "platform/data/errors.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("invoice_host"));
    QApplication::setApplicationDisplayName(QStringLiteral("Gestão Empresarial"));
    app::quitOnTerminationSignals();
    app::installQtTranslations();

    host::HostSettings settings;
    app::StartOptions options;
    try {
        settings = host::loadSettings(QApplication::arguments());
        options = app::parseStartOptions(QApplication::arguments());
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Configuração"), QString::fromUtf8(e.what()));
        return 2;
    }

    int rc = 0;
    {
        app::HostSession session(std::move(settings), std::move(options));
        session.start();
        if (!app::terminationRequested()) rc = app.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        session.shutdown();
    }
    return rc;
}
