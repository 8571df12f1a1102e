// The memory budget's turns: receipts share half of it, a received request waits while
// others work and then always finds room, and a wait ends when the caller gives up or its
// time is over.
#include "server/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace server {
namespace {

using std::chrono::system_clock;
constexpr std::size_t kMb = 1 << 20;

auto in(std::chrono::milliseconds ms) { return system_clock::now() + ms; }
const MemoryBudget::GaveUp kStays = [] { return false; };

TEST(MemoryBudget, ReceiptsShareHalfAndAWaitEndsWhenTheCallerGivesUpOrItsTimeIsOver) {
    MemoryBudget budget(100 * kMb);
    auto first = budget.receive(30 * kMb, in(std::chrono::seconds(5)), kStays);
    ASSERT_TRUE(first);
    // A second receipt would pass half of the budget.
    EXPECT_FALSE(budget.receive(30 * kMb, in(std::chrono::milliseconds(50)), kStays));
    std::atomic<bool> gone{false};
    std::thread leave([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gone = true;
    });
    EXPECT_FALSE(budget.receive(30 * kMb, in(std::chrono::seconds(30)), [&] { return gone.load(); }));
    leave.join();
    EXPECT_TRUE(budget.receive(20 * kMb, in(std::chrono::seconds(5)), kStays)) << "what fits is not held back";
}

TEST(MemoryBudget, AReceivedRequestWaitsWhileOthersWorkAndGetsItsTurn) {
    MemoryBudget budget(100 * kMb);
    auto working = budget.receive(20 * kMb, in(std::chrono::seconds(5)), kStays);
    ASSERT_TRUE(working && working->work(60 * kMb, in(std::chrono::seconds(5)), kStays));
    auto next = budget.receive(20 * kMb, in(std::chrono::seconds(5)), kStays);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->work(50 * kMb, in(std::chrono::milliseconds(50)), kStays)) << "60 working, 50 more: over 100";
    std::thread done([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        working.reset();
    });
    EXPECT_TRUE(next->work(50 * kMb, in(std::chrono::seconds(30)), kStays));
    done.join();
}

TEST(MemoryBudget, RequestsReceivedTogetherAllGetTheirTurn) {
    // Four receipts fill their half; each needs the other half to work: one at a time,
    // and none waits for another that is only waiting too.
    MemoryBudget budget(100 * kMb);
    std::atomic<int> worked{0};
    std::vector<std::thread> calls;
    calls.reserve(4);
    std::vector<std::optional<MemoryBudget::Reservation>> held;
    held.reserve(4);  // the threads below refer to them
    for (int i = 0; i < 4; ++i) held.push_back(budget.receive(12 * kMb, in(std::chrono::seconds(5)), kStays));
    for (auto& h : held) ASSERT_TRUE(h);
    for (auto& h : held)
        calls.emplace_back([&] {
            if (!h->work(50 * kMb, in(std::chrono::seconds(30)), kStays)) return;
            ++worked;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            h.reset();
        });
    for (auto& t : calls) t.join();
    EXPECT_EQ(worked, 4);
}

}  // namespace
}  // namespace server
