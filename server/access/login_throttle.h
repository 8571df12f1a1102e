// Slows password guessing: after a few failed logins within a minute for one user name, or
// from one workstation, further attempts are refused unchecked until the minute has passed.
// Kept by each server in memory; the lockout that outlives it is in the store.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

class LoginThrottle {
public:
    // `maxFailures` within `windowS` seconds; 0 never throttles.
    LoginThrottle(int maxFailures, std::int64_t windowS) : maxFailures_(maxFailures), windowS_(windowS) {}

    bool allows(std::string_view user, std::string_view workstation, std::int64_t now);
    void failed(std::string_view user, std::string_view workstation, std::int64_t now);

private:
    bool full(const std::string& key, std::int64_t now);
    void prune(std::int64_t now);

    const int maxFailures_;
    const std::int64_t windowS_;
    std::mutex mutex_;
    // "u:NAME" and "w:WORKSTATION": the times of their recent failures.
    std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
};

}  // namespace server
