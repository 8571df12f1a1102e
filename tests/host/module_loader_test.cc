#include "app/module_loader.h"

#include "platform/data/errors.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

TEST(ModuleLoader, DrivesThePackageEntries) {
    app::ModuleLoader loader(FAKE_MODULE_PATH);
    loader.load();
    ASSERT_TRUE(loader.loaded());
    EXPECT_EQ(loader.unitNames(), QStringList({"CLI_Cot06001", "CLI_Cot06002", "CLI_Cot06000"}));
    loader.load();  // a second load does not initialize again
    loader.iniProc();
    loader.iniProc();

    // A handle of our own keeps the library mapped after the loader lets go of it.
    void* keep = dlopen(FAKE_MODULE_PATH, RTLD_NOW);
    ASSERT_NE(keep, nullptr);
    using Counts = void (*)(int*, int*, int*);
    auto counts = reinterpret_cast<Counts>(dlsym(keep, "FakeModuleCounts"));
    ASSERT_NE(counts, nullptr);
    int init = 0, fin = 0, ini = 0;
    counts(&init, &fin, &ini);
    EXPECT_EQ(init, 1);
    EXPECT_EQ(ini, 2);
    EXPECT_EQ(fin, 0);
    EXPECT_TRUE(loader.finalize());  // no form of it lives: unloaded
    counts(&init, &fin, &ini);
    EXPECT_EQ(fin, 1);
    EXPECT_FALSE(loader.loaded());
    EXPECT_THROW(loader.iniProc(), platform::Error);
    dlclose(keep);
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
