/*
 * Works out what a data-aware control shows for a field and which keys may alter it. For a key
 * press, TDBEdit asks numericKey() first, then keyChangesText(), and reaches beginUserEdit() only
 * when the text would change. The two key functions just inspect the event; beginUserEdit() alone
 * acts on the dataset.
 */
#include "platform/widgets/field_text.h"

#include "platform/widgets/guard.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace platform {

namespace {

QString safeText(const Field& f, bool display) {
    if (!hasCurrentRow(f.DataSet())) return {};
    try {
        return QString::fromStdString(display ? f.DisplayText() : f.EditText());
    } catch (...) {
    }
    try {
        return QString::fromStdString(f.AsString());
    } catch (...) {
        return {};
    }
}

}  // namespace

QString displayTextOf(const Field& f) { return safeText(f, true); }

QString editTextOf(const Field& f) { return safeText(f, false); }

bool beginUserEdit(ClientDataSet& ds) {
    if (isEditing(ds)) return true;
    if (!ds.Active()) return false;
    // Success needs both: Edit() ran without a failure, and the dataset is in edit state
    // afterwards.
    return guard([&] { ds.Edit(); }) && isEditing(ds);
}

NumericKey numericKey(const Field* f, const QKeyEvent* e) {
    NumericKey out;
    if (!f || (f->DataType() != FieldType::Float && f->DataType() != FieldType::Integer)) return out;
    const QString text = e->text();
    // Keys without a single printable character, such as Backspace or the arrows, and Ctrl or Meta
    // shortcuts are accepted unfiltered.
    if (text.size() != 1 || !text.at(0).isPrint() || (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return out;
    const QChar c = text.at(0);
    // On a Float field the keypad's '.' becomes ','; the main keyboard's '.' passes unchanged. An
    // Integer field rejects both.
    if (f->DataType() == FieldType::Float && c == u'.' && (e->modifiers() & Qt::KeypadModifier)) {
        out.replace = true;
        out.text = QStringLiteral(",");
        return out;
    }
    const bool allowed =
        c.isDigit() || c == u'-' || c == u'+' || (f->DataType() == FieldType::Float && (c == u',' || c == u'.'));
    out.accept = allowed;
    return out;
}

int typingLimit(const Field* f) {
    return f && f->DataType() == FieldType::Text && f->Size() > 0 && !f->OnSetText ? f->Size() : 0;
}

bool keyChangesText(const QKeyEvent* e) {
    // Tested before the modifier check below, which would report Ctrl+V as changing nothing.
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
        e->matches(QKeySequence::Redo) || e->matches(QKeySequence::DeleteEndOfWord) ||
        e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfLine))
        return true;
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return true;
    default: break;
    }
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString text = e->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace platform
