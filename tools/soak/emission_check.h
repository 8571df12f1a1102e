// Every fiscal note carries the NF-e contingency in force when it was made: the soak's
// switches of it, as journalled, held against each note's emission type and justification.
#pragma once

#include "server/storage/database.h"
#include "tools/soak/journal.h"

#include <string>
#include <vector>

namespace soak {

struct EmissionFindings {
    int switches = 0;  // contingency switches the server confirmed
    int contingencyNotes = 0;  // notes made in contingency (tpEmis other than 1)
    int judged = 0;  // notes made away from any switch's call, whose emission is known
    int mismatches = 0;  // notes whose emission is none of the switches that may have been in force
    std::vector<std::string> examples;
};

EmissionFindings checkEmission(server::Database& db, const std::vector<Entry>& entries);

}  // namespace soak
