/*
 * Presents the dataset to Qt views as a table and turns its notifications into Qt's row, reset and
 * data signals, then calls the on... handlers. Cells are read on demand through withRow. columns_
 * and fieldIndex_ run in parallel, one entry per column, and rebindColumns replaces them together.
 * rows_ is the count the views have been told, so it changes only between matching begin and end
 * calls. When it disagrees with the dataset, the notification falls back to dataSetChanged, which
 * brings both into line.
 */
#include "platform/widgets/dataset_model.h"

#include "platform/widgets/field_text.h"

#include <algorithm>

namespace platform {

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

DataSetModel::~DataSetModel() = default;

// DataLink is a private base, so this makes its setter public. The base ends by calling the
// virtual dataSetChanged, which binds the columns to the new source.
void DataSetModel::setDataSource(DataSource* source) { DataLink::setDataSource(source); }

void DataSetModel::setColumns(std::vector<ColumnDef> columns) {
    beginResetModel();
    // The flag has to be kept apart from the list: rebindColumns fills columns_ with the generated
    // columns, and after that an empty request could no longer be told from an explicit one.
    autoColumns_ = columns.empty();
    columns_ = std::move(columns);
    rebindColumns();
    endResetModel();
}

bool DataSetModel::Binding::operator==(const Binding& other) const {
    // Equal names are not enough: a field that moved to another position has a new index and needs
    // a new binding. The size test also keeps the loop inside both lists.
    if (fieldIndex != other.fieldIndex || columns.size() != other.columns.size()) return false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].fieldName != other.columns[i].fieldName || columns[i].title != other.columns[i].title)
            return false;
    return true;
}

// Computes the binding without storing it, so dataSetChanged can compare it with the present one
// before choosing a reset. Without a dataset, automatic columns vanish, while explicit ones stay
// with no field behind them.
DataSetModel::Binding DataSetModel::bindColumns() const {
    ClientDataSet* ds = dataSet();
    Binding b;
    if (autoColumns_) {
        if (ds)
            for (const FieldDef& def : ds->fieldDefs())
                if (!def.hidden) b.columns.push_back({def.name, {}});
    } else {
        b.columns = columns_;
    }
    for (const ColumnDef& c : b.columns) {
        Field* f = ds ? ds->FindField(c.fieldName) : nullptr;
        // An absent field still gets an entry, to keep the two lists parallel; its column shows a
        // header and empty cells.
        b.fieldIndex.push_back(f ? f->index() : -1);
    }
    return b;
}

// Call it only inside a model reset, since both the column and the row count may change.
void DataSetModel::rebindColumns() {
    Binding b = bindColumns();
    columns_ = std::move(b.columns);
    fieldIndex_ = std::move(b.fieldIndex);
    boundTo_ = dataSet();
    rows_ = shownRows();
}

int DataSetModel::shownRows() const {
    ClientDataSet* ds = dataSet();
    return ds && ds->Active() ? ds->rowCountShown() : 0;
}

// The rows beyond the old count come or go at the end; the rows both have are repainted.
void DataSetModel::replaceRows() {
    const int before = rows_;
    const int now = shownRows();
    // From 5 rows to 8, rows 5 to 7 are inserted and 0 to 4 repainted; from 8 to 5, rows 5 to 7
    // are removed and 0 to 4 repainted.
    if (now > before) {
        beginInsertRows({}, before, now - 1);
        rows_ = now;
        endInsertRows();
    } else if (now < before) {
        beginRemoveRows({}, now, before - 1);
        rows_ = now;
        endRemoveRows();
    }
    if (const int kept = std::min(before, now); kept > 0 && !columns_.empty())
        emit dataChanged(index(0, 0), index(kept - 1, static_cast<int>(columns_.size()) - 1));
}

Field* DataSetModel::fieldOfColumn(int column) const {
    ClientDataSet* ds = dataSet();
    if (!ds || column < 0 || column >= static_cast<int>(fieldIndex_.size())) return nullptr;
    const int fi = fieldIndex_[static_cast<std::size_t>(column)];
    // The index dates from the last binding, so it is checked against the present field count
    // before use.
    return fi >= 0 && fi < ds->FieldCount() ? &ds->field(fi) : nullptr;
}

int DataSetModel::columnOfField(int fieldIndex) const {
    // Pass an index of zero or more: -1 would match a column whose field is absent.
    for (std::size_t c = 0; c < fieldIndex_.size(); ++c)
        if (fieldIndex_[c] == fieldIndex) return static_cast<int>(c);
    return -1;
}

int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    Field* f = fieldOfColumn(index.column());
    if (!f) return {};
    if (role == Qt::TextAlignmentRole) {
        const bool number = f->DataType() == FieldType::Float || f->DataType() == FieldType::Integer;
        return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    ClientDataSet& ds = f->DataSet();
    // The row is checked against the dataset rather than rows_, because a view may ask before the
    // model has heard of a change.
    if (!ds.Active() || index.row() >= ds.rowCountShown()) return {};
    // Painting must never throw into Qt: a failing display handler shows the plain value.
    QString text;
    try {
        ds.withRow(index.row(), [&] {
            // The inner catch sits inside the withRow callback so that the plain value comes from
            // the same row. If that fails too, or withRow itself does, the outer catch leaves the
            // cell empty.
            try {
                text = QString::fromStdString(role == Qt::EditRole ? f->EditText() : f->DisplayText());
            } catch (...) {
                text = QString::fromStdString(f->AsString());
            }
        });
    } catch (...) {
        return {};
    }
    return text;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
    const ColumnDef& c = columns_[static_cast<std::size_t>(section)];
    // The column's own title wins, then the field's label, then its name. The name given in the
    // column definition serves when the dataset lacks the field.
    if (!c.title.empty()) return QString::fromStdString(c.title);
    if (Field* f = fieldOfColumn(section)) {
        const std::string& label = f->def().label;
        return QString::fromStdString(label.empty() ? f->FieldName() : label);
    }
    return QString::fromStdString(c.fieldName);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Field* f = fieldOfColumn(index.column()); f && !f->def().readOnly) fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    Field* f = fieldOfColumn(index.column());
    // A field writes to the current record, so any other row is refused. The dataset must already
    // be editing; this method does not start an edit.
    if (!f || index.row() != f->DataSet().currentRow() || !isEditing(f->DataSet())) return false;
    f->SetText(value.toString().toStdString());  // may raise: the caller reports it
    return true;
}

void DataSetModel::dataSetChanged() {
    // Another dataset may have the very same columns, so the pointer is compared as well. boundTo_
    // is never dereferenced, which lets it outlast a destroyed dataset until the reset.
    if (dataSet() == boundTo_ && bindColumns() == Binding{columns_, fieldIndex_}) {
        replaceRows();
        if (onRowsReplaced) onRowsReplaced();
        return;
    }
    beginResetModel();
    rebindColumns();
    endResetModel();
    if (onReset) onReset();
}

void DataSetModel::rowsInserted(int first, int count) {
    ClientDataSet* ds = dataSet();
    // The count must agree after the insertion: with rows_ at 5, first 2 and count 3, the dataset
    // has to show 8, and rows 2 to 4 are announced. Otherwise the whole content is compared again.
    if (!ds || count <= 0 || first < 0 || first > rows_ || rows_ + count != ds->rowCountShown()) {
        dataSetChanged();
        return;
    }
    beginInsertRows({}, first, first + count - 1);
    rows_ += count;
    endInsertRows();
}

void DataSetModel::rowsRemoved(int first, int count) {
    ClientDataSet* ds = dataSet();
    // With rows_ at 8, first 6 and count 3 would end at 9, past the last row, and takes the
    // fallback.
    if (!ds || count <= 0 || first < 0 || first + count > rows_ || rows_ - count != ds->rowCountShown()) {
        dataSetChanged();
        return;
    }
    beginRemoveRows({}, first, first + count - 1);
    rows_ -= count;
    endRemoveRows();
}

// The row count is checked on every notification: a model that disagrees with its
// dataset would make the view read rows that are gone.
void DataSetModel::recordChanged(int fieldIndex) {
    ClientDataSet* ds = dataSet();
    if (!ds) return;
    if (rows_ != shownRows()) {
        dataSetChanged();
    } else if (const int row = ds->currentRow(); row >= 0 && !columns_.empty()) {
        int first = 0, last = static_cast<int>(columns_.size()) - 1;
        // A negative index stands for the whole record. A field with no column also leaves the
        // range at the full row.
        if (fieldIndex >= 0) {
            const int c = columnOfField(fieldIndex);
            if (c >= 0) first = last = c;
        }
        emit dataChanged(index(row, first), index(row, last));
    }
    if (onRecordChanged) onRecordChanged(fieldIndex);
}

void DataSetModel::scrolled() {
    ClientDataSet* ds = dataSet();
    // onScrolled is skipped here, as dataSetChanged calls onRowsReplaced or onReset instead.
    if (ds && rows_ != shownRows()) {
        dataSetChanged();
        return;
    }
    if (onScrolled) onScrolled();
}

void DataSetModel::stateChanged() {
    ClientDataSet* ds = dataSet();
    // Unlike scrolled, this goes on to its own handler after correcting the rows, because the
    // state change still has to be told.
    if (ds && rows_ != shownRows()) dataSetChanged();
    if (onStateChanged) onStateChanged();
}

void DataSetModel::updateData() {
    if (onUpdateData) onUpdateData();
}

// With no handler set the answer is false, and the data source goes on to ask its next link.
bool DataSetModel::focusField(int fieldIndex) { return onFocusField && onFocusField(fieldIndex); }

}  // namespace platform
