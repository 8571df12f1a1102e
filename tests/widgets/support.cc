/*
 * Builds small in-memory datasets, drives widgets with synthetic keys and runs the test program.
 * main sets the platform, creates the application and installs the focus layer before the first
 * test runs, so the helpers can count on a live application. Keys go straight to a widget with
 * sendEvent or keyClick, which return after the handlers have run. With no target they go to the
 * focus widget, so a window must be active first.
 */
#include "support.h"

#include "platform/widgets/focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

namespace testsupport {

std::unique_ptr<platform::ClientDataSet> makeDataSet(const platform::FieldDefs& fields,
                                                     const std::vector<std::vector<std::string>>& rows) {
    platform::PacketBuilder b(fields);
    for (const auto& row : rows) {
        b.addRow();
        // Cells beyond the last field are ignored, and a short row leaves its remaining fields
        // unset.
        for (std::size_t c = 0; c < row.size() && c < fields.size(); ++c)
            if (!row[c].empty()) b.setValue(c, platform::Value(row[c]));
    }
    auto ds = std::make_unique<platform::ClientDataSet>("cdsTeste");
    ds->setFieldDefs(fields);
    ds->loadPacket(std::move(b).build());
    return ds;
}

void showActive(QWidget* window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

void typeText(QWidget* target, const QString& text) {
    for (QChar c : text) {
        // Looked up again for every character, so without a target the typing follows a focus
        // change.
        QWidget* w = target ? target : QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

void key(Qt::Key k, Qt::KeyboardModifiers mods) { QTest::keyClick(QApplication::focusWidget(), k, mods); }

std::string EventLog::joined() const {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : ", ") + l;
    return out;
}

}  // namespace testsupport

int main(int argc, char** argv) {
    // Must precede QApplication, which reads the variable while it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::installFocusLayer();
    // A test that forgot its own recorder fails on its first dialog instead of hanging.
    platform::GTestDialogs unscripted;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
