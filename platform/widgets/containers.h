// Containers with enter and exit events (panels, group boxes, scroll box), a splitter, a
// label, and enabling or disabling every control inside a container.
#pragma once

#include "platform/widgets/color.h"
#include "platform/widgets/focus.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>

#include <string>

namespace platform {

class PLATFORM_WIDGETS_EXPORT TPanel : public QFrame, public FocusEvents {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);
    void setColor(Color c);
};

class PLATFORM_WIDGETS_EXPORT TGroupBox : public QGroupBox, public FocusEvents {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent = nullptr);
    TGroupBox(const std::string& caption, QWidget* parent);
    void setBoldCaption(bool bold);  // the caption alone, not the controls inside
};

// A scroll box: its content widget (content()) holds the controls; the box itself never
// takes the focus.
class PLATFORM_WIDGETS_EXPORT TScrollBox : public QScrollArea, public FocusEvents {
    Q_OBJECT
public:
    explicit TScrollBox(QWidget* parent = nullptr);
    QWidget* content() const { return widget(); }
};

class PLATFORM_WIDGETS_EXPORT TSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit TSplitter(Qt::Orientation o, QWidget* parent = nullptr);
};

class PLATFORM_WIDGETS_EXPORT TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
    TLabel(const std::string& caption, QWidget* parent);
    void setCaption(const std::string& caption);
    std::string Caption() const;
    void setBold(bool bold);
};

// Enables or disables every control inside the container (recursively through nested
// containers). Disabling remembers which controls it turned off; enabling turns back on
// exactly those, so controls designed disabled stay disabled.
PLATFORM_WIDGETS_EXPORT void setChildEnabled(QWidget* container, bool enabled);

}  // namespace platform
