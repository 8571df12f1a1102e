/*
 * Turns templates into text by taking the value of a part and then applying the part's format.
 * load() or setTables() must come first, because expand() reads the query tables and the expanded
 * number formats they leave behind. setCurrent() and setPage() then move the row and the page that
 * later expansions see, and that state stays until the next call. A format argument goes through
 * value() and formatted() again by way of argText(). Unknown queries, fields and formats raise
 * Error instead of printing a blank.
 */
#include "platform/report/report_eval.h"

#include "platform/data/errors.h"
#include "platform/data/text_format.h"
#include "platform/report/report_xml.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform::report {

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A stored date, "yyyy-MM-dd" (or already "dd/MM/yyyy"), as the user reads it.
std::string dateText(const std::string& stored) {
    // Only the two dashes are tested, and whatever follows the tenth character is dropped:
    // "2024-03-05 10:30" becomes "05/03/2024".
    if (stored.size() >= 10 && stored[4] == '-' && stored[7] == '-')
        return stored.substr(8, 2) + "/" + stored.substr(5, 2) + "/" + stored.substr(0, 4);
    return stored;
}

// "12345678" in groups of 4: "1234 5678"; a size that is not a number leaves the text.
std::string digitGroups(const std::string& text, const std::string& size) {
    const int n = std::atoi(size.c_str());
    // Also keeps the modulo below from dividing by zero.
    if (n <= 0) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && i % static_cast<std::size_t>(n) == 0) out += ' ';
        out += text[i];
    }
    return out;
}

// The digits of `text` in the 9s of `mask` ("99.999-999"); a text whose digits are not as
// many as the mask's 9s is shown as it is.
std::string masked(const std::string& text, const std::string& mask) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    // "01310100" has eight digits and "99.999-999" eight 9s, which gives "01.310-100". Equal
    // counts also keep digits[d++] within range.
    if (digits.empty() || digits.size() != static_cast<std::size_t>(std::count(mask.begin(), mask.end(), '9')))
        return text;
    std::string out;
    std::size_t d = 0;
    for (char c : mask) out += c == '9' ? digits[d++] : c;
    return out;
}

// Accepts a number, or a text that is a number to its end: "12abc" fails because strtod stops at
// the "a". Null and empty text fail as well, so a caller that accepts blanks tests for them first.
bool numberOf(const Value& v, double& out) {
    if (v.kind == Value::Kind::Number) {
        out = v.number;
        return true;
    }
    if (v.kind != Value::Kind::Text || v.text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(v.text.c_str(), &end);
    return end && *end == '\0';
}

}  // namespace

std::string Value::asText() const {
    switch (kind) {
    case Kind::Null: return {};
    case Kind::Text: return text;
    case Kind::Number: return shortestDecimal(number);
    }
    return {};
}

// When a query returns two columns of the same name, the first one is found.
int Table::columnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (sameIgnoringCase(columns[i], name)) return static_cast<int>(i);
    return -1;
}

DataSource::~DataSource() = default;

Table DocumentData::run(const std::string&, const ParamValues&) {
    throw Error("Este relatório é lido de documentos e não tem banco de dados para consultas SQL.");
}

// Keeps references, not copies: the definition, the parameters and the formatters must outlive the
// evaluator.
Evaluator::Evaluator(const ReportDefinition& def, const ParamValues& params, const Formatters& formatters)
    : def_(def), params_(params), formatters_(formatters) {}

void Evaluator::load(DataSource& data) {
    tables_.clear();
    // All the queries run before the emptyError checks below, so such a message can quote a field
    // of another query.
    for (const Query& q : def_.queries) tables_[q.name] = q.isXml() ? xmlTable(q, data) : data.run(q.sql, params_);
    // A missing required row is the report's own message, before anything reads its fields.
    for (const Query& q : def_.queries)
        if (!q.emptyError.empty() && tables_[q.name].rows.empty()) throw Error(expand(q.emptyError));
    expandNumberFormats();
}

Table Evaluator::xmlTable(const Query& q, const DataSource& data) const {
    const std::string* xml = data.document(q.document);
    if (xml) return xmlRows(q, *xml, def_.namespaces);
    if (!q.optionalDocument) throw Error("O relatório pede o documento " + q.document + ", que não foi dado.");
    // The columns are named even though there are no rows, so a template that reads one of them
    // gets null from column() instead of the missing field error.
    Table empty;
    for (const auto& f : q.fields) empty.columns.push_back(f.first);
    return empty;
}

void Evaluator::setTables(std::map<std::string, Table> tables) {
    // Unlike load(), this does not check emptyError, so a required query may be empty here.
    tables_ = std::move(tables);
    expandNumberFormats();
}

void Evaluator::expandNumberFormats() {
    numberFormats_.clear();
    for (const auto& [name, t] : def_.numberFormats) numberFormats_[name] = expand(t);
}

const Table& Evaluator::table(const std::string& query) const {
    auto it = tables_.find(query);
    if (it == tables_.end()) throw Error("O relatório não leu a consulta \"" + query + "\".");
    return it->second;
}

// Keeps a pointer to the table, which must stay alive while it is current; load() and setTables()
// destroy the tables held before. A null table makes bare fields raise.
void Evaluator::setCurrent(const Table* table, const std::string& name, std::size_t row) {
    current_ = table;
    currentName_ = name;
    row_ = row;
}

void Evaluator::setPage(int page, int pages) {
    page_ = page;
    pages_ = pages;
}

Value Evaluator::column(const Table& t, std::size_t row, const std::string& field, const std::string& query) const {
    const int c = t.columnIndex(field);
    // The name is checked before the row, so a misspelled field fails even on an empty table,
    // while a row past the end reads as null.
    if (c < 0) throw Error("A consulta \"" + query + "\" do relatório não tem o campo " + field + ".");
    if (row >= t.rows.size()) return {};
    return t.rows[row][static_cast<std::size_t>(c)];
}

Value Evaluator::value(const TemplatePart& p) const {
    switch (p.kind) {
    case TemplatePart::Kind::Literal: return Value::ofText(p.text);
    case TemplatePart::Kind::Page: return Value::ofNumber(page_);
    case TemplatePart::Kind::Pages: return Value::ofNumber(pages_);
    case TemplatePart::Kind::Param:
        // Names match in either case and the first match wins. A parameter that was not passed
        // reads as empty text, not as an error.
        for (const auto& [name, v] : params_)
            if (sameIgnoringCase(name, p.text)) return Value::ofText(v);
        return Value::ofText({});
    case TemplatePart::Kind::Field:
        if (!current_) throw Error("O campo " + p.text + " do relatório está fora de uma tabela.");
        return column(*current_, row_, p.text, currentName_);
    case TemplatePart::Kind::QueryField: return column(table(p.query), 0, p.text, p.query);
    case TemplatePart::Kind::Count: return Value::ofNumber(static_cast<double>(table(p.query).rows.size()));
    case TemplatePart::Kind::Sum: {
        const Table& t = table(p.query);
        long double sum = 0;
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            double n = 0;
            const Value v = column(t, r, p.text, p.query);
            // Nulls add nothing and a table without rows sums to 0, but an empty text is not a
            // number and raises below.
            if (v.kind == Value::Kind::Null) continue;
            if (!numberOf(v, n)) throw Error("O campo " + p.text + " da consulta \"" + p.query + "\" não é numérico.");
            sum += n;
        }
        return Value::ofNumber(static_cast<double>(sum));
    }
    }
    return {};
}

std::string Evaluator::formatted(const TemplatePart& p, const Value& v) const {
    if (p.format.empty()) return v.asText();
    if (p.format == "date") return dateText(v.asText());
    if (p.format == "groups") return digitGroups(v.asText(), argText(p));
    if (p.format == "mask") return masked(v.asText(), argText(p));
    // Names are looked up in a fixed order: built-in formats, text tables, number formats, host
    // formatters. A format of the report therefore hides a host formatter of the same name.
    if (auto it = def_.textTables.find(p.format); it != def_.textTables.end()) {
        auto text = it->second.find(v.asText());
        if (text == it->second.end()) text = it->second.find("*");
        return text == it->second.end() ? v.asText() : text->second;
    }
    if (auto it = numberFormats_.find(p.format); it != numberFormats_.end()) {
        // A blank value stays blank: it is neither shown as zero nor refused as not numeric.
        if (v.kind == Value::Kind::Null || (v.kind == Value::Kind::Text && v.text.empty())) return {};
        double n = 0;
        if (!numberOf(v, n)) throw Error("O valor \"" + v.asText() + "\" do relatório não é um número.");
        return formatFloat(it->second, n);
    }
    if (auto it = formatters_.find(p.format); it != formatters_.end()) {
        return it->second(v.asText(), argText(p));
    }
    throw Error("O relatório usa o formato \"" + p.format + "\", que não existe.");
}

std::string Evaluator::argText(const TemplatePart& p) const {
    return p.formatArg.empty() ? std::string() : formatted(p.formatArg.front(), value(p.formatArg.front()));
}

std::string Evaluator::expand(const Template& t) const {
    std::string out;
    for (const TemplatePart& p : t) out += p.kind == TemplatePart::Kind::Literal ? p.text : formatted(p, value(p));
    return out;
}

}  // namespace platform::report
