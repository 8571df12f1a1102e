/*
 * Decides logins, password changes and the permit of each call, over a shared connection pool.
 * login and changePassword both start in checkPassword, which asks the throttle, looks up the
 * user, verifies the hash and records a failure; only an attempt without refusal can reach
 * openSessionFor, which issues the token. permit later takes that token and checks the method's
 * row, the session, the workstation and the roles, in that order. Failures are counted twice: in
 * the in-memory throttle, and in the store, where they lead to lockout.
 */
#include "server/access/access_control.h"

#include "server/access/method_permissions.h"
#include "server/access/session_token.h"
#include "server/access/user_store.h"
#include "server/logger.h"
#include "server/storage/connection_pool.h"
#include "server/storage/database.h"

#include <pwd.h>
#include <unistd.h>

#include <ctime>
#include <thread>

namespace server {
namespace {

// AccessPolicy::failuresPerMinute is counted over this window, so it must stay one minute for that
// name to hold.
constexpr std::int64_t kThrottleWindowS = 60;
// Longer passwords are not hashed at all (a hash's input is bounded only by this).
constexpr std::size_t kMaxPasswordBytes = 4096;

constexpr const char* kThrottledText = "Muitas tentativas de entrada sem sucesso; aguarde um minuto e tente de novo.";
constexpr const char* kNoSessionText = "É preciso entrar com usuário e senha.";
constexpr const char* kDeadSessionText = "A sessão expirou ou foi encerrada; entre de novo com usuário e senha.";
constexpr const char* kOtherWorkstationText = "A sessão foi aberta em outra estação; entre com usuário e senha nesta.";

}  // namespace

// Either refusal is set, or passwordRight and user both are; callers test refusal first and then
// dereference user.
struct AccessControl::Checked {
    bool passwordRight = false;
    std::optional<StoredUser> user;  // when the password was right
    std::optional<LoginOutcome> refusal;
};

AccessControl::AccessControl(ConnectionPool& pool, AccessPolicy policy, Clock clock)
    : pool_(pool), policy_(policy), clock_(std::move(clock)), throttle_(policy.failuresPerMinute, kThrottleWindowS) {
    // Calling an empty std::function throws, so a missing clock becomes the system time.
    if (!clock_) clock_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

bool AccessControl::loginsRequired() {
    // The flag only goes from false to true, which spares the query once a user was seen. Until
    // then each call asks the store, so the first user created is noticed at the next call.
    if (usersSeen_.load()) return true;
    auto db = pool_.acquire();
    if (storeHasUsers(*db)) usersSeen_.store(true);
    return usersSeen_.load();
}

// Made at the first login that needs it, and once even when several arrive together. It hashes a
// random token at policy_.cost, so verifying against it takes the work of a password hashed under
// the current policy.
const std::string& AccessControl::missingUserHash() {
    std::call_once(missingHashOnce_, [this] { missingHash_ = hashPassword(newSessionToken(), policy_.cost); });
    return missingHash_;
}

// Blocks the calling thread until the floor is reached: with 1000 ms, a failure found after 300 ms
// waits 700 more, and one found after 1200 ms returns at once.
LoginOutcome AccessControl::failed(std::string message, std::chrono::steady_clock::time_point start,
                                   LoginStatus status) const {
    // Every failure takes at least the floor, whatever path it took: its time tells nothing.
    std::this_thread::sleep_until(start + policy_.failedAnswerFloor);
    LoginOutcome o;
    o.status = status;
    o.message = std::move(message);
    return o;
}

AccessControl::Checked AccessControl::checkPassword(std::string_view typedUser, std::string_view password,
                                                    std::string_view workstation) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t now = clock_();
    const std::optional<std::string> name = userNameForm(typedUser);
    // A name that userNameForm rejects is throttled too, under the typed text cut to
    // kMaxUserNameChars so that the key stays short.
    const std::string throttleName = name ? *name : std::string(typedUser.substr(0, kMaxUserNameChars));
    Checked c;
    // A throttled attempt ends here: it is neither verified nor counted, so retrying during the
    // wait does not prolong it.
    if (!throttle_.allows(throttleName, workstation, now)) {
        c.refusal = failed(kThrottledText, start);
        return c;
    }
    std::optional<StoredUser> user;
    if (name) {
        // Scoped so that no connection is held during the slow hash below.
        auto db = pool_.acquire();
        user = findUser(*db, *name);
    }
    bool right = false;
    // An overlong password skips the hash, leaves right false and is counted like a wrong one.
    if (password.size() <= kMaxPasswordBytes) {
        const std::string& hash = user ? user->passwordHash : missingUserHash();
        hashing_.acquire();
        // A missing user costs the same check against a stand-in hash.
        right = verifyPassword(hash, password) && user;
        hashing_.release();
    }
    if (!right) {
        throttle_.failed(throttleName, workstation, now);
        auto db = pool_.acquire();
        // The count, the deactivation and the revoked sessions are committed together.
        Transaction tx(*db);
        const int failures = countFailedLogin(*db, name ? *name : std::string());
        // With lockoutFailures at 10, the failure that brings the count to 10 disables the user; 0
        // turns lockout off. Testing active keeps later failures from repeating the deactivation
        // and its log line.
        if (user && user->active && policy_.lockoutFailures > 0 && failures >= policy_.lockoutFailures) {
            setActive(*db, user->name, false);
            revokeUserSessions(*db, user->name);
            logLine(LogLevel::Warning, "usuário " + user->name + " desativado após " + std::to_string(failures) +
                                           " tentativas de entrada sem sucesso");
        }
        tx.commit();
        c.refusal = failed(kInvalidLoginText, start);
        return c;
    }
    // Tested after the password, so only someone who typed it right learns that the user is
    // disabled; others get kInvalidLoginText.
    if (!user->active) {
        c.refusal = failed("Usuário desativado; peça a um administrador que o reative.", start, LoginStatus::Disabled);
        return c;
    }
    c.passwordRight = true;
    c.user = std::move(user);
    return c;
}

// Resetting the failure count and storing the session share one transaction; if the commit throws,
// no token reaches the caller.
LoginOutcome AccessControl::openSessionFor(const std::string& user, RoleSet roles, std::string_view workstation) {
    auto db = pool_.acquire();
    Transaction tx(*db);
    clearFailedLogins(*db, user);
    LoginOutcome o;
    o.status = LoginStatus::Ok;
    o.token = openSession(*db, user, workstation, clock_(), policy_.session);
    tx.commit();
    o.user = user;
    o.roles = roles;
    return o;
}

LoginOutcome AccessControl::login(std::string_view typedUser, std::string_view password, std::string_view workstation) {
    Checked c = checkPassword(typedUser, password, workstation);
    if (c.refusal) return std::move(*c.refusal);
    const StoredUser& u = *c.user;
    // With a maximum age of 86400, a password set at 1000 is expired from 87400 on; 0 turns expiry
    // off.
    const bool expired = policy_.passwordMaxAgeS > 0 && clock_() - u.passwordSetAt >= policy_.passwordMaxAgeS;
    // The password was right, so the failure count is cleared, but no token is issued:
    // changePassword is the way on.
    if (u.mustChangePassword || expired) {
        auto db = pool_.acquire();
        clearFailedLogins(*db, u.name);
        LoginOutcome o;
        o.status = LoginStatus::MustChangePassword;
        o.message = u.mustChangePassword ? "Troque a senha para entrar." : "A senha expirou; troque-a para entrar.";
        o.user = u.name;
        return o;
    }
    return openSessionFor(u.name, u.roles, workstation);
}

// The current password passes the same throttle, counting and lockout as a login. An expired
// password or a pending change does not stop it here, since this is how both are resolved.
LoginOutcome AccessControl::changePassword(std::string_view typedUser, std::string_view current, std::string_view next,
                                           std::string_view workstation) {
    Checked c = checkPassword(typedUser, current, workstation);
    if (c.refusal) return std::move(*c.refusal);
    LoginOutcome refused;
    refused.status = LoginStatus::Refused;
    refused.user = c.user->name;
    if (std::string problem = newPasswordProblem(next); !problem.empty()) {
        refused.message = std::move(problem);
        return refused;
    }
    if (next == current) {
        refused.message = "A nova senha deve ser diferente da atual.";
        return refused;
    }
    hashing_.acquire();
    std::string hash;
    // The slot must be given back on an exception as well: two lost slots would leave later
    // acquires waiting forever.
    try {
        hash = hashPassword(next, policy_.cost);
    } catch (...) {
        hashing_.release();
        throw;
    }
    hashing_.release();
    {
        auto db = pool_.acquire();
        Transaction tx(*db);
        setPassword(*db, c.user->name, hash, false, clock_());
        // Ends the sessions opened under the old password. It must precede openSessionFor, or the
        // new session would be revoked too.
        revokeUserSessions(*db, c.user->name);
        tx.commit();
    }
    return openSessionFor(c.user->name, c.user->roles, workstation);
}

// The verdict starts as Denied, so a return that does not set it refuses the call. A method
// without a row is refused even in a store without users, because that test comes first.
CallPermit AccessControl::permit(std::string_view method, std::optional<std::string_view> token,
                                 std::string_view workstation) {
    CallPermit p;
    const MethodPermission* row = permissionOf(method);
    if (!row) {
        p.message = "Permissão negada: " + std::string(method) + " não tem permissão definida no servidor.";
        return p;
    }
    p.loginsRequired = loginsRequired();
    if (!p.loginsRequired) {
        p.verdict = CallVerdict::Allowed;
        p.user = processUserName();
        p.roles = kEveryRole;
        return p;
    }
    if (row->access == CallAccess::Open) {  // a stale token sent along changes nothing
        p.verdict = CallVerdict::Allowed;
        return p;
    }
    if (!token) {
        p.verdict = CallVerdict::Unauthenticated;
        p.message = kNoSessionText;
        return p;
    }
    std::optional<SessionHolder> holder;
    {
        auto db = pool_.acquire();
        holder = sessionHolder(*db, *token, clock_(), policy_.session);
    }
    if (!holder) {
        p.verdict = CallVerdict::Unauthenticated;
        p.message = kDeadSessionText;
        return p;
    }
    if (holder->workstation != workstation) {
        logLine(LogLevel::Warning, "sessão de " + holder->user + " aberta em " + holder->workstation +
                                       " apresentada por " + std::string(workstation) + ": recusada");
        p.verdict = CallVerdict::Unauthenticated;
        p.message = kOtherWorkstationText;
        return p;
    }
    // Filled before the role check, so a Denied permit still tells who called.
    p.user = holder->user;
    p.roles = holder->roles;
    if (!mayCall(*row, holder->roles)) {
        p.message = refusalText(*row);
        return p;
    }
    p.verdict = CallVerdict::Allowed;
    return p;
}

// revoked_ is read without a lock, which is why setRevocationList has to run before calls arrive.
std::string AccessControl::workstationRefusal(std::string_view certificatePem) {
    if (!revoked_ || certificatePem.empty()) return {};
    return revoked_->refusal(certificatePem);
}

namespace {

// getpwuid_r puts the strings of entry into buffer, so the name is copied out before buffer goes
// away. It returns 0 with found null when the user has no entry; the result is then of the form
// "uid 1000".
std::string lookUpProcessUser() {
    std::string buffer(4096, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "uid " + std::to_string(geteuid());
}

}  // namespace

// Looked up once: every call of a store without users names it, and the lookup reads the
// user database from disk.
std::string processUserName() {
    // The language initializes a local static once, even when several threads get here first
    // together.
    static const std::string name = lookUpProcessUser();
    return name;
}

}  // namespace server
