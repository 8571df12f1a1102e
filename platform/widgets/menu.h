// Menu items (QAction): caption with & accelerator, shortcut, hint, OnClick through the
// guard. The same action can sit in a menu and on a toolbar.
#pragma once

#include "platform/widgets/guard.h"
#include "platform/widgets/export.h"

#include <QAction>
#include <QKeySequence>

#include <string>

namespace platform {

// A shortcut given as a classic shortcut value: the key code in the low byte, plus 0x2000
// for Shift, 0x4000 for Ctrl and 0x8000 for Alt (Ctrl+L is 16460). 0 is no shortcut.
PLATFORM_WIDGETS_EXPORT QKeySequence shortCutFromValue(int value);
PLATFORM_WIDGETS_EXPORT int shortCutValue(const QKeySequence& key);

class PLATFORM_WIDGETS_EXPORT TMenuItem : public QAction {
    Q_OBJECT
public:
    explicit TMenuItem(QObject* parent = nullptr);
    TMenuItem(const std::string& caption, QObject* parent);

    Handler OnClick;
    void setCaption(const std::string& caption);  // "-" makes a separator
    std::string Caption() const;
    void setShortCut(int value);
    int ShortCut() const;
    void setHint(const std::string& hint);
    std::string Hint() const;
    void Click();  // runs OnClick when enabled, as choosing the item does
};

}  // namespace platform
