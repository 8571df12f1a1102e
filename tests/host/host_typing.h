// Typing into the host as a user does, for tests driving a host session: key presses that
// carry their characters, clicks, and where the focus is.
#pragma once

#include "platform/widgets/db_grid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace host_typing {

inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline QWidget* focused() { return QApplication::focusWidget(); }

// Types text into the focused control key by key, each key carrying its character (so
// accents arrive as a keyboard sends them).
inline void type(const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(focused(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(focused(), &release);
    }
    settle();
}

inline void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(focused(), k, mods);
    settle();
}

// The focused control's name; a grid's cell editor stands for its grid.
inline std::string focusedName() {
    for (QWidget* w = focused(); w; w = w->parentWidget())
        if (qobject_cast<platform::TDBGrid*>(w) || !w->objectName().isEmpty()) return w->objectName().toStdString();
    return {};
}

inline void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton);
    settle();
}

inline int columnOf(platform::TDBGrid* grid, const char* field) {
    const auto& columns = grid->Columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].FieldName == field) return int(i);
    ADD_FAILURE() << "no column " << field;
    return 0;
}

inline void clickCell(platform::TDBGrid* grid, int row, const char* field) {
    const QRect cell = grid->visualRect(grid->model()->index(row, columnOf(grid, field)));
    ASSERT_TRUE(cell.isValid()) << field;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    settle();
}

}  // namespace host_typing
