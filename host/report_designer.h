// The report designer component of the report-dialog base (rpddPadrao): it names the
// report, asks its owner for the parameter values, runs the report on the local database
// and shows it in the print preview or writes it as a PDF.
#pragma once

#include "host/host_export.h"
#include "host/report_params.h"
#include "platform/report/report_document.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace host {

class HOST_EXPORT TReportDesigner {
public:
    std::string ReportName;  // report code, e.g. the dialog's lblCodRel
    // The XML documents the report's XML queries read, by name (the DANFE's "NFE").
    std::map<std::string, std::string> Documents;
    // The PDF's suggested file name without ".pdf"; empty: the report code and the
    // parameter values.
    std::string FileNameHint;

    // Before-get-query-parameters: the list to fill, and a flag the handler may set to
    // stop the report (left false to go on).
    std::function<void(TReportParams& params, bool& cancel)> BeforeGetQueryParams;

    // Builds the list of `names`, runs BeforeGetQueryParams and returns the filled list;
    // `cancelled` tells whether the handler stopped the report.
    TReportParams RequestParams(const std::vector<std::string>& names, bool& cancelled);

    // Loads the report file of ReportName, asks for the parameters and lays the report
    // out from the local database and the Documents. Raises platform::Error in Portuguese for a missing or
    // malformed report or a query that fails; a cancelled request is the silent abort.
    platform::report::Document Prepare();

    // Prepares the report and shows it in the print preview, from which it prints.
    void Preview();
    // Prepares the report, asks where to save it (suggesting the report code and the
    // parameter values as the name, in the home folder), writes the PDF there and says
    // where; a cancelled file dialog writes nothing. Returns the path written, or "".
    std::string SaveToPdf();

private:
    std::vector<std::string> lastValues_;  // parameter values of the last Prepare
};

}  // namespace host
