// Minimal streaming JSON output: strings escaped, numbers in their shortest exact form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Appends `s` as a JSON string literal. Bytes that are not valid UTF-8 become U+FFFD so the
// output stays valid JSON.
void appendJsonString(std::string& out, std::string_view s);
// Shortest text that reads back as the same double; null for NaN and infinities.
void appendJsonNumber(std::string& out, double v);
void appendJsonNumber(std::string& out, std::int64_t v);

}  // namespace tools
