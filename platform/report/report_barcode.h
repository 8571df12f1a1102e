// Barcodes of report cells, encoded by libzint and kept as vectors (bar rectangles), so a
// PDF or a printer draws them sharp at any resolution.
#pragma once

#include "platform/report/report_export.h"

#include <QRectF>

#include <string>
#include <vector>

namespace platform::report {

// The bars of `digits` in Code 128 set C, filling `box` with a quiet zone of ten modules at
// each side. Raises platform::Error (in Portuguese) unless `digits` is an even number of
// digits, the only text set C encodes.
PLATFORM_REPORT_EXPORT std::vector<QRectF> code128cBars(const std::string& digits, const QRectF& box);

}  // namespace platform::report
