// Lays a report out in pages: the page header and footer on every page, the body's bands,
// and its tables row by row, breaking to a new page when a row does not fit and repeating
// the table's column titles at the top of the new page.
#pragma once

#include "platform/report/report_definition.h"
#include "platform/report/report_document.h"
#include "platform/report/report_eval.h"

namespace platform::report {

Document layoutReport(const ReportDefinition& def, Evaluator& eval);

}  // namespace platform::report
