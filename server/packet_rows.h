// Filling packets from query results: the select list of a dataset's fields and the copy
// of result rows into packet rows.
#pragma once

#include "platform/data/field_def.h"
#include "platform/data/packet.h"
#include "server/invoice_methods.h"
#include "server/storage/database.h"

#include <functional>
#include <map>
#include <string>

namespace server {

using SourceMap = std::map<std::string, std::string, std::less<>>;

// "expr1, expr2, ..." in field order; a field without a source reads NULL.
std::string selectList(const platform::FieldDefs& fields, const SourceMap& sources);

// Every row of `st` (column i into field i) into a packet; stops with ServiceError once
// `cancelled` says so.
platform::Packet rowsToPacket(Statement& st, const platform::FieldDefs& fields, const CancelCheck& cancelled = {});
// The same, encoded, with the row count in stats.
std::string rowsToBytes(Statement& st, const platform::FieldDefs& fields, CallStats& stats,
                        const CancelCheck& cancelled = {});

// Codes from a client in their stored form; one that cannot be a code of that width is
// left as given (it then matches nothing).
std::string branchCode(std::string_view code);
std::string invoiceNumber(std::string_view code);

}  // namespace server
