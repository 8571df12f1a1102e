/*
 * Builds the demo stores on first use, runs one application server in this process and directs the
 * host's settings to them. The SQLite file feeds both the host's local database and the server,
 * while the PostgreSQL schema is a separate store for tests that ask for it. The server and its
 * optional settings hook are shared by the whole program, so an adjustment counts only if it is
 * set before the server is first started. Stopping drops the server, and a later start makes a new
 * one.
 */
#include "tests/module/demo_env.h"

#include "db/demo/demo_certificates.h"
#include "db/demo/demo_data.h"
#include "host/dtm_db_geral.h"
#include "host/settings.h"
#include "platform/data/today.h"
#include "server/server_runner.h"
#include "server/storage/database.h"
#include "server/storage/schema.h"
#include "tests/server/pg_test_support.h"

#include <QTemporaryDir>

#include <ctime>

#include <memory>
#include <stdexcept>

namespace cottest {
namespace {

std::unique_ptr<server::ServerInstance> g_server;
std::function<void(server::ServerSettings&)> g_adjust;

}  // namespace

const std::string& demoDatabase() {
    static QTemporaryDir dir;
    // Runs once, at the first call. If it throws, the static stays uninitialised and the next call
    // tries again.
    static const std::string path = [] {
        if (!dir.isValid()) throw std::runtime_error("no temporary folder for the demo database");
        std::string p = dir.filePath("demo.sqlite").toStdString();
        auto db = server::openDatabase(p);
        server::migrateSchema(*db);
        demo::loadDemoData(*db, platform::today());
        return p;
    }();
    return path;
}

const std::string& demoPostgres() {
    // Static, so that the schema outlives this call and the returned connection string stays
    // usable.
    static std::unique_ptr<pgtest::ScratchSchema> schema;
    static const std::string conninfo = []() -> std::string {
        if (pgtest::serverConninfo().empty()) return {};
        schema = std::make_unique<pgtest::ScratchSchema>();
        auto db = server::openPostgresDatabase(schema->conninfo());
        server::migrateSchema(*db);
        demo::loadDemoData(*db, platform::today());
        return schema->conninfo();
    }();
    return conninfo;
}

void openLocalDatabase() {
    if (!host::dtmDBGeral().Connected()) host::dtmDBGeral().Open(demoDatabase());
}

void startDemoServer() {
    openLocalDatabase();
    if (!g_server) {
        server::ServerSettings settings;
        settings.database = demoDatabase();
        // Port 0 lets the system pick a free one; the real number is known only after start.
        settings.port = 0;
        settings.logLevel = server::LogLevel::Error;
        demo::useDemoCertificates(demo::demoCertificateFolder(settings.database), settings.nfeCertificates,
                                  std::time(nullptr));
        // Runs last, so the hook can override any value set above.
        if (g_adjust) g_adjust(settings);
        g_server = std::make_unique<server::ServerInstance>(settings);
        g_server->start();
    }
    // Done on every call, so it also brings the host back after a test pointed it at another port.
    pointHostAt(g_server->port());
}

void adjustDemoServer(std::function<void(server::ServerSettings&)> adjust) { g_adjust = std::move(adjust); }

void pointHostAt(int port) {
    host::HostSettings settings = host::currentSettings();
    settings.serverHost = "127.0.0.1";
    settings.serverPort = port;
    settings.localDatabase = demoDatabase();
    settings.serverStore = g_server ? demoDatabase() : std::string();
    host::setCurrentSettings(settings);
}

int demoServerPort() { return g_server ? g_server->port() : 0; }

void stopDemoServer() {
    if (g_server) g_server->shutdown(std::chrono::seconds(2));
    g_server.reset();
}

}  // namespace cottest
