/*
 * Checks an invoice header against fixed rules and throws on the first one broken, so a refusal
 * names a single problem. checkHeader goes through the four codes, then the dates, then the tax,
 * querying the database for the codes and, when the tax is empty, for items. All refusals leave
 * through refuse, which puts the invoice's description before the text.
 */
#include "server/header_rules.h"

#include "db/fields/invoice_rules.h"
#include "server/column_values.h"
#include "server/record_tables.h"
#include "server/service_error.h"

#include <optional>

namespace server {
namespace {

std::size_t column(std::string_view name) { return columnIndex(invoiceTable(), name); }

// The text must be a full sentence, as another follows it. That one says nothing was stored, so
// the caller must abandon the write when this throws.
[[noreturn]] void refuse(const RowKey& key, std::string_view text) {
    throw ServiceError(capitalized(invoiceTable().describe({key[0], key[1]})) + ": " + std::string(text) +
                       " Nada foi gravado.");
}

// Table and column names go into the SQL as they are and must come from constants in the code;
// only the code itself is bound.
bool registered(Database& db, std::string_view table, std::string_view codeColumn, const std::string& code) {
    auto st = db.prepare("SELECT 1 FROM " + std::string(table) + " WHERE " + std::string(codeColumn) + " = ?");
    st->bindText(1, code);
    const bool found = st->step();
    // Steps on to the end only if a row was found, so a finished statement is not stepped again.
    while (found && st->step()) {
    }
    return found;
}

// Null and values of any other type both come back empty, so callers treat them as a missing date.
std::optional<platform::Date> dateOf(const platform::Value& v) {
    if (const auto* d = std::get_if<platform::Date>(&v)) return *d;
    return std::nullopt;
}

bool hasItems(Database& db, const RowKey& key) {
    auto st = db.prepare("SELECT 1 FROM ITEMINVOICE WHERE CDFILIAL = ? AND NRINVOICE = ?");
    st->bindText(1, key[0]);
    st->bindText(2, key[1]);
    const bool found = st->step();
    while (found && st->step()) {
    }
    return found;
}

// A code in the order the screen checks them: filled, then registered.
struct CodeRule {
    // `field` names both the invoice's column and the code column of `table`.
    std::string_view field, table, empty, unknown;
};

}  // namespace

void checkHeader(Database& db, const RowKey& key, const RowValues& row) {
    static const CodeRule codes[] = {
        {"CDFILIAL", "FILIAL", "Filial deve ser informada.", "Filial não cadastrada."},
        {"CDCLIENTE", "CLIENTE", "Cliente deve ser informado.", "Cliente não cadastrado."},
        {"CDTPBAIXAREC", "TIPOBAIXAREC", "Tipo de Baixa deve ser informada.", "Tipo de Baixa não cadastrada."},
        {"CDINDICE", "INDICE", "Índice deve ser informado.", "Indíce não cadastrado."},
    };
    for (const CodeRule& rule : codes) {
        const std::string code = valueText(row[column(rule.field)]);
        if (code.empty()) refuse(key, rule.empty);
        if (!registered(db, rule.table, rule.field, code)) refuse(key, rule.unknown);
    }
    const auto issued = dateOf(row[column("DTINVOICE")]);
    if (!issued) refuse(key, "Data de emissão deve ser informada.");
    const auto due = dateOf(row[column("DTVENINVOICE")]);
    if (!due) refuse(key, "Data de vencimento deve ser informada.");
    // Equal dates pass: an invoice may fall due on the day it is issued.
    if (*issued > *due) refuse(key, "Data de Vencimento deve ser maior ou igual a data de emissão.");
    const auto received = dateOf(row[column("DTRECINVOICE")]);
    // The receipt date is optional; it is compared only when filled.
    if (received && *issued > *received)
        refuse(key, "Data de Recebimento deve ser igual ou maior do que a Data de Emissão.");
    const auto* tax = std::get_if<double>(&row[column("VRPEACRINVOI")]);
    if (!tax) {
        // An empty tax is accepted while the invoice has no items, so a header can be stored
        // before them.
        if (hasItems(db, key)) taxMissing(key);
    } else if (!invoice::taxInRange(*tax)) {
        refuse(key, "Imposto deve ser maior ou igual a zero.");
    }
}

void taxMissing(const RowKey& invoiceKey) { refuse(invoiceKey, "% de Imposto deve ser Informado."); }

}  // namespace server
