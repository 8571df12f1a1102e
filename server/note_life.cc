/*
 * Keeps a note's lease, state and call history in the database through single SQL statements on
 * NOTAFISCAL and CHAMADANFE. A sender lists candidates, takes one by writing a holder and a
 * deadline into its row, reads it, records its calls, changes its state and releases it. The
 * listing reserves nothing, so the conditional UPDATE that takes the note decides who works on it.
 * Apart from the hold for events, which commits by itself, the writes here open no transaction of
 * their own.
 */
#include "server/note_life.h"

#include "server/note_key.h"

#include <ctime>

namespace server {

// The fixed-width UTC form takes 20 characters, so it fits the buffer, and such texts sort in time
// order.
std::string utcNowText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::vector<NoteRef> notesToSend(Database& db, std::int64_t now, int limit) {
    // Numbers are stored as text, so sorting by length first puts "9" before "10". A null deadline
    // means the note is free.
    auto st = db.prepare(
        "SELECT CDFILIAL, CDSERIE, NRNOTAFISCAL FROM NOTAFISCAL"
        " WHERE IDSITUACAONFE IN ('Pendente', 'Em processamento')"
        " AND (NRPRAZONFE IS NULL OR NRPRAZONFE < ?)"
        " ORDER BY CDFILIAL, CDSERIE, LENGTH(NRNOTAFISCAL), NRNOTAFISCAL LIMIT ?");
    st->bindInt64(1, now);
    st->bindInt64(2, limit);
    std::vector<NoteRef> out;
    while (st->step())
        out.push_back({std::string(st->columnText(0)), std::string(st->columnText(1)), std::string(st->columnText(2))});
    return out;
}

// The deadline test is strict: a lease until 100 still blocks another server at 100 and yields at
// 101. The holder itself matches at any time, so calling this again extends its lease.
bool takeNote(Database& db, const NoteRef& note, const std::string& server, std::int64_t now, std::int64_t until) {
    auto st = db.prepare(std::string("UPDATE NOTAFISCAL SET NMSERVIDORNFE = ?, NRPRAZONFE = ?") + kWhereNote +
                         " AND IDSITUACAONFE IN ('Pendente', 'Em processamento')"
                         " AND (NRPRAZONFE IS NULL OR NRPRAZONFE < ? OR NMSERVIDORNFE = ?)");
    st->bindText(1, server);
    st->bindInt64(2, until);
    bindNoteKey(*st, 3, note);
    st->bindInt64(6, now);
    st->bindText(7, server);
    st->step();
    // No changed row means that the key, the state or the lease condition failed; the caller can't
    // tell which.
    const bool taken = st->changes() == 1;
    return taken;
}

// Unlike the hold for sending, this one has no exception for the current holder: a second call
// under the same name fails until the note is released or the deadline passes. That keeps two
// events from one server apart.
bool takeNoteForEvent(Database& db, const NoteRef& note, const std::string& holder, std::int64_t now, std::int64_t until) {
    Transaction tx(db);
    auto st = db.prepare(std::string("UPDATE NOTAFISCAL SET NMSERVIDORNFE = ?, NRPRAZONFE = ?") + kWhereNote +
                         " AND IDSITUACAONFE = 'Autorizada' AND (NRPRAZONFE IS NULL OR NRPRAZONFE < ?)");
    st->bindText(1, holder);
    st->bindInt64(2, until);
    bindNoteKey(*st, 3, note);
    st->bindInt64(6, now);
    st->step();
    const bool taken = st->changes() == 1;
    tx.commit();
    return taken;
}

void releaseNote(Database& db, const NoteRef& note, const std::string& server) {
    // Matching the holder keeps a late release from clearing a lease that another server took
    // after this one expired.
    auto st = db.prepare(std::string("UPDATE NOTAFISCAL SET NMSERVIDORNFE = NULL, NRPRAZONFE = NULL") + kWhereNote +
                         " AND NMSERVIDORNFE = ?");
    bindNoteKey(*st, 1, note);
    st->bindText(4, server);
    st->step();
}

std::optional<NoteLife> readNoteLife(Database& db, const NoteRef& note) {
    auto st = db.prepare(std::string("SELECT IDSITUACAONFE, DSXMLNFE, NRCHAVENFE, NRRECIBONFE, NRPROTOCOLONFE,"
                                     " DTPROTOCOLONFE, CDMOTIVONFE, DSMOTIVONFE, IDINCERTONFE FROM NOTAFISCAL") +
                         kWhereNote);
    bindNoteKey(*st, 1, note);
    if (!st->step()) return std::nullopt;
    NoteLife n;
    n.ref = note;
    n.state = st->columnText(0);
    n.xml = st->columnText(1);
    n.accessKey = st->columnText(2);
    n.receipt = st->columnText(3);
    n.protocol = st->columnText(4);
    n.protocolTime = st->columnText(5);
    n.code = st->columnIsNull(6) ? 0 : static_cast<int>(st->columnInt64(6));
    n.reason = st->columnText(7);
    n.uncertain = st->columnText(8) == "S";
    // Steps past the row already read so that the SELECT runs to its end.
    while (st->step()) {
    }
    return n;
}

// Calls are numbered per note from 1: with 4 as the highest, the next gets 5. The number is read
// by one statement and used by another, so calls for the same note must not be recorded
// concurrently.
void recordCall(Database& db, const NoteRef& note, const std::string& server, const CallRecord& call) {
    auto next = db.prepare(std::string("SELECT COALESCE(MAX(NRSEQCHAMADA), 0) + 1 FROM CHAMADANFE") + kWhereNote);
    bindNoteKey(*next, 1, note);
    next->step();
    const std::int64_t seq = next->columnInt64(0);
    auto st = db.prepare(
        "INSERT INTO CHAMADANFE (CDFILIAL, CDSERIE, NRNOTAFISCAL, NRSEQCHAMADA, DTHRCHAMADA, NMSERVICO,"
        " NMSERVIDOR, IDRESULTADO, CDSTATUS, DSMOTIVO, NRRECIBO, NRPROTOCOLO)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bindNoteKey(*st, 1, note);
    st->bindInt64(4, seq);
    st->bindText(5, utcNowText());
    st->bindText(6, call.service);
    st->bindText(7, server);
    st->bindText(8, std::string(1, call.outcome));
    // Status 0 is stored as null, and callsOf turns null back into 0.
    if (call.status) st->bindInt64(9, call.status);
    else st->bindNull(9);
    st->bindTextOrNull(10, call.reason);
    st->bindTextOrNull(11, call.receipt);
    st->bindTextOrNull(12, call.protocol);
    st->step();
}

std::vector<StoredCall> callsOf(Database& db, const NoteRef& note) {
    auto st = db.prepare(std::string("SELECT DTHRCHAMADA, NMSERVICO, NMSERVIDOR, IDRESULTADO, CDSTATUS, DSMOTIVO,"
                                     " NRRECIBO, NRPROTOCOLO FROM CHAMADANFE") +
                         kWhereNote + " ORDER BY NRSEQCHAMADA");
    bindNoteKey(*st, 1, note);
    std::vector<StoredCall> out;
    while (st->step()) {
        StoredCall c;
        c.time = st->columnText(0);
        c.service = st->columnText(1);
        c.server = st->columnText(2);
        // An empty outcome has no first character to take, so it reads as '?'.
        c.outcome = st->columnText(3).empty() ? '?' : st->columnText(3)[0];
        c.status = st->columnIsNull(4) ? 0 : static_cast<int>(st->columnInt64(4));
        c.reason = st->columnText(5);
        c.receipt = st->columnText(6);
        c.protocol = st->columnText(7);
        out.push_back(std::move(c));
    }
    return out;
}

void setUncertain(Database& db, const NoteRef& note, bool uncertain) {
    auto st = db.prepare(std::string("UPDATE NOTAFISCAL SET IDINCERTONFE = ?") + kWhereNote);
    // Null stands for certain; readNoteLife treats only "S" as uncertain.
    if (uncertain) st->bindText(1, "S");
    else st->bindNull(1);
    bindNoteKey(*st, 2, note);
    st->step();
}

void changeState(Database& db, const NoteRef& note, const StateChange& c) {
    std::string sql = "UPDATE NOTAFISCAL SET IDSITUACAONFE = ?, CDMOTIVONFE = ?, DSMOTIVONFE = ?, IDINCERTONFE = NULL";
    // Columns without a given value stay out of the UPDATE and keep what they hold. These tests
    // must follow the same order as the binding loop below, since the placeholders are matched by
    // position.
    if (c.receipt) sql += ", NRRECIBONFE = ?";
    if (c.protocol) sql += ", NRPROTOCOLONFE = ?";
    if (c.protocolTime) sql += ", DTPROTOCOLONFE = ?";
    if (c.xml) sql += ", DSXMLNFE = ?";
    auto st = db.prepare(sql + kWhereNote);
    int p = 1;
    st->bindText(p++, c.state);
    if (c.code) st->bindInt64(p++, c.code);
    else st->bindNull(p++);
    st->bindTextOrNull(p++, c.reason);
    // With only protocol and protocolTime given, they bind at 4 and 5, and the key takes 6 to 8.
    // Looping over pointers avoids copying the strings, the XML among them.
    for (const auto* v : {&c.receipt, &c.protocol, &c.protocolTime, &c.xml})
        if (*v) st->bindTextOrNull(p++, **v);
    bindNoteKey(*st, p, note);
    st->step();
}

}  // namespace server
