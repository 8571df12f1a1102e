// Contingency in the virtual authorizers (SVC-AN, SVC-RS): only an operator switches it on,
// by the server's settings or a command, with its justification and start. Notes made while it is on
// carry tpEmis 6 or 7 (by the virtual authorizer of their issuer's state), dhCont and xJust,
// and are sent there for as long as they need; switching it off changes only the notes
// made afterwards. The authority unavailable never switches it on.
#pragma once

#include "server/nfe/authorizers.h"

#include <ctime>
#include <string>
#include <string_view>

namespace server::nfe {

struct Contingency {
    bool on = false;
    std::string reason;  // xJust: 15 to 256 characters
    std::string start;  // dhCont: "2027-01-03T08:00:00-03:00"
};

// tpEmis of a note of an issuer in `state` made in contingency: 6 when its virtual
// authorizer is SVC-AN, 7 when SVC-RS. Throws EndpointError for a state the list lacks.
int contingencyEmissionType(const Authorizers& list, std::string_view state);

// Why `c` cannot be switched on at `now` (Portuguese, naming the settings when
// `fromSettings`); empty when it can, or is off.
std::string contingencyProblem(const Contingency& c, std::time_t now, bool fromSettings = true);

}  // namespace server::nfe
