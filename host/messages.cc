/*
 * Looks up a form's texts by key in lists of "key|text" lines, the form's own list before the
 * fallbacks, and shows them in modal dialogs.
 */
#include "host/messages.h"

#include "host/ascii_text.h"
#include "host/dialog_bridge.h"

namespace host {
// On duplicate keys the first line wins. The pointer lasts until its list changes.
const std::string* TMessages::find(const std::vector<std::string>& lines, std::string_view key) {
    for (const std::string& line : lines) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos) continue;  // not an entry
        if (sameNameIgnoringCase(std::string_view(line).substr(0, bar), key)) return &line;
    }
    return nullptr;
}

std::string TMessages::Msg(std::string_view key) const {
    const std::string* line = find(Messages, key);
    if (!line) line = find(Fallbacks, key);
    if (!line) return {};
    // Only the first bar separates: "saved|A|B" gives "A|B".
    return line->substr(line->find('|') + 1);
}

bool TMessages::HasKey(std::string_view key) const { return find(Messages, key) != nullptr; }

int TMessages::ShowMsg(std::string_view key, TMsgDlgType kind, TMsgDlgButtons buttons, int /*helpContext*/) const {
    return ShowMessageBox(Msg(key), kind, buttons);
}

int ShowMessageBox(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    return showMessageDialog(text, kind, buttons);
}

}  // namespace host
