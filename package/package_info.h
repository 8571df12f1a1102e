// The module's unit table, as the host's package loader reads it (plain C layout).
// Units are listed in initialization order; finalization runs in the reverse order.
#pragma once

extern "C" {

typedef void (*PackageUnitProc)(void);

struct PackageUnitInfo {
    const char* name;  // unit name, e.g. "CLI_Cot06000"
    PackageUnitProc initialize;  // may be null
    PackageUnitProc finalize;  // may be null
};

struct PackageInfoTable {
    int unitCount;
    const PackageUnitInfo* units;
};

// Entry points of the module library, resolved by name.
typedef void (*PackageInitializeProc)(void);
typedef void (*PackageFinalizeProc)(void);
typedef const PackageInfoTable* (*GetPackageInfoTableProc)(void);
typedef void (*IniProcProc)(void);
}
