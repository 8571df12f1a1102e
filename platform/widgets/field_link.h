// The one binding of a data-aware control to a field of a data source. It follows the
// dataset (another dataset, a changed record, a move, a state change), writes what the
// user typed before the exit and before any post, and takes the focus when the field asks
// for it. The control supplies the display/commit pair: show the field, and give the text
// to write, which reaches the field through its set-text handler (Field::SetText).
#pragma once

#include "platform/widgets/data_source.h"

#include <string>

class QWidget;

namespace platform {

class PLATFORM_WIDGETS_EXPORT FieldLink : public DataLink {
public:
    explicit FieldLink(QWidget* control);
    ~FieldLink() override;

    void setDataField(const std::string& fieldName);
    const std::string& dataField() const { return fieldName_; }
    Field* field() const;  // null when unbound or the dataset lacks the field

    // True when the user changed the control since it last showed the field.
    bool modified() const { return modified_; }
    // The user changed the control (a key, a pick, a paste).
    void markModified() { modified_ = true; }
    // True when the control may write its field now or after an Edit().
    bool canModify() const;
    // The user is starting a change: puts the dataset into edit state (the before-edit
    // event may refuse: false, the change is to be dropped).
    bool beginChange();
    // Writes the control's text into the field when the user changed it, then shows the
    // field again. A text the field refuses raises and stays in the control.
    void updateRecord();
    // Shows the field again, dropping what was typed.
    void reset();

protected:
    // Shows the field (null: nothing to show).
    virtual void display(Field* f) = 0;
    // The text to write; may raise to refuse it (an invalid date).
    virtual std::string commitText() const = 0;
    // Read-only state, width limits: before every display and on every state change.
    virtual void applyLimits() {}
    // Read only for a reason of the control's own.
    virtual bool readOnlyHere() const { return false; }
    // Whether a focus request for the field is taken by this control.
    virtual bool takesFocusRequests() const { return true; }

    void dataSetChanged() override;
    void recordChanged(int fieldIndex) override;
    void scrolled() override;
    void stateChanged() override;
    void updateData() override;
    bool focusField(int fieldIndex) override;

private:
    QWidget* control_;
    std::string fieldName_;
    bool modified_ = false;
    bool writing_ = false;  // our own write must not reload the control mid-way
};

}  // namespace platform
