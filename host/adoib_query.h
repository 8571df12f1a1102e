// TADOIBQuery: a read-only query on the local database (dtmDBGeral's connection). Its rows
// are loaded into the inner client dataset `Query`, so data sources, grids and pick lists
// handle query results like any other dataset.
//
// Parameters are written ":NAME" in the SQL text and every one is bound as a text value,
// never spliced into the SQL. Opening with a parameter that was never assigned, or asking
// for a parameter the SQL does not hold, is an error.
#pragma once

#include "host/host_export.h"
#include "platform/data/client_dataset.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A query parameter; its value is always text.
class HOST_EXPORT TParam {
public:
    explicit TParam(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

    // The value: assign a text, read it back. "" is a value (an empty text), unlike unbound.
    std::string AsString() const { return value_.value_or(std::string()); }
    void SetAsString(std::string_view v) { value_ = std::string(v); }
    bool Bound() const { return value_.has_value(); }
    void Clear() { value_.reset(); }

private:
    std::string name_;
    std::optional<std::string> value_;
};

class HOST_EXPORT TADOIBQuery {
public:
    explicit TADOIBQuery(std::string name = {});
    ~TADOIBQuery();
    TADOIBQuery(const TADOIBQuery&) = delete;
    TADOIBQuery& operator=(const TADOIBQuery&) = delete;

    const std::string& Name() const { return name_; }

    // The SQL text as lines (joined with "\n"). Setting it closes the query and rebuilds
    // the parameter list from the text; values of parameters kept by name stay assigned.
    void setSQL(std::vector<std::string> lines);
    const std::vector<std::string>& SQL() const { return sql_; }
    std::string SQLText() const;

    // Result fields, declared with name, width, label and hidden mark (Text fields). The
    // result columns are matched by name ignoring case; a declared field the result lacks
    // is an error naming it. With no declared fields every column is taken as it comes.
    void setFields(platform::FieldDefs fields);
    const platform::FieldDefs& Fields() const;

    // Parameters in order of first appearance in the SQL text.
    const std::vector<TParam>& Params() const { return params_; }
    TParam& ParamByName(std::string_view name);  // platform::Error when absent
    TParam* FindParam(std::string_view name);

    // Runs the SQL with the current parameter values and loads every row into Query();
    // the first row is current. On failure (database, SQL text, unbound parameter) raises
    // platform::Error and the query stays closed.
    void Open();
    void Close();
    bool Active() const;
    bool IsEmpty() const;  // true when open with no row (or closed)
    int RecordCount() const;

    // Field of the current row of the result (declared fields exist while closed too).
    platform::Field& FieldByName(std::string_view name);
    platform::Field* FindField(std::string_view name);

    // The inner dataset holding the rows: bind data sources here. Per-field display
    // handlers (OnGetText) set on its fields survive Close/Open.
    platform::ClientDataSet& Query() { return *query_; }
    const platform::ClientDataSet& Query() const { return *query_; }

    // The query whose inner dataset is `ds`, or nullptr (lookup buttons reopen it).
    static TADOIBQuery* FromDataSet(const platform::ClientDataSet* ds);

    // Every query drops its prepared statement; the data module calls it before it closes
    // its connection.
    static void ReleasePrepared();

private:
    // The statement prepared on the connection for the current SQL text, reused by every
    // Open until the text, the fields or the connection change.
    struct Prepared;
    Prepared& prepared();
    std::unique_ptr<Prepared> prepared_;

    std::string name_;
    std::vector<std::string> sql_;
    std::vector<TParam> params_;
    std::unique_ptr<platform::ClientDataSet> query_;
};

// The SQL text with each ":NAME" placeholder outside quotes replaced by '?', and the names
// in order of appearance (a name may repeat). "::" (a type cast) is not a placeholder.
struct HOST_EXPORT ParsedSql {
    std::string sql;
    std::vector<std::string> names;
};
HOST_EXPORT ParsedSql parsePlaceholders(std::string_view sql);

}  // namespace host
