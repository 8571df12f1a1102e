// GetEstadoNF, GetChamadasNF, GetEventosNF and TransmitirNF: the note of an invoice with
// the tax authority (its state, the calls made for it, its events) and a send asked for
// now; the packet of a voiding of numbers.
#include "db/fields/invoice_fields.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/event_store.h"
#include "server/invoice_methods.h"
#include "server/note_life.h"
#include "server/packet_rows.h"
#include "server/service_error.h"

namespace server {

// Looks the note up through the invoice it was made for, with both codes first put in their stored
// form. Current accepts just a note whose DTLIBERACAONF is null. The other scope also accepts
// released ones, and its CASE gives 0 to an unreleased note and 1 to a released one, so a current
// note wins whatever the release times are. No match gives nullopt, leaving the caller to decide
// whether that is an error.
std::optional<InvoiceNote> findNoteOfInvoice(Database& db, std::string_view cdFilial, std::string_view nrInvoice,
                                             NoteScope scope) {
    // The current note first, then the released ones, the latest release first (UTC texts
    // sort as times).
    auto st = db.prepare(scope == NoteScope::Current
                             ? "SELECT CDFILIAL, CDSERIE, NRNOTAFISCAL, IDSITUACAONFE FROM NOTAFISCAL"
                               " WHERE CDFILIALINV = ? AND NRINVOICE = ? AND DTLIBERACAONF IS NULL"
                             : "SELECT CDFILIAL, CDSERIE, NRNOTAFISCAL, IDSITUACAONFE FROM NOTAFISCAL"
                               " WHERE CDFILIALINV = ? AND NRINVOICE = ?"
                               " ORDER BY CASE WHEN DTLIBERACAONF IS NULL THEN 0 ELSE 1 END, DTLIBERACAONF DESC"
                               " LIMIT 1");
    st->bindText(1, branchCode(cdFilial));
    st->bindText(2, invoiceNumber(nrInvoice));
    if (!st->step()) return std::nullopt;
    // The texts are copied into strings before the statement steps on in the loop below.
    InvoiceNote n{std::string(st->columnText(0)), std::string(st->columnText(1)), std::string(st->columnText(2)),
                  std::string(st->columnText(3))};
    // The first row is the answer; further ones are stepped over unread. LIMIT 1 leaves none, but
    // the Current query has no limit.
    while (st->step()) {
    }
    return n;
}

// Turns into a ServiceError the two cases with nothing to ask the authority about: no note in the
// scope, and a note whose state is empty. Callers may therefore rely on a non-empty state.
InvoiceNote noteOfInvoice(Database& db, std::string_view cdFilial, std::string_view nrInvoice, NoteScope scope) {
    const std::optional<InvoiceNote> n = findNoteOfInvoice(db, cdFilial, nrInvoice, scope);
    const std::string invoice = branchCode(cdFilial) + "/" + invoiceNumber(nrInvoice);
    if (!n) throw ServiceError("A Invoice " + invoice + " não tem Nota Fiscal.");
    if (n->state.empty())
        throw ServiceError("A Nota Fiscal " + std::string(platform::trimmed(n->number)) + " da Invoice " + invoice +
                           " foi gerada sem XML da NF-e e não vai ao autorizador.");
    return *n;
}

std::string getEstadoNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    // LastHad keeps the state readable after a release, when the invoice no longer has a current
    // note.
    const InvoiceNote n = noteOfInvoice(db, cdFilial, nrInvoice, NoteScope::LastHad);
    return noteStatePacket(db, {n.branch, n.series, n.number}, stats);
}

// Keyed by the note and not by the invoice, so a caller that already holds a NoteRef needs no
// lookup. A value that is empty or 0 is not set and its cell stays null, so the client can tell an
// absent code or text from a real one.
std::string noteStatePacket(Database& db, const NoteRef& n, CallStats& stats) {
    const std::optional<NoteLife> life = readNoteLife(db, n);
    if (!life) throw ServiceError("A Nota Fiscal " + std::string(platform::trimmed(n.number)) + " não existe.");
    static const platform::FieldDefs fields = invoice::noteStateFields();
    platform::PacketBuilder b(fields);
    b.addRow();
    b.setText(0, n.series);
    b.setText(1, n.number);
    b.setText(2, life->accessKey);
    b.setText(3, life->state);
    if (life->code) b.setInteger(4, life->code);
    // Position decides the field: reason goes to 5, protocol to 6, protocolTime to 7 and receipt
    // to 8. A change of order here has to go with one in noteStateFields.
    const std::string* texts[] = {&life->reason, &life->protocol, &life->protocolTime, &life->receipt};
    for (std::size_t i = 0; i < 4; ++i)
        if (!texts[i]->empty()) b.setText(5 + i, *texts[i]);
    stats.rowsOut = 1;
    return std::move(b).encode();
}

std::string getChamadasNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    const InvoiceNote n = noteOfInvoice(db, cdFilial, nrInvoice, NoteScope::LastHad);
    static const platform::FieldDefs fields = invoice::noteCallFields();
    platform::PacketBuilder b(fields);
    // A note without stored calls gives a packet with no rows, not an error. Rows keep the order
    // in which callsOf returns them.
    for (const StoredCall& c : callsOf(db, {n.branch, n.series, n.number})) {
        b.addRow();
        b.setText(0, c.time);
        b.setText(1, c.service);
        b.setText(2, c.server);
        // outcome is a single char with no terminator, so the view is given its length of 1.
        b.setText(3, std::string_view(&c.outcome, 1));
        if (c.status) b.setInteger(4, c.status);
        if (!c.reason.empty()) b.setText(5, c.reason);
        if (!c.receipt.empty()) b.setText(6, c.receipt);
        if (!c.protocol.empty()) b.setText(7, c.protocol);
        // Added to, not assigned: the count is right only if stats start at zero for this run.
        ++stats.rowsOut;
    }
    return std::move(b).encode();
}

// Covers released and current notes alike, since the query has no test on DTLIBERACAONF. It does
// not go through noteOfInvoice, so a note with an empty state is no error here.
std::string getEventosNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    const std::string branch = branchCode(cdFilial), number = invoiceNumber(nrInvoice);
    // Note numbers are text, so the length is sorted first: "9" comes before "10", where plain
    // text order would put "10" ahead.
    auto st = db.prepare(
        "SELECT CDFILIAL, CDSERIE, NRNOTAFISCAL, NRCHAVENFE FROM NOTAFISCAL"
        " WHERE CDFILIALINV = ? AND NRINVOICE = ?"
        " ORDER BY CDFILIAL, CDSERIE, LENGTH(NRNOTAFISCAL), NRNOTAFISCAL");
    st->bindText(1, branch);
    st->bindText(2, number);
    // Gathering the notes first tells two cases apart: an invoice with no note throws, while notes
    // without events give an empty packet.
    std::vector<std::pair<NoteRef, std::string>> notes;
    while (st->step())
        notes.push_back({{std::string(st->columnText(0)), std::string(st->columnText(1)), std::string(st->columnText(2))},
                         std::string(st->columnText(3))});
    if (notes.empty()) throw ServiceError("A Invoice " + branch + "/" + number + " não tem Nota Fiscal.");
    static const platform::FieldDefs fields = invoice::eventFields();
    platform::PacketBuilder b(fields);
    for (const auto& [note, key] : notes) {
        for (const StoredEvent& e : eventsOf(db, note)) {
            b.addRow();
            b.setText(0, note.series);
            b.setText(1, note.number);
            if (!key.empty()) b.setText(2, key);
            b.setText(3, e.type);
            b.setInteger(4, e.sequence);
            b.setText(5, e.time);
            b.setText(6, e.state);
            if (e.status) b.setInteger(7, e.status);
            // Field 8 + i: an event with just registeredAt (i = 2) fills field 10 and leaves 8, 9,
            // 11 and 12 null.
            const std::string* texts[] = {&e.reason, &e.protocol, &e.registeredAt, &e.text, &e.procXml};
            for (std::size_t i = 0; i < 5; ++i)
                if (!texts[i]->empty()) b.setText(8 + i, *texts[i]);
            ++stats.rowsOut;
        }
    }
    return std::move(b).encode();
}

// When readVoiding finds nothing, the packet has no rows and rowsOut stays as it was; unlike
// noteStatePacket, that is not an error.
std::string voidingPacket(Database& db, const std::string& branch, const std::string& series, std::int64_t first,
                          std::int64_t last, CallStats& stats) {
    const std::optional<StoredVoiding> v = readVoiding(db, branch, series, first, last);
    static const platform::FieldDefs fields = invoice::voidingFields();
    platform::PacketBuilder b(fields);
    if (v) {
        b.addRow();
        b.setText(0, v->series);
        b.setInteger(1, v->first);
        b.setInteger(2, v->last);
        b.setText(3, v->state);
        if (v->status) b.setInteger(4, v->status);
        const std::string* texts[] = {&v->reason, &v->protocol, &v->receivedAt, &v->procXml};
        for (std::size_t i = 0; i < 4; ++i)
            if (!texts[i]->empty()) b.setText(5 + i, *texts[i]);
        stats.rowsOut = 1;
    }
    return std::move(b).encode();
}

}  // namespace server
