/*
 * Resolves the requested columns to dataset fields once, then reads rows through those fields. It
 * keeps a reference to the dataset and plain pointers to its fields, so both must outlive the
 * table.
 */
#include "platform/export/shown_table.h"

namespace platform {

ShownTable::ShownTable(ClientDataSet& ds, const std::vector<ShownColumn>& columns) : ds_(ds) {
    for (const ShownColumn& c : columns) {
        Field* f = ds.FindField(c.fieldName);
        if (!f) continue;
        CellKind kind = CellKind::Text;
        // A field with its own text handler stays Text whatever its type, since its display may
        // not match the stored value.
        if (!f->OnGetText) {
            if (f->DataType() == FieldType::Float || f->DataType() == FieldType::Integer) kind = CellKind::Number;
            if (f->DataType() == FieldType::Date) kind = CellKind::Date;
        }
        columns_.push_back({c, f, kind});
    }
}

int ShownTable::rowCount() const { return ds_.Active() ? ds_.rowCountShown() : 0; }

void ShownTable::readRow(int row, std::vector<ShownCell>& cells) const {
    cells.resize(columns_.size());
    // The fields read the dataset's current row, so they are read inside the callback.
    ds_.withRow(row, [&] {
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            const Field& f = *columns_[c].field;
            ShownCell& cell = cells[c];
            cell.null = f.IsNull();
            cell.text = f.DisplayText();
            // number and date are not reset, so with a reused vector they may hold an earlier
            // row's value; use them only when null is false and the kind matches.
            if (cell.null) continue;
            if (columns_[c].kind == CellKind::Number) cell.number = f.AsFloat();
            if (columns_[c].kind == CellKind::Date) cell.date = f.AsDate();
        }
    });
}

}  // namespace platform
