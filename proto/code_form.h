// The host's code form, in which codes and generated numbers are stored and looked up:
// one rule for the client (Consiste::Ajusta) and the server. Qt-free.
//
// - Blanks (space, tab, CR, LF) at both ends are dropped; an empty or blank text is "".
// - A text of ASCII digits is brought to the width: zero-filled on the left ("12" at 4 is
//   "0012"), and leading zeros past the width dropped ("00012" at 4 is "0012"); a number
//   whose significant digits exceed the width cannot be held (never cut).
// - Any other text (letters, signs, inner blanks) is kept as typed, trimmed.
// - A width of 0 or less keeps every text as typed, trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rdm {

// The code form of `text` at `width`, or nullopt for a number too long for the width.
std::optional<std::string> codeForm(std::string_view text, int width);

bool isAllDigits(std::string_view text);  // ASCII digits only; false for an empty text

}  // namespace rdm
