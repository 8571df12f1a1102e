// Expands a report's templates against the rows its queries returned.
#pragma once

#include "platform/report/report_data.h"
#include "platform/report/report_definition.h"

#include <map>
#include <string>

namespace platform::report {

class Evaluator {
public:
    Evaluator(const ReportDefinition& def, const ParamValues& params, const Formatters& formatters);

    // Runs every query of the report; a query with emptyError that returns no row stops
    // the report with that text. Then expands the number formats.
    void load(DataSource& data);
    void setTables(std::map<std::string, Table> tables);  // tests: rows without a database

    const Table& table(const std::string& query) const;

    // The current row for bare FIELD references (a table being laid out), or none.
    void setCurrent(const Table* table, const std::string& name, std::size_t row);
    void setPage(int page, int pages);

    std::string expand(const Template& t) const;

private:
    void expandNumberFormats();
    Table xmlTable(const Query& q, const DataSource& data) const;
    Value value(const TemplatePart& p) const;
    std::string argText(const TemplatePart& p) const;
    std::string formatted(const TemplatePart& p, const Value& v) const;
    Value column(const Table& t, std::size_t row, const std::string& field, const std::string& query) const;

    const ReportDefinition& def_;
    const ParamValues& params_;
    const Formatters& formatters_;
    std::map<std::string, Table> tables_;
    std::map<std::string, std::string> numberFormats_;
    const Table* current_ = nullptr;
    std::string currentName_;
    std::size_t row_ = 0;
    int page_ = 1, pages_ = 1;
};

}  // namespace platform::report
