// Reads a written workbook's sheet back: libxlsxwriter does not check its own writes to
// its temporary files, so a full temporary folder would give a short sheet that still
// looks like a workbook. The sheet must inflate whole (sizes and checksum as recorded),
// hold its last row and end its document.
#pragma once

#include "platform/export/platform_export.h"

#include <string>

namespace platform {

PLATFORM_EXPORT_EXPORT bool workbookSheetIsWhole(const std::string& xlsxPath, int lastRowNumber);

}  // namespace platform
