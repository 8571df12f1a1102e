// Paints a laid-out report on any paged device: the print preview's printer, a real
// printer, or a PDF writer. The same items are drawn in the same place on each.
#pragma once

#include "platform/report/report_document.h"
#include "platform/report/report_export.h"

#include <string>

class QPagedPaintDevice;

namespace platform::report {

// Sets the device's page to the report's and paints every page; raises platform::Error
// when the device cannot be painted on.
PLATFORM_REPORT_EXPORT void renderDocument(const Document& doc, QPagedPaintDevice& device);

// Writes the report as a PDF file, replacing `path` only once the whole file is written.
PLATFORM_REPORT_EXPORT void writePdf(const Document& doc, const std::string& path);

// All the texts of a page, in drawing order (tests and searches).
PLATFORM_REPORT_EXPORT QStringList pageTexts(const Page& page);

}  // namespace platform::report
