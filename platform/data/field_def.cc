/*
 * Finds a field's position by name, ignoring ASCII case when no exact match exists.
 */
#include "platform/data/field_def.h"

namespace platform {

namespace {
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}
}  // namespace

int findFieldIndex(const FieldDefs& defs, std::string_view name) {
    for (std::size_t i = 0; i < defs.size(); ++i)
        if (defs[i].name == name) return int(i);
    // A second pass, so an exact match later in the list wins over an earlier one that differs in
    // case.
    for (std::size_t i = 0; i < defs.size(); ++i)
        if (equalsIgnoringCase(defs[i].name, name)) return int(i);
    return -1;
}

}  // namespace platform
