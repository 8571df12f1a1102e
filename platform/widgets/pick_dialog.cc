/*
 * Builds a modal list over a dataset with a search box above it, and reports the row or rows the
 * user picked. Typing runs find, which moves the view's current row to the first match, while the
 * search box keeps the focus and an event filter passes navigation keys on to the list. Single
 * pick reads the current row; multi pick reads the selection, which is kept apart from the current
 * row so that searching never changes the marks.
 */
#include "platform/widgets/pick_dialog.h"

#include "platform/data/collation.h"
#include "platform/widgets/dataset_model.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

PickDialog::PickDialog(ClientDataSet& ds, const QString& title, bool multi, QWidget* parent,
                       const std::vector<std::string>& columns)
    : QDialog(parent), ds_(ds), multi_(multi) {
    setWindowTitle(title);
    setModal(true);
    source_.setDataSet(&ds);
    model_ = new DataSetModel(this);
    model_->setDataSource(&source_);
    // Without a column list the model keeps its own choice of columns.
    if (!columns.empty()) {
        std::vector<DataSetModel::ColumnDef> shown;
        shown.reserve(columns.size());
        for (const std::string& name : columns) shown.push_back({name, {}});
        model_->setColumns(std::move(shown));
    }

    auto* layout = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Localizar:"), this);
    search_ = new QLineEdit(this);
    label->setBuddy(search_);
    searchRow->addWidget(label);
    searchRow->addWidget(search_, 1);
    layout->addLayout(searchRow);

    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // In MultiSelection a plain click toggles one row and leaves the other marks alone, so no Ctrl
    // key is needed.
    view_->setSelectionMode(multi ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->resizeColumnsToContents();
    layout->addWidget(view_, 1);
    if (multi) {
        auto* hint = new QLabel(QStringLiteral("Clique, Insert ou Ctrl+Espaço marcam e desmarcam a linha atual."), this);
        layout->addWidget(hint);
    }

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    if (multi) {
        QPushButton* all = buttons->addButton(QStringLiteral("Marcar todos"), QDialogButtonBox::ActionRole);
        QPushButton* none = buttons->addButton(QStringLiteral("Desmarcar todos"), QDialogButtonBox::ActionRole);
        connect(all, &QPushButton::clicked, view_, &QTableView::selectAll);
        connect(none, &QPushButton::clicked, view_, &QTableView::clearSelection);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // textEdited fires for the user's typing only, not for text set from code.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { find(t); });
    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        // Clicking a header makes that column the first one searched and repeats the search at
        // once with the text already typed.
        searchColumn_ = c;
        find(search_->text());
    });
    // Left out of multi pick, where clicks mark and unmark rows and a quick pair would close the
    // dialog.
    if (!multi) connect(view_, &QTableView::doubleClicked, this, &QDialog::accept);
    search_->installEventFilter(this);

    // Setting the current index through the view also selects it, which would open a multi pick
    // with a row already marked. Single pick starts on the dataset's current row, or on the first
    // row when there is none.
    if (ds.Active() && ds.currentRow() >= 0 && !multi) view_->setCurrentIndex(model_->index(ds.currentRow(), 0));
    else if (model_->rowCount() > 0 && !multi) view_->setCurrentIndex(model_->index(0, 0));
    // Fits the width to the columns within limits: columns 300 wide give 340, raised to 420, and
    // columns 1000 wide give 1040, cut to 900.
    resize(std::clamp(view_->horizontalHeader()->length() + 40, 420, 900), 420);
    search_->setFocus();
}

// Adds to the marks already there, because Select does not clear them. Row numbers outside the
// model are skipped, so a stale list does no harm.
void PickDialog::preselect(const std::vector<int>& rows) {
    for (int r : rows)
        if (r >= 0 && r < model_->rowCount())
            view_->selectionModel()->select(model_->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Returns the current row, not the marked ones; in a multi pick the two can differ, and pickedRows
// is the one to use.
int PickDialog::pickedRow() const {
    const QModelIndex cur = view_->currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

std::vector<int> PickDialog::pickedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows()) rows.push_back(i.row());
    // The selection model promises no row order, so rows marked as 5 and then 2 come back as 2, 5.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PickDialog::toggleCurrent() {
    const QModelIndex cur = view_->currentIndex();
    // Toggles the whole row, since selectedRows, which pickedRows relies on, lists only rows
    // selected in every column.
    if (cur.isValid()) view_->selectionModel()->select(cur, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

// The chosen column is searched first; when nothing there starts with the text, the other
// columns are tried from left to right, so a name typed into a list searched by code still
// finds its row.
int PickDialog::find(const QString& text) {
    // Clearing the search text leaves the current row where it is.
    if (text.isEmpty() || model_->rowCount() == 0) return -1;
    if (!model_->fieldOfColumn(searchColumn_)) return -1;
    int row = findInColumn(text, searchColumn_);
    // The row < 0 test ends the loop at the first hit, and the column already searched is skipped.
    for (int c = 0; row < 0 && c < model_->columnCount(); ++c)
        if (c != searchColumn_) row = findInColumn(text, c);
    return row;
}

// Scans from the top and stops at the first row whose displayed text starts with the wanted one,
// so the user must type a value as the list shows it. A miss returns -1 and leaves the current row
// alone.
int PickDialog::findInColumn(const QString& text, int column) {
    const std::string wanted = text.toStdString();
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row, column);
        if (startsWithFolded(model_->data(index, Qt::DisplayRole).toString().toStdString(), wanted)) {
            // NoUpdate moves only the current row, which toggleCurrent then acts on; selecting
            // here would wipe the marks of a multi pick. Single pick selects the row it lands on.
            view_->selectionModel()->setCurrentIndex(index, multi_ ? QItemSelectionModel::NoUpdate
                                                                   : QItemSelectionModel::ClearAndSelect |
                                                                         QItemSelectionModel::Rows);
            view_->scrollTo(index);
            return row;
        }
    }
    return -1;
}

// Up, Down and the page keys in the search box move through the list; space (multi pick)
// marks the current row.
bool PickDialog::eventFilter(QObject* watched, QEvent* e) {
    if (watched == search_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        // Returning true keeps the key from the line edit after the list has handled it.
        case Qt::Key_PageDown: QCoreApplication::sendEvent(view_, k); return true;
        case Qt::Key_Insert:
        case Qt::Key_Space:
            // The search text may hold blanks: Space marks only with Ctrl; Insert always.
            if (multi_ && (k->key() == Qt::Key_Insert || (k->modifiers() & Qt::ControlModifier))) {
                toggleCurrent();
                return true;
            }
            // An unmodified Space, or either key in a single pick, goes on to the search box as
            // ordinary input.
            break;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

}  // namespace platform
