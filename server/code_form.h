// The host's code form, in which every code and generated number is stored:
// blanks trimmed; a text of digits zero-filled on the left to the field's width
// ("12" at width 4 is "0012"); an empty text stays empty; any other text stays as typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server {

// The code form of `text` for a field of `width` characters, or nullopt when it cannot
// hold it: a number whose significant digits exceed the width is refused, never cut.
std::optional<std::string> codeForm(std::string_view text, int width);

// Blanks trimmed at both ends.
std::string_view trimBlanks(std::string_view text);

bool isAllDigits(std::string_view text);  // false for an empty text

}  // namespace server
