// Who may call, decided in one place before any method runs: logins, password changes
// and the permit of every call from its session and the method's row of
// method_permissions.h. A store without users needs no login: the server's own user then
// holds every role (the embedded default, reached only by its user).
#pragma once

#include "server/access/login_throttle.h"
#include "server/access/password_hash.h"
#include "server/access/revocation_list.h"
#include "server/access/session_store.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

namespace server {

class ConnectionPool;

inline constexpr const char* kInvalidLoginText = "Usuário ou senha inválidos.";

struct AccessPolicy {
    SessionLimits session;
    int failuresPerMinute = 5;  // per user name and per workstation; 0: unlimited
    int lockoutFailures = 10;  // consecutive failed logins that disable a user
    std::int64_t passwordMaxAgeS = 0;  // 0: passwords do not expire
    std::chrono::milliseconds failedAnswerFloor{1000};  // no failed login is answered sooner
    PasswordCost cost = PasswordCost::moderate();  // of new passwords and of a missing user's check
};

enum class LoginStatus {
    Ok,
    Invalid,  // wrong name or password, or throttled: kInvalidLoginText or the throttle's text
    Disabled,  // right password of a disabled user
    MustChangePassword,  // right password; a new one must be set (TrocarSenha) first
    Refused,  // the new password does not fit the rules
};

struct LoginOutcome {
    LoginStatus status = LoginStatus::Invalid;
    std::string message;  // for the user, on anything but Ok
    std::string token;  // Ok only
    std::string user;
    RoleSet roles = kNoRoles;
};

enum class CallVerdict { Allowed, Unauthenticated, Denied };

struct CallPermit {
    CallVerdict verdict = CallVerdict::Denied;
    std::string message;  // for the user, unless Allowed
    std::string user;  // who is calling (empty for an open method called without session)
    RoleSet roles = kNoRoles;
    bool loginsRequired = false;
};

class AccessControl {
public:
    using Clock = std::function<std::int64_t()>;  // Unix seconds
    explicit AccessControl(ConnectionPool& pool, AccessPolicy policy = {}, Clock clock = {});

    // True once the store has a user: from then on, for good (users are never deleted).
    bool loginsRequired();

    LoginOutcome login(std::string_view typedUser, std::string_view password, std::string_view workstation);
    LoginOutcome changePassword(std::string_view typedUser, std::string_view current, std::string_view next,
                                std::string_view workstation);

    // Whether `method` may run for the holder of `token` (none: no token sent), called from
    // `workstation` (its certificate's subject, else its address): a session serves only the
    // workstation that opened it, so a token copied elsewhere opens nothing.
    CallPermit permit(std::string_view method, std::optional<std::string_view> token, std::string_view workstation);

    // Workstations: with a revocation list, a client certificate on it (or an unreadable
    // list) refuses every call. Set before the server starts.
    void setRevocationList(std::unique_ptr<RevocationList> list) { revoked_ = std::move(list); }
    // Why the workstation presenting `certificatePem` (empty: none) may not call; empty when it may.
    std::string workstationRefusal(std::string_view certificatePem);

    const AccessPolicy& policy() const { return policy_; }

private:
    struct Checked;
    Checked checkPassword(std::string_view typedUser, std::string_view password, std::string_view workstation);
    LoginOutcome failed(std::string message, std::chrono::steady_clock::time_point start,
                        LoginStatus status = LoginStatus::Invalid) const;
    LoginOutcome openSessionFor(const std::string& user, RoleSet roles, std::string_view workstation);
    const std::string& missingUserHash();

    ConnectionPool& pool_;
    AccessPolicy policy_;
    Clock clock_;
    LoginThrottle throttle_;
    std::atomic<bool> usersSeen_{false};
    std::once_flag missingHashOnce_;
    std::string missingHash_;
    // Each hash takes its cost in memory (256 MiB at the moderate limits): two at a time.
    std::counting_semaphore<2> hashing_{2};
    std::unique_ptr<RevocationList> revoked_;
};

// The operating-system user this process runs as: the one person of a store without users.
std::string processUserName();

}  // namespace server
