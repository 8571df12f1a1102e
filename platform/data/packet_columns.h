// Column storage of a packet, taken over by ClientDataSet without copying per row.
// Text: one UTF-8 buffer plus rows+1 offsets; numbers and dates: plain arrays.
// Every column has a null bitmap (bit set = null); an empty bitmap means no nulls.
#pragma once

#include "platform/data/data_export.h"

#include "platform/data/field_def.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PLATFORM_DATA_EXPORT Column {
    FieldType type = FieldType::Text;
    std::vector<std::uint8_t> nulls;
    std::vector<std::uint32_t> offsets;  // Text only
    std::string bytes;  // Text only
    std::vector<double> floats;  // Float only
    std::vector<std::int64_t> ints;  // Integer only
    std::vector<std::int32_t> dates;  // Date only

    explicit Column(FieldType t = FieldType::Text) : type(t) {
        if (t == FieldType::Text) offsets.push_back(0);
    }

    bool isNull(std::size_t row) const { return !nulls.empty() && ((nulls[row >> 3] >> (row & 7)) & 1); }
    void setNull(std::size_t row, bool null);
    bool hasNulls() const;
    std::size_t rowCount() const;

    std::string_view text(std::size_t row) const {
        return {bytes.data() + offsets[row], offsets[row + 1] - offsets[row]};
    }
    void reserve(std::size_t rows, std::size_t textBytes);
    // Appends one row; `v` must be null or of the column's type.
    void append(const Value& v);
    // The same, one typed cell at a time without building a Value (the fast path of
    // readers that fill packets row by row). Each must match the column's type.
    void appendNull();
    void appendText(std::string_view v);
    void appendFloat(double v);
    void appendInteger(std::int64_t v);
    void appendDate(Date v);
    // Appends rows [first, first + count) of `src`, a column of the same type.
    void appendRange(const Column& src, std::size_t first, std::size_t count);
    // Overwrites one row of a number or date column (not Text); `v` null or of the type.
    void assign(std::size_t row, const Value& v);
    Value value(std::size_t row) const;
    void growNulls(std::size_t row);
    std::size_t memoryBytes() const;
};

struct PLATFORM_DATA_EXPORT PacketColumns {
    FieldDefs fields;
    std::size_t rows = 0;
    std::vector<Column> cols;

    explicit PacketColumns(FieldDefs defs = {});
    std::size_t memoryBytes() const;
};

// The packet encoding of `c` (Packet::encode).
PLATFORM_DATA_EXPORT std::string encodeColumns(const PacketColumns& c);
// The encoding of one packet holding the rows of `parts` in order (parts of the same
// fields, read apart), as byte ranges that follow each other: the parts' own values and
// texts, not copied, and between them what joining needs (the head, each column's mark and
// null bitmap), written here. The text positions of every part after the first are moved
// to the joined packet's in place, so the parts stand for it now; they must outlive the
// ranges, and this must not be moved or copied once made. No parts: the packet without fields.
class PLATFORM_DATA_EXPORT JoinedEncoding {
public:
    explicit JoinedEncoding(const std::vector<PacketColumns*>& parts);
    JoinedEncoding(const JoinedEncoding&) = delete;
    JoinedEncoding& operator=(const JoinedEncoding&) = delete;

    const std::vector<std::string_view>& ranges() const { return ranges_; }
    std::size_t size() const { return size_; }
    std::string bytes() const;  // the ranges joined

private:
    void write(std::string bytes);
    void borrow(const void* data, std::size_t size);

    std::deque<std::string> written_;  // a deque: what was written stays where it is
    std::vector<std::string_view> ranges_;
    std::size_t size_ = 0;
};

}  // namespace platform
