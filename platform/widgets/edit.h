// Single-line edits: TEdit (plain) and TDBEdit (bound to a field of a data source).
#pragma once

#include "platform/widgets/color.h"
#include "platform/widgets/field_link.h"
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
    std::string Text() const;  // UTF-8
    void setText(const std::string& text);
    using QLineEdit::setText;
};

// A data-aware edit. Shows the field's display text (OnGetText, display format) and, while
// focused, its edit text. The first key that changes the text puts the dataset into edit
// state (Edit(): the before-edit event runs first and may refuse, and the key is then
// dropped). The typed text is written into the field (through its OnSetText) before the
// exit handler runs and before any post of the dataset; Esc drops what was typed.
class PLATFORM_WIDGETS_EXPORT TDBEdit : public QLineEdit, public FocusEvents, public FieldLink {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);
    ~TDBEdit() override;

    void setDataSource(DataSource* source) { FieldLink::setDataSource(source); }
    DataSource* dataSource() const { return FieldLink::dataSource(); }

    // Characters the user may type; 0 = the field's width for text fields stored as typed
    // (no OnSetText), no limit else.
    void setMaxLength(int chars);
    int maxLength() const { return maxLength_; }
    // Read only here, or because the field is declared read only.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }

    void setColor(Color c) { applyColor(this, c); }
    Color color() const { return colorOf(this); }
    std::string Text() const;  // what the edit shows now, UTF-8

    void beforeExit() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void display(Field* f) override;
    std::string commitText() const override;
    void applyLimits() override;
    bool readOnlyHere() const override { return readOnly_; }

    void handleKey(QKeyEvent* e);

    int maxLength_ = 0;
    bool readOnly_ = false;
};

}  // namespace platform
