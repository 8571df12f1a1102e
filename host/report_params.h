// The report designer component of the report-dialog base (rpddPadrao) and the parameter
// list it hands to its before-get-query-parameters event.
#pragma once

#include "host/host_export.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A report parameter; its value is text.
class HOST_EXPORT TReportParam {
public:
    explicit TReportParam(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    const std::string& AsString() const { return value_; }
    void SetAsString(std::string_view v) { value_ = std::string(v); }

private:
    std::string name_;
    std::string value_;
};

// The parameters a report asks for. Names compare ignoring ASCII case.
class HOST_EXPORT TReportParams {
public:
    TReportParams() = default;
    explicit TReportParams(const std::vector<std::string>& names);

    void Add(std::string name);  // a name already present is not added twice
    bool ExistParam(std::string_view name) const;
    TReportParam& ParamByName(std::string_view name);  // platform::Error when absent
    const std::vector<TReportParam>& Items() const { return items_; }

private:
    std::vector<TReportParam> items_;
};

// The report engine's test for a parameter in a report's list.
HOST_EXPORT bool ExistParam(const TReportParams& params, std::string_view name);

// The report designer component: it names the report and, before the report's queries
// run, asks its owner for the parameter values.
class HOST_EXPORT TReportDesigner {
public:
    std::string ReportName;  // report code, e.g. the dialog's lblCodRel

    // Before-get-query-parameters: the list to fill, and a flag the handler may set to
    // stop the report (left false to go on).
    std::function<void(TReportParams& params, bool& cancel)> BeforeGetQueryParams;

    // Builds the list of `names`, runs BeforeGetQueryParams and returns the filled list;
    // `cancelled` tells whether the handler stopped the report.
    TReportParams RequestParams(const std::vector<std::string>& names, bool& cancelled);
};

}  // namespace host
