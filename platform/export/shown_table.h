// A list as a grid shows it, for writers that take it elsewhere (the clipboard, a CSV
// file, a workbook): its columns with their titles, its rows in the order shown (the sort
// index included), each cell with its display text and, for numbers and dates, the value.
#pragma once

#include "platform/export/platform_export.h"

#include "platform/data/client_dataset.h"

#include <string>
#include <vector>

namespace platform {

// How a writer that knows types may store a column: numbers and dates as values (with the
// display format), anything else, and anything with its own display text handler, as text.
enum class CellKind { Text, Number, Date };

struct PLATFORM_EXPORT_EXPORT ShownColumn {
    std::string fieldName;
    std::string title;
    int widthPx = -1;  // as shown; -1 unknown
};

struct PLATFORM_EXPORT_EXPORT ShownCell {
    bool null = true;
    std::string text;  // the display text
    double number = 0;  // CellKind::Number
    Date date;  // CellKind::Date
};

class PLATFORM_EXPORT_EXPORT ShownTable {
public:
    // Columns whose field the dataset lacks are left out.
    ShownTable(ClientDataSet& ds, const std::vector<ShownColumn>& columns);

    int rowCount() const;
    std::size_t columnCount() const { return columns_.size(); }
    const ShownColumn& column(std::size_t c) const { return columns_[c].shown; }
    CellKind kind(std::size_t c) const { return columns_[c].kind; }
    // The column's number display format ("US$ ###,###,##0.00"); "" for none.
    const std::string& numberFormat(std::size_t c) const { return columns_[c].field->DisplayFormat; }

    // The cells of `row` (0-based, in the order shown), one per column.
    void readRow(int row, std::vector<ShownCell>& cells) const;

private:
    struct Column {
        ShownColumn shown;
        Field* field;
        CellKind kind;
    };
    ClientDataSet& ds_;
    std::vector<Column> columns_;
};

}  // namespace platform
