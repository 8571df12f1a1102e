/*
 * Ties typing in a line edit to the edit state of the dataset behind it. In TDBEdit, a
 * text-changing key or an input-method commit first needs beginChange() to succeed; only then does
 * it reach QLineEdit, whose textEdited signal marks the control modified. The typed text then
 * stays until updateRecord() writes it or reset() shows the field again. Both constructors install
 * the focus layer, which calls beforeExit() when the focus leaves.
 */
#include "platform/widgets/edit.h"

#include "platform/widgets/field_text.h"

#include <QKeyEvent>

namespace platform {

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) { installFocusLayer(); }

std::string TEdit::Text() const { return text().toStdString(); }

void TEdit::setText(const std::string& text) { QLineEdit::setText(QString::fromStdString(text)); }

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), FieldLink(this) {
    installFocusLayer();
    // Changes that bypass the keys (context menu, drag and drop) start editing here.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (beginChange()) markModified();
        else reset();
    });
    TDBEdit::applyLimits();  // while constructing, only this class's own can run
}

TDBEdit::~TDBEdit() = default;

void TDBEdit::setMaxLength(int chars) {
    maxLength_ = chars;
    applyLimits();
}

void TDBEdit::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    applyLimits();
}

std::string TDBEdit::Text() const { return text().toStdString(); }

void TDBEdit::applyLimits() {
    Field* f = field();
    // The control's own limit wins, then the field's: with maxLength_ 0, a text field of size 20
    // without OnSetText gives 20, an integer field 32767.
    int limit = maxLength_;
    if (limit <= 0) limit = typingLimit(f);
    if (limit <= 0) limit = 32767;  // Qt's own default
    // Setting either resets the text and its selection in Qt: only on a real change.
    if (QLineEdit::maxLength() != limit) QLineEdit::setMaxLength(limit);
    const bool readOnly = readOnly_ || !f || f->def().readOnly;
    if (QLineEdit::isReadOnly() != readOnly) QLineEdit::setReadOnly(readOnly);
}

void TDBEdit::display(Field* f) {
    const QString text = !f ? QString() : (hasFocus() ? editTextOf(*f) : displayTextOf(*f));
    // Setting equal text would still move the cursor. setText() emits no textEdited, so showing a
    // field never marks the control modified.
    if (text != QLineEdit::text()) QLineEdit::setText(text);
    if (!hasFocus()) setCursorPosition(0);
}

std::string TDBEdit::commitText() const { return text().toStdString(); }

void TDBEdit::beforeExit() { updateRecord(); }

void TDBEdit::keyPressEvent(QKeyEvent* e) {
    guard([&] { handleKey(e); });
}

void TDBEdit::handleKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && modified()) {
        reset();
        selectAll();
        e->accept();
        return;
    }
    // Checked before beginChange(), so a rejected letter does not put the dataset into edit state.
    const NumericKey numeric = numericKey(field(), e);
    if (!numeric.accept) {
        e->accept();  // a number holds no letters
        return;
    }
    if (keyChangesText(e) && !QLineEdit::isReadOnly() && !beginChange()) {
        e->accept();  // refused: the key is dropped
        return;
    }
    if (numeric.replace) {
        QKeyEvent comma(e->type(), Qt::Key_Comma, e->modifiers() & ~Qt::KeypadModifier, numeric.text);
        QLineEdit::keyPressEvent(&comma);
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TDBEdit::inputMethodEvent(QInputMethodEvent* e) {
    // A composition still in progress has no commit string and passes without starting an edit.
    if (!e->commitString().isEmpty() && !beginChange()) {
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void TDBEdit::focusInEvent(QFocusEvent* e) {
    if (!modified()) reset();
    QLineEdit::focusInEvent(e);
}

void TDBEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // The focus is gone by now, so display() picks the display text; typing not yet written is
    // kept.
    if (!modified()) reset();
}

}  // namespace platform
