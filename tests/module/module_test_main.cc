// Test program entry for the module's tests: a QApplication (offscreen in CI) around
// GoogleTest, with no dialog left to wait for a user.
#include "platform/widgets/modal_forms_gtest.h"
#include "platform/widgets/scripted_dialogs_gtest.h"
#include "tests/module/demo_env.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A dialog or modal form no test scripted fails the running test at once instead of
    // waiting for a user.
    platform::GTestDialogs unscripted;
    platform::UnscriptedModalForms unscriptedForms;
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    cottest::stopDemoServer();
    return rc;
}
