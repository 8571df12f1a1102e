#include "platform/widgets/field_text.h"

#include "platform/widgets/guard.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace platform {

bool beginUserEdit(ClientDataSet& ds) {
    if (isEditing(ds)) return true;
    if (!ds.Active()) return false;
    return guard([&] { ds.Edit(); }) && isEditing(ds);
}

bool keyChangesText(const QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
        e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteStartOfWord) ||
        e->matches(QKeySequence::DeleteEndOfLine))
        return true;
    switch (e->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return true;
        default:
            break;
    }
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString text = e->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace platform
