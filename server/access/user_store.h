// The users of the store (table USUARIO): every server on one store shares them. Names are
// lower-case letters, digits, '.', '_' and '-', at most 64 characters; a typed name is
// brought to that form (lower case, blanks around it dropped).
#pragma once

#include "server/access/roles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class Database;

inline constexpr std::size_t kMaxUserNameChars = 64;

struct StoredUser {
    std::string name;
    std::string passwordHash;
    RoleSet roles = kNoRoles;
    bool active = true;
    bool mustChangePassword = false;  // the next login must set a new password first
    int failedLogins = 0;  // since the last good one
    std::int64_t passwordSetAt = 0;  // Unix seconds
};

// The stored form of a typed name; nullopt when it cannot be a user's name.
std::optional<std::string> userNameForm(std::string_view typed);
// The same, or ServiceError saying what a name may hold.
std::string requireUserName(std::string_view typed);

bool storeHasUsers(Database& db);
std::optional<StoredUser> findUser(Database& db, std::string_view name);
std::vector<StoredUser> listUsers(Database& db);  // by name

// Each throws ServiceError when the user exists (add) or does not (the others).
void addUser(Database& db, const StoredUser& user);
void setPassword(Database& db, std::string_view name, const std::string& hash, bool mustChange, std::int64_t now);
// Enabling also forgets the failed logins that may have disabled the user.
void setActive(Database& db, std::string_view name, bool active);
void setRoles(Database& db, std::string_view name, RoleSet roles);

// One more failed login of `name`; the same statement runs for a name without a user, so
// the work does not tell whether it exists. Returns the user's count (0 without a user).
int countFailedLogin(Database& db, std::string_view name);
void clearFailedLogins(Database& db, std::string_view name);

}  // namespace server
