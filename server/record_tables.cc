/*
 * Builds the descriptions of the stored tables INVOICE, ITEMINVOICE and DADOSADICINV and looks up
 * columns in them by name. Each table is written as a literal, passed through withFieldWidths to
 * take its text widths from the screen's fields, and kept in a function-local static. It is
 * therefore built on first use, once even when several threads ask together, and a failure while
 * building is thrown to the caller and tried again on the next call. The tables are const
 * afterwards, so references, column pointers and indexes taken from them stay valid while the
 * program runs.
 */
#include "server/record_tables.h"

#include "db/fields/invoice_fields.h"

#include <stdexcept>
#include <strings.h>

namespace server {
namespace {

using platform::FieldType;

// The key values must come in the order of the table's key columns, and at least keyCount of them,
// since the indexing is unchecked. The article in the text has to agree with the table's feminine
// flag: "a Invoice" goes with true, "o item" with false.
std::string invoiceName(const std::vector<std::string>& key) { return "a Invoice " + key[0] + "/" + key[1]; }
// The sequence number is the last key column but is named first, so the key {"0001", "0000000042",
// "3"} is read in the order 2, 0, 1.
std::string itemName(const std::vector<std::string>& key) {
    return "o item " + key[2] + " da Invoice " + key[0] + "/" + key[1];
}
std::string messageName(const std::vector<std::string>& key) {
    return "a mensagem " + key[2] + " da Invoice " + key[0] + "/" + key[1];
}

// Text widths come from the screen's field definitions, so that the server refuses exactly
// what the screen could not hold; descriptions (DS...) are the only free texts.
TableShape withFieldWidths(TableShape t, const platform::FieldDefs& fields) {
    // The table arrives by value, so the loop changes this copy, which is then returned.
    for (ColumnShape& c : t.columns) {
        // Dates and amounts keep width 0 and need no field definition, so a missing one is noticed
        // for text columns only.
        if (c.type != FieldType::Text) continue;
        const int f = platform::findFieldIndex(fields, c.name);
        if (f < 0) throw std::logic_error("stored column without a field: " + std::string(c.name));
        c.width = fields[static_cast<std::size_t>(f)].size;
        // The mark follows from the name alone: DSLOCAEMBARQ and DSDADOADIINV get it, CDCLIENTE
        // does not. A new text column starting with DS would accept control characters without
        // further change.
        c.freeText = c.name.starts_with("DS");
    }
    return t;
}

}  // namespace

// The third positional value is codeWidth; a text column without it, such as CDCLIENTE, keeps 0
// and is not brought to a code width. The two totals are computed, so a delta never writes them.
// VRPEACRINVOI is a Float without the money mark, so it is not treated as an amount in cents.
const TableShape& invoiceTable() {
    static const TableShape t =
        withFieldWidths(TableShape{"INVOICE",
                                   {{"CDFILIAL", FieldType::Text, 4},
                                    {"NRINVOICE", FieldType::Text, 10},
                                    {"CDCLIENTE", FieldType::Text},
                                    {"CDEMPRESA", FieldType::Text, 2},
                                    {"CDINDICE", FieldType::Text, 4},
                                    {"DSLOCAEMBARQ", FieldType::Text},
                                    {"CDTPBAIXAREC", FieldType::Text, 2},
                                    {"CDTPINDICE", FieldType::Text},
                                    {"CDFILIALNF", FieldType::Text, 4},
                                    {"IDGERNFINVOI", FieldType::Text},
                                    {"NRLANCTONF", FieldType::Text, 10},
                                    {"DTRECINVOICE", FieldType::Date},
                                    {"DTVENINVOICE", FieldType::Date},
                                    {"DTINVOICE", FieldType::Date},
                                    {"VRPEACRINVOI", FieldType::Float},
                                    {.name = "VRSUBTOTAL", .type = FieldType::Float, .computed = true, .money = true},
                                    {.name = "VRTOTAL", .type = FieldType::Float, .computed = true, .money = true}},
                                   2,
                                   invoiceName,
                                   true},
                        invoice::headerFields());
    return t;
}

// Unlike the invoice's totals, both amounts here are money but not computed, so they are taken
// from a delta. The key is the invoice's two columns plus NRSEQITINVOI, which has no code width.
const TableShape& itemTable() {
    static const TableShape t =
        withFieldWidths(TableShape{"ITEMINVOICE",
                                   {{"CDFILIAL", FieldType::Text, 4},
                                    {"NRINVOICE", FieldType::Text, 10},
                                    {"NRSEQITINVOI", FieldType::Text},
                                    {"CDARVPROD", FieldType::Text},
                                    {"CDPRODUTO", FieldType::Text},
                                    {.name = "VRUNITEINVOI", .type = FieldType::Float, .money = true},
                                    {.name = "VRITEM", .type = FieldType::Float, .money = true}},
                                   3,
                                   itemName,
                                   false},
                        invoice::itemFields());
    return t;
}

// The first three columns form the key, so a new column has to go after NRDADOADIINV or keyCount
// would cover the wrong ones.
const TableShape& messageTable() {
    static const TableShape t = withFieldWidths(TableShape{"DADOSADICINV",
                                                           {{"CDFILIAL", FieldType::Text, 4},
                                                            {"NRINVOICE", FieldType::Text, 10},
                                                            {"NRDADOADIINV", FieldType::Text},
                                                            {"CDMENSAGEM", FieldType::Text},
                                                            {"DSDADOADIINV", FieldType::Text}},
                                                           3,
                                                           messageName,
                                                           true},
                                                invoice::messageFields());
    return t;
}

// Case is ignored, so "cdfilial" finds CDFILIAL. The lengths are compared first because
// strncasecmp looks at name.size() characters only: without that test "CDFILIALN" would match
// CDFILIALNF. The result points into t.columns, and is null when nothing matches.
const ColumnShape* findColumn(const TableShape& t, std::string_view name) {
    for (const ColumnShape& c : t.columns)
        if (c.name.size() == name.size() && strncasecmp(c.name.data(), name.data(), name.size()) == 0) return &c;
    return nullptr;
}

// The subtraction works because findColumn returns a pointer into this same vector: "VRITEM" in
// the item table gives 6.
std::size_t columnIndex(const TableShape& t, std::string_view name) {
    const ColumnShape* c = findColumn(t, name);
    if (!c) throw std::logic_error(std::string(t.table) + " without " + std::string(name));
    return static_cast<std::size_t>(c - t.columns.data());
}

}  // namespace server
