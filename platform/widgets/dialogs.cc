/*
 * Keeps one process-wide pointer to the current Dialogs, falls back to a QtDialogs built on first
 * need while it is null, and reduces the simple questions and notices to message().
 */
#include "platform/widgets/dialogs.h"

#include "platform/widgets/qt_dialogs.h"

namespace platform {
namespace {

// Returns a reference so setDialogs can assign through it; the local static is initialised even
// for calls made during static initialisation.
Dialogs*& installed() {
    static Dialogs* d = nullptr;
    return d;
}

}  // namespace

Dialogs::~Dialogs() = default;

Progress::~Progress() = default;

bool Dialogs::confirm(const std::string& text) {
    return message(MsgKind::Confirmation, text, MsgButtons::YesNo) == mrYes;
}

void Dialogs::error(const std::string& text) { message(MsgKind::Error, text, MsgButtons::Ok); }

void Dialogs::information(const std::string& text) { message(MsgKind::Information, text, MsgButtons::Ok); }

Dialogs& dialogs() {
    if (Dialogs* d = installed()) return *d;
    static QtDialogs fallback;
    return fallback;
}

Dialogs* setDialogs(Dialogs* d) {
    Dialogs* previous = installed();
    installed() = d;
    return previous;
}

DialogsScope::DialogsScope(Dialogs& d) : previous_(setDialogs(&d)) {}

DialogsScope::~DialogsScope() { setDialogs(previous_); }

}  // namespace platform
