// The report engine's data source on the host's local database: each report query runs
// through a TADOIBQuery, so its parameters are bound as values and it reads what is
// committed at the moment the report runs.
#pragma once

#include "host/host_export.h"
#include "platform/report/report_data.h"

namespace host {

class HOST_EXPORT LocalReportData : public platform::report::DataSource {
public:
    // Every ":NAME" of the SQL must be one of `params`; an unknown one is an error, never
    // an empty value.
    platform::report::Table run(const std::string& sql, const platform::report::ParamValues& params) override;
};

// The formatters the host adds to the report engine's: "produto" (the product-code mask)
// and "inscricao" (a client inscription through the mask of the person type in its
// argument).
HOST_EXPORT platform::report::Formatters hostReportFormatters();

}  // namespace host
