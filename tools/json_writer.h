// Minimal streaming JSON output: strings escaped, numbers in their shortest exact form.
#pragma once

#include "platform/data/utf8.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Strings: platform/data/utf8.h.
using platform::appendJsonString;
// Shortest text that reads back as the same double; null for NaN and infinities.
void appendJsonNumber(std::string& out, double v);
void appendJsonNumber(std::string& out, std::int64_t v);

}  // namespace tools
