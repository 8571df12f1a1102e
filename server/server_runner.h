// One running application server: storage pool with the schema brought up to date, the
// gRPC service, the listening port. Used by main() and by tests that run it in-process.
#pragma once

#include "platform/data/field_def.h"
#include "server/settings.h"

#include <chrono>
#include <memory>
#include <string>

namespace grpc {
class Server;
}

namespace server {

class AccessControl;
class BudgetedService;
class ConnectionPool;
class MemoryBudget;
class NoteEvents;
class NoteSender;
class RdmInvoiceService;
class StorageHealth;

class ServerInstance {
public:
    // Opens the storage (settings.database, or the default path) and migrates its schema.
    // Throws SettingsError or DatabaseError.
    explicit ServerInstance(ServerSettings settings);
    ~ServerInstance();
    ServerInstance(const ServerInstance&) = delete;
    ServerInstance& operator=(const ServerInstance&) = delete;

    // Starts listening; returns the bound port (the chosen one for port 0).
    int start();
    // Refuses new calls, lets calls in flight finish for up to `grace`, then cancels the rest
    // (their transactions roll back).
    void shutdown(std::chrono::milliseconds grace = std::chrono::seconds(30));
    void wait();

    int port() const { return port_; }  // 0 on a Unix-domain socket
    std::string listenAddress() const;  // "127.0.0.1:PORT", or "unix:PATH"
    ConnectionPool& pool() { return *pool_; }
    AccessControl& access() { return *access_; }
    NoteSender& noteSender() { return *sender_; }
    // Whether the health service reports SERVING (false before start and after shutdown).
    bool serving() const;
    const ServerSettings& settings() const { return settings_; }

private:
    std::string listenTarget() const;  // what gRPC binds: the configured port, or "unix:PATH"

    ServerSettings settings_;
    std::unique_ptr<ConnectionPool> pool_;
    std::unique_ptr<AccessControl> access_;
    std::unique_ptr<MemoryBudget> budget_;
    std::unique_ptr<NoteSender> sender_;  // before the service, which wakes it
    std::unique_ptr<NoteEvents> events_;  // before the service, which calls it
    std::unique_ptr<RdmInvoiceService> service_;
    std::unique_ptr<BudgetedService> budgeted_;
    std::unique_ptr<grpc::Server> server_;
    std::unique_ptr<StorageHealth> health_;  // refers to server_'s health service
    int port_ = 0;
};

}  // namespace server
