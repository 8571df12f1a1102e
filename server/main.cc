// invoice_server: the application server "COT06000.rdmInvoice".
#include "proto/listening_line.h"
#include "platform/data/today.h"
#include "server/access/user_admin.h"
#include "server/grpc_log.h"
#include "server/health_check.h"
#include "server/listener_watch.h"
#include "server/logger.h"
#include "server/memory_budget.h"
#include "server/open_file_limit.h"
#include "server/secret_files.h"
#include "server/server_runner.h"
#include "server/store_file.h"
#include "server/storage/connection_pool.h"
#include "server/storage/database.h"

#include "db/demo/demo_certificates.h"
#include "db/demo/demo_data.h"

#include <absl/synchronization/mutex.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <iostream>
#include <atomic>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

constexpr int kCheckDeadlineMs = 5000;

// A row in either table is enough for false: a store with a FILIAL row and no INVOICE already
// keeps the demo data out.
bool storeIsEmpty(server::Database& db) {
    for (const char* sql : {"SELECT 1 FROM FILIAL", "SELECT 1 FROM INVOICE"}) {
        auto st = db.prepare(sql);
        if (st->step()) return false;
    }
    return true;
}

// Finding data is no error: it is logged and the start goes on, so a demo server can be started
// again on the store it filled before.
void loadDemo(server::ServerInstance& instance) {
    auto db = instance.pool().acquire();
    if (!storeIsEmpty(*db)) {
        server::logLine(server::LogLevel::Info, "dados de demonstração não carregados: o armazenamento já tem dados");
        return;
    }
    demo::loadDemoData(*db, platform::today());
    server::logLine(server::LogLevel::Info, "dados de demonstração carregados");
}

// The demo companies without a configured certificate sign with test certificates kept
// beside the store; without them their notes are refused, and the demo still starts.
void useDemoCertificates(server::ServerSettings& settings) {
    const auto folder = demo::demoCertificateFolder(settings.database);
    try {
        demo::useDemoCertificates(folder, settings.nfeCertificates, std::time(nullptr));
        server::logLine(server::LogLevel::Info,
                        "certificados de teste (sem validade fiscal) das empresas de "
                        "demonstração em " +
                            folder.string());
    } catch (const std::exception& e) {
        server::logLine(server::LogLevel::Warning,
                        "certificados de teste não preparados em " + folder.string() + ": " + e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    server::tuneAllocator();
    // The system's mutex library (under gRPC) is built to check every lock taken for
    // lock-order cycles, in one graph behind one lock of the whole process: a debugging aid
    // that every call's locks paid for.
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    // SIGINT and SIGTERM are taken by one waiting thread, never by a thread in a call.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The store, its journal files, the log and the test certificates hold every invoice
    // and client: whatever the server creates is for its owner only.
    umask(0077);

    if (argc > 1 && std::string(argv[1]) == "users")
        return server::runUsersCommand(std::vector<std::string>(argv + 2, argv + argc), std::cin,
                                       isatty(STDIN_FILENO) == 1, std::cout, std::cerr);
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        server::ServerSettings settings = server::parseSettings(args);
        server::installGrpcLogHandler(settings.logLevel);
        if (settings.help) {
            std::cout << server::usageText();
            return 0;
        }
        if (!settings.checkAddress.empty()) {
            const server::HealthCheckOutcome check =
                server::checkHealth(settings.checkAddress, settings.tlsCa, kCheckDeadlineMs);
            (check.exitCode == 0 ? std::cout : std::cerr) << "invoice_server: " << check.message << "\n";
            return check.exitCode;
        }
        server::setLogLevel(settings.logLevel);
        server::installProtobufLogHandler();
        server::logLine(server::LogLevel::Info, server::raiseOpenFileLimit());
        if (const std::string w = server::passwordExposureWarning(args, settings); !w.empty())
            server::logLine(server::LogLevel::Warning, w);
        if (settings.database.empty()) settings.database = server::defaultDatabasePath();
        server::validateSettings(settings);
        server::refuseMissingStore(settings);
        if (settings.demo) useDemoCertificates(settings);
        for (const std::string& w : server::secretFileWarnings(settings, std::time(nullptr)))
            server::logLine(server::LogLevel::Warning, w);
        server::ServerInstance instance(settings);
        if (settings.demo) loadDemo(instance);
        instance.start();
        std::cout << rdm::listeningLine(instance.listenAddress()) << std::endl;
        server::logLine(server::LogLevel::Info, "servidor iniciado em " + instance.listenAddress() + " (" +
                                                    instance.pool().acquire()->engine() + ")");
        // A TCP listener that no longer accepts ends the process with a failure status, so
        // that its service manager starts it again (the watch reads TCP's own queue: not on a
        // local socket).
        std::atomic<bool> listenerLost{false};
        std::optional<server::ListenerWatch> watch;
        if (instance.port() > 0)
            watch.emplace(instance.port(), [&] {
                server::logLine(server::LogLevel::Error,
                                "o servidor não aceita mais conexões em " + instance.listenAddress() +
                                    " (descritores de arquivo esgotados?): encerrando para ser reiniciado");
                listenerLost = true;
                kill(getpid(), SIGTERM);
            });
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (!listenerLost)
            server::logLine(server::LogLevel::Info, "sinal recebido: encerrando após as chamadas em andamento");
        instance.shutdown(std::chrono::seconds(settings.stopGraceS));
        server::logLine(server::LogLevel::Info, "servidor encerrado");
        return listenerLost ? 1 : 0;
    } catch (const server::SettingsError& e) {
        std::cerr << "invoice_server: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "invoice_server: " << e.what() << "\n";
        return 1;
    }
}
