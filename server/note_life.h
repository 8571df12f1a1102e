// The fiscal note's life with the tax authority as stored with it (NOTAFISCAL's NF-e
// columns and CHAMADANFE): its state, who holds it, the calls made for it. The writes run
// in the caller's transaction, so that a step's lease, call record and state change are
// committed together (the sender commits them before its next call to the authority).
#pragma once

#include "server/storage/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

namespace note_state {
inline constexpr std::string_view kPendente = "Pendente";
inline constexpr std::string_view kEmProcessamento = "Em processamento";
inline constexpr std::string_view kAutorizada = "Autorizada";
inline constexpr std::string_view kRejeitada = "Rejeitada";
inline constexpr std::string_view kDenegada = "Denegada";
inline constexpr std::string_view kCancelada = "Cancelada";
inline constexpr std::string_view kInutilizada = "Inutilizada";
}  // namespace note_state

struct NoteRef {
    std::string branch, series, number;
    bool operator==(const NoteRef&) const = default;
};

struct NoteLife {
    NoteRef ref;
    std::string state, xml, accessKey, receipt, protocol, protocolTime, reason;
    int code = 0;
    bool uncertain = false;  // a call of unknown outcome waits for a consultation
};

// Notes still to reach the authority (pending or in processing) that no server holds at
// `now`, oldest first, at most `limit`.
std::vector<NoteRef> notesToSend(Database& db, std::int64_t now, int limit);

// Takes the note for `server` until `until` when nobody holds it at `now` (or `server`
// itself does); false when another server holds it or it needs nothing. Atomic on both
// engines: one UPDATE decides.
bool takeNote(Database& db, const NoteRef& note, const std::string& server, std::int64_t now, std::int64_t until);
void releaseNote(Database& db, const NoteRef& note, const std::string& server);
// The same hold on an authorized note, for one event at a time (cancellation, correction
// letter): false while `holder` is not the one holding it.
bool takeNoteForEvent(Database& db, const NoteRef& note, const std::string& holder, std::int64_t now, std::int64_t until);

std::optional<NoteLife> readNoteLife(Database& db, const NoteRef& note);

// What a call for a note gave.
struct CallRecord {
    std::string service;  // "NFeAutorizacao", ...
    char outcome = 'R';  // 'R' answered, 'N' not sent, 'I' unknown
    int status = 0;  // cStat, 0 without an answer
    std::string reason, receipt, protocol;
};
void recordCall(Database& db, const NoteRef& note, const std::string& server, const CallRecord& call);

struct StoredCall {
    std::string time, service, server;
    char outcome = 'R';
    int status = 0;
    std::string reason, receipt, protocol;
};
std::vector<StoredCall> callsOf(Database& db, const NoteRef& note);

void setUncertain(Database& db, const NoteRef& note, bool uncertain);

// The note's new state with the authority's code and reason; receipt, protocol, its time
// and the XML only when given. Clears the uncertainty.
struct StateChange {
    std::string_view state;
    int code = 0;
    std::string reason;
    std::optional<std::string> receipt = {}, protocol = {}, protocolTime = {}, xml = {};
};
void changeState(Database& db, const NoteRef& note, const StateChange& change);

// UTC now as stored ("2027-01-03T04:27:00Z").
std::string utcNowText();

}  // namespace server
