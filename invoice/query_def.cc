/*
 * Turns a query's declaration into what runs it: field definitions in declared order, and one SQL
 * text.
 */
#include "invoice/query_def.h"

namespace cot {

platform::FieldDefs QueryDef::fieldDefs() const {
    platform::FieldDefs defs;
    defs.reserve(fields.size());
    for (const QueryField& f : fields) defs.push_back(f.def);
    return defs;
}

std::string QueryDef::sqlText() const {
    std::string text;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        // The break goes before each line but the first, so none trails; an empty list gives "".
        if (i) text += '\n';
        text += sql[i];
    }
    return text;
}

QueryField textField(std::string name, int width, std::string label, bool hidden, int displayWidth) {
    QueryField f;
    f.def.name = std::move(name);
    f.def.type = platform::FieldType::Text;
    f.def.size = width;
    f.def.label = std::move(label);
    f.def.hidden = hidden;
    f.displayWidth = displayWidth;
    return f;
}

}  // namespace cot
