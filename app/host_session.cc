/*
 * Carries one run of the host from start to shutdown. start() brings the parts up in the order
 * they build on each other: the embedded server if no shared one is configured, the published
 * settings, the login, the local database and then the module. settings_ ties the steps together,
 * since the server's address goes into it before it is handed to the rest of the host, and again
 * after a restart. shutdown() finalizes the module and logs out before it stops the server.
 */
#include "app/host_session.h"

#include "host/application.h"
#include "host/dtm_db_geral.h"
#include "host/frm_padrao.h"
#include "host/settings.h"
#include "host/showavi.h"
#include "host/user_session.h"
#include "platform/data/errors.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/guard.h"
#include "platform/widgets/page_control.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTimer>

namespace app {
namespace {

constexpr const char* kInvoiceScreen = "COT06000";

void showError(const std::string& text) { platform::dialogs().error(text); }

// Waits while the event loop runs, so that pending paints and timers are done.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// Arguments other than the two options are skipped, not refused, because main() gives the same
// list to host::loadSettings. ++i consumes the value, so a value is not read again as an option.
// With "--screenshot shots" alone the result is screenshotDir "shots" and openAtStart "COT06000".
StartOptions parseStartOptions(const QStringList& args) {
    StartOptions o;
    for (int i = 1; i < args.size(); ++i) {
        const bool open = args[i] == QLatin1String("--abrir");
        const bool shot = args[i] == QLatin1String("--screenshot");
        if (!open && !shot) continue;
        if (i + 1 >= args.size()) throw platform::Error("Falta o valor da opção " + args[i].toStdString() + ".");
        const QString& value = args[++i];
        if (open && value.compare(QLatin1String(kInvoiceScreen), Qt::CaseInsensitive) != 0)
            throw platform::Error("Tela desconhecida: " + value.toStdString() + " (disponível: COT06000).");
        (open ? o.openAtStart : o.screenshotDir) = open ? value.toUpper() : value;
    }
    if (!o.screenshotDir.isEmpty() && o.openAtStart.isEmpty()) o.openAtStart = QLatin1String(kInvoiceScreen);
    return o;
}

HostSession::HostSession(host::HostSettings settings, StartOptions options)
    : settings_(std::move(settings)), options_(std::move(options)) {
    host::Application::setMainForm(&window_, window_.mdiArea());
    window_.onOpenScreen = [this](const QString& code) { openScreen(code); };
}

HostSession::~HostSession() { shutdown(); }

void HostSession::start() {
    // A shared server asks who is there before the main window opens; the embedded one
    // needs no login and shows the window while it starts.
    const bool shared = !settings_.embeddedServer();
    if (!shared) {
        window_.show();
        QApplication::processEvents();
    }

    // Without a configured local database the host reads the demo file, which the embedded
    // server shares.
    const QString demo = defaultDemoDatabase();
    QString localDb = QString::fromStdString(settings_.localDatabase);
    if (localDb.isEmpty()) localDb = demo;
    if (settings_.embeddedServer()) {
        platform::guard([&] {
            {
                // The inner block ends the busy notice before the settings are filled in; when
                // start() throws, unwinding removes it before the error is handled.
                const host::Showavi::Shown busy(&window_, host::Showavi::AviServer,
                                                "Iniciando o servidor de aplicação...");
                server_.setLogFile(defaultServerLog());
                server_.setMaxMessageMb(settings_.maxMessageMb);
                server_.start(defaultServerProgram(), demo, defaultServerSocket());
            }
            settings_.serverHost = server_.host().toStdString();
            settings_.serverStore = demo.toStdString();
            settings_.serverPort = server_.port();
            server_.onRestarted = [this] { embeddedServerRestarted(); };
            server_.onGaveUp = showError;
        });
    }
    settings_.localDatabase = localDb.toStdString();
    settings_.unsentChangesFolder = defaultUnsentChangesFolder().toStdString();
    host::setCurrentSettings(settings_);
    // False means only a cancelled login: the database and the module are then left alone, and
    // with a shared server the window is not shown.
    if (!logIn()) return;
    if (shared) {
        window_.show();
        QApplication::processEvents();
    }

    // The result is not checked: when the database cannot be opened, the module is still loaded.
    platform::guard([&] {
        try {
            host::dtmDBGeral().Open(settings_.localDatabase);
        } catch (const platform::Error& e) {
            throw platform::Error(std::string(e.what()) +
                                  "\nIndique o banco local com --local-db ou na seção [local] de " +
                                  host::defaultSettingsPath().toStdString() + ".");
        }
    });

    const bool moduleReady = platform::guard([&] {
        module_ = std::make_unique<ModuleLoader>(defaultModulePath());
        module_->load();
    });
    if (!moduleReady) {
        // With module_ null, openScreen() raises and shutdown() has nothing to finalize. The
        // return also skips the screen and the screenshots asked for at start.
        module_.reset();
        window_.invoiceAction()->setEnabled(false);
        return;
    }
    // Runs from the event loop, which main() enters after start() returns.
    if (!options_.openAtStart.isEmpty())
        QTimer::singleShot(0, &window_, [this] {
            platform::guard([this] { openScreen(options_.openAtStart); });
            if (!options_.screenshotDir.isEmpty()) takeScreenshots();
        });
}

// An exception from host::logIn() leaves answered false, so only a real cancel ends the
// application; after an error the start goes on.
bool HostSession::logIn() {
    bool in = false;
    const bool answered = platform::guard([&] { in = host::logIn(); });
    if (answered && !in) {  // the user cancelled the login: nothing to do here
        // Queued because main() has not called exec() yet, and quit() has no effect before that.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }
    window_.showUser(QString::fromStdString(host::loggedUser()));
    return true;
}

void HostSession::embeddedServerRestarted() {
    settings_.serverHost = server_.host().toStdString();
    settings_.serverPort = server_.port();
    host::setCurrentSettings(settings_);
    window_.statusBar()->showMessage(QStringLiteral("Servidor de aplicação reiniciado."), 5000);
}

void HostSession::openScreen(const QString& code) {
    if (code.compare(QLatin1String(kInvoiceScreen), Qt::CaseInsensitive) != 0)
        throw platform::Error("Tela desconhecida: " + code.toStdString() + ".");
    if (!module_ || !module_->loaded()) throw platform::Error("O módulo da tela COT06000 não está carregado.");
    module_->iniProc();
}

void HostSession::takeScreenshots() {
    const QDir dir(options_.screenshotDir);
    QDir().mkpath(dir.absolutePath());
    settle(1500);
    auto grab = [&](const QString& name) {
        window_.activateWindow();
        settle(500);
        if (!window_.grab().save(dir.absoluteFilePath(name)))
            showError("Não foi possível gravar " + dir.absoluteFilePath(name).toStdString() + ".");
    };
    grab(QStringLiteral("list.png"));
    QMdiSubWindow* sub = window_.mdiArea()->activeSubWindow();
    // activeSubWindow() can be null although screens are open, so the first one is taken instead.
    if (!sub && !window_.mdiArea()->subWindowList().isEmpty()) sub = window_.mdiArea()->subWindowList().first();
    if (auto* form = sub ? qobject_cast<host::TfrmPadrao*>(sub->widget()) : nullptr) {
        platform::guard([&] { form->ShowPage(form->tshFormulario); });
        grab(QStringLiteral("form.png"));
    }
    QTimer::singleShot(0, &window_, &QWidget::close);
}

// The callbacks go first so that the server's end cannot call into a session being taken down. The
// module's Finalize and the logout come before stop(), while the server can still answer; the
// guard keeps a failed logout from skipping stop() and Close().
void HostSession::shutdown() {
    server_.onRestarted = nullptr;
    server_.onGaveUp = nullptr;
    if (module_) {
        module_->finalize();
        module_.reset();
    }
    platform::guard([] { host::logOut(); });
    server_.stop();
    host::dtmDBGeral().Close();
}

}  // namespace app
