// The standard health-checking service kept true to the storage: SERVING only while a
// probe query on the store answers and a write could succeed (Database::checkWritable),
// NOT_SERVING from the first failed probe on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace grpc {
class HealthCheckServiceInterface;
}

namespace server {

class Database;

class StorageHealth {
public:
    // Probes `location` on a connection of its own (never one a call waits for) every
    // `interval`, and sets the overall status and the invoice service's status from it.
    // The first probe runs before the constructor returns.
    StorageHealth(std::string location, grpc::HealthCheckServiceInterface& health, std::chrono::milliseconds interval);
    ~StorageHealth();
    StorageHealth(const StorageHealth&) = delete;
    StorageHealth& operator=(const StorageHealth&) = delete;

    bool serving() const;

private:
    bool probe();
    void publish(bool ok);
    void run();

    std::string location_;
    grpc::HealthCheckServiceInterface& health_;
    std::chrono::milliseconds interval_;
    std::unique_ptr<Database> db_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool serving_ = false;
    bool published_ = false;
    std::thread thread_;
};

}  // namespace server
