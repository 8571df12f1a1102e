// The report engine: a report definition, its parameter values and a data source in; the
// pages out, ready for the preview, a printer or a PDF (report_render.h).
#pragma once

#include "platform/report/report_data.h"
#include "platform/report/report_definition.h"
#include "platform/report/report_document.h"
#include "platform/report/report_export.h"

#include <map>
#include <string>

namespace platform::report {

// Runs every query of `def` with `params`, then lays the rows out. Raises platform::Error
// (in Portuguese) for a query that fails, a required row that is missing, or a template
// that names a field or a format that does not exist; nothing is drawn then.
PLATFORM_REPORT_EXPORT Document runReport(const ReportDefinition& def, const ParamValues& params, DataSource& data,
                                          const Formatters& formatters = {});

// The same over rows already read (tests and benchmarks without a database).
PLATFORM_REPORT_EXPORT Document layoutRows(const ReportDefinition& def, const ParamValues& params,
                                           std::map<std::string, Table> tables, const Formatters& formatters = {});

}  // namespace platform::report
