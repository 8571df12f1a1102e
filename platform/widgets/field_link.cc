#include "platform/widgets/field_link.h"

#include "platform/data/scoped_value.h"
#include "platform/widgets/field_text.h"
#include "platform/widgets/focus.h"

#include <QWidget>

namespace platform {

FieldLink::FieldLink(QWidget* control) : control_(control) {}

FieldLink::~FieldLink() = default;

void FieldLink::setDataField(const std::string& fieldName) {
    fieldName_ = fieldName;
    dataSetChanged();
}

Field* FieldLink::field() const {
    ClientDataSet* ds = dataSet();
    return ds && !fieldName_.empty() ? ds->FindField(fieldName_) : nullptr;
}

bool FieldLink::canModify() const {
    Field* f = field();
    return f && f->DataSet().Active() && !f->def().readOnly && !readOnlyHere() && control_->isEnabled();
}

bool FieldLink::beginChange() {
    ClientDataSet* ds = dataSet();
    // canModify() comes first, so a read-only field or disabled control never puts the dataset
    // into edit state.
    return ds && canModify() && beginUserEdit(*ds);
}

void FieldLink::updateRecord() {
    if (!modified_) return;
    Field* f = field();
    // Without a field or edit state nothing is written, and the text stays pending with modified_
    // still set.
    if (!f || !isEditing(f->DataSet())) return;
    const std::string text = commitText();
    {
        ScopedValue writing(writing_, true);
        f->SetText(text);
    }
    // Reached only when the write succeeded; shows what the field made of the text.
    reset();
}

void FieldLink::reset() {
    applyLimits();  // handlers set after binding change what may be typed
    display(field());
    modified_ = false;
}

void FieldLink::dataSetChanged() { reset(); }

void FieldLink::recordChanged(int fieldIndex) {
    if (writing_) return;
    Field* f = field();
    // A negative index concerns the whole record. For a field with index 2, a notice for 3 is
    // ignored.
    if (!f || (fieldIndex >= 0 && fieldIndex != f->index())) return;
    reset();
}

void FieldLink::scrolled() { reset(); }

// A posted or cancelled row drops what the control shows of it, typed or not: a cancelled
// insert has already made the row before it current, and the state handlers that run next
// (and the exits they may cause) must see that row's values, not the cancelled one's.
void FieldLink::stateChanged() {
    ClientDataSet* ds = dataSet();
    if (ds && !isEditing(*ds) && !writing_) reset();
    else applyLimits();
}

void FieldLink::updateData() { updateRecord(); }

bool FieldLink::focusField(int fieldIndex) {
    Field* f = field();
    if (!takesFocusRequests() || !f || f->index() != fieldIndex || !control_->isEnabled() || !control_->isVisible())
        return false;
    moveFocus(control_);
    return true;
}

}  // namespace platform
