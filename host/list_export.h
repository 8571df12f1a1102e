// A grid's list as shown, and the "Exportar lista" command any list grid can offer.
#pragma once

#include "host/host_export.h"
#include "platform/export/shown_table.h"

#include <string>
#include <vector>

namespace platform {
class TDBGrid;
}

namespace host {

// The grid's columns as shown: field, title, width.
HOST_EXPORT std::vector<platform::ShownColumn> shownColumnsOf(const platform::TDBGrid& grid);

// "Exportar lista": asks for a file (CSV or .xlsx; the extension decides), saves the grid's
// list as shown (order, display texts) with a progress window that can cancel, then says
// where it went or that nothing was saved. A failure raises platform::Error in Portuguese.
HOST_EXPORT void ExportarLista(platform::TDBGrid& grid, const std::string& suggestedName, const std::string& sheetName);

// The filters the save dialog offers.
HOST_EXPORT extern const char* const kListFileFilters;

}  // namespace host
