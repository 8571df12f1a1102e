// SQLite backend of the storage interface (sqlite3 C API, WAL mode).
#pragma once

#include "server/storage/database.h"

#include <memory>
#include <string>

namespace server {

// Declared in database.h as well; here for callers that want SQLite explicitly.
// ":memory:" opens a private in-memory store (tests only: it is not shared between
// connections).
std::unique_ptr<Database> openSqliteDatabase(const std::string& path);

}  // namespace server
