/*
 * Fills, reads and measures typed columns and builds one column for each field of a packet. A row
 * is just an index that must mean the same cell in the value array and in the null bitmap, so the
 * appends keep the two in step. The bitmap comes into being with the first null; until then the
 * appends of values leave it alone. Cells come in typed, as a Value or as a range of another
 * column, and value() turns one back into a Value.
 */
#include "platform/data/packet_columns.h"

#include "platform/data/errors.h"

#include <algorithm>
#include <limits>

namespace platform {

// Clearing a null needs no bitmap where none exists. Otherwise one is sized from rowCount(), so
// the row must already be in the value array. Row 10 is byte 10 >> 3 = 1 and bit 10 & 7 = 2, mask
// 4.
void Column::setNull(std::size_t row, bool null) {
    if (nulls.empty()) {
        if (!null) return;
        nulls.assign((rowCount() + 7) / 8, 0);
    }
    const std::uint8_t bit = std::uint8_t(1u << (row & 7));
    if (null) nulls[row >> 3] |= bit;
    else nulls[row >> 3] &= std::uint8_t(~bit);
}

bool Column::hasNulls() const {
    return std::any_of(nulls.begin(), nulls.end(), [](std::uint8_t b) { return b != 0; });
}

std::size_t Column::rowCount() const {
    switch (type) {
    // offsets starts with a 0 and gains one entry per row, so three entries are two rows.
    case FieldType::Text: return offsets.size() - 1;
    case FieldType::Float: return floats.size();
    case FieldType::Integer: return ints.size();
    case FieldType::Date: return dates.size();
    }
    return 0;
}

void Column::reserve(std::size_t rows, std::size_t textBytes) {
    switch (type) {
    case FieldType::Text:
        offsets.reserve(rows + 1);
        bytes.reserve(textBytes);
        break;
    case FieldType::Float: floats.reserve(rows); break;
    case FieldType::Integer: ints.reserve(rows); break;
    case FieldType::Date: dates.reserve(rows); break;
    }
}

// Grows the null bitmap to cover row `row` once the column has one.
void Column::growNulls(std::size_t row) {
    // One byte is enough because rows arrive one at a time: after 8 rows in a one-byte bitmap, row
    // 8 needs (8 + 1 + 7) / 8 = 2.
    if (!nulls.empty() && nulls.size() < (row + 1 + 7) / 8) nulls.push_back(0);
}

void Column::appendNull() {
    const std::size_t row = rowCount();
    // The first null brings the bitmap of every row before it.
    if (nulls.size() <= row >> 3) nulls.resize((row >> 3) + 1, 0);
    nulls[row >> 3] |= std::uint8_t(1u << (row & 7));
    switch (type) {
    // A null still takes a slot, here an empty text ending where the previous one did, so later
    // rows keep their index.
    case FieldType::Text: offsets.push_back(std::uint32_t(bytes.size())); break;
    case FieldType::Float: floats.push_back(0.0); break;
    case FieldType::Integer: ints.push_back(0); break;
    case FieldType::Date: dates.push_back(0); break;
    }
}

void Column::appendText(std::string_view v) {
    // Offsets are 32 bits wide. The check precedes any change, so a column that raises here stays
    // as it was.
    if (bytes.size() + v.size() > std::numeric_limits<std::uint32_t>::max())
        throw DataError("Pacote de dados grande demais: coluna de texto acima de 4 GB.");
    growNulls(rowCount());
    bytes.append(v.data(), v.size());
    offsets.push_back(std::uint32_t(bytes.size()));
}

void Column::appendFloat(double v) {
    growNulls(rowCount());
    floats.push_back(v);
}

void Column::appendInteger(std::int64_t v) {
    growNulls(rowCount());
    ints.push_back(v);
}

void Column::appendDate(Date v) {
    growNulls(rowCount());
    dates.push_back(v.days);
}

void Column::append(const Value& v) {
    if (platform::isNull(v)) return appendNull();
    switch (type) {
    case FieldType::Text: appendText(std::get<std::string>(v)); break;
    case FieldType::Float: appendFloat(std::get<double>(v)); break;
    case FieldType::Integer: appendInteger(std::get<std::int64_t>(v)); break;
    case FieldType::Date: appendDate(std::get<Date>(v)); break;
    }
}

void Column::appendRange(const Column& src, std::size_t first, std::size_t count) {
    if (count == 0) return;
    const std::size_t start = rowCount();
    switch (type) {
    case FieldType::Text: {
        const std::uint32_t from = src.offsets[first], to = src.offsets[first + count];
        if (bytes.size() + (to - from) > std::numeric_limits<std::uint32_t>::max())
            throw DataError("Pacote de dados grande demais: coluna de texto acima de 4 GB.");
        // Moves source offsets into this buffer, wrapping when from is larger: with 3 bytes here
        // and from = 10 the shift is 2^32 - 7, and source offset 12 becomes 5.
        const std::uint32_t shift = std::uint32_t(bytes.size()) - from;  // modular on purpose
        bytes.append(src.bytes, from, to - from);
        const std::size_t at = offsets.size();
        offsets.resize(at + count);
        for (std::size_t i = 0; i < count; ++i) offsets[at + i] = src.offsets[first + 1 + i] + shift;
        break;
    }
    case FieldType::Float:
        floats.insert(floats.end(), src.floats.begin() + std::ptrdiff_t(first),
                      src.floats.begin() + std::ptrdiff_t(first + count));
        break;
    case FieldType::Integer:
        ints.insert(ints.end(), src.ints.begin() + std::ptrdiff_t(first),
                    src.ints.begin() + std::ptrdiff_t(first + count));
        break;
    case FieldType::Date:
        dates.insert(dates.end(), src.dates.begin() + std::ptrdiff_t(first),
                     src.dates.begin() + std::ptrdiff_t(first + count));
        break;
    }
    // The values are already in, so a bitmap that setNull creates below covers the new rows too.
    // An existing one is widened first, with the new rows not null.
    if (!nulls.empty()) nulls.resize((start + count + 7) / 8, 0);
    if (!src.nulls.empty())
        for (std::size_t i = 0; i < count; ++i)
            if (src.isNull(first + i)) setNull(start + i, true);
}

void Column::assign(std::size_t row, const Value& v) {
    const bool null = platform::isNull(v);
    switch (type) {
    case FieldType::Text: throw DataError("Coluna de texto não pode ser alterada no lugar.");
    case FieldType::Float: floats[row] = null ? 0.0 : std::get<double>(v); break;
    case FieldType::Integer: ints[row] = null ? 0 : std::get<std::int64_t>(v); break;
    case FieldType::Date: dates[row] = null ? 0 : std::get<Date>(v).days; break;
    }
    // Comes after the value is stored: std::get throws on a Value of the wrong type, and then
    // neither the cell nor its null bit has changed.
    setNull(row, null);
}

Value Column::value(std::size_t row) const {
    if (isNull(row)) return std::monostate{};
    switch (type) {
    case FieldType::Text: return std::string(text(row));
    case FieldType::Float: return floats[row];
    case FieldType::Integer: return ints[row];
    case FieldType::Date: return Date{dates[row]};
    }
    return std::monostate{};
}

std::size_t Column::memoryBytes() const {
    // Capacities rather than sizes, so reserved room without rows counts as well.
    return nulls.capacity() + offsets.capacity() * sizeof(std::uint32_t) + bytes.capacity() +
           floats.capacity() * sizeof(double) + ints.capacity() * sizeof(std::int64_t) +
           dates.capacity() * sizeof(std::int32_t) + sizeof(Column);
}

// rows stays 0 here, and appending to a column does not change it.
PacketColumns::PacketColumns(FieldDefs defs) : fields(std::move(defs)) {
    cols.reserve(fields.size());
    for (const auto& f : fields) cols.emplace_back(f.type);
}

std::size_t PacketColumns::memoryBytes() const {
    std::size_t n = sizeof(PacketColumns);
    for (const auto& c : cols) n += c.memoryBytes();
    return n;
}

}  // namespace platform
