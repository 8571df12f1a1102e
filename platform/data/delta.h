// Deltas: a client dataset's change log as one opaque value.
#pragma once

#include "platform/data/data_export.h"

#include "errors.h"
#include "field_def.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ChangeKind : std::uint8_t { Insert = 1, Modify = 2, Delete = 3 };

struct PLATFORM_DATA_EXPORT DeltaRow {
    ChangeKind kind = ChangeKind::Insert;
    std::vector<Value> before;  // values when loaded or last merged (Modify, Delete); empty for Insert
    std::vector<Value> after;  // values now (Insert, Modify); empty for Delete
};

struct PLATFORM_DATA_EXPORT Delta {
    FieldDefs fields;
    std::vector<DeltaRow> rows;

    // Throws DataError on any malformed or hostile input (checks every length, count and type).
    static Delta decode(std::string_view bytes);
    // What decode() holds in memory for `bytes` at most, read from their header alone (every
    // row with values before and after, the texts as long as the bytes); 0 when the header
    // is malformed, which decode() refuses before it holds anything.
    static std::size_t decodedBytes(std::string_view bytes);
    std::string encode() const;
};

}  // namespace platform
