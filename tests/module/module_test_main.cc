// Test program entry for the module's tests: a QApplication (offscreen in CI) around
// GoogleTest.
#include "tests/module/demo_env.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    cottest::stopDemoServer();
    return rc;
}
