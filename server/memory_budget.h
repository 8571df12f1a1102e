// Memory for the requests in flight. gRPC reads a call's request only when the call asks
// for it, so a call first holds what the largest request allowed may take while it is
// received (its receipt), reads it, then holds what that request takes while its method
// works on it (its parsed copy and what is decoded from it). Receipts share half of the
// budget, so a received request always finds room once the calls before it are done: a
// call that finds no room waits, and is refused only when its caller gives up first.
// After a large call the memory the allocator keeps is handed back to the system.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace server {

class MemoryBudget {
public:
    using Deadline = std::chrono::system_clock::time_point;
    using GaveUp = std::function<bool()>;

    explicit MemoryBudget(std::size_t bytes);
    ~MemoryBudget();
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // What one call holds, until it is destroyed.
    class Reservation {
    public:
        Reservation(MemoryBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
        Reservation(Reservation&& o) noexcept
            : budget_(o.budget_), bytes_(o.bytes_), working_(o.working_), large_(o.large_) {
            o.budget_ = nullptr;
        }
        Reservation& operator=(Reservation&&) = delete;
        ~Reservation();
        // Holds `bytes` for the work on the request in place of the receipt, waiting while
        // other calls work and there is no room; false when the caller gave up first.
        bool work(std::size_t bytes, Deadline deadline, const GaveUp& gaveUp);
        // The memory is given back to the system once the call is done.
        void markLarge() { large_ = true; }

    private:
        MemoryBudget* budget_;
        std::size_t bytes_;
        bool working_ = false;
        bool large_ = false;
    };

    // A receipt of `bytes`, once there is room for it; nothing when the caller gave up first.
    std::optional<Reservation> receive(std::size_t bytes, Deadline deadline, const GaveUp& gaveUp);

    std::size_t total() const { return total_; }
    // The most a receipt, and the work on one request, may hold.
    std::size_t receiptShare() const { return total_ / 2; }
    std::size_t largestWork() const { return total_ - total_ / 2; }

private:
    bool waitFor(std::unique_lock<std::mutex>& lock, Deadline deadline, const GaveUp& gaveUp);
    void release(std::size_t bytes, bool working, bool large);
    void trimWhenAsked();

    const std::size_t total_;
    std::size_t used_ = 0;  // receipts and work
    std::size_t receipts_ = 0;  // receipts alone
    int working_ = 0;  // calls whose method is working
    bool trimAsked_ = false;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable freed_, trim_;
    std::thread trimmer_;
};

// What a request may take while it is received, before its size is known: the message as
// received and its parsed copy.
inline std::size_t receiptCost(std::size_t maxMessageBytes) { return 2 * maxMessageBytes; }

// A call this large has its memory given back afterwards.
inline constexpr std::size_t kLargeCallBytes = std::size_t{4} << 20;

// Sets the allocator up for a server process: a few arenas, and buffers of 1 MB and more
// mapped on their own, so that the memory of large requests goes back to the system when
// they are freed instead of staying in the allocator's free lists.
void tuneAllocator();

}  // namespace server
