#include "app/module_loader.h"

#include "platform/data/errors.h"

#include <QLibrary>

#include <gtest/gtest.h>

TEST(ModuleLoader, DrivesThePackageEntries) {
    app::ModuleLoader loader(FAKE_MODULE_PATH);
    loader.load();
    ASSERT_TRUE(loader.loaded());
    EXPECT_EQ(loader.unitNames(), QStringList({"CLI_Cot06001", "CLI_Cot06002", "CLI_Cot06000"}));
    loader.load();  // a second load does not initialize again
    loader.iniProc();
    loader.iniProc();

    using Counts = void (*)(int*, int*, int*);
    auto counts = reinterpret_cast<Counts>(QLibrary::resolve(FAKE_MODULE_PATH, "FakeModuleCounts"));
    ASSERT_NE(counts, nullptr);
    int init = 0, fin = 0, ini = 0;
    counts(&init, &fin, &ini);
    EXPECT_EQ(init, 1);
    EXPECT_EQ(ini, 2);
    EXPECT_EQ(fin, 0);
    // The library stays mapped while we hold our own handle, so counts stay readable.
    QLibrary keep(FAKE_MODULE_PATH);
    ASSERT_TRUE(keep.load());
    loader.finalize();
    counts(&init, &fin, &ini);
    EXPECT_EQ(fin, 1);
    EXPECT_FALSE(loader.loaded());
    EXPECT_THROW(loader.iniProc(), platform::Error);
}

TEST(ModuleLoader, ClearErrorsForAMissingOrIncompleteModule) {
    app::ModuleLoader absent("/nonexistent/libcot06000.so");
    EXPECT_THROW(absent.load(), platform::Error);
    app::ModuleLoader incomplete(FAKE_INCOMPLETE_MODULE_PATH);
    try {
        incomplete.load();
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("IniProc"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(incomplete.loaded());
}
