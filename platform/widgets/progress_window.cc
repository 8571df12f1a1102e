#include "platform/widgets/progress_window.h"

#include <QApplication>
#include <QProgressDialog>

namespace platform {
namespace {

// Often enough for a smooth bar and a responsive "Cancelar", rarely enough to cost nothing.
constexpr int kPumpEveryMs = 30;
constexpr int kSteps = 1000;

}  // namespace

ProgressWindow::ProgressWindow(ProgressRequest request, int showAfterMs)
    : request_(std::move(request)), showAfterMs_(showAfterMs) {
    running_.start();
    sincePump_.start();
}

ProgressWindow::~ProgressWindow() { delete window_.data(); }

void ProgressWindow::show() {
    window_ = new QProgressDialog(QString::fromStdString(request_.label),
                                  request_.cancellable ? QStringLiteral("Cancelar") : QString(), 0, kSteps,
                                  QApplication::activeWindow());
    window_->setWindowTitle(QString::fromStdString(request_.title));
    window_->setWindowModality(Qt::ApplicationModal);
    window_->setMinimumDuration(0);
    window_->setAutoClose(false);
    window_->setAutoReset(false);
    if (!request_.cancellable) window_->setCancelButton(nullptr);
    window_->show();
}

bool ProgressWindow::report(std::size_t done, std::size_t total) {
    if (sincePump_.elapsed() < kPumpEveryMs) return !cancelled_;
    sincePump_.restart();
    if (!window_ && running_.elapsed() >= showAfterMs_) show();
    // Input goes only where the modal window stands in front of everything else: before it
    // shows, or once Esc has closed it on an operation that cannot stop, input waits (the
    // window's own setValue would let it through, so a closed window is not updated).
    if (window_ && window_->isVisible()) {
        const double part = total ? double(std::min(done, total)) / double(total) : 0.0;
        window_->setValue(int(part * kSteps));
        QCoreApplication::processEvents();
    } else {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (request_.cancellable && window_ && window_->wasCanceled()) cancelled_ = true;
    return !cancelled_;
}

}  // namespace platform
