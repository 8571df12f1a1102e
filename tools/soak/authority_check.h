// The soak's fiscal notes held against the tax authority's stand-in: every note the store
// made with its XML must end authorized, once, with the protocol the stand-in gave it; a
// cancelled note is cancelled once at the stand-in, Cancelada in ours and its invoice
// released; each note's correction letters run 1..n; a voided number holds no note.
#pragma once

#include <string>

namespace server {
class Database;
}

namespace soak {

struct AuthorityFindings {
    int notes = 0;  // notes of ours with an NF-e
    int authorized = 0;  // of them, Autorizada or Cancelada
    int cancelled = 0;  // of them, Cancelada
    int correctionLetters = 0;  // letters the stand-in registered
    int voidedNumbers = 0;  // numbers the stand-in voided
    int pending = 0;  // Pendente or Em processamento
    int otherStates = 0;  // Rejeitada, Denegada, ...
    int missingAtAuthority = 0;  // authorized by us, unknown to the stand-in
    int protocolMismatches = 0;  // the stand-in's protocol is not ours
    int authorizedTwice = 0;  // one of our numbers authorized under more than one key
    int unknownAuthorizations = 0;  // authorized by the stand-in, not by us
    int lotsResent = 0;  // lots that carried an authorized key again
    int cancelledTwice = 0;  // notes with more than one cancellation at the stand-in
    int cancellationMismatches = 0;  // cancelled at one side only, or Cancelada with its invoice not released
    int letterSequenceGaps = 0;  // notes whose letters at the stand-in are not 1..n
    int eventsMissingAtAuthority = 0;  // events registered by us, unknown to the stand-in or with another protocol
    int voidedNumbersUsed = 0;  // notes at the stand-in with a number it voided
    int voidingsMissingAtAuthority = 0;  // ranges voided by us, unknown to the stand-in
};

// Notes still to reach the authority (Pendente, Em processamento).
int pendingNotes(server::Database& db);

AuthorityFindings checkAuthority(server::Database& db, const std::string& authorityBase);

}  // namespace soak
