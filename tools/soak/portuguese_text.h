// Whether a message shown to a user reads as Brazilian Portuguese: valid UTF-8, some of the
// language's common words, and none of the English words that transport and database
// libraries put in their own texts. What the message quotes in double quotes is the user's
// own input and is not read.
#pragma once

#include <string_view>

namespace soak {

bool readsAsPortuguese(std::string_view message);
// The weaker test for answers that may echo arbitrary input, quotes included (a key the
// client sent): valid UTF-8 with some of the language's common words anywhere.
bool hasPortugueseWords(std::string_view message);

}  // namespace soak
