// The NF-e contingency as stored (CONTINGENCIANF), the one truth every note made reads in its
// own transaction: switched on or off by an operator's command (ContingenciaNF) or by the
// server settings at a start, and kept across restarts. A start applies the settings only
// when they changed since a start last applied them, so a switch by command outlives a
// restart and nothing but a person ever switches it on. Notes already made keep the
// emission they were made with.
#pragma once

#include "server/caller.h"
#include "server/invoice_methods.h"
#include "server/nfe/contingency.h"
#include "server/storage/database.h"

#include <string>
#include <string_view>

namespace server {

// The contingency in force now: off when it was never switched.
nfe::Contingency readContingency(Database& db);

// Switches it on with its justification (15 to 256 characters) and start (not in the
// future), or off; refused in Portuguese (ServiceError) otherwise. `by`: who switched it.
void switchContingency(Database& db, const nfe::Contingency& c, const std::string& by);

// At a start: the settings' contingency, applied when it differs from the one a start
// applied last (a store that never had one counts as off). True when applied; either way a
// contingency in force is told in the log.
bool applyContingencySettings(Database& db, const nfe::Contingency& settings);

// ContingenciaNF: `mode` "SVC" switches it on, "nao" off; answers the stored state, one row
// of invoice::contingencyFields().
std::string contingenciaNF(Database& db, std::string_view mode, std::string_view justification, std::string_view start,
                           const Caller& caller, CallStats& stats);

}  // namespace server
