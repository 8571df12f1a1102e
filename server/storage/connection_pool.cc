#include "server/storage/connection_pool.h"

namespace server {

// A limit of 0 becomes 1; otherwise acquire() would wait forever.
ConnectionPool::ConnectionPool(std::string location, std::size_t maxConnections)
    : location_(std::move(location)), max_(maxConnections ? maxConnections : 1) {}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Lease::~Lease() {
    // A moved-from or discarded lease holds nothing to return.
    if (db_) pool_->giveBack(std::move(db_));
}

void ConnectionPool::Lease::discard() {
    if (!db_) return;
    db_.reset();
    // The idle ones were opened on the same store (a store read only when they were opened
    // stays read only to them): they go too, so that the next call opens one afresh.
    std::vector<std::unique_ptr<Database>> stale;
    {
        std::lock_guard lock(pool_->mutex_);
        stale.swap(pool_->idle_);
        pool_->open_ -= 1 + stale.size();
        pool_->freed_.notify_all();
    }
}

ConnectionPool::Lease ConnectionPool::acquire() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !idle_.empty() || open_ < max_; });
    return takeOrOpen(lock);
}

std::optional<ConnectionPool::Lease> ConnectionPool::tryAcquire() {
    std::unique_lock lock(mutex_);
    if (idle_.empty() && open_ >= max_) return std::nullopt;
    return takeOrOpen(lock);
}

ConnectionPool::Lease ConnectionPool::takeOrOpen(std::unique_lock<std::mutex>& lock) {
    if (!idle_.empty()) {
        auto db = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(db));
    }
    // Reserves the slot before unlocking; a failed opening returns it below.
    ++open_;
    lock.unlock();  // opening may take a while: other callers go on meanwhile
    try {
        return Lease(*this, openDatabase(location_));
    } catch (...) {
        lock.lock();
        --open_;
        freed_.notify_one();
        throw;
    }
}

std::size_t ConnectionPool::openConnections() {
    std::lock_guard lock(mutex_);
    return open_;
}

void ConnectionPool::giveBack(std::unique_ptr<Database> db) {
    // Runs before locking, so a slow rollback does not hold up other callers.
    db->rollback();  // a connection goes back without an open transaction
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(db));
    freed_.notify_one();
}

}  // namespace server
