#include "server/storage/database.h"

#include "platform/data/utf8.h"

namespace server {

bool isPostgresLocation(std::string_view location) {
    if (location.starts_with("postgresql://") || location.starts_with("postgres://")) return true;
    // A keyword/value connection string: its first word is "keyword=".
    const std::size_t eq = location.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    const std::string_view key = location.substr(0, eq);
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    return true;
}

// A JSON array of the texts: both engines read it as a table of text values.
std::string Database::textListValue(const std::vector<std::string>& texts) const {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ',';
        platform::appendJsonString(out, texts[i]);
    }
    out += ']';
    return out;
}

std::unique_ptr<Database> openDatabase(const std::string& location) {
    if (isPostgresLocation(location)) return openPostgresDatabase(location);
    return openSqliteDatabase(location);
}

}  // namespace server
