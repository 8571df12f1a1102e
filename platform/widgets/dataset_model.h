// A Qt table model over a client dataset that reads the rows in place: one column per
// shown field, values through the fields' display text (OnGetText, display formats), no
// copy of any row. Follows the dataset through its data source. New content with the same
// columns (another invoice's items, a sort) is told as rows inserted or removed at the end
// and the rest changed, so a view keeps its column widths, titles and layout; only new
// columns (or another dataset) reset the model.
#pragma once

#include "platform/widgets/data_source.h"

#include <QAbstractTableModel>

#include <string>
#include <vector>

namespace platform {

class PLATFORM_WIDGETS_EXPORT DataSetModel : public QAbstractTableModel, private DataLink {
    Q_OBJECT
public:
    explicit DataSetModel(QObject* parent = nullptr);
    ~DataSetModel() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return DataLink::dataSource(); }
    ClientDataSet* dataSet() const { return DataLink::dataSet(); }

    // Columns by field name, with their titles; empty = every visible field titled by its
    // label (or its name when it has none).
    struct ColumnDef {
        std::string fieldName;
        std::string title;
    };
    void setColumns(std::vector<ColumnDef> columns);
    const std::vector<ColumnDef>& columns() const { return columns_; }
    Field* fieldOfColumn(int column) const;  // null when the dataset lacks it
    int columnOfField(int fieldIndex) const;  // -1 when not shown

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: display text; EditRole: edit text; alignment: numbers to the right.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes the text into the field of the current row (index.row() must be it).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Called by the grid around its own appends and writes.
    std::function<void(int fieldIndex)> onRecordChanged;
    std::function<void()> onScrolled;
    std::function<void()> onStateChanged;
    std::function<void()> onReset;  // the columns were bound again
    std::function<void()> onRowsReplaced;  // new content, same columns
    std::function<void()> onUpdateData;
    std::function<bool(int fieldIndex)> onFocusField;

private:
    void dataSetChanged() override;
    void rowsInserted(int first, int count) override;
    void rowsRemoved(int first, int count) override;
    void recordChanged(int fieldIndex) override;
    void scrolled() override;
    void stateChanged() override;
    void updateData() override;
    bool focusField(int fieldIndex) override;
    struct Binding {
        std::vector<ColumnDef> columns;
        std::vector<int> fieldIndex;
        bool operator==(const Binding& other) const;
    };
    Binding bindColumns() const;
    void rebindColumns();
    void replaceRows();
    int shownRows() const;

    std::vector<ColumnDef> columns_;
    bool autoColumns_ = true;
    std::vector<int> fieldIndex_;  // per column; -1 when absent
    int rows_ = 0;
    const ClientDataSet* boundTo_ = nullptr;  // the dataset the columns were bound on
};

}  // namespace platform
