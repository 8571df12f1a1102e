// The soak's fiscal notes held against the tax authority's stand-in: every note the store
// made with its XML must end authorized, once, with the protocol the stand-in gave it.
#pragma once

#include <string>

namespace server {
class Database;
}

namespace soak {

struct AuthorityFindings {
    int notes = 0;                  // notes of ours with an NF-e
    int authorized = 0;             // of them, Autorizada
    int pending = 0;                // Pendente or Em processamento
    int otherStates = 0;            // Rejeitada, Denegada, ...
    int missingAtAuthority = 0;     // authorized by us, unknown to the stand-in
    int protocolMismatches = 0;     // the stand-in's protocol is not ours
    int authorizedTwice = 0;        // one of our numbers authorized under more than one key
    int unknownAuthorizations = 0;  // authorized by the stand-in, not by us
    int lotsResent = 0;             // lots that carried an authorized key again
};

// Notes still to reach the authority (Pendente, Em processamento).
int pendingNotes(server::Database& db);

AuthorityFindings checkAuthority(server::Database& db, const std::string& authorityBase);

}  // namespace soak
