// Field definitions and values shared by data packets, deltas and client datasets.
// Qt-free: the application server links this layer too.
#pragma once

#include "platform/data/data_export.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

enum class FieldType : std::uint8_t { Text = 1, Float = 2, Integer = 3, Date = 4 };

// A calendar date without time of day: days since 1970-01-01 (may be negative).
struct PLATFORM_DATA_EXPORT Date {
    std::int32_t days = 0;
    friend bool operator==(Date a, Date b) { return a.days == b.days; }
    friend auto operator<=>(Date a, Date b) { return a.days <=> b.days; }
};

struct PLATFORM_DATA_EXPORT FieldDef {
    std::string name;
    FieldType type = FieldType::Text;
    int size = 0;  // Text: width in characters (not bytes), 0 = no limit; 0 for other types
    std::string label;  // display label; empty when none is declared
    bool hidden = false;  // declared not visible
    bool readOnly = false;
    std::string origin;  // declared source column "SCHEMA.TABLE.COLUMN"; empty when none
};
using FieldDefs = std::vector<FieldDef>;

// One field value. monostate is null.
using Value = std::variant<std::monostate, std::string, double, std::int64_t, Date>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// Index of the field named `name` (exact, case-insensitive ASCII), or -1.
PLATFORM_DATA_EXPORT int findFieldIndex(const FieldDefs& defs, std::string_view name);

}  // namespace platform
