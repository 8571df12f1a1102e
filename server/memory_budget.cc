#include "server/memory_budget.h"

#include <malloc.h>

namespace server {
namespace {

// The longest single wait between looks at whether the caller gave up.
constexpr auto kLook = std::chrono::milliseconds(100);

// Once more a moment later: the answer of the call is sent meanwhile and its buffers freed.
constexpr auto kTrimDelay = std::chrono::milliseconds(200);

}  // namespace

MemoryBudget::MemoryBudget(std::size_t bytes) : total_(bytes) {
    trimmer_ = std::thread([this] { trimWhenAsked(); });
}

MemoryBudget::~MemoryBudget() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    trim_.notify_all();
    trimmer_.join();
}

bool MemoryBudget::waitFor(std::unique_lock<std::mutex>& lock, Deadline deadline, const GaveUp& gaveUp) {
    if (gaveUp() || std::chrono::system_clock::now() >= deadline) return false;
    freed_.wait_until(lock, std::min(deadline, std::chrono::system_clock::now() + kLook));
    return true;
}

std::optional<MemoryBudget::Reservation> MemoryBudget::receive(std::size_t bytes, Deadline deadline,
                                                               const GaveUp& gaveUp) {
    std::unique_lock lock(mutex_);
    while (receipts_ + bytes > receiptShare() || used_ + bytes > total_)
        if (!waitFor(lock, deadline, gaveUp)) return std::nullopt;
    receipts_ += bytes;
    used_ += bytes;
    return Reservation(this, bytes);
}

bool MemoryBudget::Reservation::work(std::size_t bytes, Deadline deadline, const GaveUp& gaveUp) {
    MemoryBudget& b = *budget_;
    std::unique_lock lock(b.mutex_);
    // With no other call working, the receipts hold at most half: a request within
    // largestWork() fits, so waiting only for working calls cannot deadlock.
    while (b.working_ > 0 && b.used_ - bytes_ + bytes > b.total_)
        if (!b.waitFor(lock, deadline, gaveUp)) return false;
    b.receipts_ -= bytes_;
    b.used_ = b.used_ - bytes_ + bytes;
    ++b.working_;
    bytes_ = bytes;
    working_ = true;
    lock.unlock();
    b.freed_.notify_all();  // the receipt's share is free for the next request
    return true;
}

MemoryBudget::Reservation::~Reservation() {
    if (budget_) budget_->release(bytes_, working_, large_);
}

void MemoryBudget::release(std::size_t bytes, bool working, bool large) {
    // What the call decoded is freed by now: back to the system before another call takes
    // its place, or each allocator arena would keep the most it ever held.
    if (large) malloc_trim(0);
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
        if (working) --working_;
        else receipts_ -= bytes;
        trimAsked_ = trimAsked_ || large;
    }
    freed_.notify_all();
    if (large) trim_.notify_all();
}

void MemoryBudget::trimWhenAsked() {
    std::unique_lock lock(mutex_);
    while (true) {
        trim_.wait(lock, [this] { return stop_ || trimAsked_; });
        if (trim_.wait_for(lock, kTrimDelay, [this] { return stop_; })) return;
        trimAsked_ = false;
        lock.unlock();
        malloc_trim(0);
        lock.lock();
    }
}

void tuneAllocator() {
    mallopt(M_ARENA_MAX, 4);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace server
