/*
 * Keeps login sessions as SESSAO rows found by the digest of their token. openSession writes the
 * row and hands out the token, sessionHolder turns a token back into its user and roles and moves
 * the last use forward, and the revoke functions mark rows instead of deleting them. Times are
 * seconds given by the caller.
 */
#include "server/access/session_store.h"

#include "server/access/session_token.h"
#include "server/storage/database.h"

#include <algorithm>

namespace server {
namespace {

// How stale the noted last use may get: the idle limit is kept to within this.
std::int64_t touchInterval(const SessionLimits& limits) { return std::min<std::int64_t>(60, limits.idleS / 4); }

}  // namespace

std::string openSession(Database& db, std::string_view user, std::string_view workstation, std::int64_t now,
                        const SessionLimits& limits) {
    std::string token = newSessionToken();
    auto st = db.prepare(
        "INSERT INTO SESSAO (DSHASHTOKEN, NMUSUARIO, DSESTACAO, DTHRINICIO, DTHREXPIRA, DTHRULTUSO, IDREVOGADA) "
        "VALUES (?, ?, ?, ?, ?, ?, 'N')");
    st->bindText(1, tokenDigest(token));
    st->bindText(2, user);
    st->bindText(3, workstation);
    st->bindInt64(4, now);
    st->bindInt64(5, now + limits.lifetimeS);
    st->bindInt64(6, now);
    st->step();
    return token;
}

// One query tests all the conditions, so an unknown, revoked, expired or idle session gives the
// same nullopt. Roles are read from USUARIO on each call, so a change of roles reaches sessions
// already open.
std::optional<SessionHolder> sessionHolder(Database& db, std::string_view token, std::int64_t now,
                                           const SessionLimits& limits) {
    const std::string digest = tokenDigest(token);
    auto st = db.prepare(
        "SELECT S.NMUSUARIO, U.DSPAPEIS, S.DTHRULTUSO, S.DSESTACAO FROM SESSAO S JOIN USUARIO U ON U.NMUSUARIO = S.NMUSUARIO "
        "WHERE S.DSHASHTOKEN = ? AND S.IDREVOGADA = 'N' AND U.IDATIVO = 'S' AND S.DTHREXPIRA > ? "
        "AND S.DTHRULTUSO >= ?");
    st->bindText(1, digest);
    st->bindInt64(2, now);
    st->bindInt64(3, now - limits.idleS);
    if (!st->step()) return std::nullopt;
    SessionHolder holder{std::string(st->columnText(0)),
                         st->columnText(1).empty() ? kNoRoles : parseRoles(st->columnText(1)),
                         std::string(st->columnText(3))};
    const std::int64_t lastUse = st->columnInt64(2);
    // Ends the read before the update below; the holder already has its own copies.
    st.reset();
    // An idle limit of 1800 s gives min(60, 450) = 60 s, one of 120 s gives 30 s.
    if (now - lastUse >= touchInterval(limits)) {
        // The last condition keeps a call with an older `now` from moving the time back.
        auto touch = db.prepare("UPDATE SESSAO SET DTHRULTUSO = ? WHERE DSHASHTOKEN = ? AND DTHRULTUSO < ?");
        touch->bindInt64(1, now);
        touch->bindText(2, digest);
        touch->bindInt64(3, now);
        touch->step();
    }
    return holder;
}

void revokeSession(Database& db, std::string_view token) {
    auto st = db.prepare("UPDATE SESSAO SET IDREVOGADA = 'S' WHERE DSHASHTOKEN = ?");
    st->bindText(1, tokenDigest(token));
    st->step();
}

void revokeUserSessions(Database& db, std::string_view user) {
    auto st = db.prepare("UPDATE SESSAO SET IDREVOGADA = 'S' WHERE NMUSUARIO = ? AND IDREVOGADA = 'N'");
    st->bindText(1, user);
    st->step();
}

}  // namespace server
