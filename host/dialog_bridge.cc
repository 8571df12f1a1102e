/*
 * Translates the host's message kinds and button sets into the platform's, shows the dialog and
 * returns its answer unchanged.
 */
#include "host/dialog_bridge.h"

#include "platform/widgets/dialogs.h"

namespace host {
namespace {

platform::MsgKind kindOf(TMsgDlgType kind) {
    switch (kind) {
    case mtWarning: return platform::MsgKind::Warning;
    case mtError: return platform::MsgKind::Error;
    case mtInformation: return platform::MsgKind::Information;
    case mtConfirmation: return platform::MsgKind::Confirmation;
    }
    return platform::MsgKind::Information;
}

platform::MsgButtons buttonsOf(TMsgDlgButtons b) {
    const bool yes = b & mbYes, no = b & mbNo, cancel = b & mbCancel;
    // Yes and No count only as a pair, which is tested first: with Cancel it gives YesNoCancel.
    // Cancel without the pair gives OkCancel, and what is left gives Ok.
    if (yes && no) return cancel ? platform::MsgButtons::YesNoCancel : platform::MsgButtons::YesNo;
    if (cancel) return platform::MsgButtons::OkCancel;
    return platform::MsgButtons::Ok;
}

}  // namespace

int showMessageDialog(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    return platform::dialogs().message(kindOf(kind), text, buttonsOf(buttons));
}

}  // namespace host
