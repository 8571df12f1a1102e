// Strict UTF-8 checks, shared by the client and the server: texts travel in protobuf
// string fields, whose receivers drop a whole message holding one invalid byte.
#pragma once

#include "platform/data/data_export.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Length of the valid UTF-8 sequence that starts at s[i] (i < s.size()), or 0 when the
// bytes there are not one: overlong forms, surrogates and values past U+10FFFF are invalid.
PLATFORM_DATA_EXPORT std::size_t utf8SequenceLength(std::string_view s, std::size_t i);

PLATFORM_DATA_EXPORT bool isValidUtf8(std::string_view s);

// The characters of a valid UTF-8 text (every byte that does not continue a sequence).
PLATFORM_DATA_EXPORT std::size_t utf8CharacterCount(std::string_view s);

// `s` with every byte that is not part of a valid sequence written as "\xHH" (upper-case
// hex), so that the result is valid UTF-8 and still shows what was received. A valid text
// comes back unchanged.
PLATFORM_DATA_EXPORT std::string escapeInvalidUtf8(std::string_view s);

// Appends `s` as a JSON string literal. Bytes that are not valid UTF-8 become U+FFFD so the
// output stays valid JSON.
PLATFORM_DATA_EXPORT void appendJsonString(std::string& out, std::string_view s);

}  // namespace platform
