/*
 * Takes the texts of a live form's visible line edits and grids, and rebuilds those widgets as
 * plain Qt ones in a window of their own. visibleEdits and visibleTables set the order for both
 * shownTexts and the BareForm constructor, so entry i of a snapshot belongs to mirror i; the same
 * widgets must be visible at both times. The constructor copies places and looks once and leaves
 * the grids without rows. After that, show() passes on texts and current rows alone, the grids'
 * through TextModel::setTable.
 */
#include "bench/screen/bare_form.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>

#include <stdexcept>

namespace benchscreen {
namespace {

// A grid's in-place editor belongs to its grid, not to the form's edits.
bool insideView(const QWidget* w, const QWidget* form) {
    // The walk starts at the parent and ends at the form, so a view that encloses the form itself
    // does not count.
    for (const QWidget* p = w->parentWidget(); p && p != form; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p)) return true;
    return false;
}

std::vector<QLineEdit*> visibleEdits(QWidget& form) {
    std::vector<QLineEdit*> edits;
    // isVisible is false when an ancestor is hidden, so edits on a tab page not in front are left
    // out.
    for (QLineEdit* e : form.findChildren<QLineEdit*>())
        if (e->isVisible() && !insideView(e, &form)) edits.push_back(e);
    return edits;
}

std::vector<QTableView*> visibleTables(QWidget& form) {
    std::vector<QTableView*> tables;
    for (QTableView* t : form.findChildren<QTableView*>())
        if (t->isVisible()) tables.push_back(t);
    return tables;
}

// Mirrors are direct children of the page, so nested offsets are summed into form coordinates; w
// must lie inside form.
QRect placeIn(const QWidget& form, const QWidget& w) { return {w.mapTo(&form, QPoint(0, 0)), w.size()}; }

// The least a table model can be: texts held row by row, titles and alignments per column.
class TextModel : public QAbstractTableModel {
public:
    TextModel(std::vector<QString> titles, std::vector<QVariant> alignments, QObject* parent)
        : QAbstractTableModel(parent), titles_(std::move(titles)), alignments_(std::move(alignments)) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : table_.rows; }
    // Counted from the titles, not from table_, so the columns exist, and can be given widths,
    // before the first setTable.
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(titles_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::TextAlignmentRole) return alignments_[std::size_t(index.column())];
        if (role != Qt::DisplayRole) return {};
        // Cells lie row by row: with 3 columns, row 2, column 1 is cell 2 * 3 + 1 = 7. The table
        // must hold rows * columns cells.
        return table_.cells[std::size_t(index.row()) * std::size_t(table_.columns) + std::size_t(index.column())];
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return titles_[std::size_t(section)];
    }

    // The rows that differ in number inserted or removed at the end, the rest told as changed.
    void setTable(const ShownTexts::Table& table) {
        // Checked before anything is touched, so a refused table leaves the old one in place.
        if (table.columns != int(titles_.size())) throw std::runtime_error("a grid changed its columns");
        const int before = table_.rows;
        if (table.rows > before) {
            // Qt wants the row count to change between the begin and end calls. Going from 3 rows
            // to 5 announces rows 3 to 4 as new; the assignment also replaces rows 0 to 2, which
            // dataChanged reports below.
            beginInsertRows({}, before, table.rows - 1);
            table_ = table;
            endInsertRows();
        } else if (table.rows < before) {
            beginRemoveRows({}, table.rows, before - 1);
            table_ = table;
            endRemoveRows();
        } else {
            table_ = table;
        }
        const int changed = std::min(before, table.rows);
        // With no rows in common there is nothing to report, and changed - 1 would give an invalid
        // index.
        if (changed > 0) emit dataChanged(index(0, 0), index(changed - 1, table.columns - 1));
    }

private:
    std::vector<QString> titles_;
    std::vector<QVariant> alignments_;
    ShownTexts::Table table_;
};

QLineEdit* mirrorEdit(const QWidget& form, const QLineEdit& e, QWidget* page) {
    auto* b = new QLineEdit(page);
    b->setGeometry(placeIn(form, e));
    b->setFont(e.font());
    b->setPalette(e.palette());
    b->setFrame(e.hasFrame());
    b->setAlignment(e.alignment());
    b->setReadOnly(e.isReadOnly());
    // The mask goes in before the text, so that setText below is already subject to it.
    b->setInputMask(e.inputMask());
    // This overload makes a new action owned by the mirror: the icon takes its room in the edit,
    // but is not tied to the original's action.
    for (QAction* a : e.actions()) b->addAction(a->icon(), QLineEdit::TrailingPosition);
    b->setEnabled(e.isEnabled());
    b->setText(e.text());
    return b;
}

std::pair<QTableView*, TextModel*> mirrorTable(const QWidget& form, const QTableView& t, QWidget* page) {
    const QAbstractItemModel& source = *t.model();
    std::vector<QString> titles;
    std::vector<QVariant> alignments;
    for (int c = 0; c < source.columnCount(); ++c) {
        titles.push_back(source.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        // The first row's alignment stands for the whole column. An empty grid gives an invalid
        // QVariant, which leaves the view its default.
        alignments.push_back(source.rowCount() > 0 ? source.data(source.index(0, c), Qt::TextAlignmentRole) : QVariant());
    }
    auto* b = new QTableView(page);
    // setModel does not take ownership; the view as parent is what deletes the model.
    auto* model = new TextModel(std::move(titles), std::move(alignments), b);
    b->setModel(model);
    b->setGeometry(placeIn(form, t));
    b->setFont(t.font());
    b->setPalette(t.palette());
    b->viewport()->setPalette(t.viewport()->palette());
    b->setFrameShape(t.frameShape());
    b->setShowGrid(t.showGrid());
    b->setGridStyle(t.gridStyle());
    b->setWordWrap(t.wordWrap());
    b->setSelectionBehavior(t.selectionBehavior());
    b->setSelectionMode(t.selectionMode());
    b->setHorizontalScrollBarPolicy(t.horizontalScrollBarPolicy());
    b->setVerticalScrollBarPolicy(t.verticalScrollBarPolicy());
    for (QHeaderView* h : {b->verticalHeader(), b->horizontalHeader()}) {
        const QHeaderView* from = h->orientation() == Qt::Vertical ? t.verticalHeader() : t.horizontalHeader();
        h->setVisible(!from->isHidden());
        h->setFont(from->font());
        // Fixed sections keep the sizes copied here, whatever texts are shown later.
        h->setSectionResizeMode(QHeaderView::Fixed);
        h->setDefaultSectionSize(from->defaultSectionSize());
        h->setHighlightSections(from->highlightSections());
        h->setDefaultAlignment(from->defaultAlignment());
        h->setStretchLastSection(from->stretchLastSection());
    }
    // Widths come after the header loop, because setDefaultSectionSize resizes sections that
    // already exist.
    for (int c = 0; c < source.columnCount(); ++c) b->setColumnWidth(c, t.columnWidth(c));
    return {b, model};
}

}  // namespace

ShownTexts shownTexts(QWidget& form) {
    ShownTexts texts;
    for (QLineEdit* e : visibleEdits(form)) texts.edits.push_back(e->text());
    for (QTableView* t : visibleTables(form)) {
        const QAbstractItemModel& m = *t->model();
        // Without a current cell the index is invalid and its row is -1, which show() takes as no
        // row to select.
        ShownTexts::Table table{m.rowCount(), m.columnCount(), {}, t->currentIndex().row()};
        for (int r = 0; r < table.rows; ++r)
            for (int c = 0; c < table.columns; ++c)
                table.cells.push_back(m.data(m.index(r, c), Qt::DisplayRole).toString());
        texts.tables.push_back(std::move(table));
    }
    return texts;
}

// The pointers do not own: the widgets are children of main and go with it. currentColumn runs
// parallel to tables.
struct BareForm::Impl {
    QMainWindow main;
    std::vector<QLineEdit*> edits;
    std::vector<std::pair<QTableView*, TextModel*>> tables;
    std::vector<int> currentColumn;
};

BareForm::BareForm(QWidget& form) : d_(std::make_unique<Impl>()) {
    auto* sub = qobject_cast<QMdiSubWindow*>(form.parentWidget());
    if (!sub) throw std::runtime_error("the form is not an MDI child");
    d_->main.resize(form.window()->size());
    auto* mdi = new QMdiArea;
    d_->main.setCentralWidget(mdi);
    auto* page = new QWidget;
    page->setFont(form.font());
    page->setPalette(form.palette());
    page->resize(form.size());
    QMdiSubWindow* bareSub = mdi->addSubWindow(page);
    bareSub->setWindowTitle(sub->windowTitle());
    bareSub->setGeometry(sub->geometry());
    // The mirrors are made before the window is shown; children added to a visible parent would
    // stay hidden until shown themselves.
    for (QLineEdit* e : visibleEdits(form)) d_->edits.push_back(mirrorEdit(form, *e, page));
    for (QTableView* t : visibleTables(form)) {
        d_->tables.push_back(mirrorTable(form, *t, page));
        // A snapshot carries only the current row, so the column is kept from here; -1, for no
        // current cell, becomes column 0.
        d_->currentColumn.push_back(std::max(0, t->currentIndex().column()));
    }
    d_->main.show();
    bareSub->show();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
BareForm::~BareForm() = default;

void BareForm::show(const ShownTexts& texts) {
    // Only the counts are compared here; a grid with other columns is refused later, by setTable,
    // when the edits have already been updated.
    if (texts.edits.size() != d_->edits.size() || texts.tables.size() != d_->tables.size())
        throw std::runtime_error("the texts are not of this form");
    // As any form would: an edit whose text stays is left alone (setText repaints it).
    for (std::size_t i = 0; i < d_->edits.size(); ++i)
        if (d_->edits[i]->text() != texts.edits[i]) d_->edits[i]->setText(texts.edits[i]);
    for (std::size_t i = 0; i < d_->tables.size(); ++i) {
        auto [view, model] = d_->tables[i];
        const ShownTexts::Table& table = texts.tables[i];
        model->setTable(table);
        // The rows must be in the model first, or the index would be invalid. With currentRow -1
        // the view's current cell is not set here.
        if (table.currentRow >= 0) view->setCurrentIndex(model->index(table.currentRow, d_->currentColumn[i]));
    }
}

int BareForm::editCount() const { return int(d_->edits.size()); }
int BareForm::tableCount() const { return int(d_->tables.size()); }

}  // namespace benchscreen
