// Dates in JSON and on the command line: written "yyyy-MM-dd", read in that form or in the
// pt-BR "dd/MM/yyyy".
#pragma once

#include "platform/data/field_def.h"

#include <string>
#include <string_view>

namespace tools {

std::string isoDate(platform::Date d);
// False for any text that is not a real calendar date in one of the two forms.
bool tryParseAnyDate(std::string_view text, platform::Date& out);

}  // namespace tools
