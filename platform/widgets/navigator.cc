/*
 * Shows four buttons that move a dataset's cursor and enables each one according to where the
 * cursor stands. A click goes through click, which moves the dataset inside the guard, and then
 * refresh recomputes the buttons. The data link's notifications lead to the same refresh, so moves
 * made elsewhere are followed too.
 */
#include "platform/widgets/navigator.h"

#include "platform/widgets/field_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace platform {
namespace {

struct ButtonPlace {
    QStyle::StandardPixmap icon;
    const char* hint;
};

// The order must match the Button enumerators: the constructor casts the index to Button, and
// button() casts it back.
constexpr ButtonPlace kButtons[] = {
    {QStyle::SP_MediaSkipBackward, "Primeiro"},
    {QStyle::SP_MediaSeekBackward, "Anterior"},
    {QStyle::SP_MediaSeekForward, "Próximo"},
    {QStyle::SP_MediaSkipForward, "Último"},
};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    installFocusLayer();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setIcon(style()->standardIcon(kButtons[i].icon));
        b->setToolTip(QString::fromUtf8(kButtons[i].hint));
        // Without focus, a click leaves the focus in the control being edited, so no exit handler
        // runs because of it.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        connect(b, &QToolButton::clicked, this, [this, i] { click(static_cast<Button>(i)); });
        layout->addWidget(b);
        buttons_[i] = b;
    }
    layout->addStretch();
    refresh();
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::setDataSource(DataSource* source) {
    DataLink::setDataSource(source);
    refresh();
}

QToolButton* TDBNavigator::button(Button b) const { return buttons_[static_cast<int>(b)]; }

void TDBNavigator::click(Button b) {
    ClientDataSet* ds = dataSet();
    // Checked here as well as through the button states, because code can call click directly.
    if (!ds || !ds->Active() || !isEnabled()) return;
    guard([&] {
        switch (b) {
        case Button::First: ds->First(); break;
        case Button::Prior: ds->Prior(); break;
        case Button::Next: ds->Next(); break;
        case Button::Last: ds->Last(); break;
        }
    });
    // Runs even when the move raised, since guard has already reported the failure and returned.
    refresh();
}

void TDBNavigator::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) refresh();
}

void TDBNavigator::refresh() {
    ClientDataSet* ds = dataSet();
    const bool rows = ds && ds->Active() && ds->rowCountShown() > 0;
    const int row = rows ? ds->currentRow() : -1;
    const bool atFirst = !rows || row <= 0;
    // With 3 rows, row 2 is the last (2 >= 3 - 1). With a single row both tests hold and all four
    // buttons are off.
    const bool atLast = !rows || row >= ds->rowCountShown() - 1;
    buttons_[0]->setEnabled(!atFirst);
    buttons_[1]->setEnabled(!atFirst);
    buttons_[2]->setEnabled(!atLast);
    buttons_[3]->setEnabled(!atLast);
}

}  // namespace platform
