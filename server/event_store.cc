/*
 * Keeps the stored record of note events and number voidings, and carries their outcome over to
 * the notes and invoices they affect. Both follow the same two steps: a reserve call commits a row
 * in a "sent" state before anything goes out, and a later call (registerEvent or settleVoiding)
 * writes the answer into that row. An event that came to nothing is deleted by dropEvent, while a
 * refused voiding keeps its row and may be reserved again. Cancelling and voiding meet in
 * setNoteState and releaseInvoice, which run inside the transaction of the calling function, so
 * answer, note, invoice and history are committed together or not at all.
 */
#include "server/event_store.h"

#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/delta_apply.h"
#include "server/note_key.h"
#include "server/service_error.h"

#include <algorithm>

namespace server {
namespace {

using platform::FieldType;

// Status 0 means "no answer yet" in memory and is stored as NULL; statusOf turns the NULL back
// into 0, so the two must change together.
void bindStatus(Statement& st, int index, int status) {
    if (status) st.bindInt64(index, status);
    else st.bindNull(index);
}

int statusOf(const Statement& st, int column) {
    return st.columnIsNull(column) ? 0 : static_cast<int>(st.columnInt64(column));
}

std::string noteKeyText(const NoteRef& n) { return n.series + "/" + n.number; }

// The invoice's note number and flag as they stood before a release. They are kept untrimmed
// because they become the old values in the history.
struct InvoiceOfNote {
    std::string branch, number, noteNumber, generated;
};

// The inner join needs both rows, so a missing note and a note whose invoice is gone end in the
// same refusal.
InvoiceOfNote invoiceOf(Database& db, const NoteRef& note) {
    auto st = db.prepare(
        "SELECT N.CDFILIALINV, N.NRINVOICE, I.NRLANCTONF, I.IDGERNFINVOI FROM NOTAFISCAL N"
        " JOIN INVOICE I ON I.CDFILIAL = N.CDFILIALINV AND I.NRINVOICE = N.NRINVOICE"
        " WHERE N.CDFILIAL = ? AND N.CDSERIE = ? AND N.NRNOTAFISCAL = ?");
    bindNoteKey(*st, 1, note);
    if (!st->step()) throw ServiceError("A Nota Fiscal " + noteKeyText(note) + " não tem Invoice.");
    InvoiceOfNote i{std::string(st->columnText(0)), std::string(st->columnText(1)), std::string(st->columnText(2)),
                    std::string(st->columnText(3))};
    // Runs the read to its end, so that no half-read cursor is left open while the caller goes on
    // to update the same two tables.
    while (st->step()) {
    }
    return i;
}

// Also clears IDINCERTONFE, since a known outcome ends any doubt about the note. A key that
// matches no note changes nothing here; both callers run releaseInvoice next, which throws for it.
void setNoteState(Database& db, const NoteRef& note, std::string_view state, int status, const std::string& reason,
                  const std::string& protocol, const std::string& time) {
    auto st = db.prepare(std::string("UPDATE NOTAFISCAL SET IDSITUACAONFE = ?, CDMOTIVONFE = ?, DSMOTIVONFE = ?,"
                                     " NRPROTOCOLONFE = ?, DTPROTOCOLONFE = ?, IDINCERTONFE = NULL") +
                         kWhereNote);
    st->bindText(1, state);
    bindStatus(*st, 2, status);
    st->bindTextOrNull(3, reason);
    st->bindTextOrNull(4, protocol);
    st->bindTextOrNull(5, time);
    // bindNoteKey fills three parameters in a row (branch, series, number), here 6 to 8.
    // Statements that add conditions after kWhereNote go on counting from there.
    bindNoteKey(*st, 6, note);
    st->step();
}

}  // namespace

// Types come in descending order, so a cancellation (110111) is listed before the corrections
// (110110), and within a type the sequence ascends.
std::vector<StoredEvent> eventsOf(Database& db, const NoteRef& note) {
    auto st = db.prepare(std::string("SELECT TPEVENTO, NRSEQEVENTO, DTHREVENTO, DSTEXTOEVENTO, IDSITUACAOEVENTO,"
                                     " CDSTATUS, DSMOTIVO, NRPROTOCOLO, DTREGEVENTO, DSXMLEVENTO, DSXMLPROC"
                                     " FROM EVENTONFE") +
                         kWhereNote + " ORDER BY TPEVENTO DESC, NRSEQEVENTO");
    bindNoteKey(*st, 1, note);
    std::vector<StoredEvent> out;
    while (st->step()) {
        StoredEvent e;
        // The key columns are not selected: each row carries the key the caller asked for, in the
        // caller's spelling.
        e.note = note;
        e.type = st->columnText(0);
        e.sequence = static_cast<int>(st->columnInt64(1));
        e.time = st->columnText(2);
        e.text = st->columnText(3);
        e.state = st->columnText(4);
        e.status = statusOf(*st, 5);
        e.reason = st->columnText(6);
        e.protocol = st->columnText(7);
        e.registeredAt = st->columnText(8);
        e.eventXml = st->columnText(9);
        e.procXml = st->columnText(10);
        out.push_back(std::move(e));
    }
    return out;
}

// Sequences 1 and 3 stored give 4; no event of the type gives 0 + 1 = 1. Nothing is reserved here,
// so two callers can get the same number, and reserveEvent decides which of them keeps it.
int nextEventSequence(Database& db, const NoteRef& note, std::string_view type) {
    auto st = db.prepare(std::string("SELECT COALESCE(MAX(NRSEQEVENTO), 0) + 1 FROM EVENTONFE") + kWhereNote +
                         " AND TPEVENTO = ?");
    bindNoteKey(*st, 1, note);
    st->bindText(4, type);
    // An aggregate without GROUP BY yields exactly one row even over an empty set, so the result
    // of this step needs no test.
    st->step();
    const int next = static_cast<int>(st->columnInt64(0));
    while (st->step()) {
    }
    return next;
}

// Commits in its own transaction, so the row exists before the event is sent and a crash in
// between leaves a trace of it. The state written is Enviado whatever e.state holds, and the
// answer columns stay unset until registerEvent.
bool reserveEvent(Database& db, const StoredEvent& e) {
    Transaction tx(db);
    auto st = db.prepare(
        "INSERT INTO EVENTONFE (CDFILIAL, CDSERIE, NRNOTAFISCAL, TPEVENTO, NRSEQEVENTO, DTHREVENTO,"
        " DSTEXTOEVENTO, IDSITUACAOEVENTO, DSXMLEVENTO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bindNoteKey(*st, 1, e.note);
    st->bindText(4, e.type);
    st->bindInt64(5, e.sequence);
    st->bindText(6, e.time);
    st->bindText(7, e.text);
    st->bindText(8, event_state::kEnviado);
    st->bindText(9, e.eventXml);
    try {
        st->step();
    } catch (const DatabaseError& err) {
        // The sequence was taken by another caller: leaving without a commit stores nothing, and
        // the caller can ask nextEventSequence for a new number. Other database errors go on to
        // the caller.
        if (err.kind() == DbErrorKind::UniqueViolation) return false;
        throw;
    }
    tx.commit();
    return true;
}

// The delete does not look at the event's state, so the caller must know that it was not
// registered. Dropping the highest sequence frees it: with 1 and 2 stored, dropping 2 makes
// nextEventSequence return 2 again.
void dropEvent(Database& db, const StoredEvent& e) {
    Transaction tx(db);
    auto st = db.prepare(std::string("DELETE FROM EVENTONFE") + kWhereNote + " AND TPEVENTO = ? AND NRSEQEVENTO = ?");
    bindNoteKey(*st, 1, e.note);
    st->bindText(4, e.type);
    st->bindInt64(5, e.sequence);
    st->step();
    tx.commit();
}

void releaseInvoice(Database& db, const NoteRef& note, AuditTrail& audit) {
    // Read before the updates below, because the history needs the number and flag the invoice is
    // about to lose.
    const InvoiceOfNote inv = invoiceOf(db, note);
    const std::string now = utcNowText();
    auto leave = db.prepare(std::string("UPDATE NOTAFISCAL SET DTLIBERACAONF = ?") + kWhereNote);
    leave->bindText(1, now);
    bindNoteKey(*leave, 2, note);
    leave->step();
    // Only when the invoice still names this note: a mark it lost already stays as it is.
    auto unmark = db.prepare(
        "UPDATE INVOICE SET NRLANCTONF = NULL, IDGERNFINVOI = 'N'"
        " WHERE CDFILIAL = ? AND NRINVOICE = ? AND TRIM(NRLANCTONF) = TRIM(?)");
    unmark->bindText(1, inv.branch);
    unmark->bindText(2, inv.number);
    unmark->bindText(3, note.number);
    unmark->step();
    // The note's change is filed under the invoice's branch and number, so that it shows in the
    // invoice's history. It is recorded even when the invoice itself was not touched.
    audit.record({"NOTAFISCAL", inv.branch, inv.number, noteKeyText(note)}, AuditOperation::Modify,
                 {{"DTLIBERACAONF", FieldType::Text, std::nullopt, now}});
    // Zero changes mean that the invoice names another note or none; recording a change then would
    // put into the history something that did not happen.
    if (unmark->changes() == 1)
        audit.record({"INVOICE", inv.branch, inv.number, {}}, AuditOperation::Modify,
                     {{"NRLANCTONF", FieldType::Text, inv.noteNumber, std::nullopt},
                      {"IDGERNFINVOI", FieldType::Text, inv.generated, std::string("N")}});
}

// The event row is updated for each type, but only a cancellation reaches the note and its
// invoice; a correction ends with the first update. If the release throws, the commit is not
// reached and the registration is not stored either.
void registerEvent(Database& db, const StoredEvent& e, const EventRegistration& r, const Caller& caller) {
    Transaction tx(db);
    auto st = db.prepare(std::string("UPDATE EVENTONFE SET IDSITUACAOEVENTO = ?, CDSTATUS = ?, DSMOTIVO = ?,"
                                     " NRPROTOCOLO = ?, DTREGEVENTO = ?, DSXMLPROC = ?") +
                         kWhereNote + " AND TPEVENTO = ? AND NRSEQEVENTO = ?");
    st->bindText(1, event_state::kRegistrado);
    bindStatus(*st, 2, r.status);
    st->bindTextOrNull(3, r.reason);
    st->bindTextOrNull(4, r.protocol);
    st->bindTextOrNull(5, r.registeredAt);
    st->bindTextOrNull(6, r.procXml);
    bindNoteKey(*st, 7, e.note);
    st->bindText(10, e.type);
    st->bindInt64(11, e.sequence);
    st->step();
    if (e.type == event_type::kCancelamento) {
        AuditTrail audit(caller, "CancelarNF");
        setNoteState(db, e.note, note_state::kCancelada, r.status, r.reason, r.protocol, r.registeredAt);
        releaseInvoice(db, e.note, audit);
        audit.write(db);
    }
    tx.commit();
}

// Matches the exact range, not an overlap: with 10 to 20 stored, asking for 12 to 15 returns
// nullopt. Overlaps are the business of checkOtherVoidings.
std::optional<StoredVoiding> readVoiding(Database& db, const std::string& branch, const std::string& series,
                                         std::int64_t first, std::int64_t last) {
    auto st = db.prepare(
        "SELECT DTHRPEDIDO, DSJUSTIFICATIVA, IDSITUACAOINUT, CDSTATUS, DSMOTIVO, NRPROTOCOLO,"
        " DTRECEBIMENTO, DSXMLINUT, DSXMLPROC FROM INUTILIZACAONF"
        " WHERE CDFILIAL = ? AND CDSERIE = ? AND NRINICIAL = ? AND NRFINAL = ?");
    st->bindText(1, branch);
    st->bindText(2, series);
    st->bindInt64(3, first);
    st->bindInt64(4, last);
    if (!st->step()) return std::nullopt;
    StoredVoiding v{branch, series, first, last};
    v.requestedAt = st->columnText(0);
    v.justification = st->columnText(1);
    v.state = st->columnText(2);
    v.status = statusOf(*st, 3);
    v.reason = st->columnText(4);
    v.protocol = st->columnText(5);
    v.receivedAt = st->columnText(6);
    v.requestXml = st->columnText(7);
    v.procXml = st->columnText(8);
    while (st->step()) {
    }
    return v;
}

namespace {

// Stored numbers are text, so they are converted before being compared with a range: " 123 " gives
// 123, while "45A", an empty text or more than 18 digits give -1. Eighteen digits fit in 64 bits,
// so stoll cannot overflow, and -1 lies below any range that starts at zero or above.
std::int64_t numberOf(std::string_view stored) {
    const std::string_view text = platform::trimmed(stored);
    return rdm::isAllDigits(text) && !text.empty() && text.size() <= 18 ? std::stoll(std::string(text)) : -1;
}

// The notes of the series within the range: each must have been rejected.
void checkNotesInRange(Database& db, const StoredVoiding& v) {
    // Reads the whole series and tests the range in code, since NRNOTAFISCAL is text and SQL would
    // compare it character by character.
    auto st = db.prepare(
        "SELECT NRNOTAFISCAL, IDSITUACAONFE, IDINCERTONFE FROM NOTAFISCAL"
        " WHERE CDFILIAL = ? AND CDSERIE = ?");
    st->bindText(1, v.branch);
    st->bindText(2, v.series);
    std::string refusal;
    while (st->step()) {
        const std::int64_t n = numberOf(st->columnText(0));
        // After the first refusal the loop only reads on to the end of the result; the message
        // names the first offending note met.
        if (n < v.first || n > v.last || !refusal.empty()) continue;
        const std::string state(st->columnText(1));
        // Being rejected is not enough: a note marked uncertain (IDINCERTONFE = 'S') still holds
        // its number and refuses the range.
        if (state == note_state::kRejeitada && st->columnText(2) != "S") continue;
        refusal = "O número " + std::to_string(n) + " da série " + v.series + " já tem a Nota Fiscal " +
                  std::string(platform::trimmed(st->columnText(0))) + " (" + (state.empty() ? "sem NF-e" : state) +
                  "); só o número de uma NF-e rejeitada pode ser inutilizado. Nada foi inutilizado.";
    }
    if (!refusal.empty()) throw ServiceError(refusal);
}

// Another voiding of the series that the authority did not refuse, holding one of the numbers.
void checkOtherVoidings(Database& db, const StoredVoiding& v) {
    // Two ranges overlap when each starts no later than the other ends. Asking for 10 to 12 meets
    // a stored 5 to 10 (5 <= 12 and 10 >= 10) but not a stored 5 to 9.
    auto st = db.prepare(
        "SELECT NRINICIAL, NRFINAL, IDSITUACAOINUT FROM INUTILIZACAONF"
        " WHERE CDFILIAL = ? AND CDSERIE = ? AND NRINICIAL <= ? AND NRFINAL >= ?");
    st->bindText(1, v.branch);
    st->bindText(2, v.series);
    st->bindInt64(3, v.last);
    st->bindInt64(4, v.first);
    std::string refusal;
    while (st->step()) {
        const bool same = st->columnInt64(0) == v.first && st->columnInt64(1) == v.last;
        // A rejected voiding lets through only a request for the very same range; one that merely
        // overlaps it is still refused.
        if (!refusal.empty() || (same && st->columnText(2) == voiding_state::kRejeitada)) continue;
        if (same && st->columnText(2) == voiding_state::kInutilizada)
            refusal = "A faixa " + std::to_string(v.first) + " a " + std::to_string(v.last) + " da série " + v.series +
                      " já está inutilizada.";
        else
            refusal =
                "A faixa " + std::to_string(st->columnInt64(0)) + " a " + std::to_string(st->columnInt64(1)) +
                " da série " + v.series +
                (st->columnText(2) == voiding_state::kEnviada ? " aguarda a resposta do autorizador" : " já foi pedida") +
                " e tem números em comum com esta; nada foi inutilizado.";
    }
    if (!refusal.empty()) throw ServiceError(refusal);
}

// Moves the series' counter up to the range's last number; refuses a range that would leave
// numbers before it unused. Returns the counter's old value (nullopt: the series had none).
std::optional<std::int64_t> takeFromCounter(Database& db, const StoredVoiding& v) {
    // Locks the counter row where the engine has row locks. nextNoteNumber updates that same row,
    // so new notes of the series wait until this transaction ends.
    auto read =
        db.prepare("SELECT NRULTIMANF FROM NUMERONF WHERE CDFILIAL = ? AND CDSERIE = ?" + std::string(rowLockClause(db)));
    read->bindText(1, v.branch);
    read->bindText(2, v.series);
    std::optional<std::int64_t> counter;
    if (read->step()) counter = read->columnInt64(0);
    while (read->step()) {
    }
    const std::int64_t last = counter.value_or(0);
    // With the counter at 10 the range may start at 11 at the latest; starting at 12 would leave
    // 11 without a note or a voiding. A series without a counter counts from 0, so its range must
    // start by 1.
    if (v.first > last + 1)
        throw ServiceError("A última Nota Fiscal da série " + v.series + " é a " + std::to_string(last) +
                           ": a faixa deve começar até o número " + std::to_string(last + 1) +
                           ", para não deixar números sem uso. Nada foi inutilizado.");
    // The numbers were all handed out before, for example 15 to 18 with the counter at 20. The
    // counter must not move back, so nothing is written.
    if (counter && v.last <= *counter) return counter;
    // Both statements take their parameters in the same order, which lets the three binds below
    // serve either.
    auto write = db.prepare(counter ? "UPDATE NUMERONF SET NRULTIMANF = ? WHERE CDFILIAL = ? AND CDSERIE = ?"
                                    : "INSERT INTO NUMERONF (NRULTIMANF, CDFILIAL, CDSERIE) VALUES (?, ?, ?)");
    write->bindInt64(1, v.last);
    write->bindText(2, v.branch);
    write->bindText(3, v.series);
    try {
        write->step();
    } catch (const DatabaseError& e) {
        // A first note of the series made at the same moment: run again.
        if (e.kind() == DbErrorKind::UniqueViolation) throw DatabaseError(DbErrorKind::Busy, e.what());
        throw;
    }
    return counter;
}

}  // namespace

StoredVoiding reserveVoiding(Database& db, StoredVoiding v, const Caller& caller) {
    Transaction tx(db);
    // Comes first for its lock: the checks that follow then judge notes that cannot gain a
    // neighbour in the range meanwhile. If one of them refuses, the counter's move is not
    // committed.
    const std::optional<std::int64_t> counter = takeFromCounter(db, v);
    checkNotesInRange(db, v);
    checkOtherVoidings(db, v);
    // After checkOtherVoidings, a row for this exact range can only be a rejected one. It is
    // reused, and the update clears the old answer so that it is not taken for the new one.
    const bool again = readVoiding(db, v.branch, v.series, v.first, v.last).has_value();
    auto st = db.prepare(again ? "UPDATE INUTILIZACAONF SET DTHRPEDIDO = ?, DSJUSTIFICATIVA = ?, IDSITUACAOINUT = ?,"
                                 " DSXMLINUT = ?, CDSTATUS = NULL, DSMOTIVO = NULL, NRPROTOCOLO = NULL,"
                                 " DTRECEBIMENTO = NULL, DSXMLPROC = NULL"
                                 " WHERE CDFILIAL = ? AND CDSERIE = ? AND NRINICIAL = ? AND NRFINAL = ?"
                               : "INSERT INTO INUTILIZACAONF (DTHRPEDIDO, DSJUSTIFICATIVA, IDSITUACAOINUT, DSXMLINUT,"
                                 " CDFILIAL, CDSERIE, NRINICIAL, NRFINAL) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    v.state = voiding_state::kEnviada;
    st->bindText(1, v.requestedAt);
    st->bindText(2, v.justification);
    st->bindText(3, v.state);
    st->bindText(4, v.requestXml);
    st->bindText(5, v.branch);
    st->bindText(6, v.series);
    st->bindInt64(7, v.first);
    st->bindInt64(8, v.last);
    st->step();
    AuditTrail audit(caller, "InutilizarNumerosNF");
    // Mirrors the cases of takeFromCounter. Counter 10 and last 15 record a change from 10 to 15,
    // no counter records an insert without an old value, and a range below the counter records
    // nothing.
    if (!counter || v.last > *counter)
        audit.record({"NUMERONF", v.branch, {}, v.series}, counter ? AuditOperation::Modify : AuditOperation::Insert,
                     {{"NRULTIMANF", FieldType::Integer,
                       counter ? std::optional<std::string>(std::to_string(*counter)) : std::nullopt,
                       std::to_string(v.last)}});
    audit.write(db);
    tx.commit();
    return v;
}

// A refusal changes only the voiding's row: the counter keeps the value reserveVoiding gave it,
// and the notes stay rejected.
void settleVoiding(Database& db, const StoredVoiding& v, const VoidingAnswer& a, const Caller& caller) {
    Transaction tx(db);
    auto st = db.prepare(
        "UPDATE INUTILIZACAONF SET IDSITUACAOINUT = ?, CDSTATUS = ?, DSMOTIVO = ?, NRPROTOCOLO = ?,"
        " DTRECEBIMENTO = ?, DSXMLPROC = ?"
        " WHERE CDFILIAL = ? AND CDSERIE = ? AND NRINICIAL = ? AND NRFINAL = ?");
    st->bindText(1, a.voided ? voiding_state::kInutilizada : voiding_state::kRejeitada);
    bindStatus(*st, 2, a.status);
    st->bindTextOrNull(3, a.reason);
    st->bindTextOrNull(4, a.protocol);
    st->bindTextOrNull(5, a.receivedAt);
    st->bindTextOrNull(6, a.procXml);
    st->bindText(7, v.branch);
    st->bindText(8, v.series);
    st->bindInt64(9, v.first);
    st->bindInt64(10, v.last);
    st->step();
    if (a.voided) {
        // The notes are collected first and updated afterwards, because setNoteState changes the
        // very column this query filters on.
        std::vector<NoteRef> rejected;
        auto notes = db.prepare(
            "SELECT NRNOTAFISCAL FROM NOTAFISCAL WHERE CDFILIAL = ? AND CDSERIE = ?"
            " AND IDSITUACAONFE = 'Rejeitada'");
        notes->bindText(1, v.branch);
        notes->bindText(2, v.series);
        while (notes->step()) {
            const std::int64_t n = numberOf(notes->columnText(0));
            // The number goes into the key as stored, not as the parsed integer, so that the later
            // updates match the same row.
            if (n >= v.first && n <= v.last)
                rejected.push_back({v.branch, v.series, std::string(notes->columnText(0))});
        }
        AuditTrail audit(caller, "InutilizarNumerosNF");
        // All the notes share one history entry writer and one transaction; a note whose invoice
        // cannot be found throws and undoes the whole settlement.
        for (const NoteRef& note : rejected) {
            setNoteState(db, note, note_state::kInutilizada, a.status, a.reason, a.protocol, a.receivedAt);
            releaseInvoice(db, note, audit);
        }
        audit.write(db);
    }
    tx.commit();
}

}  // namespace server
