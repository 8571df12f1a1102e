// The host's application object as the module sees it: the main window with its MDI
// area, and form creation.
#pragma once

#include "host/host_export.h"

#include <string>

class QMainWindow;
class QMdiArea;
class QWidget;

namespace host::Application {

// The host's main window and its MDI area; nullptr when there is none (tests), in which
// case forms show as top-level windows.
HOST_EXPORT QMainWindow* MainForm();
HOST_EXPORT QMdiArea* MdiArea();
HOST_EXPORT void setMainForm(QMainWindow* mainForm, QMdiArea* mdiArea);
// Shows text in the main window's status bar until the next message there; nothing
// without a main window.
HOST_EXPORT void ShowStatus(const std::string& text);

// Number of forms created through CreateForm that still live; the host never unloads a
// module while a form it created lives.
HOST_EXPORT int LiveForms();
HOST_EXPORT void formCreated(QWidget* form);

// Creates a form the way the host's application object does: the new instance is
// assigned to `ref` before its creation step FormCreate runs. When FormCreate raises,
// the instance is destroyed, `ref` is cleared and the failure travels on.
template <class T>
void CreateForm(T*& ref) {
    ref = new T();
    formCreated(ref);
    try {
        ref->FormCreate(ref);
    } catch (...) {
        delete ref;
        ref = nullptr;
        throw;
    }
}

}  // namespace host::Application
