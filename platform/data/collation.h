// pt-BR text ordering and matching without a locale library: letters compare first
// without accents or case ("Álvaro" next to "Alvaro"), then unaccented before accented,
// then lower case before upper case.
#pragma once

#include "platform/data/data_export.h"

#include <string>
#include <string_view>

namespace platform {

// A key whose byte order (std::string comparison) is the pt-BR order of the texts.
PLATFORM_DATA_EXPORT std::string collationKey(std::string_view utf8);
// The text without accents and in lower case (letters of the Latin-1 range; other
// characters unchanged): the form in which type-to-find compares.
PLATFORM_DATA_EXPORT std::string foldForSearch(std::string_view utf8);
// True when `text` starts with `prefix`, ignoring accents and case.
PLATFORM_DATA_EXPORT bool startsWithFolded(std::string_view text, std::string_view prefix);

}  // namespace platform
