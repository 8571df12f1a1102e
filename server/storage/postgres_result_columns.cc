/*
 * Converts a binary libpq result into packet columns, choosing each conversion from the pair of
 * server type OID and packet column type. binaryDecodable must accept the result first, because
 * appendBinaryRows does not check types or column counts itself. Each non-null cell then goes
 * through appendCell, which hands number columns to numberOf or integerOf and parses dates from
 * their text. Cells of text type bound for number columns fall through to the exported text
 * parsers.
 */
#include "server/storage/postgres_result_columns.h"

#include "platform/data/packet_columns.h"
#include "platform/data/text_format.h"
#include "server/storage/sql_date.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace server {

using platform::Column;
using platform::FieldType;

namespace {

bool isText(Oid t) { return t == kTextOid || t == kVarcharOid || t == kBpcharOid; }

// Text types count as numbers because numberOf and integerOf parse them in their default branch.
bool isNumber(Oid t) {
    return t == kBoolOid || t == kInt2Oid || t == kInt4Oid || t == kInt8Oid || t == kFloat4Oid || t == kFloat8Oid ||
           isText(t);
}

// Binary numbers travel in network byte order.
template <class T>
T bigEndian(const char* p) {
    // Copied out because a cell pointer need not be aligned for T. The swap supposes a
    // little-endian host: bytes 00 00 01 00 load as 0x00010000 and become 256.
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (sizeof(T) == 2) return T(__builtin_bswap16(std::uint16_t(v)));
    else if constexpr (sizeof(T) == 4) return T(__builtin_bswap32(std::uint32_t(v)));
    else return T(__builtin_bswap64(std::uint64_t(v)));
}

// The bytes are swapped as an integer and only then viewed as a double, so no floating-point value
// ever holds the unswapped pattern.
double float8Of(const char* p) {
    const std::uint64_t bits = bigEndian<std::uint64_t>(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float float4Of(const char* p) {
    const std::uint32_t bits = bigEndian<std::uint32_t>(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double numberOf(Oid type, const char* p, int length) {
    switch (type) {
    case kFloat8Oid: return float8Of(p);
    case kFloat4Oid: return float4Of(p);
    case kInt8Oid: return static_cast<double>(bigEndian<std::int64_t>(p));
    case kInt4Oid: return bigEndian<std::int32_t>(p);
    case kInt2Oid: return bigEndian<std::int16_t>(p);
    case kBoolOid: return *p ? 1.0 : 0.0;
    default: return doubleFromText({p, static_cast<std::size_t>(length)});
    }
}

std::int64_t clampedInteger(double d) {
    if (!(d == d)) return 0;  // NaN
    // The bound is 2^63, which a double holds exactly while the int64 maximum does not fit;
    // casting 2^63 or more would be undefined, hence >=.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::int64_t integerOf(Oid type, const char* p, int length) {
    switch (type) {
    case kInt8Oid: return bigEndian<std::int64_t>(p);
    case kInt4Oid: return bigEndian<std::int32_t>(p);
    case kInt2Oid: return bigEndian<std::int16_t>(p);
    case kBoolOid: return *p ? 1 : 0;
    case kFloat8Oid: return clampedInteger(float8Of(p));
    case kFloat4Oid: return clampedInteger(float4Of(p));
    default: return int64FromText({p, static_cast<std::size_t>(length)});
    }
}

// One cell, not null, into its column.
void appendCell(Column& col, Oid type, int width, const char* p, int length) {
    switch (col.type) {
    case FieldType::Text: {
        const std::string_view v(p, static_cast<std::size_t>(length));
        // A field size of zero or less means no limit.
        col.appendText(width > 0 ? platform::utf8Left(v, static_cast<std::size_t>(width)) : v);
        break;
    }
    case FieldType::Float: col.appendFloat(numberOf(type, p, length)); break;
    case FieldType::Integer: col.appendInteger(integerOf(type, p, length)); break;
    case FieldType::Date: {
        platform::Date d;
        // An unparsable date becomes null, so the column still gains one cell for this row.
        if (fromSqlDate({p, static_cast<std::size_t>(length)}, d)) col.appendDate(d);
        else col.appendNull();
        break;
    }
    }
}

}  // namespace

double doubleFromText(std::string_view text) {
    if (text == "t") return 1.0;
    // "f" does not parse and so gives 0, as does a number out of double's range.
    double value = 0;
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc() ? value : 0.0;
}

std::int64_t int64FromText(std::string_view text) {
    std::int64_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, which keeps large integers exact. "12.7" stops at the
    // point, so it is reread as a double and truncated to 12.
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return value;
    return clampedInteger(doubleFromText(text));
}

bool binaryDecodable(const std::vector<Oid>& resultTypes, const platform::PacketColumns& out) {
    if (resultTypes.size() != out.cols.size()) return false;
    for (std::size_t c = 0; c < resultTypes.size(); ++c) {
        const FieldType t = out.cols[c].type;
        const bool text = t == FieldType::Text || t == FieldType::Date;
        if (text ? !isText(resultTypes[c]) : !isNumber(resultTypes[c])) return false;
    }
    return true;
}

void appendBinaryRows(const PGresult* result, platform::PacketColumns& out) {
    const int rows = PQntuples(result);
    const std::size_t columns = out.cols.size();
    std::vector<Oid> types(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        types[c] = PQftype(result, static_cast<int>(c));
        // `out` may already hold rows, so the new ones are added to its count.
        out.cols[c].reserve(out.rows + static_cast<std::size_t>(rows), 0);
    }
    // Row by row: the result holds each row's cells together, so a row is read while it is
    // in the cache.
    for (int r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            const int at = static_cast<int>(c);
            // Tested first because libpq returns an empty string for a null, too short for a
            // fixed-width read.
            if (PQgetisnull(result, r, at)) out.cols[c].appendNull();
            else
                appendCell(out.cols[c], types[c], out.fields[c].size, PQgetvalue(result, r, at),
                           PQgetlength(result, r, at));
        }
    out.rows += static_cast<std::size_t>(rows);
}

}  // namespace server
