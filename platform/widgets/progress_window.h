// The application's progress of a long operation: nothing for the first moment, then a
// modal progress window over the whole application (with "Cancelar" when the operation
// can stop). Each report lets Qt paint; user input waits until the window is up, so no
// click reaches the screen whose data the operation is reading.
#pragma once

#include "platform/widgets/dialogs.h"

#include <QElapsedTimer>
#include <QPointer>

class QProgressDialog;

namespace platform {

class ProgressWindow : public Progress {
public:
    ProgressWindow(ProgressRequest request, int showAfterMs);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    bool report(std::size_t done, std::size_t total) override;

private:
    void show();

    ProgressRequest request_;
    int showAfterMs_;
    QElapsedTimer running_;
    QElapsedTimer sincePump_;
    QPointer<QProgressDialog> window_;
    bool cancelled_ = false;
};

}  // namespace platform
