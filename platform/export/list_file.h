// Saving a shown list to a file: CSV or .xlsx by the file's extension. The file appears
// whole or not at all: everything is written beside it first and put in its place only
// once complete, so a failure or a cancel leaves no partial file and an existing file as
// it was.
#pragma once

#include "platform/export/platform_export.h"

#include "platform/data/progress.h"
#include "platform/export/shown_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class ListFileFormat { Csv, Xlsx };

// The format named by the path's extension (letter case ignored); none for any other.
PLATFORM_EXPORT_EXPORT std::optional<ListFileFormat> listFileFormatOf(std::string_view path);

// Writes the table to `path`; `sheetName` names the workbook's sheet. False when `progress`
// asked to stop. Raises Error in Portuguese, naming the file and the reason, when the
// extension is neither, or the file cannot be created or written whole (missing folder, no
// permission, disk full).
PLATFORM_EXPORT_EXPORT bool saveList(const ShownTable& table, const std::string& path, std::string_view sheetName,
                                     const ProgressFn& progress = {});

}  // namespace platform
