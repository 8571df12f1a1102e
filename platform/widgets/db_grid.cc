#include "platform/widgets/db_grid.h"

#include "platform/data/collation.h"

#include "platform/widgets/cell_text_cache.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/field_link.h"
#include "platform/widgets/field_text.h"
#include "platform/widgets/guard.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <algorithm>

namespace platform {
namespace {

constexpr int kEllipsisWidth = 18;
const char* const kDeleteQuestion = "Excluir registro?";

QRect ellipsisRect(const QRect& cell) {
    const int w = std::min(kEllipsisWidth, cell.width());
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

QIcon ellipsisIcon(const QWidget* w) {
    const int side = w->fontMetrics().height();
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(w->palette().color(QPalette::Text));
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("…"));
    return QIcon(pm);
}

}  // namespace

// Refuses a change of the current cell when leaving the column or the row fails: the one
// place that sees row and column changes from keys, mouse and code alike.
class GridSelectionModel : public QItemSelectionModel {
public:
    GridSelectionModel(TDBGrid* grid, QAbstractItemModel* model) : QItemSelectionModel(model, grid), grid_(grid) {}

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (!grid_->syncing_ && index.isValid() && !grid_->acceptCurrentChange(currentIndex(), index)) return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }

private:
    TDBGrid* grid_;
};

// The in-place editor: a line edit bound to its cell's field, so what it writes goes
// through the field's set-text handler and a field written meanwhile (a pick) shows in it.
class GridCellEditor : public QLineEdit, public FieldLink {
public:
    GridCellEditor(QWidget* parent, DataSource* source, const std::string& fieldName)
        : QLineEdit(parent), FieldLink(this) {
        setFrame(false);
        connect(this, &QLineEdit::textEdited, this, [this] { markModified(); });
        setDataSource(source);
        setDataField(fieldName);
    }

private:
    void display(Field* f) override {
        const QString text = f ? editTextOf(*f) : QString();
        if (text != QLineEdit::text()) setText(text);
    }
    std::string commitText() const override { return text().toStdString(); }
    bool takesFocusRequests() const override { return false; }  // the grid takes them
};

class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        Field* f = grid_->model_->fieldOfColumn(index.column());
        auto* editor = new GridCellEditor(parent, grid_->dataSource(), f ? f->FieldName() : std::string());
        if (const int limit = typingLimit(f); limit > 0) editor->setMaxLength(limit);
        if (ellipsis(index.column())) {
            QAction* button = editor->addAction(ellipsisIcon(grid_), QLineEdit::TrailingPosition);
            button->setToolTip(QStringLiteral("Pesquisar (Ctrl+Enter)"));
            QObject::connect(button, &QAction::triggered, grid_, [g = grid_] { g->clickEditButton(); });
        }
        grid_->editor_ = editor;
        grid_->editorIndex_ = index;
        return editor;
    }

    // The view reloads an open editor when its cell changes: show the field again.
    void setEditorData(QWidget* editor, const QModelIndex&) const override {
        static_cast<GridCellEditor*>(editor)->reset();
    }

    // Qt's own commit path (the view committing an editor it closes itself).
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        if (!static_cast<GridCellEditor*>(editor)->modified() || index != grid_->editorIndex_) return;
        reportFailure(capture([&] { grid_->commitEditor(); }));
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (grid_->editor_ == editor) {
            grid_->editor_ = nullptr;
            grid_->editorIndex_ = QPersistentModelIndex();
        }
        // A closed editor writes nothing any more, whenever Qt deletes it.
        static_cast<GridCellEditor*>(editor)->setDataSource(nullptr);
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    const CellTextCache& texts() const { return texts_; }

    // The style paints the cell without its text; the text comes laid out from the cache.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString text = cell.text;
        cell.text.clear();
        const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
        if (!text.isEmpty()) drawText(painter, cell, text, style);
        if (!showsButton(index)) return;
        QStyleOptionButton button;
        button.rect = ellipsisRect(option.rect);
        button.text = QStringLiteral("…");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        button.palette = option.palette;
        grid_->style()->drawControl(QStyle::CE_PushButton, &button, painter, grid_);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const auto t = event->type();
        if ((t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick) &&
            showsButton(index)) {
            const auto* me = static_cast<QMouseEvent*>(event);
            if (ellipsisRect(option.rect).contains(me->position().toPoint())) {
                if (t == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) grid_->clickEditButton();
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QLineEdit*>(object);
        if (!editor) return QStyledItemDelegate::eventFilter(object, event);
        if (event->type() == QEvent::FocusOut) return false;  // the grid commits when the focus leaves it
        if (event->type() != QEvent::KeyPress) return QStyledItemDelegate::eventFilter(object, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        const NumericKey numeric = numericKey(grid_->model_->fieldOfColumn(grid_->editorIndex_.column()), key);
        if (!numeric.accept) return true;
        if (numeric.replace) {
            editor->insert(numeric.text);
            return true;
        }
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (ctrl) {
                grid_->clickEditButton();
            } else if (const std::exception_ptr f = capture([&] { grid_->commitEditor(); })) {
                reportFailure(f);  // the editor stays open with what was typed
            }
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (ctrl) return false;
            grid_->tabMove(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        default: return QStyledItemDelegate::eventFilter(object, event);
        }
    }

private:
    // Where and in which colour the style would put the text of an item without decoration.
    void drawText(QPainter* painter, const QStyleOptionViewItem& cell, const QString& text, const QStyle* style) const {
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
        const QRect room = cell.rect.adjusted(margin, 0, -margin, 0);
        const QStaticText& laid = texts_.text(text, cell.font, room.width(), cell.textElideMode);
        const QRect at = QStyle::alignedRect(cell.direction, cell.displayAlignment, laid.size().toSize(), room);
        QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) group = QPalette::Inactive;
        painter->save();
        painter->setClipRect(cell.rect);
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                      : QPalette::Text));
        painter->drawStaticText(at.topLeft(), laid);
        painter->restore();
    }

    bool ellipsis(int column) const {
        return column >= 0 && column < static_cast<int>(grid_->columns_.size()) &&
               grid_->columns_[static_cast<std::size_t>(column)].ButtonEllipsis;
    }
    bool showsButton(const QModelIndex& index) const {
        // Like the cell editor, the button belongs to the grid that has the focus.
        return ellipsis(index.column()) && index == grid_->currentIndex() && grid_->isEnabled() && grid_->hasFocus() &&
               !(grid_->editor_ && grid_->editorIndex_ == index);
    }

    TDBGrid* grid_;
    mutable CellTextCache texts_;  // painting is const to Qt
};

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    installFocusLayer();
    model_ = new DataSetModel(this);
    setModel(model_);
    selection_ = new GridSelectionModel(this, model_);
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(selection_);
    delete old;
    delegate_ = new GridDelegate(this);
    setItemDelegate(delegate_);

    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
    // No editing on a click into the current cell: Qt opens that editor only after the
    // double-click interval and refuses every key typed meanwhile.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setShowGrid(true);
    setWordWrap(false);
    // Opaque: a row count that shows or hides the scroll bar resizes the viewport, and a
    // see-through grid would have its parent (a captioned group box) repainted beneath it.
    setAutoFillBackground(true);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (sortByTitle_) sortByColumn(section);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (readOnly_ && index.isValid()) openRow();
    });
    addLeaveShortcuts();

    model_->onRecordChanged = [this](int fi) { onRecordChanged(fi); };
    model_->onScrolled = [this] { syncCurrentFromDataSet(); };
    model_->onStateChanged = [this] { onStateChanged(); };
    model_->onReset = [this] { onModelReset(); };
    model_->onRowsReplaced = [this] { onRowsReplaced(); };
    model_->onUpdateData = [this] { commitEditor(); };
    model_->onFocusField = [this](int fi) {
        const int column = model_->columnOfField(fi);
        if (column < 0 || !isEnabled() || !isVisible()) return false;
        setSelectedIndex(column);
        setFocus(Qt::OtherFocusReason);
        return true;
    };
}

TDBGrid::~TDBGrid() {
    model_->onRecordChanged = nullptr;
    model_->onScrolled = nullptr;
    model_->onStateChanged = nullptr;
    model_->onReset = nullptr;
    model_->onRowsReplaced = nullptr;
    model_->onUpdateData = nullptr;
    model_->onFocusField = nullptr;
}

const CellTextCache& TDBGrid::cellTexts() const { return delegate_->texts(); }

void TDBGrid::setDataSource(DataSource* source) {
    model_->setDataSource(source);
    applyColumns();
}

DataSource* TDBGrid::dataSource() const { return model_->dataSource(); }

ClientDataSet* TDBGrid::dataSet() const { return model_->dataSet(); }

void TDBGrid::setColumns(std::vector<TColumn> columns) {
    columns_ = std::move(columns);
    applyColumns();
}

TColumn& TDBGrid::addColumn(const std::string& fieldName, int width, bool readOnly, bool buttonEllipsis) {
    columns_.push_back(TColumn{fieldName, {}, width, readOnly, buttonEllipsis});
    applyColumns();
    return columns_.back();
}

int TDBGrid::columnCount() const { return model_->columnCount(); }

void TDBGrid::applyColumns() {
    std::vector<DataSetModel::ColumnDef> defs;
    for (const TColumn& c : columns_) defs.push_back({c.FieldName, c.Title});
    model_->setColumns(std::move(defs));
    applyColumnWidths();
    syncCurrentFromDataSet();
}

int TDBGrid::defaultWidth(const TColumn& c) const {
    const QFontMetrics fm = fontMetrics();
    int chars = 10;
    ClientDataSet* ds = dataSet();
    if (Field* f = ds ? ds->FindField(c.FieldName) : nullptr) {
        switch (f->DataType()) {
        case FieldType::Text: chars = std::clamp(f->Size(), 1, 80); break;
        case FieldType::Float: chars = 14; break;
        case FieldType::Integer:
        case FieldType::Date: chars = 10; break;
        }
    }
    return std::max(chars * fm.averageCharWidth(), fm.horizontalAdvance(QStringLiteral("0")) * chars) + 8;
}

void TDBGrid::applyColumnWidths() {
    const QFontMetrics fm = horizontalHeader()->fontMetrics();
    for (int col = 0; col < model_->columnCount(); ++col) {
        TColumn c;
        if (col < static_cast<int>(columns_.size())) c = columns_[static_cast<std::size_t>(col)];
        else c.FieldName = model_->columns()[static_cast<std::size_t>(col)].fieldName;
        int width = c.Width;
        if (width < 0) {
            const QString title = model_->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
            width = std::max(defaultWidth(c), fm.horizontalAdvance(title) + 12);
        }
        setColumnWidth(col, width);
    }
}

bool TDBGrid::columnEditable(int column) const {
    if (readOnly_ || column < 0) return false;
    if (column < static_cast<int>(columns_.size()) && columns_[static_cast<std::size_t>(column)].ReadOnly) return false;
    Field* f = model_->fieldOfColumn(column);
    return f && !f->def().readOnly;
}

int TDBGrid::firstEditableColumn() const {
    for (int column = 0; column < model_->columnCount(); ++column)
        if (columnEditable(column)) return column;
    return 0;
}

int TDBGrid::SelectedIndex() const {
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.column() : selectedColumn_;
}

void TDBGrid::setSelectedIndex(int column) {
    if (column < 0 || column >= model_->columnCount()) return;
    selectedColumn_ = column;
    syncCurrentFromDataSet();
}

Field* TDBGrid::SelectedField() const { return model_->fieldOfColumn(SelectedIndex()); }

bool TDBGrid::selectField(const std::string& fieldName) {
    for (int col = 0; col < model_->columnCount(); ++col) {
        if (model_->columns()[static_cast<std::size_t>(col)].fieldName == fieldName) {
            setSelectedIndex(col);
            return true;
        }
    }
    return false;
}

void TDBGrid::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    if (readOnly) closeOpenEditor();
}

bool TDBGrid::editing() const { return editor_ != nullptr; }

void TDBGrid::closeOpenEditor() {
    if (editor_) QAbstractItemView::closeEditor(editor_, QAbstractItemDelegate::NoHint);
}

void TDBGrid::commitEditor() {
    if (!editor_) return;
    auto* editor = static_cast<GridCellEditor*>(editor_.data());
    ClientDataSet* ds = dataSet();
    if (editor->modified() && ds && isEditing(*ds) && editorIndex_.row() == ds->currentRow()) {
        editor->updateRecord();  // a refused text raises: the editor stays open with it
        rowModified_ = true;
    }
    closeOpenEditor();
}

void TDBGrid::clickEditButton() {
    const int column = SelectedIndex();
    if (column < 0 || column >= static_cast<int>(columns_.size()) ||
        !columns_[static_cast<std::size_t>(column)].ButtonEllipsis || !isEnabled())
        return;
    guard([this] {
        if (OnEditButtonClick) OnEditButtonClick();
    });
    // A pick writes the field: the open editor shows what it wrote.
    if (editor_) static_cast<GridCellEditor*>(editor_.data())->reset();
}

bool TDBGrid::acceptCurrentChange(const QModelIndex& from, const QModelIndex& to) {
    if (!from.isValid()) return true;
    if (const std::exception_ptr f = capture([this] { commitEditor(); })) {
        reportFailure(f);
        return false;
    }
    if (from.column() != to.column()) {
        if (const std::exception_ptr f = capture([this] {
                if (OnColExit) OnColExit();
            })) {
            reportFailure(f);
            return false;
        }
    }
    if (from.row() == to.row()) return true;
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->Active()) return false;
    // Leaving an untouched new row drops it; the rows after it move up by one.
    if (ds->State() == DataSetState::Insert && !rowModified_) {
        const int removed = ds->currentRow();
        const int target = to.row() > removed ? to.row() - 1 : to.row();
        selectedColumn_ = to.column();
        reportFailure(capture([&] {
            ds->Cancel();
            if (target >= 0 && target < ds->rowCountShown()) ds->setRecNo(target + 1);
        }));
        syncCurrentFromDataSet();
        return false;
    }
    if (const std::exception_ptr f = capture([&] { ds->setRecNo(to.row() + 1); })) {
        reportFailure(f);
        return false;
    }
    return ds->currentRow() == to.row();
}

// Selecting the current cell selects its whole line when the grid selects lines.
static QItemSelectionModel::SelectionFlags selectCurrent(const QAbstractItemView* view) {
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    if (view->selectionBehavior() == QAbstractItemView::SelectRows) flags |= QItemSelectionModel::Rows;
    return flags;
}

void TDBGrid::syncCurrentFromDataSet() {
    ClientDataSet* ds = dataSet();
    syncing_ = true;
    if (!ds || !ds->Active() || model_->rowCount() == 0 || ds->currentRow() < 0) {
        selection_->clearCurrentIndex();
    } else {
        const int column = std::clamp(selectedColumn_, 0, std::max(0, model_->columnCount() - 1));
        const QModelIndex target = model_->index(ds->currentRow(), column);
        if (target != currentIndex()) {
            selection_->setCurrentIndex(target, selectCurrent(this));
            scrollTo(target);
        }
    }
    syncing_ = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (current.isValid()) selectedColumn_ = current.column();
    QTableView::currentChanged(current, previous);
    viewport()->update();
}

// The view picks the row after a removed current row while the dataset has already moved
// its cursor: that pick must not move the dataset again (it would skip a row). The cursor
// is followed once the removal is over.
void TDBGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    const bool wasSyncing = syncing_;
    syncing_ = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
    syncing_ = wasSyncing;
}

void TDBGrid::onRecordChanged(int) {
    ClientDataSet* ds = dataSet();
    if (ds && isEditing(*ds) && !appending_) rowModified_ = true;
}

void TDBGrid::onStateChanged() {
    ClientDataSet* ds = dataSet();
    if (!ds || !isEditing(*ds)) {
        rowModified_ = false;
        if (editor_) closeOpenEditor();  // the row was posted or cancelled elsewhere
    }
    viewport()->update();
}

void TDBGrid::onModelReset() {
    applyColumnWidths();  // a reset forgets the header's sections
    followNewContent();
}

// New content in the same columns: the widths stand. An open editor goes, as a reset would
// take it: its cell may now show another row.
void TDBGrid::onRowsReplaced() {
    if (editor_) closeOpenEditor();
    followNewContent();
}

void TDBGrid::followNewContent() {
    ClientDataSet* ds = dataSet();
    if (!ds || !isEditing(*ds)) rowModified_ = false;
    syncCurrentFromDataSet();
    showSortIndicator();
}

void TDBGrid::setSortByTitle(bool on) {
    sortByTitle_ = on;
    showSortIndicator();
}

// A refused post of the pending row (raised by the dataset) leaves the order as it was;
// the caller of a click hears it through the guard.
bool TDBGrid::sortByColumn(int column) {
    ClientDataSet* ds = dataSet();
    Field* f = model_->fieldOfColumn(column);
    if (!ds || !f) return false;
    commitEditor();
    const bool again = ds->indexFieldName() == f->FieldName();
    guard([&] {
        const std::unique_ptr<Progress> progress = dialogs().beginProgress(
            {"Ordenar lista",
             "Ordenando a lista por " +
                 model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString() + "...",
             false});
        ds->setIndex(f->FieldName(), again && !ds->indexDescending(),
                     [&](std::size_t done, std::size_t total) { return progress->report(done, total); });
    });
    showSortIndicator();
    return true;
}

int TDBGrid::searchColumn() const {
    ClientDataSet* ds = dataSet();
    if (ds && !ds->indexFieldName().empty())
        if (Field* f = ds->FindField(ds->indexFieldName()))
            if (const int column = model_->columnOfField(f->index()); column >= 0) return column;
    return selectedColumn_;
}

int TDBGrid::findRow(const QString& prefix) const {
    ClientDataSet* ds = dataSet();
    Field* f = model_->fieldOfColumn(searchColumn());
    if (!ds || !ds->Active() || !f || prefix.isEmpty()) return -1;
    const std::string wanted = prefix.toStdString();
    const int rows = ds->rowCountShown();
    for (int row = 0; row < rows; ++row) {
        bool hit = false;
        ds->withRow(row, [&] { hit = startsWithFolded(f->DisplayText(), wanted); });
        if (hit) return row;
    }
    return -1;
}

// Only a read-only grid finds: in a grid that edits, a key the editor did not take must
// not move to another row (it would drop a new row and type into an old one).
void TDBGrid::keyboardSearch(const QString& search) {
    if (!readOnly_) return;
    if (!typingPause_.isValid() || typingPause_.elapsed() > QApplication::keyboardInputInterval()) typed_.clear();
    typingPause_.restart();
    typed_ += search;
    guard([&] {
        const int row = findRow(typed_);
        if (row >= 0) setCurrentIndex(model_->index(row, std::clamp(selectedColumn_, 0, model_->columnCount() - 1)));
    });
}

// The arrow follows the dataset's index, whoever set it.
void TDBGrid::showSortIndicator() {
    ClientDataSet* ds = dataSet();
    QHeaderView* header = horizontalHeader();
    int column = -1;
    if (ds && !ds->indexFieldName().empty())
        if (Field* f = ds->FindField(ds->indexFieldName())) column = model_->columnOfField(f->index());
    header->setSortIndicatorShown(sortByTitle_ && column >= 0);
    if (column >= 0) header->setSortIndicator(column, ds->indexDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool TDBGrid::appendRow() {
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->Active() || readOnly_) return false;
    appending_ = true;
    const std::exception_ptr f = capture([ds] { ds->Append(); });
    appending_ = false;
    rowModified_ = false;
    reportFailure(f);
    syncCurrentFromDataSet();
    return !f;
}

bool TDBGrid::nextRow() {
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->Active() || readOnly_) return false;
    if (const std::exception_ptr f = capture([this] { commitEditor(); })) {
        reportFailure(f);
        return false;
    }
    if (ds->State() == DataSetState::Insert && !rowModified_) return false;  // no second new row
    if (isEditing(*ds)) {
        if (const std::exception_ptr f = capture([ds] { ds->Post(); })) {
            reportFailure(f);
            return false;
        }
    }
    // The next row is typed from its first editable cell, whichever column was used last.
    const int column = selectedColumn_;
    selectedColumn_ = firstEditableColumn();
    if (appendRow()) return true;
    selectedColumn_ = column;
    syncCurrentFromDataSet();
    return false;
}

bool TDBGrid::priorRow() {
    ClientDataSet* ds = dataSet();
    if (!ds || ds->State() != DataSetState::Insert || rowModified_) return false;
    cancelRow();
    return true;
}

void TDBGrid::cancelRow() {
    ClientDataSet* ds = dataSet();
    if (!ds || !isEditing(*ds)) return;
    if (editor_) closeOpenEditor();
    reportFailure(capture([ds] { ds->Cancel(); }));
    rowModified_ = false;
    syncCurrentFromDataSet();
}

void TDBGrid::deleteRow() {
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->Active() || readOnly_ || ds->rowCountShown() == 0) return;
    if (!dialogs().confirm(kDeleteQuestion)) return;
    if (editor_) closeOpenEditor();
    reportFailure(capture([ds] { ds->Delete(); }));
    rowModified_ = false;
    syncCurrentFromDataSet();
}

// Ctrl+Tab and Ctrl+Shift+Tab leave the grid, from a cell or its editor. As shortcuts they
// are taken before the key reaches any event filter: an MDI area's filter takes Ctrl+Tab
// for itself to cycle its windows.
void TDBGrid::addLeaveShortcuts() {
    const auto add = [this](const QList<QKeySequence>& keys, bool forward) {
        auto* a = new QAction(this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, [this, forward] { guard([&] { leaveGrid(forward); }); });
        addAction(a);
    };
    add({QKeySequence(Qt::CTRL | Qt::Key_Tab)}, true);
    add({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)}, false);
}

void TDBGrid::openRow() {
    if (OnOpenRow) guard(OnOpenRow);
}

void TDBGrid::leaveGrid(bool forward) {
    // From the grid, not from its editor (whose neighbour in the focus chain is the grid):
    // the editor is written and closed first, and a refused text keeps it open.
    if (const std::exception_ptr f = capture([this] { commitEditor(); })) {
        reportFailure(f);
        return;
    }
    // Qualified: QAbstractItemView's version would feed the Tab back to the grid.
    QWidget::focusNextPrevChild(forward);  // NOLINT(bugprone-parent-virtual-call): on purpose, see above
}

// The next editable cell from `from` in reading order (forwards or backwards), invalid
// when there is none before the grid's end.
QModelIndex TDBGrid::nextEditableCell(const QModelIndex& from, bool forward) const {
    const int columns = model_->columnCount();
    const int rows = model_->rowCount();
    int row = from.row();
    int column = from.column();
    for (;;) {
        column += forward ? 1 : -1;
        if (column >= columns) {
            column = 0;
            ++row;
        } else if (column < 0) {
            column = columns - 1;
            --row;
        }
        if (row < 0 || row >= rows) return {};
        if (columnEditable(column)) return model_->index(row, column);
    }
}

// Tab walks the editable cells, so read-only ones (names and results the row fills in)
// cost no key; a grid with nothing to edit is left at once.
void TDBGrid::tabMove(bool forward) {
    const QModelIndex cur = currentIndex();
    bool anyEditable = false;
    for (int column = 0; column < model_->columnCount() && !anyEditable; ++column) anyEditable = columnEditable(column);
    if (!cur.isValid() || !anyEditable) {
        leaveGrid(forward);
        return;
    }
    const QModelIndex to = nextEditableCell(cur, forward);
    if (to.isValid()) {
        selection_->setCurrentIndex(to, selectCurrent(this));
        return;
    }
    ClientDataSet* ds = dataSet();
    const bool canAppend =
        forward && ds && ds->Active() && !readOnly_ && !(ds->State() == DataSetState::Insert && !rowModified_);
    if (!canAppend) {
        leaveGrid(forward);
        return;
    }
    // Past the last cell: leave the column, then post and start a new row at its first
    // editable cell.
    if (const std::exception_ptr f = capture([this] {
            commitEditor();
            if (OnColExit) OnColExit();
        })) {
        reportFailure(f);
        return;
    }
    if (!nextRow()) selectedColumn_ = cur.column();
    syncCurrentFromDataSet();
}

bool TDBGrid::moveToEditableCell(const QModelIndex& from) {
    if (readOnly_) return false;
    for (int column = from.column() + 1; column < model_->columnCount(); ++column) {
        if (!columnEditable(column)) continue;
        selection_->setCurrentIndex(model_->index(from.row(), column), selectCurrent(this));
        return true;
    }
    return false;
}

void TDBGrid::keyPressEvent(QKeyEvent* e) {
    // Everything below reports its own failures; the guard keeps anything else from Qt.
    guard([&] { handleKey(e); });
}

void TDBGrid::handleKey(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrl = mods & Qt::ControlModifier;
    const int key = e->key();
    const QModelIndex cur = currentIndex();
    const int lastRow = model_->rowCount() - 1;
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !ctrl) {
        tabMove(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier && readOnly_) {
        if (cur.isValid()) openRow();
    } else if (key == Qt::Key_Down && mods == Qt::NoModifier && (lastRow < 0 || cur.row() == lastRow)) {
        nextRow();
    } else if (key == Qt::Key_Up && mods == Qt::NoModifier && priorRow()) {
    } else if (key == Qt::Key_Escape && dataSet() && isEditing(*dataSet())) {
        cancelRow();
    } else if (key == Qt::Key_Delete && ctrl) {
        deleteRow();
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ctrl) {
        clickEditButton();
    } else if (lastRow < 0 && keyChangesText(e) && columnEditable(selectedColumn_) && appendRow()) {
        // Typing into an empty grid starts its first row.
        const QModelIndex first = currentIndex();
        if (first.isValid()) edit(first, QAbstractItemView::AnyKeyPressed, e);
    } else if (keyChangesText(e) && cur.isValid() && !columnEditable(cur.column()) && moveToEditableCell(cur)) {
        // Typing on a read-only cell goes into the next editable cell of the row, not nowhere.
        const QModelIndex target = currentIndex();
        if (target.isValid() && columnEditable(target.column())) edit(target, QAbstractItemView::AnyKeyPressed, e);
    } else if (key == Qt::Key_Escape) {
        e->ignore();
        return;
    } else {
        QTableView::keyPressEvent(e);
        return;
    }
    e->accept();
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (trigger == QAbstractItemView::NoEditTriggers || !(trigger & editTriggers()))
        return QTableView::edit(index, trigger, event);
    if (!index.isValid() || !columnEditable(index.column())) return false;
    ClientDataSet* ds = dataSet();
    if (!ds || index.row() != ds->currentRow() || !beginUserEdit(*ds)) return false;
    return QTableView::edit(index, trigger, event);
}

void TDBGrid::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    if (!currentIndex().isValid()) syncCurrentFromDataSet();
    viewport()->update();
}

void TDBGrid::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    viewport()->update();
}

void TDBGrid::beforeExit() { commitEditor(); }

// Only a grid that edits its rows finishes them on leaving: a read-only list leaves the
// row of the form that edits it alone.
void TDBGrid::afterExit() { finishRow(); }  // a refused post refuses the exit

void TDBGrid::finishRow() {
    ClientDataSet* ds = dataSet();
    if (readOnly_ || !ds || !isEditing(*ds)) return;
    commitEditor();
    if (rowModified_) ds->Post();
    else ds->Cancel();
}

}  // namespace platform
