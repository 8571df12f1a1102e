// Sessions (table SESSAO): opened by a login, found by the token every call carries, ended
// by logout, by their absolute lifetime, by idleness, or when their user is disabled or
// gets a new password. Every server on the store accepts every session of it.
#pragma once

#include "server/access/roles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

class Database;

struct SessionLimits {
    std::int64_t lifetimeS = std::int64_t{12} * 3600;  // from the login
    std::int64_t idleS = std::int64_t{30} * 60;  // since the last call
};

struct SessionHolder {
    std::string user;
    RoleSet roles = kNoRoles;
    std::string workstation;  // where the session was opened
};

// Opens a session of `user` and returns its token (the store keeps its digest only).
std::string openSession(Database& db, std::string_view user, std::string_view workstation, std::int64_t now,
                        const SessionLimits& limits);

// The holder of a live session: not revoked, within its lifetime and idle limit, its user
// active. Notes the use (at most once a minute, so calls do not all write).
std::optional<SessionHolder> sessionHolder(Database& db, std::string_view token, std::int64_t now,
                                           const SessionLimits& limits);

void revokeSession(Database& db, std::string_view token);
void revokeUserSessions(Database& db, std::string_view user);

}  // namespace server
