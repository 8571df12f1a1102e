// Texts sent as gRPC string fields must be valid UTF-8, or the receiver drops the message.
#pragma once

#include <cstddef>
#include <string_view>

namespace host {

// Length of the valid UTF-8 sequence that starts at s[i] (i < s.size()), or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i);

bool isValidUtf8(std::string_view s);

// Raises platform::Error naming the argument when `value` is not valid UTF-8.
void requireUtf8(std::string_view argument, std::string_view value);

}  // namespace host
