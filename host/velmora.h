// Host functions the module asks for its configuration (unit Velmora): the application
// server's address, the processing branch and date, edit masks, and the local-cache refresh.
// Values come from the host settings in force (host/settings.h).
#pragma once

#include "host/host_export.h"
#include "platform/data/field_def.h"

#include <string>
#include <string_view>
#include <vector>

namespace host::Velmora {

HOST_EXPORT std::string WebURL();  // the server's host name
HOST_EXPORT int WebPort();  // the server's port
HOST_EXPORT std::string FiliProc();  // processing branch code
// Processing date of `branch` (as its code is stored); today when none is configured.
HOST_EXPORT platform::Date DataProc(std::string_view branch);

// Edit masks by picture type: 0 product codes (the configured product mask).
// Any other type raises platform::Error naming it.
HOST_EXPORT std::string DBPict(int pictureType);

// The folder where screens keep their unsent changes; empty when the host keeps none.
HOST_EXPORT std::string UnsentChangesFolder();

// Refreshes the host's local view of the named stored tables after the module sent
// changes, so that the next local read sees what the server committed. On the embedded
// server's own file (and on any local database that is the server's store) nothing is
// copied; any other local database gets the server's rows of the invoices sent
// (host/local_copy.h). A copy that fails leaves the send as it stood: the host's log and a
// warning tell the user the local data may be stale. Unknown table names raise
// platform::Error.
HOST_EXPORT void AtualizaLocalCache(const std::vector<std::string>& tableNames);

}  // namespace host::Velmora
