// Record navigator: first, prior, next and last row of a data source's dataset. The
// buttons take no focus and follow the cursor (first/prior off on the first row,
// next/last off on the last, all off with no rows).
#pragma once

#include "platform/widgets/data_source.h"
#include "platform/widgets/focus.h"

#include <QWidget>

class QToolButton;

namespace platform {

class PLATFORM_WIDGETS_EXPORT TDBNavigator : public QWidget, public FocusEvents, private DataLink {
    Q_OBJECT
public:
    enum class Button { First, Prior, Next, Last };

    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return DataLink::dataSource(); }

    QToolButton* button(Button b) const;
    void click(Button b);  // what a click on the button does (through the guard)

protected:
    void changeEvent(QEvent* e) override;

private:
    void dataSetChanged() override { refresh(); }
    void rowsInserted(int, int) override { refresh(); }
    void rowsRemoved(int, int) override { refresh(); }
    void scrolled() override { refresh(); }
    void stateChanged() override { refresh(); }
    void refresh();
    QToolButton* buttons_[4] = {};
};

}  // namespace platform
