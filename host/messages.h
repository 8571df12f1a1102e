// TMessages: a form's keyed message list. Each entry is one line "key|text"; the key is
// everything before the first '|'.
#pragma once

#include "host/host_export.h"

#include <string>
#include <string_view>
#include <vector>

namespace host {

// Dialog kinds and buttons of ShowMsg, and the button answers (6 = Yes).
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };
enum TMsgDlgBtn : unsigned { mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3 };
using TMsgDlgButtons = unsigned;  // mbYes | mbNo ...
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class HOST_EXPORT TMessages {
public:
    TMessages() = default;
    explicit TMessages(std::vector<std::string> lines) : Messages(std::move(lines)) {}

    // The entries, in stored order ("key|text" each).
    std::vector<std::string> Messages;
    // What the lookup yields for keys that Messages does not hold ("key|text" each, found
    // the same way); not entries of the list. Empty by default.
    std::vector<std::string> Fallbacks;

    // The text of the entry whose whole key equals `key` ignoring ASCII letter case; for a
    // key the list does not hold, the fallback's text, else "".
    std::string Msg(std::string_view key) const;
    bool HasKey(std::string_view key) const;

    // Shows Msg(key) in a modal message box through the dialogs interface and returns the
    // button pressed (TModalResult: mrYes = 6, mrNo, mrOk, mrCancel).
    int ShowMsg(std::string_view key, TMsgDlgType kind, TMsgDlgButtons buttons, int helpContext = 0) const;

private:
    static const std::string* find(const std::vector<std::string>& lines, std::string_view key);
};

// Shows `text` as ShowMsg does (for texts that are not in a message list).
HOST_EXPORT int ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons);

}  // namespace host
