#include "server/server_runner.h"

#include "server/access/access_control.h"
#include "server/access/revocation_list.h"
#include "server/budgeted_service.h"
#include "server/certificate_expiry.h"
#include "server/contingency_switch.h"
#include "server/listen_problem.h"
#include "server/local_socket.h"
#include "server/logger.h"
#include "server/memory_budget.h"
#include "server/nfe/note_signing.h"
#include "server/note_events.h"
#include "server/note_sender.h"
#include "server/rdm_service.h"
#include "server/storage/connection_pool.h"
#include "server/storage/schema.h"
#include "server/storage_health.h"
#include "server/store_file.h"
#include "server/tls_key_pair.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>
#include <grpcpp/resource_quota.h>

#include <algorithm>

namespace server {
namespace {

std::string hostPort(const std::string& address, int port) {
    // An IPv6 address needs brackets to keep its colons apart from the port: "::1" with port 80
    // gives "[::1]:80". One already in brackets stays as it is.
    const bool v6 = address.find(':') != std::string::npos && address.front() != '[';
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

constexpr int kMaxCallThreads = 1024;

// A connection that never completes its handshake, or carries no call for a long while,
// is closed, so silent or forgotten connections do not hold descriptors for good; a peer
// that stopped answering is found by keepalive pings. Streams per connection are bounded
// (a screen makes one call at a time).
void boundConnections(grpc::ServerBuilder& builder) {
    builder.AddChannelArgument(GRPC_ARG_SERVER_HANDSHAKE_TIMEOUT_MS, 10 * 1000);
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, 15 * 60 * 1000);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, 2 * 60 * 1000);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20 * 1000);
    builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, 32);
    // Every call, also one waiting for its turn in the memory budget, holds one of gRPC's
    // threads: past this many gRPC refuses new calls ("Server Threadpool Exhausted", told
    // by the client as the server being too busy) instead of the process running out.
    grpc::ResourceQuota quota("invoice_server");
    quota.SetMaxThreads(kMaxCallThreads);
    builder.SetResourceQuota(quota);
}

// gRPC's synchronous server keeps at most max_pollers threads waiting for calls: a thread
// that ends a call while that many wait ends too, and the next call starts a new one, so
// under many clients nearly every call paid for a thread's start and end. As many threads
// stay waiting as calls can be served at once (one per storage connection).
void keepCallThreads(grpc::ServerBuilder& builder, int connections) {
    builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, std::max(2, connections));
}

std::size_t megabytes(int mb) { return static_cast<std::size_t>(mb) << 20; }

AccessPolicy accessPolicy(const ServerSettings& s) {
    AccessPolicy p;
    p.session.lifetimeS = static_cast<std::int64_t>(s.sessionHours) * 3600;
    p.session.idleS = static_cast<std::int64_t>(s.sessionIdleMin) * 60;
    p.passwordMaxAgeS = static_cast<std::int64_t>(s.passwordMaxDays) * 86400;
    return p;
}

SendingSettings sendingSettings(const ServerSettings& s) {
    SendingSettings out;
    out.automatic = s.nfeAutomatic;
    out.caBundle = s.nfeCaBundle;
    out.urls = s.nfeUrls;
    out.schemaFolder = s.nfeSchemas;
    out.statusIntervalS = s.nfeStatusIntervalS;
    out.workerIntervalMs = s.nfeRetryIntervalMs;
    out.callTimeoutMs = s.nfeCallTimeoutMs;
    out.leaseS = s.nfeLeaseS;
    out.certificates = s.nfeCertificates;
    return out;
}

}  // namespace

ServerInstance::ServerInstance(ServerSettings settings) : settings_(std::move(settings)) {
    validateSettings(settings_);
    if (settings_.database.empty()) settings_.database = defaultDatabasePath();
    pool_ = std::make_unique<ConnectionPool>(settings_.database, static_cast<std::size_t>(settings_.connections));
    try {
        auto db = pool_->acquire();
        migrateSchema(*db);
        applyContingencySettings(*db, settings_.nfeContingency);
    } catch (const DatabaseError& e) {
        if (e.kind() != DbErrorKind::Damaged) throw;
        throw DatabaseError(DbErrorKind::Damaged, damagedStoreMessage(settings_.database, e));
    }
    access_ = std::make_unique<AccessControl>(*pool_, accessPolicy(settings_));
    budget_ = std::make_unique<MemoryBudget>(megabytes(memoryBudgetMb(settings_)));
    sender_ = std::make_unique<NoteSender>(*pool_, sendingSettings(settings_));
    events_ = std::make_unique<NoteEvents>(*sender_, settings_.nfeProduction);
    service_ = std::make_unique<RdmInvoiceService>(
        *pool_, *access_,
        NoteIssuing{settings_.nfeProduction, nfe::companySigner(settings_.nfeCertificates),
                    [sender = sender_.get()] { sender->wake(); },
                    [sender = sender_.get()](const std::string& branch, const std::string& series,
                                             const std::string& number) {
                        sender->process({branch, series, number});
                    },
                    [certificates = settings_.nfeCertificates](const std::string& company) {
                        return companyCertificateWarning(certificates, company, std::time(nullptr));
                    },
                    events_.get()});
    budgeted_ = std::make_unique<BudgetedService>(*service_, *budget_, megabytes(settings_.maxMessageMb));
}

ServerInstance::~ServerInstance() {
    if (server_) shutdown(std::chrono::seconds(5));
}

int ServerInstance::start() {
    std::shared_ptr<grpc::ServerCredentials> creds;
    if (settings_.tlsCert.empty()) {
        creds = grpc::InsecureServerCredentials();
    } else {
        const KeyPair pair = loadKeyPair(settings_.tlsCert, settings_.tlsKey);
        grpc::SslServerCredentialsOptions ssl;
        ssl.pem_key_cert_pairs.push_back({pair.keyPem, pair.certificatePem});
        if (!settings_.tlsClientCa.empty()) {
            // Every connection comes from a workstation holding a certificate of the office CA;
            // the handshake refuses any other (none, another CA's, expired).
            ssl.pem_root_certs = loadAuthority(settings_.tlsClientCa, "a autoridade das estações (tls_client_ca)");
            ssl.client_certificate_request = GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY;
            if (!settings_.tlsCrl.empty())
                access_->setRevocationList(std::make_unique<RevocationList>(settings_.tlsCrl, ssl.pem_root_certs));
        }
        creds = grpc::SslServerCredentials(ssl);
    }
    // The standard health service (grpc.health.v1), its status kept by StorageHealth.
    grpc::EnableDefaultHealthCheckService(true);
    grpc::ServerBuilder builder;
    int bound = 0;
    if (!settings_.socketPath.empty()) prepareLocalSocket(settings_.socketPath);
    builder.AddListeningPort(listenTarget(), creds, &bound);
    // Whole invoice lists travel as one packet: far above gRPC's 4 MB default, but bounded.
    const int limit = settings_.maxMessageMb * 1024 * 1024;
    builder.SetMaxReceiveMessageSize(limit);
    builder.SetMaxSendMessageSize(limit);
    boundConnections(builder);
    keepCallThreads(builder, settings_.connections);
    builder.RegisterService(budgeted_.get());
    server_ = builder.BuildAndStart();
    if (!settings_.socketPath.empty()) {
        if (!server_ || bound == 0)
            throw SettingsError("não foi possível escutar no soquete local " + settings_.socketPath);
        restrictLocalSocket(settings_.socketPath);
    } else {
        if (!server_ || bound == 0)
            throw SettingsError("não foi possível escutar em " + hostPort(settings_.address, settings_.port) + ": " +
                                listenProblem(settings_.address, settings_.port));
        port_ = bound;
    }
    health_ = std::make_unique<StorageHealth>(settings_.database, *server_->GetHealthCheckService(),
                                              std::chrono::milliseconds(settings_.healthIntervalMs));
    sender_->start();
    return port_;
}

void ServerInstance::shutdown(std::chrono::milliseconds grace) {
    sender_->stop();
    if (!server_) return;
    health_.reset();
    server_->Shutdown(std::chrono::system_clock::now() + grace);
    server_->Wait();
    server_.reset();
}

void ServerInstance::wait() {
    if (server_) server_->Wait();
}

// False before start() and after shutdown(), when there is no watcher.
bool ServerInstance::serving() const { return health_ && health_->serving(); }

std::string ServerInstance::listenTarget() const {
    return settings_.socketPath.empty() ? hostPort(settings_.address, settings_.port) : "unix:" + settings_.socketPath;
}

std::string ServerInstance::listenAddress() const {
    return settings_.socketPath.empty() ? hostPort(settings_.address, port_) : listenTarget();
}

}  // namespace server
