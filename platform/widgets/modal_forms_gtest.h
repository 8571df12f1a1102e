// GoogleTest glue for modal forms (a QDialog run with exec): a test program's main declares an
// UnscriptedModalForms after its QApplication, and a modal form shown while no test drives it
// fails the running test at once, naming its window title, and is rejected instead of waiting
// for a user who never comes. A test drives a form by arranging its steps with driveModal
// before opening it. Header-only; include it from tests only.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace platform {

namespace detail {
// Steps arranged by driveModal that have not finished yet: while any is pending, the form
// being shown is the one the test means to drive.
inline int& pendingModalDrivers() {
    static int pending = 0;
    return pending;
}
}  // namespace detail

// Runs `steps` once the event loop turns (inside the modal form's own loop when the form is
// opened right after) and marks the form shown meanwhile as driven by the test. A `context`
// destroyed first cancels the steps, as with QTimer::singleShot.
inline void driveModal(QObject* context, std::function<void()> steps) {
    ++detail::pendingModalDrivers();
    struct Release {
        ~Release() { --detail::pendingModalDrivers(); }
    };
    auto release = std::make_shared<Release>();
    QTimer::singleShot(0, context, [release, steps = std::move(steps)] { steps(); });
}
inline void driveModal(std::function<void()> steps) { driveModal(qApp, std::move(steps)); }

class UnscriptedModalForms : public QObject {
public:
    UnscriptedModalForms() { qApp->installEventFilter(this); }
    ~UnscriptedModalForms() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || detail::pendingModalDrivers() > 0) return false;
        auto* form = qobject_cast<QDialog*>(watched);
        // Message boxes go through the dialogs seam, whose recorder reports them itself.
        if (!form || !form->isModal() || qobject_cast<QMessageBox*>(form)) return false;
        // Judged once the event loop turns: a form shown and closed by the test in one go
        // never waits, and one run with exec is by then waiting in its own loop.
        QTimer::singleShot(0, form, [form] {
            if (!form->isVisible() || detail::pendingModalDrivers() > 0) return;
            ADD_FAILURE() << "formulário modal não conduzido pelo teste: \"" << form->windowTitle().toStdString() << "\"";
            form->reject();
        });
        return false;
    }
};

}  // namespace platform
