// What a report reads: the rows of its queries, fetched by a data source the host supplies
// (the engine knows no database), and the formatters the host adds to the built-in ones.
#pragma once

#include "platform/report/report_export.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::report {

// A value as the query returned it: null, a text, or a number.
struct PLATFORM_REPORT_EXPORT Value {
    enum class Kind { Null, Text, Number };
    Kind kind = Kind::Null;
    std::string text;
    double number = 0;

    static Value ofText(std::string t) { return {Kind::Text, std::move(t), 0}; }
    static Value ofNumber(double n) { return {Kind::Number, {}, n}; }
    // The plain text of the value: numbers in their shortest pt-BR form, null as "".
    std::string asText() const;
};

struct PLATFORM_REPORT_EXPORT Table {
    std::vector<std::string> columns;  // as the query named them
    std::vector<std::vector<Value>> rows;  // one value per column

    // Index of a column, ignoring ASCII case; -1 when absent.
    int columnIndex(const std::string& name) const;
};

using ParamValues = std::vector<std::pair<std::string, std::string>>;

class PLATFORM_REPORT_EXPORT DataSource {
public:
    virtual ~DataSource();
    // Runs `sql` with the parameters it names bound as text values; raises platform::Error.
    virtual Table run(const std::string& sql, const ParamValues& params) = 0;

    // The XML documents the report's XML queries read, by name.
    void setDocument(const std::string& name, std::string xml) { documents_[name] = std::move(xml); }
    const std::string* document(const std::string& name) const {
        auto it = documents_.find(name);
        return it == documents_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, std::string> documents_;
};

// Documents only, no database: a report that runs SQL on it is an error.
class PLATFORM_REPORT_EXPORT DocumentData : public DataSource {
public:
    Table run(const std::string& sql, const ParamValues& params) override;
};

// A host formatter: the value's text, the argument's text -> the text shown.
using Formatter = std::function<std::string(const std::string& value, const std::string& arg)>;
using Formatters = std::map<std::string, Formatter>;

}  // namespace platform::report
