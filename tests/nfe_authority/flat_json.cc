/*
 * Writes and reads records as one-line JSON objects with string values only. Writing escapes each
 * name and value through jsonString; reading walks the text with one index that the helpers move
 * forward, so each helper starts where the last one stopped. Input that breaks off before the
 * closing brace gives no record.
 */
#include "tests/nfe_authority/flat_json.h"

#include <cstdio>

namespace standin {
namespace {

void skipBlanks(std::string_view s, std::size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
}

// Four hex digits reach at most 0xFFFF, so three bytes suffice. For example 0xE9 takes the middle
// branch and becomes C3 A9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// On success i stands just after the closing quote; text that ends before that quote gives
// nothing.
std::optional<std::string> readString(std::string_view s, std::size_t& i) {
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    std::string out;
    for (++i; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            ++i;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) return std::nullopt;
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'u': {
            // i is on the 'u', so the last digit is at i + 4. Adding 4 below leaves i on that
            // digit and the loop steps past it.
            if (i + 4 >= s.size()) return std::nullopt;
            appendUtf8(out, static_cast<unsigned>(std::stoul(std::string(s.substr(i + 1, 4)), nullptr, 16)));
            i += 4;
            break;
        }
        default: out += s[i];
        }
    }
    return std::nullopt;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
                out += code;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string writeFlatJson(const FlatRecord& record) {
    std::string out = "{";
    for (const auto& [name, value] : record) {
        // Beyond the opening brace, out has content only once a field is written.
        if (out.size() > 1) out += ",";
        out += jsonString(name) + ":" + jsonString(value);
    }
    return out + "}";
}

std::optional<FlatRecord> readFlatJson(std::string_view s) {
    std::size_t i = 0;
    skipBlanks(s, i);
    if (i >= s.size() || s[i++] != '{') return std::nullopt;
    FlatRecord record;
    skipBlanks(s, i);
    if (i < s.size() && s[i] == '}') return record;
    for (;;) {
        skipBlanks(s, i);
        auto name = readString(s, i);
        skipBlanks(s, i);
        if (!name || i >= s.size() || s[i++] != ':') return std::nullopt;
        skipBlanks(s, i);
        auto value = readString(s, i);
        if (!value) return std::nullopt;
        // A repeated name keeps its last value.
        record[*name] = *value;
        skipBlanks(s, i);
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '}') return record;
        if (s[i++] != ',') return std::nullopt;
    }
}

}  // namespace standin
