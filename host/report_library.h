// Where the host keeps its report files: <code>.json in the reports folder, which is
// INVOICE_REPORTS_DIR when set, else share/invoice/reports beside the programs' bin/.
#pragma once

#include "host/host_export.h"

#include <string>

namespace host {

HOST_EXPORT std::string reportsFolder();

// The file of report `code`; raises platform::Error in Portuguese for a code that cannot
// name a report or a report whose file is missing.
HOST_EXPORT std::string reportFilePath(const std::string& code);

}  // namespace host
