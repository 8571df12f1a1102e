// Report files: a report definition written as JSON. Reading checks the whole structure
// (kinds of every value, query names, the templates, widths) and rejects a malformed file
// with a message in Portuguese that names the file and the place of the fault.
#pragma once

#include "platform/report/report_definition.h"
#include "platform/report/report_export.h"

#include <QByteArray>

#include <string>

namespace platform::report {

// Reads the report file at `path`; raises platform::Error when it cannot be read or is
// malformed.
PLATFORM_REPORT_EXPORT ReportDefinition loadReportFile(const std::string& path);

// Parses the text of a report file; `origin` names it in messages.
PLATFORM_REPORT_EXPORT ReportDefinition parseReport(const QByteArray& json, const std::string& origin);

}  // namespace platform::report
