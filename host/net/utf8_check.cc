/*
 * Walks a text one sequence at a time, decoding each code point to check its range; the first bad
 * byte ends the walk, and an empty text is valid.
 */
#include "host/net/utf8_check.h"

#include "platform/data/errors.h"

#include <cstdint>
#include <string>

namespace host {

std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    // Since i < s.size(), the subtraction cannot wrap; a sequence cut short by the end of the text
    // is refused before its bytes are read.
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 decodes to 0xD800, a
    // surrogate.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8SequenceLength(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

void requireUtf8(std::string_view argument, std::string_view value) {
    if (!isValidUtf8(value))
        throw platform::Error("O texto de " + std::string(argument) +
                              " não é UTF-8 válido e não pode ser enviado ao servidor.");
}

}  // namespace host
