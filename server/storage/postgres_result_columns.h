// A whole PostgreSQL result in binary format decoded straight into packet columns: no
// text form of the numbers on either side and no row-by-row calls through a statement.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {
struct PacketColumns;
}

namespace server {

// Type OIDs of the columns and parameters the server reads and binds.
inline constexpr Oid kBoolOid = 16;
inline constexpr Oid kInt8Oid = 20;
inline constexpr Oid kInt2Oid = 21;
inline constexpr Oid kInt4Oid = 23;
inline constexpr Oid kTextOid = 25;
inline constexpr Oid kFloat4Oid = 700;
inline constexpr Oid kFloat8Oid = 701;
inline constexpr Oid kBpcharOid = 1042;
inline constexpr Oid kVarcharOid = 1043;

// Numbers from result texts. Booleans read as 1 and 0, as SQLite gives them; a decimal
// read as an integer is truncated and clamped to the range.
double doubleFromText(std::string_view text);
std::int64_t int64FromText(std::string_view text);

// True when every result column (by its type OID) can be decoded into the packet column
// of the same position: texts into text and date columns, numbers, booleans and texts
// into number columns.
bool binaryDecodable(const std::vector<Oid>& resultTypes, const platform::PacketColumns& out);

// Appends every row of `result` (binary format, types checked by binaryDecodable) to `out`.
void appendBinaryRows(const PGresult* result, platform::PacketColumns& out);

}  // namespace server
