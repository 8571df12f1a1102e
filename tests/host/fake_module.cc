// A stand-in module library with the package entries, counting the calls it gets.
#include "package/package_info.h"

// C linkage keeps the plain names for lookup by symbol, and default visibility exports them even
// from a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int initialized = 0, finalized = 0, iniProcs = 0;
const PackageUnitInfo units[] = {{"CLI_Cot06001", nullptr, nullptr},
                                 {"CLI_Cot06002", nullptr, nullptr},
                                 {"CLI_Cot06000", nullptr, nullptr}};
// The count must equal the number of entries in units, because the table carries only a pointer.
const PackageInfoTable table{3, units};
}  // namespace

FAKE_EXPORT void Initialize() { ++initialized; }
FAKE_EXPORT void Finalize() { ++finalized; }
FAKE_EXPORT const PackageInfoTable* GetPackageInfoTable() { return &table; }
FAKE_EXPORT void IniProc() { ++iniProcs; }
// The counters have internal linkage, so this is how a caller outside reads them.
FAKE_EXPORT void FakeModuleCounts(int* i, int* f, int* p) {
    *i = initialized;
    *f = finalized;
    *p = iniProcs;
}
