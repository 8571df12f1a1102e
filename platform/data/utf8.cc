/*
 * Decodes UTF-8 strictly and builds on that to validate text, escape it for display and write it
 * as JSON strings. utf8SequenceLength is the one judge of what is well formed, and its 0 for a
 * malformed start is what the callers act on. After a bad byte the two writers move on by one
 * byte, so the valid text behind it is kept.
 */
#include "platform/data/utf8.h"

#include <cstdint>

namespace platform {

// i must be inside s. The lead byte gives the length and the top bits, and each following byte
// adds six: E2 82 AC builds 0x2, 0x82, then 0x20AC.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;  // a continuation byte, C0/C1 (always overlong) or F5..FF
    }
    // Text that ends in the middle of a character counts as malformed and is not read past its
    // end.
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses values that a shorter sequence could hold, surrogates, and anything above the last
    // Unicode code point.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        // ASCII runs are the common case: skip them without decoding.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8SequenceLength(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string escapeInvalidUtf8(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() + 16);
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t len = utf8SequenceLength(s, i)) {
            out.append(s.data() + i, len);
            i += len;
            continue;
        }
        // One bad byte becomes four characters: a byte FF is written as a backslash, x and FF.
        const auto c = static_cast<unsigned char>(s[i++]);
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    return out;
}

void appendJsonString(std::string& out, std::string_view s) {
    static const char* const hex = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // JSON does not allow raw control characters in strings; byte 1F becomes a
                // backslash followed by u001f.
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t len = platform::utf8SequenceLength(s, i)) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            // U+FFFD stands in for each malformed byte, so the output stays valid UTF-8.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
}

std::size_t utf8CharacterCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace platform
