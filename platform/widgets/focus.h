// Enter and exit events on top of QApplication::focusChanged.
//
// When the focus moves inside one window, the exits run first, from the control that
// lost the focus outwards through every container that does not also hold the new
// control, then the enters, from the outermost newly entered container inwards to the
// control that got the focus. All of it runs synchronously inside the focus change, with
// QApplication::focusWidget() already the new control. Moving to another window (a
// dialog) or to another form of an MDI area, and back, fires nothing; so does a form
// being closed, hidden or minimised. A control disabled under the focus is left without
// its exit.
//
// Before its exit handler runs, a control writes what it holds into its field
// (FocusEvents::beforeExit). A handler that raises refuses the change: the focus goes
// back to the control that had it (the mouse press that caused the change does not
// reach its target), and the failure is reported afterwards through the guard. A handler
// may move the focus itself; the layer then continues towards the new target, and a
// raising handler that moved the focus leaves it where it put it.
#pragma once

#include "platform/widgets/export.h"
#include "platform/widgets/guard.h"

class QWidget;

namespace platform {

// Enter and exit handlers of a control or container. Platform controls inherit it;
// any other widget gets one attached through focusEvents().
class PLATFORM_WIDGETS_EXPORT FocusEvents {
public:
    virtual ~FocusEvents();

    Handler OnEnter;
    Handler OnExit;

    // Hooks of the control around its handlers. beforeExit writes pending text into the
    // field; afterExit does what leaving completes (a grid posts its row). Either may
    // raise, which refuses the focus change like a raising handler.
    virtual void beforeExit() {}
    virtual void afterExit() {}
    virtual void afterEnter() {}
};

// The FocusEvents of w: the control itself when it is a platform control, otherwise an
// object attached to w on first use.
PLATFORM_WIDGETS_EXPORT FocusEvents& focusEvents(QWidget* w);
// The same without attaching: null when w has none.
PLATFORM_WIDGETS_EXPORT FocusEvents* findFocusEvents(QWidget* w);

// Installs the focus layer on the running QApplication (idempotent). Platform controls
// install it when they are created.
PLATFORM_WIDGETS_EXPORT void installFocusLayer();

// The form's active control (`form`: the form or any widget on it): the control of the
// form that holds the input focus, or that last held it while the focus is in another
// window or another form; null when none.
// Inside an exit handler it is already the control that receives the focus.
PLATFORM_WIDGETS_EXPORT QWidget* ActiveControl(const QWidget* form);

// True when w can take the input focus now: enabled, shown (with its ancestors) and
// accepting focus.
PLATFORM_WIDGETS_EXPORT bool CanFocus(const QWidget* w);

// Gives w the input focus when it can take it. While its window is not the active one (a
// message box still closing), w is where the focus goes when the window comes back.
PLATFORM_WIDGETS_EXPORT void moveFocus(QWidget* w);

// True while the focus layer is running enter or exit handlers.
PLATFORM_WIDGETS_EXPORT bool focusEventsRunning();

}  // namespace platform
