// A pool of storage connections: one per call in flight, opened on demand up to a limit;
// a caller beyond the limit waits for a free one. A fault of the store drops the connection
// that met it and the idle ones.
#pragma once

#include "server/storage/database.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace server {

class ConnectionPool {
public:
    ConnectionPool(std::string location, std::size_t maxConnections);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Database> db) : pool_(&pool), db_(std::move(db)) {}
        Lease(Lease&& o) noexcept : pool_(o.pool_), db_(std::move(o.db_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Database& operator*() const { return *db_; }
        Database* operator->() const { return db_.get(); }
        // The connection met a fault of the store: neither it nor the idle connections are
        // handed out again.
        void discard();

    private:
        ConnectionPool* pool_;
        std::unique_ptr<Database> db_;
    };

    Lease acquire();
    // A connection only if one is idle or may still be opened; never waits.
    std::optional<Lease> tryAcquire();
    const std::string& location() const { return location_; }
    std::size_t openConnections();  // handed out plus idle

private:
    // An idle connection, or a new one (the caller checked that one may be opened).
    Lease takeOrOpen(std::unique_lock<std::mutex>& lock);
    void giveBack(std::unique_ptr<Database> db);

    std::string location_;
    std::size_t max_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Database>> idle_;
    std::size_t open_ = 0;  // handed out plus idle
};

}  // namespace server
