// GeraNF: numbers a fiscal note in the branch's series, stores it with its items, NF
// messages and signed NF-e XML, and records it on the invoice, in one transaction. The
// invoice, its items and messages are read from storage; the packets only say which
// invoice is meant.
//
// Values in reais: each item is its value times the index value (or plus the percentage),
// rounded to the cent; the note's total is the sum of the rounded items, so the XML's
// items add up to its total exactly.
#include "platform/data/errors.h"
#include "platform/data/money.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/audit_trail.h"
#include "server/column_values.h"
#include "server/delta_apply.h"
#include "server/index_values.h"
#include "server/invoice_methods.h"
#include "server/note_xml.h"
#include "server/service_error.h"
#include "server/storage/sql_date.h"

#include <cmath>

namespace server {
namespace {

// Serves both the note number and the invoice number read from the packets, so a change here
// affects how invoices are looked up as well as where the numbering ends.
constexpr int kNoteWidth = 10;

// Turns a decoding error into a refusal the user can read. `what` completes the sentence, so it
// must bring its own preposition: "dos itens" gives "Os dados dos itens recebidos".
platform::Packet decodeClientPacket(std::string_view bytes, std::string_view what) {
    try {
        return platform::Packet::decode(bytes);
    } catch (const platform::Error& e) {
        throw ServiceError("Os dados " + std::string(what) + " recebidos estão corrompidos (" + e.what() +
                           "); a Nota Fiscal não foi gerada.");
    }
}

// The processing branch as stored with the note: a branch code like any other.
std::string processingBranch(std::string_view typed) {
    static const ColumnShape column{"FILIPROC", platform::FieldType::Text, 4, false, 4};
    try {
        // Converted first and checked second, so that the check judges the value that will really
        // be stored rather than what was typed.
        platform::Value stored = storedForm(column, std::string(typed));
        requireWritable(column, stored);
        return std::get<std::string>(stored);
    } catch (const ServiceError& e) {
        // The column check knows nothing of notes; the added sentence tells the user that the note
        // was not made.
        throw ServiceError(std::string(e.what()) + " A Nota Fiscal não foi gerada.");
    }
}

// Both parts are in code form, so they can be compared with each other and bound to queries
// without further conversion.
struct InvoiceKey {
    std::string branch, number;
};

// The one invoice all item rows belong to.
InvoiceKey invoiceOfItems(const platform::Packet& items) {
    // A field the packet lacks has a negative index. Presence and type are tested here, before the
    // loop reads the fields as text.
    const int fb = items.fieldIndex("CDFILIAL"), fn = items.fieldIndex("NRINVOICE");
    if (fb < 0 || fn < 0 || items.fields()[fb].type != platform::FieldType::Text ||
        items.fields()[fn].type != platform::FieldType::Text)
        throw ServiceError("Os itens recebidos não trazem a filial e o número da Invoice; a Nota Fiscal não foi gerada.");
    if (items.rowCount() == 0) throw ServiceError("A Invoice não tem itens; a Nota Fiscal não foi gerada.");
    InvoiceKey key;
    for (std::size_t r = 0; r < items.rowCount(); ++r) {
        // Normalising before comparing keeps two spellings of one code from looking like two
        // invoices. A code that does not fit its width and an empty one are refused alike.
        auto branch = rdm::codeForm(items.text(fb, r), 4), number = rdm::codeForm(items.text(fn, r), kNoteWidth);
        if (!branch || !number || branch->empty() || number->empty())
            throw ServiceError("Um item recebido não tem a filial e o número da Invoice; a Nota Fiscal não foi gerada.");
        // The first row sets the key and each later row must agree with it.
        if (r == 0) {
            key = {*branch, *number};
        } else if (*branch != key.branch || *number != key.number) {
            throw ServiceError("Os itens recebidos pertencem a mais de uma Invoice; a Nota Fiscal não foi gerada.");
        }
    }
    return key;
}

// `note` is held trimmed, so that a number column filled with blanks counts as no note; the other
// fields are as stored.
struct StoredInvoice {
    std::string client, index, dueDate, note, generated, shipment;
};

// Where the engine has row locks, the invoice stays locked until the transaction ends, so two
// requests for the same invoice run one after the other and the second sees the first one's mark.
// `name` starts in lower case for use inside a sentence, hence the capitalized call.
StoredInvoice readInvoice(Database& db, const InvoiceKey& k, const std::string& name) {
    auto st = db.prepare(
        "SELECT CDCLIENTE, CDINDICE, DTVENINVOICE, NRLANCTONF, IDGERNFINVOI, DSLOCAEMBARQ FROM INVOICE"
        " WHERE CDFILIAL = ? AND NRINVOICE = ?" +
        std::string(rowLockClause(db)));
    st->bindText(1, k.branch);
    st->bindText(2, k.number);
    if (!st->step()) throw ServiceError(capitalized(name) + " não existe; a Nota Fiscal não foi gerada.");
    StoredInvoice inv{std::string(st->columnText(0)), std::string(st->columnText(1)),
                      std::string(st->columnText(2)), std::string(platform::trimmed(st->columnText(3))),
                      std::string(st->columnText(4)), std::string(st->columnText(5))};
    while (st->step()) {
    }
    return inv;
}

struct Series {
    std::string code, company;
};

// The left join separates two failures: no row means that the branch is unknown, while a row with
// an empty second column means that the branch names a series its company does not have.
Series seriesOf(Database& db, const std::string& branch) {
    auto st = db.prepare(
        "SELECT F.CDSERIE, N.CDSERIE, F.CDEMPRESA FROM FILIAL F"
        " LEFT JOIN SERIENF N ON N.CDEMPRESA = F.CDEMPRESA AND N.CDSERIE = F.CDSERIE"
        " WHERE F.CDFILIAL = ?");
    st->bindText(1, branch);
    if (!st->step()) throw ServiceError("A filial " + branch + " não está cadastrada; a Nota Fiscal não foi gerada.");
    if (st->columnIsNull(1) || st->columnText(1).empty())
        throw ServiceError("A série de Nota Fiscal da filial " + branch +
                           " não está cadastrada para a sua empresa; a Nota Fiscal não foi gerada.");
    return {std::string(st->columnText(0)), std::string(st->columnText(2))};
}

// The index is taken at the invoice's due date, not at the processing date of the request. An
// unreadable date and a date without a value give the same message.
IndexValue indexValue(Database& db, const StoredInvoice& inv) {
    platform::Date due;
    if (!fromSqlDate(inv.dueDate, due)) throw ServiceError("Não existe valor do índice para a data cadastrada.");
    const auto value = indexValueOn(db, inv.index, due);
    if (!value) throw ServiceError("Não existe valor do índice para a data cadastrada.");
    return *value;
}

// An index is either a percentage added to the amount or a factor: 200.00 with 5 percent gives
// 21000 cents, and 100.00 with a factor of 5.25 gives 52500. The long double arithmetic keeps
// extra digits until the rounding to cents.
std::int64_t convertedCents(double amount, const IndexValue& idx) {
    const long double a = amount, v = idx.value;
    return platform::toCents(idx.percentage ? a + a * v / 100.0L : a * v);
}

// For storing and recording only; sums are made in whole cents before they come here.
double reais(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

using platform::FieldType;

std::optional<std::string> numberText(double v) { return auditText(platform::Value{v}); }

// Next number of the branch's series; the row lock (or SQLite's write lock) serialises callers.
std::int64_t nextNoteNumber(Database& db, const std::string& branch, const std::string& series, bool& started) {
    // The counter is raised before it is read: the update takes the lock, so the value read at the
    // end is this transaction's own. `started` tells the caller whether the history shows a new
    // counter or a changed one.
    started = false;
    auto bump = db.prepare("UPDATE NUMERONF SET NRULTIMANF = NRULTIMANF + 1 WHERE CDFILIAL = ? AND CDSERIE = ?");
    bump->bindText(1, branch);
    bump->bindText(2, series);
    bump->step();
    if (bump->changes() == 0) {
        // First note of the series here: continue after any note already stored.
        auto existing = db.prepare("SELECT NRNOTAFISCAL FROM NOTAFISCAL WHERE CDFILIAL = ? AND CDSERIE = ?");
        existing->bindText(1, branch);
        existing->bindText(2, series);
        std::int64_t last = 0;
        // The highest number is sought in code because the column holds text. Numbers that are not
        // all digits, or longer than 18, cannot take part and are passed over.
        while (existing->step()) {
            const std::string_view n = platform::trimmed(existing->columnText(0));
            if (rdm::isAllDigits(n) && n.size() <= 18) last = std::max<std::int64_t>(last, std::stoll(std::string(n)));
        }
        started = true;
        auto start = db.prepare("INSERT INTO NUMERONF (CDFILIAL, CDSERIE, NRULTIMANF) VALUES (?, ?, ?)");
        start->bindText(1, branch);
        start->bindText(2, series);
        // Existing notes up to 41 start the counter at 42, and a series without notes starts at 1.
        // The row holds the number just handed out, as after an ordinary raise.
        start->bindInt64(3, last + 1);
        try {
            start->step();
        } catch (const DatabaseError& e) {
            // Another transaction started the series at the same moment: run again.
            if (e.kind() == DbErrorKind::UniqueViolation) throw DatabaseError(DbErrorKind::Busy, e.what());
            throw;
        }
    }
    auto read = db.prepare("SELECT NRULTIMANF FROM NUMERONF WHERE CDFILIAL = ? AND CDSERIE = ?");
    read->bindText(1, branch);
    read->bindText(2, series);
    read->step();
    return read->columnInt64(0);
}

// The note's number here is already in code form, unlike the plain integer the counter works with.
struct NoteKey {
    std::string branch, series, number;
};

// The record of a row of the note's tables, under the invoice it was made from.
AuditRecord noteRecord(std::string_view table, const InvoiceKey& inv, const NoteKey& note, std::string_view seq = {}) {
    // Series 1, note 42 and item 3 give the key "1/42/3"; without a sequence it is "1/42", which
    // stands for the note itself.
    std::string key = note.series + "/" + note.number;
    if (!seq.empty()) key += "/" + std::string(seq);
    return {table, inv.branch, inv.number, key};
}

// Stores the note's items, converted and rounded, and returns them as the XML lists them.
std::vector<nfe::Item> storeItems(Database& db, const NoteKey& note, const InvoiceKey& inv, const IndexValue& idx,
                                  AuditTrail& audit) {
    // Item sequences are text, so they are ordered by length first: "2" then comes before "10",
    // which plain text order would reverse. The left join keeps items whose product is missing, so
    // they can be refused by name instead of vanishing from the note.
    auto items = db.prepare(
        "SELECT I.NRSEQITINVOI, I.CDPRODUTO, I.CDARVPROD, I.VRUNITEINVOI, I.VRITEM,"
        " P.CDPRODUTO, P.NMPRODUTO, P.CDNCMPROD, P.CDCFOPPROD, P.SGUNIDPROD"
        " FROM ITEMINVOICE I LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
        " WHERE I.CDFILIAL = ? AND I.NRINVOICE = ?"
        " ORDER BY LENGTH(I.NRSEQITINVOI), I.NRSEQITINVOI");
    items->bindText(1, inv.branch);
    items->bindText(2, inv.number);
    auto insert = db.prepare(
        "INSERT INTO ITEMNOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, NRSEQITEMNF, CDPRODUTO,"
        " CDARVPROD, VRUNITARIO, VRITEM) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<nfe::Item> out;
    while (items->step()) {
        const std::string product(platform::trimmed(items->columnText(1)));
        // Column 5 is the product table's own key, so it is NULL exactly when the join found no
        // product.
        if (items->columnIsNull(5))
            throw ServiceError("O produto " + product + " do item " + std::string(items->columnText(0)) +
                               " não está cadastrado; a Nota Fiscal não foi gerada.");
        // These values must be stopped before the conversion: NULL would read as a number, and an
        // infinite or NaN amount has no value in cents.
        if (items->columnIsNull(4) || !std::isfinite(items->columnDouble(4)) || items->columnDouble(4) < 0)
            throw ServiceError("O item " + std::string(items->columnText(0)) +
                               " não tem um valor positivo; a Nota Fiscal não foi gerada.");
        nfe::Item item{product,
                       std::string(items->columnText(6)),
                       std::string(platform::trimmed(items->columnText(7))),
                       std::string(platform::trimmed(items->columnText(8))),
                       std::string(platform::trimmed(items->columnText(9))),
                       convertedCents(items->columnDouble(4), idx)};
        // The stored item value comes from the same cents the XML gets, so the two cannot differ.
        // The unit price is rounded by itself and takes no part in the total.
        const double value = reais(item.cents), unit = reais(convertedCents(items->columnDouble(3), idx));
        // One prepared insert serves all the items; it has to be reset before it can be bound and
        // run again.
        insert->reset();
        insert->bindText(1, note.branch);
        insert->bindText(2, note.series);
        insert->bindText(3, note.number);
        insert->bindText(4, items->columnText(0));
        insert->bindText(5, items->columnText(1));
        insert->bindText(6, items->columnText(2));
        insert->bindDouble(7, unit);
        insert->bindDouble(8, value);
        insert->step();
        audit.record(noteRecord("ITEMNOTAFISCAL", inv, note, items->columnText(0)), AuditOperation::Insert,
                     {{"CDPRODUTO", FieldType::Text, {}, auditText(std::string(items->columnText(1)))},
                      {"CDARVPROD", FieldType::Text, {}, auditText(std::string(items->columnText(2)))},
                      {"VRUNITARIO", FieldType::Float, {}, numberText(unit)},
                      {"VRITEM", FieldType::Float, {}, numberText(value)}});
        out.push_back(std::move(item));
    }
    // The packet was seen to have rows, but what counts is what is stored: an invoice whose items
    // were never saved, or were deleted since, stops here.
    if (out.empty()) throw ServiceError("A Invoice não tem itens gravados; a Nota Fiscal não foi gerada.");
    return out;
}

// The read only feeds the history; the copy itself is done by the INSERT ... SELECT below. Both
// use the same condition, which has to stay the same for the history to match what was copied.
void storeMessages(Database& db, const NoteKey& note, const InvoiceKey& inv, AuditTrail& audit) {
    auto stored = db.prepare(
        "SELECT NRDADOADIINV, CDMENSAGEM, DSDADOADIINV FROM DADOSADICINV"
        " WHERE CDFILIAL = ? AND NRINVOICE = ?");
    stored->bindText(1, inv.branch);
    stored->bindText(2, inv.number);
    while (stored->step())
        audit.record(noteRecord("MENSAGEMNF", inv, note, stored->columnText(0)), AuditOperation::Insert,
                     {{"CDMENSAGEM", FieldType::Text, {}, auditText(std::string(stored->columnText(1)))},
                      {"DSMENSAGEM", FieldType::Text, {}, auditText(std::string(stored->columnText(2)))}});
    auto st = db.prepare(
        "INSERT INTO MENSAGEMNF (CDFILIAL, CDSERIE, NRNOTAFISCAL, NRSEQMENSNF, CDMENSAGEM, DSMENSAGEM)"
        " SELECT ?, ?, ?, NRDADOADIINV, CDMENSAGEM, DSDADOADIINV FROM DADOSADICINV"
        " WHERE CDFILIAL = ? AND NRINVOICE = ?");
    st->bindText(1, note.branch);
    st->bindText(2, note.series);
    st->bindText(3, note.number);
    st->bindText(4, inv.branch);
    st->bindText(5, inv.number);
    st->step();
}

// The length-first order puts message 2 before message 10 in the XML, as storeItems does for the
// items.
std::vector<std::string> messageTexts(Database& db, const InvoiceKey& inv) {
    auto st = db.prepare(
        "SELECT DSDADOADIINV FROM DADOSADICINV WHERE CDFILIAL = ? AND NRINVOICE = ?"
        " ORDER BY LENGTH(NRDADOADIINV), NRDADOADIINV");
    st->bindText(1, inv.branch);
    st->bindText(2, inv.number);
    std::vector<std::string> out;
    while (st->step()) out.emplace_back(st->columnText(0));
    return out;
}

}  // namespace

// Checks that need no database come before the transaction. Then the invoice is locked and tested,
// a number is taken, the rows are written, and the invoice is marked. A throw at any point leaves
// the transaction uncommitted, so the number returns to the series and no gap is left.
NoteResult geraNF(Database& db, const NoteRequest& req, CallStats& stats, const CancelCheck& cancelled,
                  const Caller& caller) {
    // These two packets are decoded just to refuse corrupt data; their contents are dropped.
    decodeClientPacket(req.headerData, "da Invoice");
    decodeClientPacket(req.messageData, "das mensagens");
    const platform::Packet items = decodeClientPacket(req.itemData, "dos itens");
    stats.rowsIn = items.rowCount();
    const InvoiceKey key = invoiceOfItems(items);
    const std::string filiProc = processingBranch(req.filiProc);
    const std::string name = "a Invoice " + key.branch + "/" + key.number;

    Transaction tx(db);
    const StoredInvoice inv = readInvoice(db, key, name);
    // Either sign is enough to refuse: a note number without the flag, or the flag without a
    // number. The message names the note when there is one.
    if (!inv.note.empty() || inv.generated == "S")
        throw ServiceError(
            capitalized(name) +
            (inv.note.empty() ? " já está marcada como com Nota Fiscal gerada" : " já tem a Nota Fiscal " + inv.note) +
            "; nenhuma outra foi gerada.");
    const Series series = seriesOf(db, key.branch);
    const IndexValue idx = indexValue(db, inv);

    AuditTrail audit(caller, "GeraNF");
    bool seriesStarted = false;
    const std::int64_t number = nextNoteNumber(db, key.branch, series.code, seriesStarted);
    // An ordinary raise records number - 1 as the old value, for example 41 to 42; a counter just
    // started has no old value.
    audit.record({"NUMERONF", key.branch, key.number, series.code},
                 seriesStarted ? AuditOperation::Insert : AuditOperation::Modify,
                 {{"NRULTIMANF", FieldType::Integer,
                   seriesStarted ? std::nullopt : std::optional<std::string>(std::to_string(number - 1)),
                   std::to_string(number)}});
    // codeForm yields nothing when the number no longer fits the width: 9999999999 is the last one
    // that does, and the next has eleven digits.
    const auto noteNumber = rdm::codeForm(std::to_string(number), kNoteWidth);
    if (!noteNumber)
        throw ServiceError("A numeração de Notas Fiscais da filial " + key.branch + " série " + series.code +
                           " chegou ao limite de " + std::to_string(kNoteWidth) + " dígitos.");
    const NoteKey note{key.branch, series.code, *noteNumber};

    std::vector<nfe::Item> noteItems = storeItems(db, note, key, idx, audit);
    // Counted now because the vector is moved into the XML call below, while the count is needed
    // after the commit.
    const std::size_t itemCount = noteItems.size();
    // Adds the rounded cents, not the raw values: three items of 10.004 become 10.00 each and
    // total 30.00, where rounding the sum would give 30.01.
    std::int64_t totalCents = 0;
    for (const nfe::Item& it : noteItems) totalCents += it.cents;
    const double total = reais(totalCents);
    storeMessages(db, note, key, audit);
    // The XML is built and signed before the header row is inserted, because that row stores both
    // its text and its key. A failure here undoes the counter and the item rows too.
    const SignedNote xml = signedNoteXml(db,
                                         {series.company, series.code, inv.client, number, randomNoteCode(number),
                                          inv.shipment, std::move(noteItems), messageTexts(db, key)},
                                         req.issuing, " A Nota Fiscal não foi gerada.");
    auto header = db.prepare(
        "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE,"
        " CDCLIENTE, CDINDICE, VRINDICE, CDFILIALPROC, DTEMISSAONF, VRTOTALNF, NRCHAVENFE,"
        " DSXMLNFE, IDSITUACAONFE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'Pendente')");
    // `p` walks through the INSERT's column list, so the order of these strings and of the binds
    // after them must follow that list exactly.
    int p = 1;
    for (const std::string* s :
         {&note.branch, &note.series, &note.number, &key.branch, &key.number, &inv.client, &inv.index})
        header->bindText(p++, *s);
    header->bindDouble(p++, idx.value);
    header->bindText(p++, filiProc);
    header->bindText(p++, toSqlDate(req.dataProc));
    header->bindDouble(p++, total);
    header->bindText(p++, xml.key);
    header->bindText(p++, xml.xml);
    try {
        header->step();
    } catch (const DatabaseError& e) {
        // Unlike the counter's clash in nextNoteNumber, this one is not reported as Busy: it is a
        // final refusal, not a request to run the call again.
        if (e.kind() == DbErrorKind::UniqueViolation)
            throw ServiceError(capitalized(name) + " já tem Nota Fiscal; nenhuma outra foi gerada.");
        throw;
    }

    // Only the number and the flag: the screen sends the same two changes afterwards, and
    // any other column written here would make that change a conflict.
    auto mark = db.prepare(
        "UPDATE INVOICE SET NRLANCTONF = ?, IDGERNFINVOI = 'S'"
        " WHERE CDFILIAL = ? AND NRINVOICE = ?"
        " AND (NRLANCTONF IS NULL OR TRIM(NRLANCTONF) = '')");
    // The update's own condition repeats the test made at the start, so an invoice that already
    // carries a number is left untouched and the change count shows it.
    mark->bindText(1, note.number);
    mark->bindText(2, key.branch);
    mark->bindText(3, key.number);
    mark->step();
    if (mark->changes() != 1) throw ServiceError(capitalized(name) + " já tem Nota Fiscal; nenhuma outra foi gerada.");
    // The history holds the note's key but not its XML text, which is in the NOTAFISCAL row.
    audit.record(noteRecord("NOTAFISCAL", key, note), AuditOperation::Insert,
                 {{"CDCLIENTE", FieldType::Text, {}, auditText(inv.client)},
                  {"CDINDICE", FieldType::Text, {}, auditText(inv.index)},
                  {"VRINDICE", FieldType::Float, {}, numberText(idx.value)},
                  {"CDFILIALPROC", FieldType::Text, {}, auditText(filiProc)},
                  {"DTEMISSAONF", FieldType::Date, {}, toSqlDate(req.dataProc)},
                  {"VRTOTALNF", FieldType::Float, {}, numberText(total)},
                  {"NRCHAVENFE", FieldType::Text, {}, xml.key}});
    audit.record({"INVOICE", key.branch, key.number, {}}, AuditOperation::Modify,
                 {{"NRLANCTONF", FieldType::Text, auditText(inv.note), note.number},
                  {"IDGERNFINVOI", FieldType::Text, auditText(inv.generated), std::string("S")}});
    // The last moment to give up: everything is written but not committed, so throwing here
    // discards the whole note. After the commit a cancellation has no effect.
    if (cancelled && cancelled())
        throw ServiceError("A geração foi cancelada pelo cliente; a Nota Fiscal não foi gerada.");
    // Written inside the transaction, so the history and the note are stored together.
    audit.write(db);
    tx.commit();
    stats.rowsOut = itemCount;
    return {note.number, idx.value};
}

// An unknown branch gives an empty text rather than an error, as does an issuing setup without a
// warning function: a missing warning must not stop the caller. The branch code is compared as
// received, so it must already be in its stored form.
std::string getAvisoCertificado(Database& db, std::string_view cdFilial, const NoteIssuing& issuing) {
    auto st = db.prepare("SELECT CDEMPRESA FROM FILIAL WHERE CDFILIAL = ?");
    st->bindText(1, cdFilial);
    if (!st->step()) return {};
    const std::string company(st->columnText(0));
    while (st->step()) {
    }
    return issuing.certificateWarning ? issuing.certificateWarning(company) : std::string();
}

}  // namespace server
