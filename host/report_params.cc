/*
 * Keeps a report's parameters in the order they were added and finds them by a linear scan that
 * ignores ASCII case; Add runs the same scan first, so a name is held once.
 */
#include "host/report_params.h"

#include "host/ascii_text.h"
#include "platform/data/errors.h"

namespace host {
TReportParams::TReportParams(const std::vector<std::string>& names) {
    for (const std::string& n : names) Add(n);
}

void TReportParams::Add(std::string name) {
    if (!ExistParam(name)) items_.emplace_back(std::move(name));
}

bool TReportParams::ExistParam(std::string_view name) const {
    for (const TReportParam& p : items_)
        if (sameNameIgnoringCase(p.Name(), name)) return true;
    return false;
}

// The reference points into the vector, so it must not be kept across a later Add, which may move
// the items.
TReportParam& TReportParams::ParamByName(std::string_view name) {
    for (TReportParam& p : items_)
        if (sameNameIgnoringCase(p.Name(), name)) return p;
    throw platform::Error("O relatório não tem o parâmetro \"" + std::string(name) + "\".");
}

bool ExistParam(const TReportParams& params, std::string_view name) { return params.ExistParam(name); }

}  // namespace host
