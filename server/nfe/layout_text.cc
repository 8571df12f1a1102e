/*
 * Cleans text for a fixed character range and formats digits and amounts. layoutText() walks its
 * input one code point at a time: it checks the sequence, decodes it, folds blanks, swaps
 * typographic characters for plain ones, refuses what is still out of range and encodes the rest
 * again. Lengths are judged at the end, on the cleaned result.
 */
#include "server/nfe/layout_text.h"

#include "platform/data/utf8.h"

#include <stdexcept>

namespace server::nfe {
namespace {

// Code point of the valid sequence of `length` bytes at s[i].
char32_t codePointAt(std::string_view s, std::size_t i, std::size_t length) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    // The caller has already validated the sequence, so `length` is 1 to 4 and the bytes exist.
    // For "ã", C3 A3 gives 3 << 6 | 0x23 = 0xE3.
    switch (length) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {  // the layout's range ends at U+00FF: two bytes at most
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The plain form of a typographic character, or empty when it has none.
std::string_view plainForm(char32_t c) {
    switch (c) {
    case U'\u2010':
    case U'\u2011':
    case U'\u2012':
    case U'\u2013':
    case U'\u2014':
    case U'\u2015':
    case U'\u2212': return "-";
    case U'\u2018':
    case U'\u2019':
    case U'\u201A':
    case U'\u2032': return "'";
    case U'\u201C':
    case U'\u201D':
    case U'\u201E':
    case U'\u2033': return "\"";
    case U'\u2026': return "...";
    case U'\u2022': return "-";
    default: return {};
    }
}

bool isBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\u00A0' || c == U'\u2007' || c == U'\u202F' ||
           c == U'\u2009' || c == U'\u200A';
}

std::string shown(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

}  // namespace

std::string layoutText(std::string_view s, std::size_t minChars, std::size_t maxChars, std::string_view what) {
    std::string out;
    std::size_t chars = 0;
    bool pendingBlank = false;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = platform::utf8SequenceLength(s, i);
        if (length == 0) throw LayoutError(std::string(what) + " não é um texto UTF-8 válido.");
        const char32_t c = codePointAt(s, i, length);
        const std::string original(s.substr(i, length));
        i += length;
        if (isBlank(c)) {
            // A blank is only noted here and written when another character follows, which drops
            // blanks at both ends and joins runs: "  a \n b " becomes "a b".
            pendingBlank = !out.empty();
            continue;
        }
        std::string_view plain = plainForm(c);
        // The plain form is looked up first because the characters that have one lie above U+00FF
        // and would be refused here. Control characters below U+0020 and U+007F appear in the
        // message only by their code.
        if (plain.empty() && (c < 0x21 || (c >= 0x7F && c <= 0xA0) || c > 0xFF))
            throw LayoutError(std::string(what) + " tem o caractere \"" + (c < 0x20 || c == 0x7F ? shown(c) : original) +
                              "\" (" + shown(c) + "), que a NF-e não aceita.");
        if (pendingBlank) {
            out += ' ';
            ++chars;
            pendingBlank = false;
        }
        if (plain.empty()) {
            appendUtf8(out, c);
            ++chars;
        } else {
            out += plain;
            // Plain forms are ASCII, so bytes equal characters; an ellipsis counts as three toward
            // the maximum.
            chars += plain.size();
        }
    }
    if (chars < minChars)
        throw LayoutError(std::string(what) + (chars == 0 ? " está vazio" : " é curto demais") + " (mínimo de " +
                          std::to_string(minChars) + " caracteres).");
    if (chars > maxChars)
        throw LayoutError(std::string(what) + " tem " + std::to_string(chars) + " caracteres; a NF-e aceita até " +
                          std::to_string(maxChars) + ".");
    return out;
}

std::string digitsOf(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

std::string centsText(std::int64_t cents) {
    // This is not a LayoutError, so a handler for that type alone does not catch it.
    if (cents < 0) throw std::invalid_argument("valor negativo");
    // The remainder needs its leading zero: 5 cents gives "0.05", not "0.5".
    std::string fraction = std::to_string(cents % 100);
    if (fraction.size() < 2) fraction.insert(0, "0");
    return std::to_string(cents / 100) + "." + fraction;
}

}  // namespace server::nfe
