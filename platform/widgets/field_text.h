// Reading a bound field's texts safely: nothing to show while the dataset is closed or
// has no current row.
#pragma once

#include "platform/data/client_dataset.h"

#include <QString>

class QKeyEvent;

namespace platform {

inline bool hasCurrentRow(const ClientDataSet& ds) { return ds.Active() && ds.currentRow() >= 0; }

// The texts never raise: a failing display handler shows the plain value (or nothing),
// since they are read while painting and inside dataset notifications.
QString displayTextOf(const Field& f);
QString editTextOf(const Field& f);

// Puts the dataset into edit state for a change the user is starting. The before-edit
// event may refuse (its failure is shown); false then.
bool beginUserEdit(ClientDataSet& ds);

// For a numeric field: false for a typed character a number cannot hold (letters), and
// the keypad's decimal key typed as the decimal comma. Other fields: the key as it is.
struct NumericKey {
    bool accept = true;
    bool replace = false;  // send `text` instead of the key's own text
    QString text;
};
NumericKey numericKey(const Field* f, const QKeyEvent* e);

// Characters a control lets the user type for the field: a text field's width when the
// text is stored as typed; 0 (no limit) otherwise, also when the field's set-text handler
// turns the typed text (a masked one) into the value.
int typingLimit(const Field* f);

// True when the key changes the text of a line edit.
bool keyChangesText(const QKeyEvent* e);

}  // namespace platform
