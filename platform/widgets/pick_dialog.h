// Modal pick lists over a dataset's rows: its visible fields as columns titled by their
// labels; typing in the search box moves to the first row whose value in the chosen
// column (the first, or the one whose title was clicked) starts with the text, ignoring
// accents and case.
#pragma once

#include "platform/widgets/data_source.h"
#include "platform/widgets/export.h"

#include <QDialog>

#include <string>
#include <vector>

class QLineEdit;
class QTableView;

namespace platform {

class DataSetModel;

class PLATFORM_WIDGETS_EXPORT PickDialog : public QDialog {
    Q_OBJECT
public:
    // `columns`: field names shown, in order; empty shows every visible field.
    PickDialog(ClientDataSet& ds, const QString& title, bool multi, QWidget* parent,
               const std::vector<std::string>& columns = {});

    void preselect(const std::vector<int>& rows);
    int pickedRow() const;  // single pick; -1 when none
    std::vector<int> pickedRows() const;  // multi pick, in display order
    // Moves to the first row whose value in the search column starts with text, else in the
    // first other column that has such a row; -1 when none.
    int find(const QString& text);
    void toggleCurrent();  // multi pick: marks or unmarks the current row

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int findInColumn(const QString& text, int column);

    ClientDataSet& ds_;
    bool multi_;
    DataSource source_;
    DataSetModel* model_;
    QLineEdit* search_;
    QTableView* view_;
    int searchColumn_ = 0;
};

}  // namespace platform
