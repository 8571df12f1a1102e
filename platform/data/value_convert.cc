#include "platform/data/value_convert.h"

#include "platform/data/text_format.h"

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
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

[[noreturn]] void badText(std::string_view text, const std::string& field, const char* what) {
    throw DataError("\"" + std::string(text) + "\" não é " + what + " válido para o campo " +
                    field + ".");
}

std::string_view cutToWidth(const FieldDef& def, std::string_view s) {
    return def.size > 0 ? utf8Left(s, std::size_t(def.size)) : s;
}

bool isIntegral(double v) {
    return std::isfinite(v) && v == std::trunc(v) && v >= -9.2233720368547758e18 &&
           v < 9.2233720368547758e18;
}

Value toText(const FieldDef& def, const Value& v) {
    if (auto s = std::get_if<std::string>(&v)) {
        if (def.size <= 0 || s->size() <= std::size_t(def.size)) return v;
        return std::string(cutToWidth(def, *s));
    }
    if (auto d = std::get_if<double>(&v)) return std::string(cutToWidth(def, shortestDecimal(*d)));
    if (auto i = std::get_if<std::int64_t>(&v))
        return std::string(cutToWidth(def, std::to_string(*i)));
    return std::string(cutToWidth(def, formatDate(std::get<Date>(v))));
}

Value toFloat(const FieldDef& def, const Value& v) {
    if (std::holds_alternative<double>(v)) return v;
    if (auto i = std::get_if<std::int64_t>(&v)) return double(*i);
    if (auto s = std::get_if<std::string>(&v)) {
        if (trimmed(*s).empty()) return std::monostate{};
        return parseDecimal(*s, def.name);
    }
    throw DataError("Uma data não pode ser gravada no campo numérico " + def.name + ".");
}

Value toInteger(const FieldDef& def, const Value& v) {
    if (std::holds_alternative<std::int64_t>(v)) return v;
    if (auto d = std::get_if<double>(&v)) {
        if (!isIntegral(*d))
            throw DataError("O valor " + shortestDecimal(*d) + " não é inteiro (campo " +
                            def.name + ").");
        return std::int64_t(*d);
    }
    if (auto s = std::get_if<std::string>(&v)) {
        if (trimmed(*s).empty()) return std::monostate{};
        return parseInteger(*s, def.name);
    }
    throw DataError("Uma data não pode ser gravada no campo inteiro " + def.name + ".");
}

Value toDate(const FieldDef& def, const Value& v) {
    if (std::holds_alternative<Date>(v)) return v;
    if (auto s = std::get_if<std::string>(&v)) {
        if (trimmed(*s).empty()) return std::monostate{};
        Date d;
        if (!tryParseDate(*s, d)) badText(*s, def.name, "uma data (dd/mm/aaaa)");
        return d;
    }
    throw DataError("Um número não pode ser gravado no campo de data " + def.name + ".");
}
}  // namespace

double parseDecimal(std::string_view text, const std::string& fieldName) {
    std::string_view s = trimmed(text);
    std::string machine;
    machine.reserve(s.size());
    bool digits = false, comma = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            machine += c;
        } else if (c == ',' && !comma) {
            comma = true;
            machine += '.';
        } else if ((c == '-' || c == '+') && i == 0) {
            if (c == '-') machine += c;
        } else {
            badText(text, fieldName, "um número");
        }
    }
    if (!digits) badText(text, fieldName, "um número");
    double v = 0;
    auto res = std::from_chars(machine.data(), machine.data() + machine.size(), v);
    if (res.ec != std::errc() || res.ptr != machine.data() + machine.size())
        badText(text, fieldName, "um número");
    return v;
}

std::int64_t parseInteger(std::string_view text, const std::string& fieldName) {
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
        badText(text, fieldName, "um inteiro");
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
    throw DataError("Tipo de campo desconhecido: " + def.name + ".");
}

}  // namespace platform
