// The parameter list a report hands to its before-get-query-parameters event.
#pragma once

#include "host/host_export.h"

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

}  // namespace host
