// Host tests run with a QApplication on the offscreen platform.
#include "platform/widgets/modal_forms_gtest.h"
#include "platform/widgets/scripted_dialogs_gtest.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A dialog or modal form no test scripted fails the running test at once instead of
    // waiting for a user.
    platform::GTestDialogs unscripted;
    platform::UnscriptedModalForms unscriptedForms;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
