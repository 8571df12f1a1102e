#include "platform/widgets/page_control.h"

#include <QAction>
#include <QEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>

namespace platform {

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent) { installFocusLayer(); }

TPageControl* TTabSheet::PageControl() const {
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* pc = qobject_cast<TPageControl*>(p)) return pc;
    return nullptr;
}

int TTabSheet::PageIndex() const {
    TPageControl* pc = PageControl();
    return pc ? pc->indexOf(const_cast<TTabSheet*>(this)) : -1;
}

// Disabling a page from code also disables its tab, so the user cannot choose it.
void TTabSheet::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::EnabledChange) return;
    TPageControl* pc = PageControl();
    const int index = PageIndex();
    if (!pc || index < 0) return;
    const bool wanted = !testAttribute(Qt::WA_ForceDisabled);
    if (pc->isTabEnabled(index) != wanted) pc->setPageEnabled(this, wanted);
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
    installFocusLayer();
    connect(this, &QTabWidget::currentChanged, this, &TPageControl::onCurrentChanged);
    const auto add = [this](Qt::Key key, int step) {
        auto* a = new QAction(this);
        a->setShortcut(QKeySequence(Qt::CTRL | key));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, [this, step] { switchPage(step); });
        addAction(a);
    };
    add(Qt::Key_PageDown, 1);
    add(Qt::Key_PageUp, -1);
}

// The next enabled page in that direction, as the user's own switch (OnChange runs).
void TPageControl::switchPage(int step) {
    for (int index = currentIndex() + step; index >= 0 && index < count(); index += step) {
        if (!isTabEnabled(index)) continue;
        setCurrentIndex(index);
        return;
    }
}

TTabSheet* TPageControl::addPage(const std::string& caption) {
    auto* page = new TTabSheet(this);
    addTab(page, QString::fromStdString(caption));
    return page;
}

TTabSheet* TPageControl::ActivePage() const { return qobject_cast<TTabSheet*>(currentWidget()); }

bool TPageControl::SetActivePage(TTabSheet* page) {
    const int index = indexOf(page);
    if (index < 0 || !isTabEnabled(index)) return false;
    programmatic_ = true;
    setCurrentIndex(index);
    programmatic_ = false;
    return true;
}

// Qt moves away from a tab that gets disabled while shown, and would run OnChange in the
// middle of whatever disabled it: the page shown stays until the screen switches itself.
void TPageControl::setPageEnabled(TTabSheet* page, bool enabled) {
    const int index = indexOf(page);
    // The screen state is refreshed on every move: an unchanged page must not repaint its tabs.
    if (index < 0 || (isTabEnabled(index) == enabled && page->isEnabled() == enabled)) return;
    const int shown = currentIndex();
    const QSignalBlocker quiet(tabBar());  // the pages follow the tab bar's signal
    setTabEnabled(index, enabled);
    if (tabBar()->currentIndex() != shown) tabBar()->setCurrentIndex(shown);
}

void TPageControl::onCurrentChanged(int) {
    if (programmatic_ || !OnChange) return;
    guard(OnChange);
}

}  // namespace platform
