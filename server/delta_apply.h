// Applies a client dataset's delta to one stored table inside the caller's transaction.
//
// - Only the table's own columns are written; other fields of the delta are ignored.
// - A modified or deleted row is found by its key and must still hold the values it had
//   when it was loaded (a column that already holds the new value is no conflict): else the
//   whole delta is refused naming the record. A delta with modified or deleted rows must
//   carry every column the server does not compute, so that the check covers the row whole.
// - An inserted row whose key exists is refused, never merged.
// - Keys cannot change; code columns are stored in the host's code form.
// Every refusal throws ServiceError; the caller rolls the transaction back.
#pragma once

#include "platform/data/delta.h"
#include "server/record_tables.h"
#include "server/storage/database.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace server {

class AuditTrail;

using RowKey = std::vector<std::string>;
using RowValues = std::vector<platform::Value>;  // one per column of the TableShape

// Columns (indexes into the TableShape) whose stored value a modify changes.
using ChangedColumns = std::vector<std::size_t>;

// Table-specific rules, called inside the transaction. `stored` holds the row as read;
// `changed` lists the columns the modify writes (empty: it writes what is stored).
// `complete` runs first on the values an insert or modify writes: it sets the columns
// the server derives from others (an item's value with tax).
struct DeltaRules {
    std::function<void(Database&, const RowKey&, RowValues& after)> complete;
    std::function<void(Database&, const RowKey&, const RowValues& after)> beforeInsert;
    std::function<void(Database&, const RowKey&, const RowValues& stored, const RowValues& after, const ChangedColumns& changed)>
        beforeModify;
    std::function<void(Database&, const RowKey&, const RowValues& stored)> beforeDelete;
};

struct DeltaResult {
    std::size_t inserted = 0, modified = 0, deleted = 0;
    std::vector<RowKey> touched;  // keys of the rows written or deleted, in delta order (may repeat)
};

// Decodes a delta sent by a client; a malformed one is refused with a clear message.
platform::Delta decodeClientDelta(std::string_view bytes);

// `cancelled` is asked every few hundred rows: a caller that gave up stops the work (the
// caller's transaction then rolls back). With `audit`, every row written or deleted is
// recorded in it, with its stored values before and after. The delta's values are moved
// into the rows written, so it is taken whole.
DeltaResult applyDelta(Database& db, const TableShape& table, platform::Delta delta, const DeltaRules& rules = {},
                       const std::function<bool()>& cancelled = {}, AuditTrail* audit = nullptr);

// " FOR UPDATE" where the engine locks rows read for a later write; SQLite holds the
// database write lock for the whole transaction instead.
std::string_view rowLockClause(const Database& db);

// Text with its first letter upper case (ASCII record names: "a Invoice" -> "A Invoice").
std::string capitalized(std::string text);

}  // namespace server
