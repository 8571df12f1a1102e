#include "host/report_params.h"

#include "platform/data/errors.h"

namespace host {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lo = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lo(a[i]) != lo(b[i])) return false;
    }
    return true;
}

}  // namespace

TReportParams::TReportParams(const std::vector<std::string>& names) {
    for (const std::string& n : names) Add(n);
}

void TReportParams::Add(std::string name) {
    if (!ExistParam(name)) items_.emplace_back(std::move(name));
}

bool TReportParams::ExistParam(std::string_view name) const {
    for (const TReportParam& p : items_)
        if (sameName(p.Name(), name)) return true;
    return false;
}

TReportParam& TReportParams::ParamByName(std::string_view name) {
    for (TReportParam& p : items_)
        if (sameName(p.Name(), name)) return p;
    throw platform::Error("O relatório não tem o parâmetro \"" + std::string(name) + "\".");
}

bool ExistParam(const TReportParams& params, std::string_view name) { return params.ExistParam(name); }

TReportParams TReportDesigner::RequestParams(const std::vector<std::string>& names, bool& cancelled) {
    TReportParams params(names);
    cancelled = false;
    if (BeforeGetQueryParams) BeforeGetQueryParams(params, cancelled);
    return params;
}

}  // namespace host
