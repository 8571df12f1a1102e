/*
 * Copies a request's titles and rows into a grid while the dialog is built; the request is not
 * needed afterwards. The constructor does all the work, and table() then gives access to the
 * filled grid. Closing goes through reject(), so the dialog's result carries no answer.
 */
#include "platform/widgets/table_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace platform {

TableDialog::TableDialog(const TableRequest& request, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(request.title));
    table_ = new QTableWidget(static_cast<int>(request.rows.size()), static_cast<int>(request.columns.size()), this);
    table_->setObjectName(QStringLiteral("tblTabela"));
    QStringList titles;
    for (const std::string& c : request.columns) titles << QString::fromStdString(c);
    table_->setHorizontalHeaderLabels(titles);
    // A row need not match the titles in length: with 3 columns, a row of 2 leaves its third cell
    // without an item (item() gives null there), and a row of 5 shows its first 3.
    for (std::size_t r = 0; r < request.rows.size(); ++r)
        for (std::size_t c = 0; c < request.rows[r].size() && c < request.columns.size(); ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(request.rows[r][c]));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table_->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setTabKeyNavigation(false);  // Tab goes on to the button
    table_->verticalHeader()->hide();
    // Widths are measured from the cells, so this must follow the filling loop; the last column
    // then takes whatever width is left.
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("&Fechar"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnFechar"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    if (!request.text.empty()) {
        auto* text = new QLabel(QString::fromStdString(request.text), this);
        text->setObjectName(QStringLiteral("lblTexto"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
    }
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(1000, 520);
    table_->setFocus();
}

}  // namespace platform
