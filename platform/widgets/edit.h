// Single-line edits: TEdit (plain) and TDBEdit (bound to a field of a data source).
#pragma once

#include "platform/widgets/color.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/focus.h"

#include <QLineEdit>

#include <string>

namespace platform {

class PLATFORM_WIDGETS_EXPORT TEdit : public QLineEdit, public FocusEvents {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);

    void setColor(Color c) { applyColor(this, c); }
    Color color() const { return colorOf(this); }
    std::string Text() const;             // UTF-8
    void setText(const std::string& text);
    using QLineEdit::setText;
};

// A data-aware edit. Shows the field's display text (OnGetText, display format) and, while
// focused, its edit text. The first key that changes the text puts the dataset into edit
// state (Edit(): the before-edit event runs first and may refuse, and the key is then
// dropped). The typed text is written into the field before the exit handler runs and
// before any post of the dataset; Esc drops what was typed.
class PLATFORM_WIDGETS_EXPORT TDBEdit : public QLineEdit, public FocusEvents, private DataLink {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);
    ~TDBEdit() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return DataLink::dataSource(); }
    void setDataField(const std::string& fieldName);
    const std::string& dataField() const { return fieldName_; }
    Field* field() const;  // null when unbound or the dataset lacks the field

    // Characters the user may type; 0 = the field's width for text fields, no limit else.
    void setMaxLength(int chars);
    int maxLength() const { return maxLength_; }
    // Read only here, or because the field is declared read only.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }

    void setColor(Color c) { applyColor(this, c); }
    Color color() const { return colorOf(this); }
    std::string Text() const;  // what the edit shows now, UTF-8

    // True when the user changed the text since it was last loaded from the field.
    bool modified() const { return modified_; }
    // Writes the typed text into the field now (what updateData and the exit do).
    void updateRecord();
    // Loads the text from the field again, dropping what was typed.
    void reset();

    void beforeExit() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void dataSetChanged() override;
    void recordChanged(int fieldIndex) override;
    void scrolled() override;
    void stateChanged() override;
    void updateData() override;
    bool focusField(int fieldIndex) override;

    void handleKey(QKeyEvent* e);
    bool ensureEditing();
    void load();
    void applyLimits();
    bool canModify() const;

    std::string fieldName_;
    int maxLength_ = 0;
    bool readOnly_ = false;
    bool modified_ = false;
    bool loading_ = false;
};

}  // namespace platform
