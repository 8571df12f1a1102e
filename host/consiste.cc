/*
 * Validation and formatting helpers that mostly delegate, to the shared code rule, the result
 * check and the platform, and add the error texts and the choice to fail quietly.
 */
#include "host/consiste.h"

#include "host/dialog_bridge.h"
#include "platform/data/errors.h"
#include "platform/data/text_format.h"
#include "platform/widgets/containers.h"
#include "proto/code_form.h"

namespace host::Consiste {
bool EmptyString(std::string_view text) {
    // An empty text never enters the loop and so counts as empty, as "__/__/____" does.
    for (char c : text)
        if (!platform::isBlank(c) && c != '/' && c != '_') return false;
    return true;
}

std::string Ajusta(std::string_view text, int width) {
    // No value from codeForm means the number does not fit: "12345" at width 4 raises the error,
    // "00012" gives "0012".
    if (auto code = rdm::codeForm(text, width)) return std::move(*code);
    throw platform::Error("O código \"" + std::string(platform::trimmed(text)) + "\" tem mais de " +
                          std::to_string(width) + " dígitos.");
}

void MensErro(const std::string& text, bool abort) {
    showMessageDialog(text, mtError, mbOK);
    if (abort) throw platform::Abort();
}

std::string PictPess(std::string_view personType) {
    const std::string_view t = platform::trimmed(personType);
    if (t == "J" || t == "j") return "99.999.999/9999-99;0";
    if (t == "F" || t == "f") return "999.999.999-99;0";
    return {};
}

std::string CheckResultServ(const ServerResult& result, bool raiseOnFailure, int /*helpContext*/) {
    // Quiet mode returns before checkResult, which would raise for a failed result.
    if (!result.ok && !raiseOnFailure) return {};
    return checkResult(result);
}

std::string CheckResultServ(ServerResult&& result, bool raiseOnFailure, int /*helpContext*/) {
    if (!result.ok && !raiseOnFailure) return {};
    return checkResult(std::move(result));
}

void SetChildEnabled(QWidget* container, bool enabled) {
    if (container) platform::setChildEnabled(container, enabled);
}

}  // namespace host::Consiste
