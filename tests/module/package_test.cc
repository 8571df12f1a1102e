// The module library as the host loads it: its exported names, unit table and load steps.
#include "package/package_info.h"

#include <QProcess>
#include <QStringList>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class ModuleLibrary : public testing::Test {
protected:
    static void SetUpTestSuite() {
        handle_ = dlopen(COT06000_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    template <class T>
    static T symbol(const char* name) {
        return reinterpret_cast<T>(dlsym(handle_, name));
    }
    static void* handle_;
};

void* ModuleLibrary::handle_ = nullptr;

TEST_F(ModuleLibrary, ExportsOnlyItsEntryPointsUndecorated) {
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", "--extern-only", COT06000_LIBRARY});
    ASSERT_TRUE(nm.waitForFinished(30000));
    std::set<std::string> exported;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n')) {
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        if (parts.size() != 3) continue;
        const std::string name = parts[2].toStdString();
        if (name == "__bss_start" || name == "_edata" || name == "_end" || name == "_init" || name == "_fini") continue;
        // Sanitizer builds add instrumentation symbols, and unoptimised builds emit weak
        // copies of inline functions from library headers (Qt's, the standard library's).
        // Neither is an entry point of ours: those are all plain C names.
        const bool weak = parts[1] == "V" || parts[1] == "W" || parts[1] == "u";
        if (name.starts_with("__odr_asan.") || name.starts_with("__asan") || (weak && name.starts_with("_Z"))) continue;
        exported.insert(name);
    }
    const std::set<std::string> expected{"Initialize",    "Finalize",          "GetPackageInfoTable", "IniProc",
                                         "CriaCobInt",    "frmInvoice",        "boIdCriado",          "CriaRelInvoice",
                                         "frmRelInvoice", "CriaFiltroInvoice", "frmFiltroInvoice"};
    EXPECT_EQ(exported, expected);
    for (const std::string& name : expected) EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
}

TEST_F(ModuleLibrary, UnitTableListsReportAndFilterBeforeTheScreenUnit) {
    const auto table = symbol<GetPackageInfoTableProc>("GetPackageInfoTable")();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->unitCount, 3);
    EXPECT_STREQ(table->units[0].name, "CLI_Cot06001");
    EXPECT_STREQ(table->units[1].name, "CLI_Cot06002");
    EXPECT_STREQ(table->units[2].name, "CLI_Cot06000");
}

TEST_F(ModuleLibrary, LoadingClearsTheScreenFlagOncePerLoad) {
    bool* created = symbol<bool*>("boIdCriado");
    ASSERT_NE(created, nullptr);
    const auto initialize = symbol<PackageInitializeProc>("Initialize");
    const auto finalize = symbol<PackageFinalizeProc>("Finalize");

    *created = true;
    initialize();
    EXPECT_FALSE(*created);
    // A second Initialize of the same load runs no unit initialization again.
    *created = true;
    initialize();
    EXPECT_TRUE(*created);
    finalize();
    finalize();
    // After the matching Finalize calls a new load initializes again.
    initialize();
    EXPECT_FALSE(*created);
    finalize();
}

}  // namespace
