// Display formats for numbers: '0' and '#' digit placeholders, ',' turns on thousands
// grouping, the first '.' is the decimal point, quoted text and any other character are
// literal; up to three sections "positive;negative;zero". Output uses pt-BR separators.
#include "platform/data/text_format.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {
struct Token {
    bool placeholder = false;
    char ch = 0;  // '0' or '#'
    std::string literal;  // when not a placeholder
};

// One format section split into parts that formatFloat joins in order. Every literal before the
// first placeholder goes to prefix, even in a ".00" style section, so it is printed ahead of the
// integer digits.
struct Layout {
    std::string prefix, suffix;
    std::vector<Token> intPart, fracPart;
    bool grouping = false, hasPoint = false, hasPlaceholder = false;
};

// Cuts the format at each ';' outside quotes. The quotes stay in the pieces because parseLayout
// still needs them to tell literals from format characters. After the third section a ';' is
// ordinary text. The result has at least one section, possibly empty.
std::vector<std::string> splitSections(std::string_view f) {
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : f) {
        if (quote) {
            if (c == quote) quote = 0;
            sections.back() += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            sections.back() += c;
        } else if (c == ';' && sections.size() < 3) {
            sections.emplace_back();
        } else {
            sections.back() += c;
        }
    }
    return sections;
}

// Merges adjacent literals into one token. parseLayout reads byte by byte, so this also rejoins
// the bytes of a multi-byte UTF-8 character.
void addLiteral(std::vector<Token>& tokens, const std::string& text) {
    if (!tokens.empty() && !tokens.back().placeholder) tokens.back().literal += text;
    else tokens.push_back(Token{false, 0, text});
}

// Literals before the first placeholder form the prefix, after the last one the suffix.
Layout parseLayout(std::string_view f) {
    // The bool keeps a quoted "0" or "." apart from the format character of the same spelling. An
    // unclosed quote runs to the end of the section.
    std::vector<std::pair<bool, std::string>> items;  // (isFormatChar, text)
    for (std::size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = f.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? f.size() : end;
            items.emplace_back(false, std::string(f.substr(i + 1, stop - i - 1)));
            i = stop;
        } else if (c == '0' || c == '#' || c == ',' || c == '.') {
            items.emplace_back(true, std::string(1, c));
        } else {
            items.emplace_back(false, std::string(1, c));
        }
    }
    std::size_t first = items.size(), last = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].first && (items[i].second == "0" || items[i].second == "#")) {
            if (first == items.size()) first = i;
            last = i;
        }
    Layout l;
    // Without a digit placeholder the whole section is fixed text, format characters included, and
    // formatFloat prints it alone.
    if (first == items.size()) {
        for (auto& it : items) l.prefix += it.second;
        return l;
    }
    l.hasPlaceholder = true;
    // A ',' ahead of the first placeholder is dropped: it neither prints nor turns on grouping.
    for (std::size_t i = 0; i < first; ++i) {
        if (items[i].first && items[i].second == ".") l.hasPoint = true;  // ".00" style
        else if (!items[i].first) l.prefix += items[i].second;
    }
    for (std::size_t i = first; i <= last; ++i) {
        const auto& [fmt, text] = items[i];
        auto& part = l.hasPoint ? l.fracPart : l.intPart;
        if (!fmt) addLiteral(part, text);
        else if (text == ".") {
            if (l.hasPoint) addLiteral(part, ",");  // later points are literal (shown as ',')
            l.hasPoint = true;
        } else if (text == ",") {
            // A ',' counts only in the integer part; after the decimal point it has no effect.
            if (!l.hasPoint) l.grouping = true;
        } else {
            part.push_back(Token{true, text[0], {}});
        }
    }
    for (std::size_t i = last + 1; i < items.size(); ++i)
        if (!items[i].first || items[i].second == "0" || items[i].second == "#") l.suffix += items[i].second;
    return l;
}

// Reverses bytes, not characters. layInteger reverses each literal once on its own and once with
// the whole output, so UTF-8 text comes out intact.
std::string reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }

// Integer digits laid out right to left over the placeholders; the leftmost one takes
// every digit left over.
std::string layInteger(const Layout& l, std::string digits) {
    // minDigits is the position, counted from the right, of the leftmost '0', and any '#' to its
    // right counts as well. "#,##0" gives 1 and "0##" gives 3.
    std::size_t minDigits = 0, seen = 0;
    for (auto it = l.intPart.rbegin(); it != l.intPart.rend(); ++it)
        if (it->placeholder) {
            ++seen;
            if (it->ch == '0') minDigits = seen;
        }
    // A zero integer part has no digits of its own, so "#" shows nothing for it while "0" pads it
    // back to "0".
    if (digits == "0") digits.clear();
    while (digits.size() < minDigits) digits.insert(digits.begin(), '0');
    std::size_t firstPlaceholder = 0;
    while (firstPlaceholder < l.intPart.size() && !l.intPart[firstPlaceholder].placeholder) ++firstPlaceholder;
    std::string out;  // built reversed
    std::size_t pos = 0;  // digit position from the right
    // Grouping counts digits actually written, not placeholders, so "#,##0" turns 1234567 into
    // "1.234.567".
    auto emitDigit = [&] {
        if (l.grouping && pos > 0 && pos % 3 == 0) out += '.';
        out += digits[digits.size() - 1 - pos];
        ++pos;
    };
    // Walks the tokens from the right, one digit for each placeholder. With "000-000", 1234567
    // takes 7, 6, 5, the dash, 4 and 3, then the leftmost placeholder takes 2 and 1: "1234-567".
    for (std::size_t k = l.intPart.size(); k-- > 0;) {
        const Token& t = l.intPart[k];
        if (!t.placeholder) {
            out += reversed(t.literal);
        } else if (k == firstPlaceholder) {
            while (pos < digits.size()) emitDigit();
        } else if (pos < digits.size()) {
            emitDigit();
        }
    }
    // With no integer placeholder, as in ".00", the integer digits must still appear: 12.5 gives
    // "12,50", and 0.5 gives ",50".
    if (l.intPart.empty() || firstPlaceholder == l.intPart.size())
        while (pos < digits.size()) emitDigit();
    return reversed(out);
}

std::string layFraction(const Layout& l, std::string digits) {
    // Zeros at the end are removed down to the last '0' placeholder. "0.0#" shows 1.5 as "1,5"
    // because its digits "50" shrink to "5".
    std::size_t minDigits = 0, seen = 0;
    for (const auto& t : l.fracPart)
        if (t.placeholder) {
            ++seen;
            if (t.ch == '0') minDigits = seen;
        }
    while (digits.size() > minDigits && digits.back() == '0') digits.pop_back();
    std::string out;
    std::size_t pos = 0;
    for (const auto& t : l.fracPart) {
        if (!t.placeholder) {
            // A literal between decimals appears only while a digit is still to come after it.
            if (pos < digits.size()) out += t.literal;
        } else if (pos < digits.size()) {
            out += digits[pos++];
        }
    }
    // The decimal comma goes away with the last digit, so "0.##" shows 2 as "2".
    return digits.empty() ? std::string() : "," + out;
}

// The count of fraction placeholders is the precision the value is rounded to; literals do not
// count.
std::size_t decimalsOf(const Layout& l) {
    std::size_t n = 0;
    for (const auto& t : l.fracPart) n += t.placeholder;
    return n;
}

// abs(value) rounded to `decimals`, split into integer and fraction digits.
void splitDigits(double value, std::size_t decimals, std::string& intDigits, std::string& fracDigits) {
    // The buffer grows with the value, since "%f" writes out every integer digit of a large
    // double. The extra 8 covers the point, the terminator and a digit gained by rounding, as when
    // 999.999 becomes "1000.00".
    std::vector<char> buf(std::size_t(std::log10(std::fabs(value) + 1) + double(decimals) + 8));
    std::snprintf(buf.data(), buf.size(), "%.*f", int(decimals), std::fabs(value));
    const std::string s(buf.data());
    const std::size_t point = s.find('.');
    intDigits = s.substr(0, point);
    fracDigits = point == std::string::npos ? std::string() : s.substr(point + 1);
}

// Tests the rounded digits, not the value, so an amount too small to show at this precision counts
// as zero.
bool roundsToZero(const std::string& intDigits, const std::string& fracDigits) {
    return intDigits.find_first_not_of('0') == std::string::npos &&
           fracDigits.find_first_not_of('0') == std::string::npos;
}

// A format's sections laid out, parsed once per thread: a grid formats every cell it
// paints with the same few formats. Dropped all at once past a bound.
struct ParsedFormat {
    std::vector<std::string> sections;
    std::vector<Layout> layouts;  // one per section
};

// The is_transparent mark, with std::equal_to<>, lets parsedFormat look up a string_view without
// building a std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The reference points into this thread's map and holds only until a later call clears it, so use
// it before asking for another format.
const ParsedFormat& parsedFormat(std::string_view format) {
    constexpr std::size_t kKept = 256;
    thread_local std::unordered_map<std::string, ParsedFormat, TextHash, std::equal_to<>> parsed;
    if (const auto hit = parsed.find(format); hit != parsed.end()) return hit->second;
    if (parsed.size() >= kKept) parsed.clear();
    ParsedFormat p;
    p.sections = splitSections(format);
    for (const std::string& section : p.sections) p.layouts.push_back(parseLayout(section));
    return parsed.emplace(std::string(format), std::move(p)).first->second;
}

}  // namespace

std::string formatFloat(std::string_view format, double value) {
    if (format.empty() || !std::isfinite(value)) return shortestDecimal(value);
    const ParsedFormat& parsed = parsedFormat(format);
    const std::vector<std::string>& sections = parsed.sections;
    std::size_t section = 0;
    bool sign = value < 0;
    // A negative section supplies its own mark, so no '-' is added: "0;(0)" shows -5 as "(5)".
    // When that section is missing or empty, the first one is used with a '-'.
    if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
        section = 1;
        sign = false;
    }
    const Layout* l = &parsed.layouts[section];
    std::string intDigits, fracDigits;
    splitDigits(value, decimalsOf(*l), intDigits, fracDigits);
    if (roundsToZero(intDigits, fracDigits)) {
        sign = false;
        if (sections.size() > 2 && !sections[2].empty()) {
            l = &parsed.layouts[2];
            // The zero section may have another number of decimals, so the digits are made again
            // to match its placeholders.
            splitDigits(0.0, decimalsOf(*l), intDigits, fracDigits);
        } else if (value < 0 && section != 0) {
            l = &parsed.layouts[0];  // -0,001 shown with "0.00;(0.00)" is "0,00"
            splitDigits(0.0, decimalsOf(*l), intDigits, fracDigits);
        }
    }
    // Fixed text is returned as it is, without a sign, even for a negative value.
    if (!l->hasPlaceholder) return l->prefix;
    return (sign ? "-" : "") + l->prefix + layInteger(*l, intDigits) + layFraction(*l, fracDigits) + l->suffix;
}

}  // namespace platform
