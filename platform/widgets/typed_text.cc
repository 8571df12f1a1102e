// The text a command's dialog takes: folded as it will be sent, counted in characters, and
// held against the request's limits, the same way by the dialog and by the command.
#include "platform/widgets/dialogs.h"

namespace platform {

std::string typedText(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    bool blank = false;
    for (const char c : raw) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;  // continuation bytes are not characters
    return n;
}

std::string characterCounter(const TextRequest& request, const std::string& text) {
    return std::to_string(characterCount(typedText(text))) + "/" + std::to_string(request.maxChars);
}

std::string textProblem(const TextRequest& request, const std::string& text) {
    const std::size_t n = characterCount(typedText(text));
    if (n >= request.minChars && n <= request.maxChars) return {};
    return request.subject + " deve ter de " + std::to_string(request.minChars) + " a " +
           std::to_string(request.maxChars) + " caracteres; tem " + std::to_string(n) + ".";
}

}  // namespace platform
