// The modal read-only table of Dialogs::showTable: the rows in a grid that can be read,
// selected and copied but not edited, and a "Fechar" button (Esc closes too).
#pragma once

#include "platform/widgets/dialogs.h"
#include "platform/widgets/export.h"

#include <QDialog>

class QTableWidget;

namespace platform {

class PLATFORM_WIDGETS_EXPORT TableDialog : public QDialog {
public:
    TableDialog(const TableRequest& request, QWidget* parent = nullptr);
    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_;
};

}  // namespace platform
