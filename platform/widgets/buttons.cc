/*
 * Routes Qt's click signals to the OnClick handlers through guard and converts std::string
 * captions and hints to Qt text. A click and the Click() methods both end in the same guarded
 * call, and an empty OnClick is skipped. TRadioButton listens to toggled instead of clicked, so it
 * also reacts to changes made from code.
 */
#include "platform/widgets/buttons.h"

namespace platform {

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this, [this] {
        if (OnClick) guard(OnClick);
    });
}

void TSpeedButton::setHint(const std::string& hint) {
    setToolTip(QString::fromStdString(hint));
    setStatusTip(QString::fromStdString(hint));
}

std::string TSpeedButton::Hint() const { return toolTip().toStdString(); }

void TSpeedButton::setCaption(const std::string& caption) {
    setText(QString::fromStdString(caption));
    // The icon is looked at just now: one set after the caption leaves the button text-only.
    if (!caption.empty() && icon().isNull()) setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void TSpeedButton::Click() {
    // Calls the handler directly without emitting clicked, so the enabled state must be tested
    // here.
    if (isEnabled() && OnClick) guard(OnClick);
}

TButtonFlat::TButtonFlat(QWidget* parent) : TSpeedButton(parent) { setAutoRaise(true); }

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    installFocusLayer();
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick) guard(OnClick);
    });
}

void TButton::setCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

void TButton::Click() {
    if (isEnabled() && OnClick) guard(OnClick);
}

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent) {
    installFocusLayer();
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        // Moving the choice also toggles the old button off; testing on keeps that one silent.
        if (on && OnClick) guard(OnClick);
    });
}

void TRadioButton::setCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
    installFocusLayer();
    connect(this, &QCheckBox::clicked, this, [this] {
        if (OnClick) guard(OnClick);
    });
}

void TCheckBox::setCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

}  // namespace platform
