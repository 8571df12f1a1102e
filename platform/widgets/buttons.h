// Buttons. TSpeedButton and TButtonFlat are toolbar buttons: flat, taking no focus (so a
// command started from them leaves the active control where it is), with a hint. TButton
// takes the focus like any push button. TRadioButton and TCheckBox carry focus events.
// Every OnClick runs through the guard.
#pragma once

#include "platform/widgets/focus.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <string>

namespace platform {

class PLATFORM_WIDGETS_EXPORT TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent = nullptr);
    Handler OnClick;
    void setHint(const std::string& hint);  // tool tip and status tip
    std::string Hint() const;
    void setCaption(const std::string& caption);
    void Click();  // runs OnClick when enabled, as a mouse click does
};

// The host's flat button: a TSpeedButton drawn flat, raised on hover.
class PLATFORM_WIDGETS_EXPORT TButtonFlat : public TSpeedButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget* parent = nullptr);
};

class PLATFORM_WIDGETS_EXPORT TButton : public QPushButton, public FocusEvents {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);
    Handler OnClick;
    void setCaption(const std::string& caption);
    void Click();
};

class PLATFORM_WIDGETS_EXPORT TRadioButton : public QRadioButton, public FocusEvents {
    Q_OBJECT
public:
    explicit TRadioButton(QWidget* parent = nullptr);
    Handler OnClick;  // the user (or setChecked(true) from code) chose it
    void setCaption(const std::string& caption);
};

class PLATFORM_WIDGETS_EXPORT TCheckBox : public QCheckBox, public FocusEvents {
    Q_OBJECT
public:
    explicit TCheckBox(QWidget* parent = nullptr);
    Handler OnClick;
    void setCaption(const std::string& caption);
};

}  // namespace platform
