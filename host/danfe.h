// The DANFE of a note through the report designer: report "DANFE" on the note's XML as the
// server returned it (GetXmlNF) and on its state (GetEstadoNF), which marks a cancelled note.
#pragma once

#include "host/host_export.h"
#include "host/report_designer.h"

#include <string>

namespace host {

// Sets `designer` to the DANFE of the note whose XML and state are given.
HOST_EXPORT void setUpDanfe(TReportDesigner& designer, std::string xml, std::string state);

// The note's state (IDSITUACAONFE) in a GetEstadoNF payload, "" when it has no row; raises
// platform::DataError for a payload that is not a packet.
HOST_EXPORT std::string noteStateOf(const std::string& estadoPayload);

}  // namespace host
