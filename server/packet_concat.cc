/*
 * Appends the columns of several packets to the columns of a new one, after reserving the full
 * size of each. Columns are paired by position, so every part must have the same fields in the
 * same order as the first. The bulk copy bypasses row-level calls, which is why offsets, null
 * bitmaps and the row count are kept here by hand.
 */
#include "server/packet_concat.h"

#include "platform/data/packet_columns.h"

#include <algorithm>

namespace server {
namespace {

using platform::Column;
using platform::FieldType;

template <class T>
void appendAll(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// rowsBefore is the number of rows `to` already holds; it places the new null bits.
void appendColumn(Column& to, const Column& from, std::size_t rowsBefore) {
    const std::size_t rows = from.rowCount();
    switch (to.type) {
    case FieldType::Text: {
        // Taken before the bytes are appended. Offsets are cumulative ends after a leading 0: with
        // 5 bytes present, incoming offsets 0, 2, 6 add 7 and 11, and the incoming 0 is skipped.
        const auto base = static_cast<std::uint32_t>(to.bytes.size());
        to.bytes += from.bytes;
        const std::size_t first = to.offsets.size();
        to.offsets.resize(first + rows);
        std::uint32_t* out = to.offsets.data() + first;
        const std::uint32_t* in = from.offsets.data() + 1;
        for (std::size_t r = 0; r < rows; ++r) out[r] = base + in[r];
        break;
    }
    case FieldType::Float:
        appendAll(to.floats, from.floats);
        break;
    case FieldType::Integer:
        appendAll(to.ints, from.ints);
        break;
    case FieldType::Date:
        appendAll(to.dates, from.dates);
        break;
    }
    if (from.hasNulls()) {
        const std::size_t total = rowsBefore + rows;
        // One bit per row, rounded up to bytes: 10 rows before and 5 new ones need (15 + 7) / 8 =
        // 2 bytes. New bits start as 0, not null.
        to.nulls.resize((total + 7) / 8, 0);
        if (rowsBefore % 8 == 0) {  // parts of whole bytes: the bitmap copies as it is
            // The source bitmap may be shorter than its rows need; the rest stays 0.
            const std::size_t bytes = std::min(from.nulls.size(), (rows + 7) / 8);
            std::copy_n(from.nulls.begin(), bytes, to.nulls.begin() + static_cast<std::ptrdiff_t>(rowsBefore / 8));
        } else {
            for (std::size_t r = 0; r < rows; ++r)
                if (from.isNull(r)) to.setNull(rowsBefore + r, true);
        }
    } else if (!to.nulls.empty()) {
        // A bitmap that exists must cover the new rows too, even when none of them is null.
        to.nulls.resize((rowsBefore + rows + 7) / 8, 0);
    }
}

}  // namespace

platform::Packet concatPackets(std::vector<platform::Packet> parts) {
    // Without parts there are no fields to take over, so the result is a default packet.
    if (parts.empty()) return platform::Packet();
    if (parts.size() == 1) return std::move(parts.front());
    platform::Packet out(parts.front().fields());
    platform::PacketColumns& to = out.columns();
    std::size_t totalRows = 0;
    for (const auto& p : parts) totalRows += p.columns().rows;
    for (std::size_t c = 0; c < to.cols.size(); ++c) {
        std::size_t textBytes = 0;
        for (const auto& p : parts) textBytes += p.columns().cols[c].bytes.size();
        to.cols[c].reserve(totalRows, textBytes);
        std::size_t rows = 0;
        for (const auto& p : parts) {
            appendColumn(to.cols[c], p.columns().cols[c], rows);
            rows += p.columns().rows;
        }
    }
    to.rows = totalRows;
    return out;
}

}  // namespace server
