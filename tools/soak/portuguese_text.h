// Whether a message shown to a user reads as Brazilian Portuguese: valid UTF-8, some of the
// language's common words, and none of the English words that transport and database
// libraries put in their own texts.
#pragma once

#include <string_view>

namespace soak {

bool readsAsPortuguese(std::string_view message);

}  // namespace soak
