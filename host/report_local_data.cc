/*
 * Supplies reports with data from the local database and with the masks for their formatted
 * fields. Each report query runs through its own TADOIBQuery, with parameters matched by name, and
 * its result is gathered into a table of plain values before the query object goes away.
 */
#include "host/report_local_data.h"

#include "host/adoib_query.h"
#include "host/ascii_text.h"
#include "host/consiste.h"
#include "host/velmora.h"
#include "platform/data/errors.h"
#include "platform/widgets/mask.h"

#include <sstream>

namespace host {

namespace {

std::vector<std::string> linesOf(const std::string& sql) {
    std::vector<std::string> lines;
    std::istringstream in(sql);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A null field becomes an empty Value, so it stays distinct from zero; integers pass through
// floating point like the other numbers.
platform::report::Value valueOf(const platform::Field& f) {
    if (f.IsNull()) return {};
    switch (f.DataType()) {
    case platform::FieldType::Float:
    case platform::FieldType::Integer: return platform::report::Value::ofNumber(f.AsFloat());
    default: return platform::report::Value::ofText(f.AsString());
    }
}

}  // namespace

platform::report::Table LocalReportData::run(const std::string& sql, const platform::report::ParamValues& params) {
    TADOIBQuery query("adqRelatorio");
    query.setSQL(linesOf(sql));
    // Driven by the parameters the query uses: a report value the query doesn't mention is
    // ignored, while a query parameter without a value raises the error below.
    for (const TParam& p : query.Params()) {
        bool given = false;
        for (const auto& [name, value] : params) {
            if (!sameNameIgnoringCase(name, p.Name())) continue;
            query.ParamByName(p.Name()).SetAsString(value);
            given = true;
        }
        if (!given)
            throw platform::Error("A consulta do relatório usa o parâmetro " + p.Name() +
                                  ", que o relatório não declara.");
    }
    // Must follow the binding above, since the query runs with the values set by then.
    query.Open();
    platform::ClientDataSet& rows = query.Query();
    platform::report::Table table;
    for (int c = 0; c < rows.FieldCount(); ++c) table.columns.push_back(rows.field(c).FieldName());
    table.rows.reserve(static_cast<std::size_t>(rows.RecordCount()));
    for (rows.First(); !rows.Eof(); rows.Next()) {
        std::vector<platform::report::Value> row;
        row.reserve(table.columns.size());
        // Goes through the fields in the same order as the column names, so that row[c] belongs to
        // columns[c].
        for (int c = 0; c < rows.FieldCount(); ++c) row.push_back(valueOf(rows.field(c)));
        table.rows.push_back(std::move(row));
    }
    return table;
}

// The second argument matters only to "inscricao", where the person type selects the mask;
// "produto" ignores it.
platform::report::Formatters hostReportFormatters() {
    return {
        {"produto",
         [](const std::string& v, const std::string&) { return platform::FormatMaskText(Velmora::DBPict(0), v); }},
        {"inscricao",
         [](const std::string& v, const std::string& personType) {
             return platform::FormatMaskText(Consiste::PictPess(personType), v);
         }},
    };
}

}  // namespace host
