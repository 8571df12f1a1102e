// PostgreSQL backend of the storage interface, over libpq.
//
// - `?` placeholders are rewritten to $1..$n once per SQL text; a `?` inside a string
//   literal, a quoted identifier, a dollar-quoted string or a comment is left alone.
// - Statements are prepared on the server the first time they run and cached per
//   connection by SQL text (least recently used beyond a bound are deallocated), so the
//   same text prepared again costs no round trip.
// - Values travel as text; parameter types are inferred by the server from the SQL, and
//   taken from the bound values only where the SQL leaves them undetermined.
// - A connection lost outside a transaction is re-established on the next use; one lost
//   inside a transaction fails that transaction (DbErrorKind::Connection).
// - Error texts carry the SQLSTATE and the server's primary message, never its detail
//   (which quotes row values) nor the text of a rejected value.
#pragma once

#include "server/storage/database.h"

#include <string>
#include <string_view>

namespace server {

// `sql` with every placeholder `?` outside literals, quoted identifiers and comments
// replaced by $1, $2, ... in order; `count` receives the number of placeholders.
std::string translatePlaceholders(std::string_view sql, int& count);

// openPostgresDatabase (server/storage/database.h) opens a connection from a libpq
// keyword/value string or a postgresql:// URI.

}  // namespace server
