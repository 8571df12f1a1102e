/*
 * Turns a packet of audit rows into a titled table of text, one line per row and in the packet's
 * order. historyTable finds the columns by name once, then passes each row's raw texts through the
 * small helpers above it, which translate codes and format values. Labels come from the module's
 * message list under keys built from the table, column or operation code. What has no label or
 * does not parse is shown as stored, so an unknown table or column still gets its line.
 */
#include "invoice/history_view.h"

#include "invoice/display_text.h"
#include "invoice/invoice_messages.h"
#include "invoice/record_lifecycle.h"
#include "platform/data/text_format.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

namespace cot {
namespace {

// The module's text of `key`, or null when the list has none (a table or column this
// screen does not know).
std::optional<std::string> knownText(const std::string& key, std::initializer_list<std::string_view> values = {}) {
    // Testing the key first lets each caller fall back on the raw name.
    if (!moduleMessages().HasKey(key)) return std::nullopt;
    return moduleText(key, values);
}

// The table is part of the key because one column name can carry different labels: VRITEM is "Vr.
// c/ Imposto" in ITEMINVOICE and "Valor do item" in ITEMNOTAFISCAL.
std::string fieldLabel(std::string_view table, std::string_view field) {
    return knownText("hist_campo_" + std::string(table) + "." + std::string(field)).value_or(std::string(field));
}

// "Invoice", "Item 3", "Mensagem 1", "Nota Fiscal 0000000007 (série 1)", ... from the
// parts of the key ("1/0000000007/2": series, number, sequence).
std::string recordName(std::string_view table, const std::string& key) {
    std::string parts[3];
    std::size_t from = 0;
    for (std::string& part : parts) {
        // A key with fewer than three parts leaves the rest empty. For "3" the first part ends at
        // 1, from becomes 2, past the size of 1, and the loop stops.
        if (from > key.size()) break;
        const std::size_t slash = std::min(key.find('/', from), key.size());
        part = key.substr(from, slash - from);
        from = slash + 1;
    }
    return knownText("hist_reg_" + std::string(table), {parts[0], parts[1], parts[2]})
        .value_or(std::string(table) + (key.empty() ? "" : " " + key));
}

std::string operationName(std::string_view op) {
    return knownText("hist_op_" + std::string(op)).value_or(std::string(op));
}

// Amounts of money, shown as the item grid shows values: grouped, two decimals.
bool isAmount(std::string_view field) {
    // The transparent std::less<> lets a string_view be looked up without building a string.
    static const std::set<std::string, std::less<>> amounts{"VRUNITEINVOI", "VRITEM",    "VRSUBTOTAL",
                                                            "VRTOTAL",      "VRTOTALNF", "VRUNITARIO"};
    return amounts.count(field) > 0;
}

// A stored value as the screen shows values: dates dd/MM/yyyy, amounts grouped with two
// decimals, other numbers (a tax, an index value) with a decimal comma, product codes
// through the product mask; none is empty.
std::string shownValue(std::string_view field, std::string_view type, std::string_view stored) {
    if (stored.empty()) return {};
    std::string text(stored);
    // Tested before the type, so that a product code marked as a number is not formatted as one.
    if (field == "CDPRODUTO") return productCodeText(text);
    if (type == "D" && text.size() == 10 && text[4] == '-' && text[7] == '-') {
        const int y = std::atoi(text.substr(0, 4).c_str()), m = std::atoi(text.substr(5, 2).c_str()),
                  d = std::atoi(text.substr(8, 2).c_str());
        return platform::formatDate(platform::makeDate(y, m, d));
    }
    if (type == "N") {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The number counts only if strtod used up the whole text; something like "12a" falls
        // through and is shown as stored.
        if (end == text.c_str() + text.size())
            return isAmount(field) ? platform::formatFloat(kAmountFormat, v) : platform::shortestDecimal(v);
    }
    return text;
}

std::string localTime(std::string_view utc, const QTimeZone& zone) {
    // The stamp must carry its Z or offset, as Qt takes one without either for the system's local
    // time. With it, 12:00Z in a zone at -03:00 is shown as 09:00; milliseconds are dropped.
    QDateTime t = QDateTime::fromString(QString::fromUtf8(utc.data(), static_cast<int>(utc.size())), Qt::ISODateWithMs);
    if (!t.isValid()) return std::string(utc);
    return t.toTimeZone(zone).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")).toStdString();
}

std::string who(std::string_view user, std::string_view host) {
    if (user.empty() && host.empty()) return moduleText("hist_sem_usuario");
    if (host.empty()) return std::string(user);
    // A host without a user reads "?@host", so the part before the @ is never blank.
    return (user.empty() ? std::string("?") : std::string(user)) + "@" + std::string(host);
}

}  // namespace

platform::TableRequest historyTable(const platform::Packet& h, const std::string& invoice, const QTimeZone& zone) {
    platform::TableRequest out;
    out.title = moduleText("hist_titulo", {invoice});
    for (const char* column : {"hist_col_quando", "hist_col_quem", "hist_col_operacao", "hist_col_registro",
                               "hist_col_campo", "hist_col_de", "hist_col_para"})
        out.columns.push_back(moduleText(column));
    auto col = [&](const char* name) { return h.fieldIndex(name); };
    const int when = col("DTHRAUDITORIA"), user = col("NMUSUARIO"), host = col("NMESTACAO"),
              subject = col("DSCERTIFICADO"), table = col("NMTABELA"), key = col("DSCHAVE"), op = col("IDOPERACAO"),
              field = col("NMCAMPO"), type = col("IDTIPOCAMPO"), before = col("DSVALORANTES"),
              after = col("DSVALORDEPOIS");
    // A negative index means that the packet lacks the column; its cells are then empty instead of
    // failing the whole table.
    auto text = [&](int c, std::size_t r) { return c < 0 ? std::string_view() : h.text(static_cast<std::size_t>(c), r); };
    for (std::size_t r = 0; r < h.rowCount(); ++r) {
        std::string person = who(text(user, r), text(host, r));
        if (!text(subject, r).empty()) person += moduleText("hist_certificado", {text(subject, r)});
        const std::string_view tableName = text(table, r);
        // The cells follow the order of the column titles above, so a new column has to be added
        // in both places. A row that names no column keeps an empty field cell.
        out.rows.push_back({localTime(text(when, r), zone), person, operationName(text(op, r)),
                            recordName(tableName, std::string(text(key, r))),
                            text(field, r).empty() ? std::string() : fieldLabel(tableName, text(field, r)),
                            shownValue(text(field, r), text(type, r), text(before, r)),
                            shownValue(text(field, r), text(type, r), text(after, r))});
    }
    // A packet without rows still gives the title and columns; the history command tests for empty
    // rows and shows a message instead.
    return out;
}

}  // namespace cot
