// The three stored tables the screen edits, as the delta writer and the readers see them:
// their key, their own columns (the only ones a delta writes) and how a record is named
// in messages.
#pragma once

#include "platform/data/field_def.h"

#include <string>
#include <string_view>
#include <vector>

namespace server {

struct ColumnShape {
    std::string_view name;
    platform::FieldType type;
    int codeWidth = 0;  // > 0: a code brought to this width in the host's code form
    bool computed = false;  // written by the server only (never from a delta, never compared)
    int width = 0;  // texts: most characters stored, the width of the screen's field
    bool freeText = false;  // a description: may hold control characters (codes and keys may not)
    bool money = false;  // an amount: stored rounded to the cent and compared at the cent
};

struct TableShape {
    std::string_view table;  // stored table name
    std::vector<ColumnShape> columns;  // own columns; the key columns first
    std::size_t keyCount;  // the first keyCount columns are the key
    // "a Invoice 0001/0000000042", "o item 3 da Invoice 0001/0000000042", ...
    std::string (*describe)(const std::vector<std::string>& key);
    bool feminine;  // agreement of the record's name ("alterada")
};

const TableShape& invoiceTable();
const TableShape& itemTable();
const TableShape& messageTable();

const ColumnShape* findColumn(const TableShape& t, std::string_view name);
// The index of a column the table is known to have (throws std::logic_error otherwise).
std::size_t columnIndex(const TableShape& t, std::string_view name);

}  // namespace server
