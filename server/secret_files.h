// What the server checks at start of the files that hold secrets, so that the operator
// learns of a problem then, not when a note is refused: the TLS key, the NF-e
// certificates and their password files readable by other users, and every configured
// NF-e certificate that cannot sign (missing, wrong password, expired) or expires soon.
#pragma once

#include "server/settings.h"

#include <ctime>
#include <string>
#include <vector>

namespace server {

// One line per finding, for the log's warnings; empty when all is well.
std::vector<std::string> secretFileWarnings(const ServerSettings& s, std::time_t now);

}  // namespace server
