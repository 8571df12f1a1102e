// Declaration of a read-only reference query on the local database: its SQL text line by
// line, its one text parameter (if any), its result fields and the data source over it.
#pragma once

#include "platform/data/field_def.h"

#include <string>
#include <vector>

namespace cot {

struct QueryField {
    platform::FieldDef def;  // always a text field
    int displayWidth = 0;  // characters shown in a pick list; 0: the field's width
};

struct QueryDef {
    std::string name;  // component name, e.g. "adqEmpresa"
    std::string dataSource;  // name of the data source bound to the query
    std::vector<std::string> sql;  // lines exactly as stored, trailing blanks included
    std::string param;  // the one text parameter; empty for pick lists
    std::vector<QueryField> fields;  // result fields in declared order

    platform::FieldDefs fieldDefs() const;
    // The lines joined by line breaks, as the query runs them.
    std::string sqlText() const;
};

// A text result field; hidden fields usually carry no label.
QueryField textField(std::string name, int width, std::string label = {}, bool hidden = false, int displayWidth = 0);

}  // namespace cot
