// The busy animation: a box with a caption and a running bar over the main window (or on
// its own when there is none), with the wait cursor. show() paints before it returns.
#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;

namespace platform {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* over);
    ~BusyIndicator() override;

    void start(int kind, const std::string& caption);
    void stop();

    // Text shown for a kind when no caption is given.
    static QString defaultCaption(int kind);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void place();
    QWidget* box_;
    QLabel* caption_;
    QProgressBar* bar_;
    bool cursorSet_ = false;
};

}  // namespace platform
