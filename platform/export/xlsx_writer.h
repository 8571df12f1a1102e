// A shown list as an .xlsx workbook (libxlsxwriter): one sheet, a bold title row kept in
// view, then the rows as shown. Number columns hold numbers with their display format,
// date columns dates shown dd/mm/yyyy, every other column the display texts as strings.
#pragma once

#include "platform/export/platform_export.h"

#include "platform/data/progress.h"
#include "platform/export/shown_table.h"

#include <string>
#include <string_view>

namespace platform {

// Writes the workbook to `path` (created or replaced). `workDir` takes libxlsxwriter's
// temporary files. False when `progress` asked to stop (`path` is then incomplete: the
// caller throws it away); raises Error in Portuguese when the workbook cannot be written.
PLATFORM_EXPORT_EXPORT bool writeXlsx(const ShownTable& table, const std::string& path, std::string_view sheetName,
                                      const std::string& workDir, const ProgressFn& progress = {});

// The spreadsheet number format of a display format ("US$ ###,###,##0.00" is
// "\"US$ \"#,##0.00"): digit placeholders, grouping and decimal point kept, sections kept,
// every literal quoted.
PLATFORM_EXPORT_EXPORT std::string spreadsheetNumberFormat(std::string_view displayFormat);

// Rows a sheet holds below its title row.
inline constexpr int kSheetMaxRows = 1048575;

}  // namespace platform
