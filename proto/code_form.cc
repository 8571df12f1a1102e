/*
 * Brings numeric codes to a fixed width with leading zeros; other text is only trimmed.
 */
#include "proto/code_form.h"

#include <algorithm>

namespace rdm {

// The result points into the caller's text and is valid only as long as that is.
std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool isAllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// With width 4, "12" gives "0012", "000123" gives "0123" and "12345" gives nullopt. Blank text
// gives an empty string, not nullopt.
std::optional<std::string> codeForm(std::string_view text, int width) {
    const std::string_view t = trimBlanks(text);
    if (width <= 0 || !isAllDigits(t)) return std::string(t);
    const auto w = static_cast<std::size_t>(width);
    std::string_view digits = t;
    // Extra leading zeros carry no value and may go; significant digits never do.
    while (digits.size() > w && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > w) return std::nullopt;
    return std::string(w - digits.size(), '0') + std::string(digits);
}

}  // namespace rdm
