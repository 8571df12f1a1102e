// Texts and amounts as the NF-e layout takes them. Its text fields accept one line of
// characters U+0020..U+00FF without blanks at either end; amounts are reais with two
// decimals and a point.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace server::nfe {

// The note cannot carry a value as it stands; the message, in Portuguese, names it.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `utf8` as one layout line: line breaks, tabs and runs of blanks become one space, the
// ends are trimmed, typographic dashes, quotes, ellipsis and non-breaking spaces become
// their plain forms. Throws LayoutError naming `what` when the result is shorter than
// `minChars`, longer than `maxChars` characters, or holds a character the layout lacks.
std::string layoutText(std::string_view utf8, std::size_t minChars, std::size_t maxChars, std::string_view what);

// Only the digits of `text` (a CNPJ, CEP or code typed with punctuation).
std::string digitsOf(std::string_view text);

// "1234.50"; cents must not be negative.
std::string centsText(std::int64_t cents);

}  // namespace server::nfe
