/*
 * Builds the container widgets and turns the controls inside them on or off. setChildEnabled walks
 * the widget tree: childrenOf lists what to visit, and isContainer decides whether the walk
 * descends into a widget or acts on it. A control turned off by the walk carries a mark as a
 * dynamic property, so a later enabling call needs no list of its own to find it.
 */
#include "platform/widgets/containers.h"

#include <QAbstractScrollArea>
#include <QTabWidget>

namespace platform {
namespace {

constexpr const char* kDisabledByContainer = "platformDisabledByContainer";

// Containers hold controls; everything else is a control.
bool isContainer(const QWidget* w) {
    // The last two types are compared exactly: a cast to QWidget would match everything, and one
    // to QFrame would also take in QLabel, which derives from it. Here a label counts as a
    // control. The widget must not be null.
    return qobject_cast<const TPanel*>(w) || qobject_cast<const TGroupBox*>(w) || qobject_cast<const QSplitter*>(w) ||
           qobject_cast<const QTabWidget*>(w) || qobject_cast<const QScrollArea*>(w) ||
           w->metaObject() == &QWidget::staticMetaObject || w->metaObject() == &QFrame::staticMetaObject ||
           qobject_cast<const QGroupBox*>(w);
}

QList<QWidget*> childrenOf(QWidget* container) {
    // The direct children of a scroll area are Qt's viewport and scroll bars, so the content
    // widget is asked for instead.
    if (auto* scroll = qobject_cast<QScrollArea*>(container))
        return scroll->widget() ? QList<QWidget*>{scroll->widget()} : QList<QWidget*>{};
    // Pages sit in a stack inside the tab widget. Listing them by index leaves the tab bar alone,
    // so the user can still change pages while the controls are disabled.
    if (auto* tabs = qobject_cast<QTabWidget*>(container)) {
        QList<QWidget*> pages;
        for (int i = 0; i < tabs->count(); ++i) pages << tabs->widget(i);
        return pages;
    }
    return container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

void setControlsEnabled(QWidget* container, bool enabled) {
    for (QWidget* child : childrenOf(container)) {
        // A dialog or popup may have a container as its parent, yet it is a window of its own and
        // is left alone.
        if (child->isWindow()) continue;
        if (isContainer(child)) {
            setControlsEnabled(child, enabled);
            continue;
        }
        if (!enabled) {
            // This attribute means disabled explicitly, while isEnabled() is also false when just
            // a parent is disabled. A control already off gets no mark, so enabling later leaves
            // it off, and a second disabling call changes nothing.
            if (!child->testAttribute(Qt::WA_ForceDisabled)) {
                child->setProperty(kDisabledByContainer, true);
                child->setEnabled(false);
            }
        } else if (child->dynamicPropertyNames().contains(kDisabledByContainer)) {
            // Asked of the dynamic properties alone: property() would first search every
            // declared property of the class by name, on each control at each state change.
            child->setProperty(kDisabledByContainer, QVariant());
            // The invalid QVariant has removed the mark, so a repeated enabling call does not
            // touch the control.
            child->setEnabled(true);
        }
    }
}

}  // namespace

TPanel::TPanel(QWidget* parent) : QFrame(parent) { installFocusLayer(); }

void TPanel::setColor(Color c) {
    setAutoFillBackground(true);
    QPalette p = palette();
    // The Window role reads the application palette, because the panel's own may still hold a
    // colour set earlier.
    p.setColor(QPalette::Window,
               c.role == Color::Role::Window ? QPalette().color(QPalette::Window) : resolveColor(c, palette()));
    setPalette(p);
}

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) { installFocusLayer(); }

TGroupBox::TGroupBox(const std::string& caption, QWidget* parent) : TGroupBox(parent) {
    setTitle(QString::fromStdString(caption));
}

void TGroupBox::setBoldCaption(bool bold) {
    // Only the title: the controls inside keep the regular font.
    setStyleSheet(bold ? QStringLiteral("QGroupBox { font-weight: bold; }") : QString());
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QFont f = child->font();
        f.setBold(false);
        child->setFont(f);
    }
}

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
    installFocusLayer();
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    inner->setFocusPolicy(Qt::NoFocus);
    // The scroll area takes ownership of the content widget here, which is why it is created
    // without a parent.
    setWidget(inner);
}

TSplitter::TSplitter(Qt::Orientation o, QWidget* parent) : QSplitter(o, parent) {
    setChildrenCollapsible(false);
    setHandleWidth(3);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

TLabel::TLabel(const std::string& caption, QWidget* parent) : QLabel(parent) { setCaption(caption); }

void TLabel::setCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

std::string TLabel::Caption() const { return text().toStdString(); }

void TLabel::setBold(bool bold) {
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void setChildEnabled(QWidget* container, bool enabled) {
    // The container itself keeps its state; a null one is ignored.
    if (container) setControlsEnabled(container, enabled);
}

}  // namespace platform
