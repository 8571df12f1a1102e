// Shared pieces of the controls' tests: the offscreen application, small datasets, typing
// and an event log.
#pragma once

#include "platform/data/client_dataset.h"
#include "platform/widgets/scripted_dialogs_gtest.h"

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A dataset with the given fields and rows (values as text; "" is null for non-text).
std::unique_ptr<platform::ClientDataSet> makeDataSet(const platform::FieldDefs& fields,
                                                     const std::vector<std::vector<std::string>>& rows);

// Shows the window and waits until it is active (keys go nowhere before that).
void showActive(QWidget* window);

// Sends each character as a key press and release with its text (works for any Unicode).
void typeText(QWidget* target, const QString& text);
// One key click at the focus widget (Tab, Down, ...).
void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier);

// A log of what handlers did, for order tables.
struct EventLog {
    std::vector<std::string> lines;
    void add(const std::string& s) { lines.push_back(s); }
    std::string joined() const;
    void clear() { lines.clear(); }
};

}  // namespace testsupport
