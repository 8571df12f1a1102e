#include "server/storage/database.h"

namespace server {

bool isPostgresSpec(std::string_view spec) {
    if (spec.starts_with("postgresql://") || spec.starts_with("postgres://")) return true;
    // A keyword/value connection string: its first word is "keyword=".
    const std::size_t eq = spec.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    const std::string_view key = spec.substr(0, eq);
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    return true;
}

std::unique_ptr<Database> openDatabase(const std::string& spec) {
    if (isPostgresSpec(spec)) return openPostgresDatabase(spec);
    return openSqliteDatabase(spec);
}

#ifndef SERVER_HAVE_POSTGRES
std::unique_ptr<Database> openPostgresDatabase(const std::string&) {
    throw DatabaseError(DbErrorKind::Connection, "este servidor foi compilado sem suporte a PostgreSQL");
}
#endif

}  // namespace server
