/*
 * Turns a report text with {expressions} into a list of parts, and finds a definition's query by
 * name. parseTemplate cuts the text at its braces and hands what is inside a pair to parseField,
 * which splits off the format and leaves the rest to parseExpression to classify. Only the form is
 * checked: whether a named query, field or format exists is not looked at, and no value is
 * computed. A malformed text raises Error, so no partial list is returned.
 */
#include "platform/data/errors.h"
#include "platform/data/text_format.h"
#include "platform/report/report_definition.h"

#include <cctype>

namespace platform::report {

namespace {

[[noreturn]] void invalid(const std::string& text, const std::string& why) {
    throw Error("Texto de relatório inválido (" + why + "): \"" + text + "\".");
}

// Digits may come first, so "2024" passes too, and parseExpression has to test for a number before
// it tests for a name. The cast matters for accented bytes: isalnum is undefined for negative
// values.
bool isName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// "query.FIELD" into its two names; false when it is not of that form.
bool splitQualified(const std::string& s, std::string& query, std::string& field) {
    // Only the first dot splits: "a.b.c" gives "a" and "b.c", and isName refuses the second. Both
    // outputs are overwritten even when the answer is false.
    const std::size_t dot = s.find('.');
    if (dot == std::string::npos) return false;
    query = s.substr(0, dot);
    field = s.substr(dot + 1);
    return isName(query) && isName(field);
}

// The order of the tests decides: "page" and "pages" would also pass as field names, so they are
// taken first. Literals leave the kind at its default, as plain text does in parseTemplate.
// `whole` serves only the error messages.
TemplatePart parseExpression(const std::string& whole, const std::string& source) {
    const std::string s(platform::trimmed(source));
    TemplatePart p;
    // Literals, for format arguments: a number or a 'quoted text'.
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) {
        p.text = s;
        return p;
    }
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
        p.text = s.substr(1, s.size() - 2);
        return p;
    }
    if (s == "page") {
        p.kind = TemplatePart::Kind::Page;
        return p;
    }
    if (s == "pages") {
        p.kind = TemplatePart::Kind::Pages;
        return p;
    }
    auto call = [&](const char* fn, std::string& inner) {
        const std::string prefix = std::string(fn) + "(";
        // The closing parenthesis is tested before the length is computed, so a bare "count("
        // cannot make it wrap around. For "count(q)" it is 8 - 6 - 1 = 1, giving "q".
        if (s.rfind(prefix, 0) != 0 || s.back() != ')') return false;
        inner = platform::trimmed(s.substr(prefix.size(), s.size() - prefix.size() - 1));
        return true;
    };
    std::string inner, a, b;
    if (call("sum", inner)) {
        if (!splitQualified(inner, a, b)) invalid(whole, "sum pede consulta.CAMPO");
        p.kind = TemplatePart::Kind::Sum;
        p.query = a;
        p.text = b;
        return p;
    }
    if (call("count", inner)) {
        if (!isName(inner)) invalid(whole, "count pede o nome de uma consulta");
        p.kind = TemplatePart::Kind::Count;
        p.query = inner;
        return p;
    }
    if (splitQualified(s, a, b)) {
        // "param" is a reserved prefix: "param.X" is a parameter named X, with no query set.
        p.kind = a == "param" ? TemplatePart::Kind::Param : TemplatePart::Kind::QueryField;
        if (p.kind == TemplatePart::Kind::QueryField) p.query = a;
        p.text = b;
        return p;
    }
    if (!isName(s)) invalid(whole, "expressão \"" + s + "\" desconhecida");
    p.kind = TemplatePart::Kind::Field;
    p.text = s;
    return p;
}

TemplatePart parseField(const std::string& whole, const std::string& inside) {
    const std::size_t bar = inside.find('|');
    TemplatePart p = parseExpression(whole, inside.substr(0, bar));
    if (bar == std::string::npos) return p;
    const std::string format = inside.substr(bar + 1);
    const std::size_t colon = format.find(':');
    p.format = platform::trimmed(format.substr(0, colon));
    if (!isName(p.format)) invalid(whole, "formato sem nome");
    // The argument is an expression itself, so it may be a literal or a field, but it cannot carry
    // a format: a second '|' ends up inside it and is refused.
    if (colon != std::string::npos) p.formatArg.push_back(parseExpression(whole, format.substr(colon + 1)));
    return p;
}

}  // namespace

Template parseTemplate(const std::string& text) {
    Template out;
    std::string literal;
    auto flush = [&] {
        if (literal.empty()) return;
        TemplatePart p;
        p.text = std::move(literal);
        out.push_back(std::move(p));
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled brace stands for one literal brace and is tested before a single one.
        // "{{{x}}}" gives the text "{", the field x, then the text "}".
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal += c;
            ++i;
        } else if (c == '{') {
            const std::size_t close = text.find('}', i + 1);
            if (close == std::string::npos) invalid(text, "chave aberta sem fechamento");
            const std::string inside = text.substr(i + 1, close - i - 1);
            if (inside.find('{') != std::string::npos) invalid(text, "chave dentro de chave");
            // The text gathered so far must go out before the expression, or the parts would
            // change order.
            flush();
            out.push_back(parseField(text, inside));
            i = close;
        } else if (c == '}') {
            invalid(text, "chave fechada sem abertura");
        } else {
            literal += c;
        }
    }
    flush();
    return out;
}

// Returns the first match, or null when there is none. The pointer goes into `queries`, so it
// lasts only while that list is unchanged.
const Query* ReportDefinition::findQuery(const std::string& name) const {
    for (const Query& q : queries)
        if (q.name == name) return &q;
    return nullptr;
}

}  // namespace platform::report
