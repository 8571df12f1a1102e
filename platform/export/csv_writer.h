// A shown list as CSV for the spreadsheets used in Brazil: UTF-8 with a byte-order mark,
// ";" between fields, lines ended by CR LF, a first line of column titles, then each row's
// display texts (decimal comma, dd/MM/yyyy). A field holding ; " CR or LF is quoted, its
// quotes doubled. A text cell that a spreadsheet would take for a formula (= + - @ at its
// start) gets a leading apostrophe, so opening the file runs nothing. A text cell of digits
// only (a code, "0001") gets a leading tab, so the spreadsheet keeps it as the text it is
// instead of a number without its leading zeros; a tab before digits starts no formula.
#pragma once

#include "platform/export/platform_export.h"

#include "platform/data/progress.h"
#include "platform/export/shown_table.h"

#include <functional>
#include <string>
#include <string_view>

namespace platform {

using WriteFn = std::function<void(std::string_view bytes)>;

// Writes the whole table through `write` in pieces; false when `progress` asked to stop
// (the rows after that point are not written).
PLATFORM_EXPORT_EXPORT bool writeCsv(const ShownTable& table, const WriteFn& write, const ProgressFn& progress = {});

// One field as it goes into the file.
PLATFORM_EXPORT_EXPORT std::string csvField(std::string_view text, bool textCell);

}  // namespace platform
