/*
 * Reads and writes the USUARIO rows and defines the one accepted form of a user name. The lookups
 * and updates compare names exactly, so callers must pass a name already brought to that form by
 * userNameForm or requireUserName. Flags are stored as 'S' or 'N', roles as the text formatRoles
 * makes and parseRoles reads. No function here opens a transaction; a caller that needs several
 * changes to hold together must do so.
 */
#include "server/access/user_store.h"

#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/service_error.h"
#include "server/storage/database.h"

#include <cctype>

namespace server {
namespace {

// The order is shared by userOfRow and addUser. Result columns count from 0 and parameters from 1,
// so NRFALHAS is column 5 when read and parameter 6 when written.
constexpr std::string_view kColumns = "NMUSUARIO, DSSENHAHASH, DSPAPEIS, IDATIVO, IDTROCASENHA, NRFALHAS, DTHRSENHA";

StoredUser userOfRow(const Statement& st) {
    StoredUser u;
    u.name = st.columnText(0);
    u.passwordHash = st.columnText(1);
    const std::string_view roleText = st.columnText(2);
    // parseRoles throws when there is no role, so an empty column has to be caught first.
    u.roles = roleText.empty() ? kNoRoles : parseRoles(roleText);
    u.active = st.columnText(3) == "S";
    u.mustChangePassword = st.columnText(4) == "S";
    u.failedLogins = static_cast<int>(st.columnInt64(5));
    u.passwordSetAt = st.columnInt64(6);
    return u;
}

// Call it after step(): no changed row means that the WHERE clause found no such user.
void requireChanged(Statement& st, std::string_view name) {
    if (st.changes() == 0) throw ServiceError("o usuário " + std::string(name) + " não existe");
}

}  // namespace

// " Ana.Silva " becomes "ana.silva"; "ana silva" is refused for its inner blank. The length is
// taken after trimming, so 64 characters pass and 65 do not.
std::optional<std::string> userNameForm(std::string_view typed) {
    const std::string_view t = platform::trimmed(typed);
    if (t.empty() || t.size() > kMaxUserNameChars) return std::nullopt;
    std::string out;
    // Unsigned, because isalnum and tolower are undefined for negative values. The test against
    // 0x80 refuses accented bytes even under a locale that counts them as letters.
    for (unsigned char c : t) {
        if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-') || c >= 0x80) return std::nullopt;
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

std::string requireUserName(std::string_view typed) {
    if (auto name = userNameForm(typed)) return *name;
    throw ServiceError("nome de usuário inválido: use de 1 a " + std::to_string(kMaxUserNameChars) +
                       " letras sem acento, dígitos, '.', '_' ou '-'");
}

// Disabled users count too.
bool storeHasUsers(Database& db) {
    auto st = db.prepare("SELECT 1 FROM USUARIO LIMIT 1");
    return st->step();
}

std::optional<StoredUser> findUser(Database& db, std::string_view name) {
    auto st = db.prepare("SELECT " + std::string(kColumns) + " FROM USUARIO WHERE NMUSUARIO = ?");
    st->bindText(1, name);
    if (!st->step()) return std::nullopt;
    return userOfRow(*st);
}

std::vector<StoredUser> listUsers(Database& db) {
    auto st = db.prepare("SELECT " + std::string(kColumns) + " FROM USUARIO ORDER BY NMUSUARIO");
    std::vector<StoredUser> out;
    while (st->step()) out.push_back(userOfRow(*st));
    return out;
}

void addUser(Database& db, const StoredUser& u) {
    auto st = db.prepare("INSERT INTO USUARIO (" + std::string(kColumns) + ") VALUES (?, ?, ?, ?, ?, ?, ?)");
    st->bindText(1, u.name);
    st->bindText(2, u.passwordHash);
    st->bindText(3, formatRoles(u.roles));
    st->bindText(4, u.active ? "S" : "N");
    st->bindText(5, u.mustChangePassword ? "S" : "N");
    st->bindInt64(6, u.failedLogins);
    st->bindInt64(7, u.passwordSetAt);
    try {
        st->step();
    } catch (const DatabaseError& e) {
        // Decided by the insert itself, so two processes adding the same name at once cannot both
        // succeed; other database errors pass through unchanged.
        if (e.kind() == DbErrorKind::UniqueViolation) throw ServiceError("o usuário " + u.name + " já existe");
        throw;
    }
}

void setPassword(Database& db, std::string_view name, const std::string& hash, bool mustChange, std::int64_t now) {
    auto st = db.prepare(
        "UPDATE USUARIO SET DSSENHAHASH = ?, IDTROCASENHA = ?, DTHRSENHA = ?, NRFALHAS = 0 WHERE NMUSUARIO = ?");
    st->bindText(1, hash);
    st->bindText(2, mustChange ? "S" : "N");
    st->bindInt64(3, now);
    st->bindText(4, name);
    st->step();
    requireChanged(*st, name);
}

void setActive(Database& db, std::string_view name, bool active) {
    // Disabling leaves the count of failed logins as it is; enabling sets it to zero.
    auto st = db.prepare(active ? "UPDATE USUARIO SET IDATIVO = 'S', NRFALHAS = 0 WHERE NMUSUARIO = ?"
                                : "UPDATE USUARIO SET IDATIVO = 'N' WHERE NMUSUARIO = ?");
    st->bindText(1, name);
    st->step();
    requireChanged(*st, name);
}

void setRoles(Database& db, std::string_view name, RoleSet roles) {
    auto st = db.prepare("UPDATE USUARIO SET DSPAPEIS = ? WHERE NMUSUARIO = ?");
    st->bindText(1, formatRoles(roles));
    st->bindText(2, name);
    st->step();
    requireChanged(*st, name);
}

int countFailedLogin(Database& db, std::string_view name) {
    // Added inside the database, so that concurrent failures are not lost. The count read back may
    // already include another call's failure.
    auto up = db.prepare("UPDATE USUARIO SET NRFALHAS = NRFALHAS + 1 WHERE NMUSUARIO = ?");
    up->bindText(1, name);
    up->step();
    auto st = db.prepare("SELECT NRFALHAS FROM USUARIO WHERE NMUSUARIO = ?");
    st->bindText(1, name);
    return st->step() ? static_cast<int>(st->columnInt64(0)) : 0;
}

void clearFailedLogins(Database& db, std::string_view name) {
    // The last condition spares a write when the count is already zero, so finding no row is
    // normal here.
    auto st = db.prepare("UPDATE USUARIO SET NRFALHAS = 0 WHERE NMUSUARIO = ? AND NRFALHAS <> 0");
    st->bindText(1, name);
    st->step();
}

}  // namespace server
