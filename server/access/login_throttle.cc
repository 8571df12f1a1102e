/*
 * Counts recent login failures per user name and per workstation in one map guarded by a mutex.
 * allows is asked before a password check and failed is told afterwards; the caller passes the
 * time, so both must get it from the same clock.
 */
#include "server/access/login_throttle.h"

namespace server {
namespace {

std::string userKey(std::string_view user) { return "u:" + std::string(user); }
std::string workstationKey(std::string_view ws) { return "w:" + std::string(ws); }

// Past this many keys, keys without a recent failure are dropped: names typed at random
// must not grow the map without bound.
constexpr std::size_t kPruneAbove = 4096;

}  // namespace

// Needs mutex_ held. With a 60 s window, a failure at 100 still counts at 159 and is dropped at
// 160.
bool LoginThrottle::full(const std::string& key, std::int64_t now) {
    const auto found = failures_.find(key);
    if (found == failures_.end()) return false;
    auto& times = found->second;
    while (!times.empty() && times.front() <= now - windowS_) times.pop_front();
    return static_cast<int>(times.size()) >= maxFailures_;
}

void LoginThrottle::prune(std::int64_t now) {
    for (auto it = failures_.begin(); it != failures_.end();) {
        // Times are appended in call order, so the last one tells whether the key is still needed.
        if (it->second.empty() || it->second.back() <= now - windowS_) it = failures_.erase(it);
        else ++it;
    }
}

bool LoginThrottle::allows(std::string_view user, std::string_view workstation, std::int64_t now) {
    if (maxFailures_ <= 0) return true;
    std::lock_guard lock(mutex_);
    return !full(userKey(user), now) && !full(workstationKey(workstation), now);
}

void LoginThrottle::failed(std::string_view user, std::string_view workstation, std::int64_t now) {
    if (maxFailures_ <= 0) return;
    std::lock_guard lock(mutex_);
    if (failures_.size() > kPruneAbove) prune(now);
    for (const std::string& key : {userKey(user), workstationKey(workstation)}) {
        auto& times = failures_[key];
        // Only the newest maxFailures_ times are kept; full needs no more to decide.
        times.push_back(now);
        while (static_cast<int>(times.size()) > maxFailures_) times.pop_front();
    }
}

}  // namespace server
