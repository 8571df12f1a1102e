#include "platform/widgets/edit.h"

#include "platform/widgets/field_text.h"

#include <QKeyEvent>

namespace platform {

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) { installFocusLayer(); }

std::string TEdit::Text() const { return text().toStdString(); }

void TEdit::setText(const std::string& text) { QLineEdit::setText(QString::fromStdString(text)); }

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
    installFocusLayer();
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (loading_) return;
        // Changes that bypass the keys (context menu, drag and drop) start editing here.
        ClientDataSet* ds = dataSet();
        if (!ds || !canModify() || !beginUserEdit(*ds)) {
            load();
            return;
        }
        modified_ = true;
    });
    applyLimits();
}

TDBEdit::~TDBEdit() = default;

void TDBEdit::setDataSource(DataSource* source) { DataLink::setDataSource(source); }

void TDBEdit::setDataField(const std::string& fieldName) {
    fieldName_ = fieldName;
    dataSetChanged();
}

Field* TDBEdit::field() const {
    ClientDataSet* ds = dataSet();
    return ds && !fieldName_.empty() ? ds->FindField(fieldName_) : nullptr;
}

void TDBEdit::setMaxLength(int chars) {
    maxLength_ = chars;
    applyLimits();
}

void TDBEdit::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    applyLimits();
}

std::string TDBEdit::Text() const { return text().toStdString(); }

bool TDBEdit::canModify() const {
    Field* f = field();
    ClientDataSet* ds = dataSet();
    return f && ds && ds->Active() && !readOnly_ && !f->def().readOnly && isEnabled();
}

void TDBEdit::applyLimits() {
    Field* f = field();
    int limit = maxLength_;
    if (limit <= 0) limit = f && f->DataType() == FieldType::Text && f->Size() > 0 ? f->Size() : 32767;
    // Setting either resets the text and its selection in Qt: only on a real change.
    if (QLineEdit::maxLength() != limit) QLineEdit::setMaxLength(limit);
    const bool readOnly = readOnly_ || !f || f->def().readOnly;
    if (QLineEdit::isReadOnly() != readOnly) QLineEdit::setReadOnly(readOnly);
}

void TDBEdit::load() {
    loading_ = true;
    Field* f = field();
    const QString text = !f ? QString() : (hasFocus() ? editTextOf(*f) : displayTextOf(*f));
    if (text != QLineEdit::text()) QLineEdit::setText(text);
    if (!hasFocus()) setCursorPosition(0);
    modified_ = false;
    loading_ = false;
}

void TDBEdit::reset() { load(); }

bool TDBEdit::ensureEditing() {
    ClientDataSet* ds = dataSet();
    return ds && canModify() && beginUserEdit(*ds);
}

void TDBEdit::updateRecord() {
    if (!modified_) return;
    Field* f = field();
    ClientDataSet* ds = dataSet();
    if (!f || !ds || !isEditing(*ds)) return;
    loading_ = true;  // the field's change notification must not reload the text being written
    try {
        f->SetAsString(text().toStdString());
    } catch (...) {
        loading_ = false;
        throw;
    }
    loading_ = false;
    modified_ = false;
    load();
}

void TDBEdit::beforeExit() { updateRecord(); }

void TDBEdit::keyPressEvent(QKeyEvent* e) {
    guard([&] { handleKey(e); });
}

void TDBEdit::handleKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && modified_) {
        reset();
        selectAll();
        e->accept();
        return;
    }
    const NumericKey numeric = numericKey(field(), e);
    if (!numeric.accept) {
        e->accept();  // a number holds no letters
        return;
    }
    if (keyChangesText(e) && !isReadOnly() && !ensureEditing()) {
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
    if (!e->commitString().isEmpty() && !ensureEditing()) {
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void TDBEdit::focusInEvent(QFocusEvent* e) {
    if (!modified_) load();
    QLineEdit::focusInEvent(e);
}

void TDBEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (!modified_) load();
}

void TDBEdit::dataSetChanged() {
    applyLimits();
    load();
}

void TDBEdit::recordChanged(int fieldIndex) {
    if (loading_) return;
    Field* f = field();
    if (!f || (fieldIndex >= 0 && fieldIndex != f->index())) return;
    load();
}

void TDBEdit::scrolled() { load(); }

void TDBEdit::stateChanged() {
    ClientDataSet* ds = dataSet();
    // A cancelled row drops what was typed.
    if (modified_ && ds && !isEditing(*ds)) load();
    applyLimits();
}

void TDBEdit::updateData() { updateRecord(); }

bool TDBEdit::focusField(int fieldIndex) {
    Field* f = field();
    if (!f || f->index() != fieldIndex || !isEnabled() || !isVisible()) return false;
    setFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace platform
