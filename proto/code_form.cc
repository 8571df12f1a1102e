#include "proto/code_form.h"

#include "platform/data/text_format.h"

#include <algorithm>

namespace rdm {

bool isAllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> codeForm(std::string_view text, int width) {
    const std::string_view t = platform::trimmed(text);
    if (width <= 0 || !isAllDigits(t)) return std::string(t);
    const auto w = static_cast<std::size_t>(width);
    std::string_view digits = t;
    // Extra leading zeros carry no value and may go; significant digits never do.
    while (digits.size() > w && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > w) return std::nullopt;
    return std::string(w - digits.size(), '0') + std::string(digits);
}

}  // namespace rdm
