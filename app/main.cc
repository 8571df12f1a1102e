// invoice_host: the host application. Opens the MDI main window, starts the embedded
// application server when none is configured, loads the invoice module and, with
// --abrir COT06000, opens its screen at once.
#include "app/host_session.h"
#include "app/main_window.h"
#include "app/qt_translations.h"
#include "app/termination_signals.h"
#include "platform/data/errors.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

// --help prints the options on the terminal; no window, no display needed.
bool printedHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Uso: invoice_host [opções]\n%s\n", host::commandLineUsage().toUtf8().constData());
            return true;
        }
    }
    return false;
}

int main(int argc, char** argv) {
    if (printedHelp(argc, argv)) return 0;
    QApplication app(argc, argv);
    app::setApplicationNames();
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
