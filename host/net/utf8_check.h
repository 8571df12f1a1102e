// Texts sent as gRPC string fields must be valid UTF-8, or the receiver drops the message.
#pragma once

#include <string_view>

namespace host {

bool isValidUtf8(std::string_view s);

// Raises platform::Error naming the argument when `value` is not valid UTF-8.
void requireUtf8(std::string_view argument, std::string_view value);

}  // namespace host
