/*
 * Covers the parent widget, or stands as a small window of its own without one, while a
 * synchronous task runs. start sets the caption, places and shows the box, sets the wait cursor
 * and forces the painting; stop undoes this and is also run by the destructor. Starts are not
 * counted: one stop ends the display however many times start was called.
 */
#include "platform/widgets/busy_indicator.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace platform {

BusyIndicator::BusyIndicator(QWidget* over)
    : QWidget(over, over ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    box_ = new QWidget(this);
    box_->setAutoFillBackground(true);
    box_->setObjectName(QStringLiteral("busyBox"));
    auto* layout = new QVBoxLayout(box_);
    layout->setContentsMargins(18, 14, 18, 14);
    caption_ = new QLabel(box_);
    caption_->setAlignment(Qt::AlignCenter);
    bar_ = new QProgressBar(box_);
    // An empty range makes QProgressBar show a running bar instead of a percentage.
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(240);
    layout->addWidget(caption_);
    layout->addWidget(bar_);
    // The parent's resizes arrive through this filter, and eventFilter then places the overlay
    // again.
    if (over) over->installEventFilter(this);
    hide();
}

BusyIndicator::~BusyIndicator() { stop(); }

QString BusyIndicator::defaultCaption(int kind) {
    switch (kind) {
    case 6: return QStringLiteral("Carregando os dados, aguarde...");
    default: return QStringLiteral("Processando, aguarde...");
    }
}

void BusyIndicator::start(int kind, const std::string& caption) {
    caption_->setText(caption.empty() ? defaultCaption(kind) : QString::fromStdString(caption));
    // The box must have its new size before place() centres it.
    box_->adjustSize();
    place();
    show();
    raise();
    // Override cursors form a stack shared by the application, so a repeated start must not push a
    // second one that stop would leave behind.
    if (!cursorSet_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSet_ = true;
    }
    // Paint now: the synchronous call that follows gives the event loop no chance.
    repaint();
    if (window()) window()->repaint();
    // User input stays queued until later, but other pending events, such as timers, may run their
    // handlers inside this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void BusyIndicator::stop() {
    hide();
    if (cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
}

void BusyIndicator::place() {
    if (QWidget* over = parentWidget()) {
        setGeometry(over->rect());
    } else {
        resize(box_->size());
        if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
    }
    // In an 800x600 parent, a 300x80 box goes to (250, 260). Without a parent the widget has the
    // box's size, so this gives (0, 0).
    box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
}

bool BusyIndicator::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize && isVisible()) place();
    // False lets the parent handle its own event as usual.
    return false;
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (parentWidget()) p.fillRect(rect(), QColor(0, 0, 0, 60));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(box_->geometry().adjusted(-1, -1, 0, 0));
}

}  // namespace platform
