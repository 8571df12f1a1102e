/*
 * Builds the surroundings the invoice screen needs and takes them down again. One constructor
 * fills a demo database and starts a server on it in this process; the other takes the path and
 * port of a server already running. Both end in attach, which points the host's settings at that
 * server and database and puts up the main window. The form itself is created on the first call to
 * screen(). Teardown runs backwards: form, screen unit, window, then server.
 */
#include "bench/screen/screen_env.h"

#include "db/demo/demo_data.h"
#include "host/application.h"
#include "host/dtm_db_geral.h"
#include "host/settings.h"
#include "invoice/cli_cot06000.h"
#include "platform/data/today.h"
#include "package/units.h"
#include "platform/widgets/scripted_dialogs.h"
#include "server/logger.h"
#include "server/server_runner.h"
#include "server/storage/database.h"
#include "server/storage/schema.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace benchscreen {

struct ScreenEnv::Impl {
    // Declared first, so destroyed last: the folder with the database outlives the server using
    // it.
    QTemporaryDir dir;
    std::string database;
    std::unique_ptr<server::ServerInstance> server;  // none when attached to another process
    int port = 0;
    std::unique_ptr<QMainWindow> main;
    // Busy animations are recorded; any other dialog stops the benchmark (default hook).
    platform::ScriptedDialogs dialogs;
    // Must stay below dialogs, which it refers to, so that it is destroyed before them.
    std::unique_ptr<platform::DialogsScope> scope;
};

ScreenEnv::ScreenEnv() : d_(std::make_unique<Impl>()) {
    if (!d_->dir.isValid()) throw std::runtime_error("no temporary folder for the demo database");
    d_->database = d_->dir.filePath("demo.sqlite").toStdString();
    {
        // The inner block closes this connection before the server opens the same file.
        auto db = server::openDatabase(d_->database);
        server::migrateSchema(*db);
        demo::loadDemoData(*db, platform::today());
    }
    server::ServerSettings settings;
    settings.database = d_->database;
    settings.port = 0;
    settings.logLevel = server::LogLevel::Error;
    // The level is the process's, as invoice_server's main sets it: without this every call
    // but a ping would write its log line to stderr inside the timings.
    server::setLogLevel(settings.logLevel);
    d_->server = std::make_unique<server::ServerInstance>(settings);
    d_->server->start();
    // Port 0 in the settings lets the system choose a free port, so the real one is known only
    // after start().
    attach(d_->server->port());
}

ScreenEnv::ScreenEnv(const Existing& existing) : d_(std::make_unique<Impl>()) {
    d_->database = existing.database;
    attach(existing.port);
}

void ScreenEnv::attach(int port) {
    host::dtmDBGeral().Open(d_->database);
    d_->port = port;
    host::HostSettings host = host::currentSettings();
    host.serverHost = "127.0.0.1";
    host.serverPort = port;
    host.localDatabase = d_->database;
    host.serverStore = d_->database;  // the embedded default: the server stores into the local file
    // The screen keeps its unsent changes on disk, as in the host.
    host.unsentChangesFolder = d_->dir.filePath("alteracoes-nao-enviadas").toStdString();
    host::setCurrentSettings(host);

    d_->scope = std::make_unique<platform::DialogsScope>(d_->dialogs);
    d_->main = std::make_unique<QMainWindow>();
    // The main window takes ownership through setCentralWidget, so nothing deletes it here.
    auto* mdi = new QMdiArea;
    d_->main->setCentralWidget(mdi);
    d_->main->resize(1100, 760);
    host::Application::setMainForm(d_->main.get(), mdi);
    d_->main->show();
    cot::initializeScreenUnit();
}

ScreenEnv::~ScreenEnv() {
    if (boIdCriado && frmInvoice) {
        // Open edits are cancelled first, then the changes already logged, so Close meets no
        // pending work.
        for (platform::ClientDataSet* ds : {&frmInvoice->cdsItens, &frmInvoice->cdsDadosAdi, &frmInvoice->cdsInvoice}) {
            if (ds->State() == platform::DataSetState::Edit || ds->State() == platform::DataSetState::Insert)
                ds->Cancel();
            if (ds->Active()) ds->CancelUpdates();
        }
        frmInvoice->Close();
    }
    flushEvents();
    cot::finalizeScreenUnit();
    // Cleared before the window is destroyed, so the host keeps no dangling pointer.
    host::Application::setMainForm(nullptr, nullptr);
    d_->main.reset();
    flushEvents();
    // Null when attached to another process, whose server is left running.
    if (d_->server) d_->server->shutdown(std::chrono::seconds(2));
}

const std::string& ScreenEnv::databasePath() const { return d_->database; }
int ScreenEnv::serverPort() const { return d_->port; }

TfrmInvoice& ScreenEnv::screen() {
    if (!boIdCriado) IniProc();
    if (!frmInvoice) throw std::runtime_error("the invoice screen did not open");
    return *frmInvoice;
}

void ScreenEnv::flushEvents() {
    QCoreApplication::processEvents();
    // processEvents alone leaves deleteLater objects waiting when no event loop is running, so
    // they are delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle value, not an average: {1, 2, 3, 4} yields 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace benchscreen
