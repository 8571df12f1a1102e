/*
 * Both entry points fill an Evaluator with rows before the layout expands templates against it.
 * runReport queries the data source; layoutRows takes ready tables, so the emptyError check in
 * load is not made there.
 */
#include "platform/report/report_engine.h"

#include "platform/report/report_eval.h"
#include "platform/report/report_layout.h"

namespace platform::report {

Document runReport(const ReportDefinition& def, const ParamValues& params, DataSource& data,
                   const Formatters& formatters) {
    Evaluator eval(def, params, formatters);
    eval.load(data);
    return layoutReport(def, eval);
}

Document layoutRows(const ReportDefinition& def, const ParamValues& params, std::map<std::string, Table> tables,
                    const Formatters& formatters) {
    Evaluator eval(def, params, formatters);
    eval.setTables(std::move(tables));
    return layoutReport(def, eval);
}

}  // namespace platform::report
