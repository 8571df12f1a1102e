/*
 * Writes the demo catalog and a generated book of invoices into an empty store. loadDemoData
 * builds the book in memory, opens one transaction, checks that the store is empty and then runs
 * the writers, reference data first and invoices and notes after it, since their rows quote the
 * codes of companies, clients, indexes and products. Each writer feeds one BatchInsert per table:
 * values go in by position, endRow closes a row and finish ends the batch. The commit comes after
 * the last writer.
 */
#include "db/demo/demo_data.h"

#include "db/demo/batch_insert.h"
#include "db/demo/demo_catalog.h"
#include "db/demo/demo_invoices.h"
#include "server/storage/sql_date.h"

#include <optional>

namespace demo {
namespace {

using platform::Date;
using server::Database;

// Turns an empty string into nullopt, the form in which optionalText takes a missing value, so
// that "no value" is kept apart from empty text.
std::optional<std::string> orNull(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

std::optional<std::string> dateOrNull(const std::optional<Date>& d) {
    return d ? std::optional<std::string>(server::toSqlDate(*d)) : std::nullopt;
}

// Probes six main tables for a single row each; LIMIT 1 spares a count of the whole table. The
// names are spliced into the SQL because a table name cannot be a bound parameter. One row in one
// of them is enough to return false.
bool storeIsEmpty(Database& db) {
    for (const char* table : {"EMPRESA", "FILIAL", "CLIENTE", "INDICE", "PRODUTO", "INVOICE"}) {
        auto st = db.prepare(std::string("SELECT 1 FROM ") + table + " LIMIT 1");
        if (st->step()) return false;
    }
    return true;
}

void writeCompanies(Database& db, const Catalog& c) {
    // The chained calls below must follow this column list exactly: 16 columns, 16 values, spread
    // over four statements that build one row until endRow. A value added in the middle shifts the
    // later ones into the wrong columns.
    BatchInsert companies(db, "EMPRESA",
                          {"CDEMPRESA", "NMEMPRESA", "DSENDEEMPR", "CDPAISEMPR", "SGESTADOEMPR", "CDMUNICIPIOEMPR",
                           "NRCEPEMPR", "NRINSJUREMPR", "NMMUNICIPIOEMPR", "NMESTADOEMPR", "NMPAISEMPR", "NRINSESTEMPR",
                           "CDREGTRIBEMPR", "NRENDEEMPR", "NMBAIREMPR", "CDMUNIBGEEMPR"});
    for (const Company& e : c.companies) {
        companies.text(e.code).text(e.name).text(e.address).text(e.place.countryCode).text(e.place.stateCode);
        companies.text(e.place.municipalityCode).text(e.postalCode).text(e.cnpj).text(e.place.municipality);
        companies.text(e.place.state).text(e.place.country).text(e.stateInscription).text(e.taxRegime);
        companies.text(e.streetNumber).text(e.district).text(e.place.ibgeMunicipality).endRow();
    }
    // Ended before the series and branches are written, because their rows carry company codes.
    companies.finish();

    BatchInsert series(db, "SERIENF", {"CDEMPRESA", "CDSERIE", "DSSERIE"});
    for (const FiscalSeries& s : c.series) series.text(s.company).text(s.code).text(s.description).endRow();
    series.finish();

    BatchInsert branches(db, "FILIAL", {"CDFILIAL", "CDEMPRESA", "NMFILIAL", "CDSERIE"});
    for (const Branch& b : c.branches) branches.text(b.code).text(b.company).text(b.name).text(b.series).endRow();
    branches.finish();
}

void writeClients(Database& db, const Catalog& c) {
    // Complement, IBGE code and state inscription pass through orNull because a client may lack
    // them: a client abroad has no IBGE code and gets a null there. The person type is stored as
    // its letter, J, F or E.
    BatchInsert clients(db, "CLIENTE",
                        {"CDCLIENTE", "NRINSJURCLIE", "NMFANTCLIE", "IDTPIJURCLIE", "NMRAZSOCCLIE", "DSENDECLIE",
                         "DSCOMPENDCLI", "NMBAIRCLIE", "NRCEPCLIE", "CDPAISCLIE", "SGESTADOCLIE", "CDMUNICIPIOCLIE",
                         "NMMUNICIPIOCLIE", "NMESTADOCLIE", "NMPAISCLIE", "NRENDECLIE", "CDMUNIBGECLIE", "NRINSESTCLIE"});
    for (const Client& k : c.clients) {
        clients.text(k.code).text(k.inscription).text(k.tradeName).text(k.personTypeCode()).text(k.corporateName);
        clients.text(k.address).optionalText(orNull(k.complement)).text(k.district).text(k.postalCode);
        clients.text(k.place.countryCode).text(k.place.stateCode).text(k.place.municipalityCode);
        clients.text(k.place.municipality).text(k.place.state).text(k.place.country).text(k.streetNumber);
        clients.optionalText(orNull(k.place.ibgeMunicipality)).optionalText(orNull(k.stateInscription)).endRow();
    }
    clients.finish();
}

void writeIndexes(Database& db, const Catalog& c, const DemoBook& book) {
    BatchInsert indexes(db, "INDICE", {"CDINDICE", "NMINDICE", "IDPERVALOR", "CDTPINDICE", "SGINDICE"});
    for (const CurrencyIndex& i : c.indexes)
        indexes.text(i.code).text(i.name).text(i.percentFlag()).text(i.typeCode).text(i.abbreviation).endRow();
    indexes.finish();

    // One row per index and day. The day is not stored in the series but follows from the
    // position: with a first day of 1 January, position 31 is 1 February. Three calendar years
    // make 1095 or 1096 rows per index.
    BatchInsert values(db, "MOVINDICE", {"CDINDICE", "DTMOVINDICE", "VRMOVINDICE"});
    for (const IndexSeries& s : book.indexValues)
        for (std::size_t d = 0; d < s.values.size(); ++d)
            values.text(s.index)
                .text(server::toSqlDate(Date{s.first.days + static_cast<std::int32_t>(d)}))
                .number(s.values[d])
                .endRow();
    values.finish();
}

// These lists do not refer to one another, so their order here is free, but they must be written
// before the invoices that quote their codes.
void writeReferenceLists(Database& db, const Catalog& c) {
    BatchInsert settlements(db, "TIPOBAIXAREC", {"CDTPBAIXAREC", "NMTPBAIXAREC"});
    for (const SettlementType& s : c.settlements) settlements.text(s.code).text(s.name).endRow();
    settlements.finish();

    BatchInsert products(db, "PRODUTO", {"CDPRODUTO", "CDARVPROD", "NMPRODUTO", "CDNCMPROD", "SGUNIDPROD", "CDCFOPPROD"});
    for (const Product& p : c.products)
        products.text(p.code).text(p.treeCode).text(p.name).text(p.ncm).text(p.unit).text(p.cfop).endRow();
    products.finish();

    BatchInsert messages(db, "MENSAGEM", {"CDMENSAGEM", "DSMENSAGEM"});
    for (const NfMessage& m : c.messages) messages.text(m.code).text(m.text).endRow();
    messages.finish();
}

void writeInvoices(Database& db, const DemoBook& book) {
    // Three batches stay open together, so one pass over the book yields the header, item and
    // message rows of an invoice. Item and message rows repeat the branch and number, since a
    // number is unique only within its branch.
    BatchInsert headers(db, "INVOICE",
                        {"CDFILIAL", "NRINVOICE", "CDCLIENTE", "CDEMPRESA", "CDINDICE", "DSLOCAEMBARQ", "CDTPBAIXAREC",
                         "CDTPINDICE", "CDFILIALNF", "IDGERNFINVOI", "NRLANCTONF", "DTRECINVOICE", "DTVENINVOICE",
                         "DTINVOICE", "VRPEACRINVOI", "VRSUBTOTAL", "VRTOTAL"});
    BatchInsert items(db, "ITEMINVOICE",
                      {"CDFILIAL", "NRINVOICE", "NRSEQITINVOI", "CDARVPROD", "CDPRODUTO", "VRUNITEINVOI", "VRITEM"});
    BatchInsert messages(db, "DADOSADICINV", {"CDFILIAL", "NRINVOICE", "NRDADOADIINV", "CDMENSAGEM", "DSDADOADIINV"});
    for (const Invoice& inv : book.invoices) {
        // Decides three columns that must agree: with a note, its branch, "S" and its number;
        // without one, null, "N" and null.
        const bool noted = inv.note.has_value();
        headers.text(inv.branch).text(inv.number).text(inv.client).text(inv.company).text(inv.index);
        headers.text(inv.shipment).text(inv.settlement).text(inv.indexType);
        headers.optionalText(noted ? orNull(inv.note->branch) : std::nullopt).text(noted ? "S" : "N");
        headers.optionalText(noted ? orNull(inv.note->number) : std::nullopt).optionalText(dateOrNull(inv.received));
        headers.text(server::toSqlDate(inv.due)).text(server::toSqlDate(inv.issued)).number(inv.taxPercent);
        // Both amounts are summed from the items at this moment, so the header agrees with the
        // item rows written below.
        headers.number(inv.subtotal()).number(inv.total()).endRow();
        for (const InvoiceItem& it : inv.items) {
            items.text(inv.branch).text(inv.number).text(it.sequence).text(it.treeCode).text(it.product);
            items.number(it.unitValue).number(it.valueWithTax).endRow();
        }
        for (const InvoiceMessage& m : inv.messages)
            messages.text(inv.branch).text(inv.number).text(m.sequence).text(m.message).text(m.text).endRow();
    }
    headers.finish();
    items.finish();
    messages.finish();
}

// A second pass over the same invoices, which skips those without a note. Note rows are keyed by
// branch, series and number; the header also carries the invoice's branch and number as the link
// back.
void writeNotes(Database& db, const DemoBook& book) {
    BatchInsert notes(db, "NOTAFISCAL",
                      {"CDFILIAL", "CDSERIE", "NRNOTAFISCAL", "CDFILIALINV", "NRINVOICE", "CDCLIENTE", "CDINDICE",
                       "VRINDICE", "CDFILIALPROC", "DTEMISSAONF", "VRTOTALNF"});
    BatchInsert items(db, "ITEMNOTAFISCAL",
                      {"CDFILIAL", "CDSERIE", "NRNOTAFISCAL", "NRSEQITEMNF", "CDPRODUTO", "CDARVPROD", "VRUNITARIO",
                       "VRITEM"});
    BatchInsert messages(db, "MENSAGEMNF",
                         {"CDFILIAL", "CDSERIE", "NRNOTAFISCAL", "NRSEQMENSNF", "CDMENSAGEM", "DSMENSAGEM"});
    for (const Invoice& inv : book.invoices) {
        if (!inv.note) continue;
        const FiscalNote& n = *inv.note;
        // The first three values are the note's own key, the next two the invoice's. Both pairs
        // hold a branch and a number, so swapping them would go unnoticed by the types.
        notes.text(n.branch).text(n.series).text(n.number).text(inv.branch).text(inv.number).text(inv.client);
        notes.text(inv.index).number(n.indexValue).text(n.processingBranch).text(server::toSqlDate(n.issued));
        // The note's stored total, in converted money, not the invoice's total().
        notes.number(n.total).endRow();
        for (const NoteItem& it : n.items) {
            items.text(n.branch).text(n.series).text(n.number).text(it.sequence).text(it.product).text(it.treeCode);
            items.number(it.unitValue).number(it.value).endRow();
        }
        // The invoice's messages are copied under the note's key with the same sequence, code and
        // text.
        for (const InvoiceMessage& m : inv.messages)
            messages.text(n.branch).text(n.series).text(n.number).text(m.sequence).text(m.message).text(m.text).endRow();
    }
    notes.finish();
    items.finish();
    messages.finish();

    // The last number used per branch and series, as an integer: 42 here where the note itself
    // carries "0000000042". It must match the highest note written above.
    BatchInsert counters(db, "NUMERONF", {"CDFILIAL", "CDSERIE", "NRULTIMANF"});
    for (const NoteCounter& c : book.noteCounters) counters.text(c.branch).text(c.series).integer(c.last).endRow();
    counters.finish();
}

}  // namespace

void loadDemoData(Database& db, Date today) {
    const Catalog& c = catalog();
    // Generated before the transaction opens, so an error in the generator leaves the store
    // untouched and the transaction spans just the check and the writes.
    const DemoBook book = generateBook(c, today);
    server::Transaction tx(db);
    // Checked inside the transaction and ahead of the first insert, so a store with data is
    // refused before a row is added to it.
    if (!storeIsEmpty(db))
        throw server::DatabaseError(server::DbErrorKind::Other,
                                    "a base de dados já tem dados; os dados de demonstração só são carregados "
                                    "numa base vazia");
    writeCompanies(db, c);
    writeClients(db, c);
    writeIndexes(db, c, book);
    writeReferenceLists(db, c);
    writeInvoices(db, book);
    writeNotes(db, book);
    tx.commit();
}

}  // namespace demo
