// The SQLite store's file at start. A store is made only when asked (--create-store, or
// --demo): a missing file may be a wrong path, and an empty one a store truncated by
// accident, and serving a new empty store in their place would hide every invoice. A
// damaged file is refused with what to do, in the user's words.
#pragma once

#include "server/settings.h"
#include "server/storage/database.h"

#include <stdexcept>
#include <string>

namespace server {

class StoreFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws StoreFileError for a missing or 0-byte SQLite store unless the settings allow
// creating one. PostgreSQL stores are left to the database.
void refuseMissingStore(const ServerSettings& s);

// The message for a store whose file SQLite cannot read as a database.
std::string damagedStoreMessage(const std::string& path, const DatabaseError& e);

}  // namespace server
