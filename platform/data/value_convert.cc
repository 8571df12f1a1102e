/*
 * Turns a value of one field type into another and pt-BR text into numbers. convertValue lets
 * nulls through, then picks one of four converters by the type of the field definition. toText
 * accepts every kind and cuts to the field's width, while the other three return their own type as
 * it is, parse texts, and raise DataError for a kind they cannot take. Texts bound for number
 * fields go on to parseDecimal or parseInteger, which can also be called directly and refuse bad
 * text through the same badText. No state is kept between calls.
 */
#include "platform/data/value_convert.h"

#include "platform/data/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform {

const char* typeName(FieldType t) {
    switch (t) {
    case FieldType::Text: return "texto";
    case FieldType::Float: return "número";
    case FieldType::Integer: return "inteiro";
    case FieldType::Date: return "data";
    }
    return "desconhecido";
}

namespace {
// `what` names the kind with its adjective ("um número válido").
[[noreturn]] void badText(std::string_view text, const std::string& field, const char* what) {
    throw DataError(quotedStart(text) + " não é " + what + " para o campo " + field + ".");
}

// What a message calls the field: its label, else its name.
const std::string& fieldTitle(const FieldDef& def) { return def.label.empty() ? def.name : def.label; }

// A size of zero or below means no limit. It must be tested before the cast, which would turn -1
// into a huge width.
std::string_view cutToWidth(const FieldDef& def, std::string_view s) {
    return def.size > 0 ? utf8Left(s, std::size_t(def.size)) : s;
}

// The upper bound is exclusive because 2^63 is an exact double but one more than the largest
// int64, while -2^63 still fits. Casting a double outside this range is undefined behaviour, so
// toInteger asks here first. 3.0 passes; 3.5, NaN and the infinities do not.
bool isIntegral(double v) {
    return std::isfinite(v) && v == std::trunc(v) && v >= -9.2233720368547758e18 && v < 9.2233720368547758e18;
}

Value toText(const FieldDef& def, const Value& v) {
    if (auto s = std::get_if<std::string>(&v)) {
        // A character takes at least one byte, so a text with no more bytes than the width fits
        // without its characters being counted.
        if (def.size <= 0 || s->size() <= std::size_t(def.size)) return v;
        return std::string(cutToWidth(def, *s));
    }
    if (auto d = std::get_if<double>(&v)) return std::string(cutToWidth(def, shortestDecimal(*d)));
    if (auto i = std::get_if<std::int64_t>(&v)) return std::string(cutToWidth(def, std::to_string(*i)));
    // convertValue has already answered nulls, so a date is the kind left; std::get would throw on
    // anything else.
    return std::string(cutToWidth(def, formatDate(std::get<Date>(v))));
}

Value toFloat(const FieldDef& def, const Value& v) {
    if (std::holds_alternative<double>(v)) return v;
    if (auto i = std::get_if<std::int64_t>(&v)) return double(*i);
    if (auto s = std::get_if<std::string>(&v)) {
        // Emptiness is judged after trimming, so a text of blanks becomes null here instead of
        // being refused by the parser.
        if (trimmed(*s).empty()) return std::monostate{};
        return parseDecimal(*s, fieldTitle(def));
    }
    throw DataError("Uma data não pode ser gravada no campo numérico " + def.name + ".");
}

Value toInteger(const FieldDef& def, const Value& v) {
    if (std::holds_alternative<std::int64_t>(v)) return v;
    if (auto d = std::get_if<double>(&v)) {
        if (!isIntegral(*d))
            throw DataError("O valor " + shortestDecimal(*d) + " não é inteiro (campo " + def.name + ").");
        return std::int64_t(*d);
    }
    if (auto s = std::get_if<std::string>(&v)) {
        if (trimmed(*s).empty()) return std::monostate{};
        return parseInteger(*s, fieldTitle(def));
    }
    throw DataError("Uma data não pode ser gravada no campo inteiro " + def.name + ".");
}

Value toDate(const FieldDef& def, const Value& v) {
    if (std::holds_alternative<Date>(v)) return v;
    if (auto s = std::get_if<std::string>(&v)) {
        if (trimmed(*s).empty()) return std::monostate{};
        Date d;
        if (!tryParseDate(*s, d)) badText(*s, fieldTitle(def), "uma data válida (dd/mm/aaaa)");
        return d;
    }
    throw DataError("Um número não pode ser gravado no campo de data " + def.name + ".");
}
}  // namespace

namespace {
// "1.234.567": dots only between groups of exactly three digits, first group 1 to 3.
bool validGrouping(std::string_view intPart) {
    if (intPart.find('.') == std::string_view::npos) return true;
    std::size_t groupLen = 0, groups = 0;
    // The loop runs one step past the end so that the last group is checked like those closed by a
    // dot. "1.234" has groups of 1 and 3 and passes; "12.5" fails on its second group, ".234" on
    // its empty first one.
    for (std::size_t i = 0; i <= intPart.size(); ++i) {
        if (i == intPart.size() || intPart[i] == '.') {
            if (groups == 0 ? (groupLen < 1 || groupLen > 3) : groupLen != 3) return false;
            ++groups;
            groupLen = 0;
        } else {
            ++groupLen;
        }
    }
    return true;
}
}  // namespace

// pt-BR: optional sign, digits with optional thousands dots, optional decimal comma.
double parseDecimal(std::string_view text, const std::string& fieldName) {
    std::string_view s = trimmed(text);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    const std::size_t comma = s.find(',');
    const std::string_view intPart = s.substr(0, comma);
    const std::string_view fracPart = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    auto digitsOnly = [](std::string_view p, bool dots) {
        return std::all_of(p.begin(), p.end(), [dots](char c) { return (c >= '0' && c <= '9') || (dots && c == '.'); });
    };
    // A lone sign or comma leaves both parts empty and is refused, but one part may be missing:
    // ",5" and "5," are numbers. A second comma ends up in fracPart, where only digits pass.
    if ((intPart.empty() && fracPart.empty()) || !digitsOnly(intPart, true) || !digitsOnly(fracPart, false) ||
        !validGrouping(intPart))
        badText(text, fieldName, "um número válido");
    // from_chars wants a decimal point and takes no plus sign or grouping, so the text is rebuilt:
    // "-1.234,50" becomes "-1234.50" and ",5" becomes "0.5". front() needs a non-empty text, which
    // the check above ensures.
    std::string machine = trimmed(text).front() == '-' ? "-" : "";
    for (char c : intPart)
        if (c != '.') machine += c;
    if (machine.empty() || machine == "-") machine += '0';
    if (!fracPart.empty()) {
        machine += '.';
        machine.append(fracPart);
    }
    double v = 0;
    auto res = std::from_chars(machine.data(), machine.data() + machine.size(), v);
    // Well-formed digits can still exceed a double's range, such as a 1 followed by 400 zeros;
    // that is refused here.
    if (res.ec != std::errc() || res.ptr != machine.data() + machine.size())
        badText(text, fieldName, "um número válido");
    return v;
}

std::int64_t parseInteger(std::string_view text, const std::string& fieldName) {
    std::string_view s = trimmed(text);
    // from_chars accepts a leading minus but no plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // Characters left after the digits, as in "12a" or "1.000", leave ptr short of the end.
    // Thousands dots are therefore refused here, though parseDecimal takes them.
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
        badText(text, fieldName, "um inteiro válido");
    return v;
}

Value convertValue(const FieldDef& def, const Value& v) {
    if (isNull(v)) return v;
    switch (def.type) {
    case FieldType::Text: return toText(def, v);
    case FieldType::Float: return toFloat(def, v);
    case FieldType::Integer: return toInteger(def, v);
    case FieldType::Date: return toDate(def, v);
    }
    // The switch has no default, so a type outside the four cases ends in this error.
    throw DataError("Tipo de campo desconhecido: " + def.name + ".");
}

}  // namespace platform
