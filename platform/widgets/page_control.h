// Page control: pages (TTabSheet) with captions; a disabled page cannot be chosen;
// SetActivePage shows a page without running OnChange, which runs when the user switches
// (a tab click, or Ctrl+PgDn and Ctrl+PgUp from anywhere inside it: the next or the
// previous enabled page).
#pragma once

#include "platform/widgets/focus.h"

#include <QTabWidget>

#include <string>

namespace platform {

class TPageControl;

// A page. setEnabled(false) on it also disables its tab (and back); a page disabled while
// shown stays shown.
class PLATFORM_WIDGETS_EXPORT TTabSheet : public QWidget, public FocusEvents {
    Q_OBJECT
public:
    explicit TTabSheet(QWidget* parent = nullptr);
    TPageControl* PageControl() const;
    int PageIndex() const;  // -1 when not in a page control

protected:
    void changeEvent(QEvent* e) override;
};

class PLATFORM_WIDGETS_EXPORT TPageControl : public QTabWidget, public FocusEvents {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);

    // Creates a page with the caption at the end.
    TTabSheet* addPage(const std::string& caption);
    TTabSheet* ActivePage() const;
    // Shows the page; false when it is disabled or not a page of this control.
    bool SetActivePage(TTabSheet* page);
    void setPageEnabled(TTabSheet* page, bool enabled);

    // The user switched pages (through the guard).
    Handler OnChange;

private:
    void onCurrentChanged(int index);
    void switchPage(int step);
    bool programmatic_ = false;
};

}  // namespace platform
