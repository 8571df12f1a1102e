// Date edits with pt-BR entry (dd/MM/yyyy), a calendar with the weekday names "Domingo" to
// "Sábado", valid dates shown in blue. No time of day is kept. An empty text means no date.
#pragma once

#include "platform/widgets/color.h"
#include "platform/widgets/field_link.h"
#include "platform/widgets/focus.h"

#include <QLineEdit>
#include <QStringList>

#include <optional>
#include <string>

class QCalendarWidget;

namespace platform {

// Weekday names of the calendar, Sunday first.
PLATFORM_WIDGETS_EXPORT QStringList weekdayNames();

// Parses a date typed as dd/MM/yyyy. Empty (no digit typed) gives an empty optional and
// valid = true; an incomplete or impossible date gives valid = false.
struct DateText {
    std::optional<Date> date;
    bool valid = true;
};
PLATFORM_WIDGETS_EXPORT DateText parseDateText(const QString& text);

class PLATFORM_WIDGETS_EXPORT TDateEditPlus : public QLineEdit, public FocusEvents {
    Q_OBJECT
public:
    explicit TDateEditPlus(QWidget* parent = nullptr);
    ~TDateEditPlus() override;

    // The date held; empty when the text is empty. Raises the CheckValidDate error when the
    // text is no valid date.
    std::optional<Date> GetDate() const;
    void SetDate(std::optional<Date> d);
    void SetDate(Date d) { SetDate(std::optional<Date>(d)); }
    void Clear() { SetDate(std::nullopt); }

    // Raises platform::Error with a clear pt-BR text when the text is neither empty nor a
    // valid date.
    void CheckValidDate() const;

    // "" when no date is typed, otherwise the text shown ("05/03/2024").
    std::string Text() const;
    bool isEmptyDate() const;
    bool hasValidDate() const;  // a complete, valid date

    void setColor(Color c) { applyColor(this, c); }
    Color color() const { return colorOf(this); }

    // The calendar popup (Alt+Down, F4 or the button): picks into the edit.
    void showCalendar();
    QCalendarWidget* calendar() const;  // while shown, else null

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // The text is about to change by the user; false refuses the change (the key is dropped).
    virtual bool beginChange() { return true; }
    virtual void dateChanged() {}
    void updateColour();
    bool settingText_ = false;

private:
    void onTextEdited();
    class Popup;
    Popup* popup_ = nullptr;
};

// A date edit bound to a date field: shows the field's date, puts the dataset into edit
// state on the first change, writes the date (or no date) into the field before the exit
// handler runs and before any post; a text that is no valid date refuses the exit and the
// post with the CheckValidDate error.
class PLATFORM_WIDGETS_EXPORT TDBDateEditPlus : public TDateEditPlus, public FieldLink {
    Q_OBJECT
public:
    explicit TDBDateEditPlus(QWidget* parent = nullptr);
    ~TDBDateEditPlus() override;

    void setDataSource(DataSource* source) { FieldLink::setDataSource(source); }
    DataSource* dataSource() const { return FieldLink::dataSource(); }
    Field* GetField() const { return field(); }  // the bound field; null when unbound

    void beforeExit() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool beginChange() override { return FieldLink::beginChange(); }
    void dateChanged() override;

private:
    void display(Field* f) override;
    std::string commitText() const override;
    void applyLimits() override;
};

}  // namespace platform
