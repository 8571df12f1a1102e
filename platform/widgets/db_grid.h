// The data grid: a table view over a data source, reading the dataset in place through
// DataSetModel (100,000 rows scroll smoothly; nothing is copied per row).
//
// Behaviour: titles, resizable columns, column and row lines, no row indicator; editing in
// place (typing, F2, double click, not a single click; the first change puts the dataset into edit state, the
// before-edit event may refuse); Tab and Shift+Tab move between the editable cells (a grid
// with none is left at once), Ctrl+Tab and Ctrl+Shift+Tab leave the grid forwards and
// backwards; Return, Enter or a double click on a read-only grid's row runs OnOpenRow;
// Down on the last
// row appends a row in insert state (not again while that row is untouched); moving to
// another row posts a changed row first, and a refused post keeps the row; Up from an
// untouched new row cancels it; Esc drops the cell's typing, a second Esc cancels the
// row's changes; Ctrl+Del deletes the current row after a confirmation; leaving the grid
// writes the cell, runs OnExit, then, unless the grid is read only, posts the changed row
// (an untouched new row is cancelled instead) and a refused post keeps the focus. Cells
// are written through their field's set-text handler (Field::OnSetText). OnColExit runs
// before the selected column changes, with SelectedField still the column being left; a raising
// handler keeps the column. Ellipsis columns show a button in the current cell and in
// the editor (also Ctrl+Enter) that fires OnEditButtonClick. A field's focus request
// (Field::FocusControl) focuses the grid with that field's column selected.
#pragma once

#include "platform/widgets/color.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/dataset_model.h"
#include "platform/widgets/focus.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

#include <string>
#include <vector>

namespace platform {

struct PLATFORM_WIDGETS_EXPORT TColumn {
    std::string FieldName;
    std::string Title;  // empty = the field's label (its name when it has none)
    int Width = -1;  // pixels; -1 = the field's default width
    bool ReadOnly = false;
    bool ButtonEllipsis = false;
};

class CellTextCache;
class GridSelectionModel;
class GridDelegate;

class PLATFORM_WIDGETS_EXPORT TDBGrid : public QTableView, public FocusEvents {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    ClientDataSet* dataSet() const;
    DataSetModel* dataModel() const { return model_; }

    // Columns in order. With none, every visible field is shown.
    void setColumns(std::vector<TColumn> columns);
    TColumn& addColumn(const std::string& fieldName, int width = -1, bool readOnly = false, bool buttonEllipsis = false);
    const std::vector<TColumn>& Columns() const { return columns_; }
    int columnCount() const;

    // The selected column (0-based) and its field (null when none).
    int SelectedIndex() const;
    void setSelectedIndex(int column);  // no OnColExit
    Field* SelectedField() const;
    // Selects the column showing the field; false when no column shows it.
    bool selectField(const std::string& fieldName);

    // Sorting by title: a click on a column title sorts the dataset by that column's field
    // (the dataset's sort index), a second click on it sorts descending; the title shows the
    // arrow. Off by default.
    void setSortByTitle(bool on);
    bool sortByTitle() const { return sortByTitle_; }
    // Sorts as a click on the title of `column` does; false when no field is shown there.
    bool sortByColumn(int column);

    // Type-to-find: typing on a read-only grid moves to the first row whose cell in the
    // sorted column (else the selected one) starts with the text typed so far, ignoring
    // accents and case; a pause longer than the keyboard input interval starts a new text. findRow is the match alone:
    // the first such row, -1 when none.
    int findRow(const QString& prefix) const;
    void keyboardSearch(const QString& search) override;

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }
    void setColor(Color c) { applyColor(this, c); }
    Color color() const { return colorOf(this); }

    // Handlers (through the guard).
    Handler OnColExit;
    Handler OnEditButtonClick;
    // A read-only grid's row was chosen: a double click on it, or Return/Enter on the
    // current row.
    Handler OnOpenRow;

    // The cell texts laid out for painting, kept for the next paint.
    const CellTextCache& cellTexts() const;

    // Commits an open in-place editor into the field (what a post does first).
    void commitEditor();
    // True while an in-place editor is open.
    bool editing() const;
    // True when the current new or edited row was changed through the grid or its fields.
    bool rowModified() const { return rowModified_; }
    // Fires OnEditButtonClick as the ellipsis does.
    void clickEditButton();

    // Posts the row being edited, or drops it when the grid's new row was never touched
    // (what leaving the grid does). A refused post raises and leaves the row as it was.
    void finishRow();

    void beforeExit() override;
    void afterExit() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    friend class GridSelectionModel;
    friend class GridDelegate;
    bool acceptCurrentChange(const QModelIndex& from, const QModelIndex& to);
    void syncCurrentFromDataSet();
    void applyColumns();
    void applyColumnWidths();
    int defaultWidth(const TColumn& c) const;
    bool columnEditable(int column) const;
    int firstEditableColumn() const;
    void handleKey(QKeyEvent* e);
    void tabMove(bool forward);
    QModelIndex nextEditableCell(const QModelIndex& from, bool forward) const;
    void openRow();
    void addLeaveShortcuts();
    // Makes the next editable cell right of `from` in its row current; false when there is none.
    bool moveToEditableCell(const QModelIndex& from);
    void leaveGrid(bool forward);
    void closeOpenEditor();
    bool nextRow();
    bool priorRow();
    bool appendRow();
    void cancelRow();
    void deleteRow();
    bool startEditing();
    void onRecordChanged(int fieldIndex);
    void onStateChanged();
    void onModelReset();
    void onRowsReplaced();
    void followNewContent();
    void showSortIndicator();
    int searchColumn() const;

    DataSetModel* model_ = nullptr;
    GridSelectionModel* selection_ = nullptr;
    GridDelegate* delegate_ = nullptr;
    std::vector<TColumn> columns_;
    bool readOnly_ = false;
    bool sortByTitle_ = false;
    QString typed_;
    QElapsedTimer typingPause_;
    bool rowModified_ = false;
    bool syncing_ = false;
    bool appending_ = false;
    int selectedColumn_ = 0;
    QPointer<QLineEdit> editor_;
    QPersistentModelIndex editorIndex_;
};

}  // namespace platform
