// Runtime package entries: the unit table, and the load and unload steps that run the
// units' initialization in table order and their finalization in reverse.
#include "package/export.h"
#include "package/package_info.h"
#include "package/units.h"

#include <iterator>

namespace {

// The report and filter units come before the screen unit, which is last.
constexpr PackageUnitInfo kUnits[] = {
    {"CLI_Cot06001", nullptr, nullptr},
    {"CLI_Cot06002", nullptr, nullptr},
    {"CLI_Cot06000", cot::initializeScreenUnit, cot::finalizeScreenUnit},
};

constexpr PackageInfoTable kTable{static_cast<int>(std::size(kUnits)), kUnits};

}  // namespace

extern "C" {

COT_EXPORT void Initialize() {
    for (const PackageUnitInfo& unit : kUnits)
        if (unit.initialize) unit.initialize();
}

COT_EXPORT void Finalize() {
    for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it)
        if (it->finalize) it->finalize();
}

COT_EXPORT const PackageInfoTable* GetPackageInfoTable() { return &kTable; }
}
