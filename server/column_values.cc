#include "server/column_values.h"

#include "platform/data/money.h"
#include "platform/data/text_format.h"
#include "platform/data/utf8.h"
#include "proto/code_form.h"
#include "server/service_error.h"
#include "server/storage/sql_date.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace server {

using platform::Date;
using platform::FieldType;
using platform::Value;

bool hasControlCharacter(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // In UTF-8 a C1 control is C2 followed by 80 to 9F: C2 85 is caught here, while C2 BA
        // ("º") passes because BA lies above 9F.
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
    }
    return false;
}

namespace {

// Printable ASCII only: valid UTF-8 of one character per byte, without a control. Most
// texts are; the checks below then need no decoding.
bool isPrintableAscii(std::string_view s) {
    for (const char ch : s)
        if (const auto c = static_cast<unsigned char>(ch); c < 0x20 || c >= 0x7F) return false;
    return true;
}

std::size_t digitCount(std::uint64_t n) {
    std::size_t d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}

// An amount at the cent below 10^13, written from its cents; nullptr when `d` is not one
// or when std::to_chars would choose its scientific form (not strictly longer). Below 10^13
// two texts of at most two decimals a cent apart are more than a double's step apart, so
// the cents without their trailing zeros are the shortest text that reads back as `d`.
char* writeCents(char* out, double d) {
    if (!(std::fabs(d) < 1e13) || d == 0) return nullptr;  // also NaN; zero keeps its sign
    const double scaled = std::nearbyint(d * 100);
    const auto cents = static_cast<std::int64_t>(scaled);
    if (static_cast<double>(cents) / 100 != d) return nullptr;
    const bool negative = cents < 0;
    const auto c = static_cast<std::uint64_t>(negative ? -cents : cents);
    const std::uint64_t whole = c / 100, fraction = c % 100;
    const std::size_t decimals = fraction == 0 ? 0 : fraction % 10 == 0 ? 1 : 2;
    const std::size_t fixed = digitCount(whole) + (decimals ? 1 + decimals : 0);
    std::uint64_t significant = c;
    while (significant % 10 == 0) significant /= 10;
    const std::size_t mantissa = digitCount(significant);
    const std::size_t scientific = mantissa + (mantissa > 1 ? 1 : 0) + 4;  // "e+12": exponents below 100
    if (fixed >= scientific) return nullptr;
    if (negative) *out++ = '-';
    out = std::to_chars(out, out + 20, whole).ptr;
    if (decimals) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + fraction / 10);
        if (decimals == 2) *out++ = static_cast<char>('0' + fraction % 10);
    }
    return out;
}

}  // namespace

char* writeNumber(char* out, char* end, double d) {
    if (end - out >= 32)
        if (char* written = writeCents(out, d)) return written;
    return std::to_chars(out, end, d).ptr;
}

StoredText::StoredText(const Value& v) {
    char* const end = buffer_ + sizeof buffer_;
    if (const auto* s = std::get_if<std::string>(&v)) {
        view_ = *s;
    } else if (const auto* d = std::get_if<double>(&v)) {
        view_ = std::string_view(buffer_, static_cast<std::size_t>(writeNumber(buffer_, end, *d) - buffer_));
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        view_ = std::string_view(buffer_, static_cast<std::size_t>(std::to_chars(buffer_, end, *i).ptr - buffer_));
    } else if (const auto* date = std::get_if<Date>(&v)) {
        const std::string text = toSqlDate(*date);
        view_ = std::string_view(buffer_, text.copy(buffer_, sizeof buffer_));
    }
}

std::string valueText(const Value& v) { return std::string(StoredText(v).view()); }

Value storedForm(const ColumnShape& c, Value v) {
    if (platform::isNull(v)) return v;
    switch (c.type) {
    case FieldType::Text: {
        const auto* s = std::get_if<std::string>(&v);
        if (!s) throw ServiceError("O campo " + std::string(c.name) + " deve ser um texto.");
        // Both engines then hold the same texts, and any text can go back in a message.
        if (!isPrintableAscii(*s) && !platform::isValidUtf8(*s))
            throw ServiceError("O campo " + std::string(c.name) + " não é um texto válido (UTF-8).");
        if (c.codeWidth == 0) return v;
        auto form = rdm::codeForm(*s, c.codeWidth);
        if (!form)
            throw ServiceError("O código " + platform::quotedStart(*s) + " do campo " + std::string(c.name) +
                               " não cabe em " + std::to_string(c.codeWidth) + " dígitos.");
        return std::move(*form);
    }
    case FieldType::Float:
        if (const auto* d = std::get_if<double>(&v)) {
            if (!std::isfinite(*d)) throw ServiceError("O campo " + std::string(c.name) + " tem um valor inválido.");
            return c.money ? platform::atCent(*d) : *d;
        }
        if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
        throw ServiceError("O campo " + std::string(c.name) + " deve ser um número.");
    case FieldType::Date:
        if (std::holds_alternative<Date>(v)) return v;
        throw ServiceError("O campo " + std::string(c.name) + " deve ser uma data.");
    case FieldType::Integer: break;
    }
    throw ServiceError("O campo " + std::string(c.name) + " tem um tipo inesperado.");
}

void requireWritable(const ColumnShape& c, const Value& stored) {
    // Beyond it the cents of a total no longer add up, nor fit a fiscal note.
    if (const auto* d = std::get_if<double>(&stored); d && c.money && !platform::amountInRange(*d))
        throw ServiceError("O campo " + std::string(c.name) + " aceita valores de -" + platform::kLargestAmountText +
                           " a " + platform::kLargestAmountText + ".");
    // Stored as a text of another width, it would read back as no date at all.
    if (const auto* d = std::get_if<Date>(&stored); d && !storableDate(*d))
        throw ServiceError("O campo " + std::string(c.name) + " aceita datas de 01/01/0001 a 31/12/9999.");
    const auto* s = std::get_if<std::string>(&stored);
    if (!s) return;
    const bool ascii = isPrintableAscii(*s);
    // A key or code holding one could be listed but never found again by what a user types.
    if (!ascii && !c.freeText && hasControlCharacter(*s))
        throw ServiceError("O campo " + std::string(c.name) +
                           " contém um caractere de controle, que um código não admite.");
    // PostgreSQL's texts end at a NUL: the rest would be lost there and kept on SQLite.
    if (!ascii && c.freeText && s->find('\0') != std::string::npos)
        throw ServiceError("O campo " + std::string(c.name) + " contém um caractere nulo, que não pode ser gravado.");
    const std::size_t length = ascii ? s->size() : platform::utf8Length(*s);
    if (c.width > 0 && length > static_cast<std::size_t>(c.width))
        throw ServiceError("O campo " + std::string(c.name) + " aceita no máximo " + std::to_string(c.width) +
                           " caracteres; o texto recebido tem " + std::to_string(length) + ".");
}

void bindValueInPlace(Statement& st, int index, const ColumnShape& c, const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v); s && c.type == FieldType::Text) st.bindTextInPlace(index, *s);
    else bindValue(st, index, c, v);
}

void bindValue(Statement& st, int index, const ColumnShape& c, const Value& v) {
    if (platform::isNull(v)) {
        st.bindNull(index);
        return;
    }
    switch (c.type) {
    case FieldType::Text: st.bindText(index, std::get<std::string>(v)); return;
    case FieldType::Float: st.bindDouble(index, std::get<double>(v)); return;
    case FieldType::Date: st.bindText(index, toSqlDate(std::get<Date>(v))); return;
    case FieldType::Integer: st.bindInt64(index, std::get<std::int64_t>(v)); return;
    }
}

Value readValue(const Statement& st, int column, FieldType type) {
    if (st.columnIsNull(column)) return {};
    switch (type) {
    case FieldType::Text: return std::string(st.columnText(column));
    case FieldType::Float: return st.columnDouble(column);
    case FieldType::Integer: return st.columnInt64(column);
    case FieldType::Date: {
        Date d;
        if (fromSqlDate(st.columnText(column), d)) return d;
        return {};
    }
    }
    return {};
}

bool sameValue(const Value& a, const Value& b) {
    const auto emptyOrNull = [](const Value& v) {
        if (platform::isNull(v)) return true;
        const auto* s = std::get_if<std::string>(&v);
        return s && s->empty();
    };
    // Settles empty and null before the plain comparison: "" equals null, but neither equals "A".
    // The comparison after it also needs the same type on both sides, as an integer 1 and a double
    // 1.0 are different variants; callers therefore pass values in the column's own type.
    if (emptyOrNull(a) || emptyOrNull(b)) return emptyOrNull(a) && emptyOrNull(b);
    return a == b;
}

bool sameValue(const ColumnShape& c, const Value& a, const Value& b) {
    if (c.money) {
        const auto *x = std::get_if<double>(&a), *y = std::get_if<double>(&b);
        if (x && y) return platform::sameAtCent(*x, *y);
    }
    return sameValue(a, b);
}

}  // namespace server
