// The events of a note (EVENTONFE) and the voidings of numbers (INUTILIZACAONF) as stored,
// and the release of an invoice from a note that no longer counts (cancelled, or its number
// voided), so that the invoice can get a new note.
#pragma once

#include "server/audit_trail.h"
#include "server/note_life.h"
#include "server/storage/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

namespace event_type {
inline constexpr std::string_view kCancelamento = "110111";
inline constexpr std::string_view kCartaCorrecao = "110110";
}  // namespace event_type

namespace event_state {
inline constexpr std::string_view kEnviado = "Enviado";  // sent, outcome not known yet
inline constexpr std::string_view kRegistrado = "Registrado";
}  // namespace event_state

struct StoredEvent {
    NoteRef note;
    std::string type;
    int sequence = 1;
    std::string time, text, state;  // time: dhEvento as sent
    int status = 0;
    std::string reason, protocol, registeredAt;
    std::string eventXml, procXml;  // the signed evento; the procEventoNFe once registered
};

// Every event of a note, by type and sequence.
std::vector<StoredEvent> eventsOf(Database& db, const NoteRef& note);
// The next sequence of `type` for the note: one past every stored one.
int nextEventSequence(Database& db, const NoteRef& note, std::string_view type);
// Stores the event as sent, before it leaves; false when its sequence is already stored.
bool reserveEvent(Database& db, const StoredEvent& event);
// Forgets an event the authority refused, or that never reached it (its calls stay in CHAMADANFE).
void dropEvent(Database& db, const StoredEvent& event);

// The registration the authority answered, for registerEvent.
struct EventRegistration {
    int status = 0;
    std::string reason, protocol, registeredAt, procXml;
};
// Stores the registration; a cancellation also makes the note Cancelada with the event's
// protocol and releases its invoice, in the same transaction, recorded in the history.
void registerEvent(Database& db, const StoredEvent& event, const EventRegistration& r, const Caller& caller);

// In the caller's transaction: the note leaves its invoice (NOTAFISCAL.DTLIBERACAONF) and the
// invoice loses its note number and mark; both changes go to `audit`.
void releaseInvoice(Database& db, const NoteRef& note, AuditTrail& audit);

namespace voiding_state {
inline constexpr std::string_view kEnviada = "Enviada";  // sent, outcome not known yet
inline constexpr std::string_view kInutilizada = "Inutilizada";
inline constexpr std::string_view kRejeitada = "Rejeitada";
}  // namespace voiding_state

struct StoredVoiding {
    std::string branch, series;
    std::int64_t first = 0, last = 0;
    std::string requestedAt, justification, state;
    int status = 0;
    std::string reason, protocol, receivedAt;
    std::string requestXml, procXml;  // the signed inutNFe; the procInutNFe once voided
};

// Takes the range from the series' counter for a voiding about to be sent, in one
// transaction: refused (ServiceError, Portuguese) when a number of it has a note that was
// not rejected, when another voiding holds one of its numbers, or when it would leave
// numbers of the series unused before it. A voiding the authority refused before may be
// asked again for the same range. Returns the stored voiding, state Enviada.
StoredVoiding reserveVoiding(Database& db, StoredVoiding v, const Caller& caller);

// The authority's answer, for settleVoiding.
struct VoidingAnswer {
    bool voided = false;  // 102, or 563 (the same range voided before)
    int status = 0;
    std::string reason, protocol, receivedAt, procXml;
};
// Stores the answer; once voided, every rejected note of the range becomes Inutilizada and
// its invoice is released, in the same transaction.
void settleVoiding(Database& db, const StoredVoiding& v, const VoidingAnswer& a, const Caller& caller);

std::optional<StoredVoiding> readVoiding(Database& db, const std::string& branch, const std::string& series,
                                         std::int64_t first, std::int64_t last);

}  // namespace server
