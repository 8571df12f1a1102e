// The store's identity: what tells a client whether its own database is the server's store.
#include "server/invoice_methods.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace server {

std::string storeIdentity(Database& db) {
    if (db.engine() == "postgresql") {
        // A cluster's system identifier is fixed at its creation; with the database and the
        // schema the tables resolve to it names one store whichever address reaches it.
        auto st =
            db.prepare("SELECT system_identifier::text, current_database(), current_schema() FROM pg_control_system()");
        if (!st->step()) throw DatabaseError(DbErrorKind::Other, "a identificação do PostgreSQL não pôde ser lida");
        return "postgresql:" + std::string(st->columnText(0)) + ":" + std::string(st->columnText(1)) + ":" +
               std::string(st->columnText(2));
    }
    auto st = db.prepare("SELECT file FROM pragma_database_list WHERE name = 'main'");
    std::string file = st->step() ? std::string(st->columnText(0)) : std::string();
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(file, ec);
    if (!ec) file = canonical.string();
    char machine[256] = {};
    if (gethostname(machine, sizeof machine - 1) != 0) machine[0] = '\0';
    return "sqlite:" + std::string(machine) + ":" + file;
}

}  // namespace server
