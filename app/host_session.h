// One run of the host application: settings, the embedded server when none is configured,
// the local database, the module, and the screens opened at start.
#pragma once

#include "app/embedded_server.h"
#include "app/main_window.h"
#include "app/module_loader.h"
#include "host/settings.h"

#include <QStringList>

#include <memory>

namespace app {

struct StartOptions {
    QString openAtStart;  // --abrir CODE
    QString screenshotDir;  // --screenshot DIR
};

// Reads --abrir and --screenshot; raises platform::Error on a missing value or an
// unknown screen code.
StartOptions parseStartOptions(const QStringList& args);

class HostSession {
public:
    HostSession(host::HostSettings settings, StartOptions options);
    ~HostSession();

    // Shows the main window and starts everything; each failure is shown to the user as
    // a clear message and leaves the window usable. Returns false when nothing can run.
    void start();
    // Opens a screen by its code through the module.
    void openScreen(const QString& code);
    // Finalizes the module and stops the embedded server.
    void shutdown();

    MainWindow& window() { return window_; }
    const EmbeddedServer& embeddedServer() const { return server_; }

private:
    // The login a server whose store has users requires; false when the user gave up (the
    // application then ends).
    bool logIn();
    void takeScreenshots();
    // The embedded server was started again after it ended: the settings point at it, so
    // the next call of any open screen reaches it.
    void embeddedServerRestarted();

    host::HostSettings settings_;
    StartOptions options_;
    MainWindow window_;
    EmbeddedServer server_;
    std::unique_ptr<ModuleLoader> module_;
};

}  // namespace app
