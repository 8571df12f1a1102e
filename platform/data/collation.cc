#include "platform/data/collation.h"

#include "platform/data/utf8.h"

namespace platform {

namespace {

struct Folded {
    char32_t base;  // the letter without accent, lower case
    char accent;  // 0 = none; otherwise orders accented forms after the plain one
    bool upper;
};

// Latin-1 letters U+00C0..U+00FF: base letter (lower case) and accent rank (1 grave,
// 2 acute, 3 circumflex, 4 tilde, 5 diaeresis, 6 ring, 7 cedilla, 8 other forms).
constexpr char kLatin1Base[] =
    "aaaaaaaceeeeiiiidnooooo*ouuuuyts"  // U+00C0..U+00DF
    "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // U+00E0..U+00FF
constexpr char kLatin1Accent[] =
    "12345687123512358412345081235288"
    "12345687123512358412345081235285";

Folded fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return {c - 'A' + 'a', 0, true};
    if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) {
        const std::size_t i = c - 0xC0;
        const char32_t base = char32_t(static_cast<unsigned char>(kLatin1Base[i]));
        const bool upper = c < 0xE0 && c != 0xDF;
        return {base, char(kLatin1Accent[i] - '0'), upper};
    }
    return {c, 0, false};
}

// Decodes one code point at s[i]; invalid bytes read as themselves (one byte each).
char32_t decode(std::string_view s, std::size_t& i) {
    const std::size_t n = utf8SequenceLength(s, i);
    const auto b = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(s[i + k])); };
    char32_t c;
    switch (n) {
    case 2: c = (b(0) & 0x1F) << 6 | (b(1) & 0x3F); break;
    case 3: c = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F); break;
    case 4: c = (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F); break;
    default:
        c = b(0);
        i += 1;
        return c;
    }
    i += n;
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Three levels joined by a zero byte, which sorts below every character, so a shorter
// text sorts before its extensions at each level.
std::string collationKey(std::string_view utf8) {
    std::string primary, accents, cases;
    primary.reserve(utf8.size() + 2);
    bool anyAccent = false, anyUpper = false;
    for (std::size_t i = 0; i < utf8.size();) {
        const Folded f = fold(decode(utf8, i));
        appendUtf8(primary, f.base + (f.base == 0 ? 1 : 0));  // keeps the zero byte a separator
        accents += char('0' + f.accent);
        cases += f.upper ? '1' : '0';
        anyAccent |= f.accent != 0;
        anyUpper |= f.upper;
    }
    // Levels that tell nothing are left out: the common case stays one short string.
    if (!anyAccent && !anyUpper) return primary;
    primary += '\0';
    primary += anyAccent ? accents : std::string();
    if (anyUpper) {
        primary += '\0';
        primary += cases;
    }
    return primary;
}

std::string foldForSearch(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) appendUtf8(out, fold(decode(utf8, i)).base);
    return out;
}

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    const std::string p = foldForSearch(prefix);
    const std::string t = foldForSearch(text);
    return t.compare(0, p.size(), p) == 0;
}

}  // namespace platform
