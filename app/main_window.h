// The host's MDI main window: the module's screens open as child windows; the active
// screen's maintenance menu joins the menu bar.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QLabel;
class QMenu;

namespace app {

// The program's name and the display name every window title ends with.
void setApplicationNames();

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    // Screens still open (the host ended without closing them) go with the window; their
    // activation signals must not reach this half-destroyed window.
    ~MainWindow() override;

    QMdiArea* mdiArea() const { return mdi_; }
    QAction* invoiceAction() const { return invoice_; }
    // The logged-in user's name, kept in the status bar ("" shows nothing).
    void showUser(const QString& user);

    // Runs when the user asks for a screen by its code ("COT06000").
    std::function<void(const QString& code)> onOpenScreen;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void mergeMenu(QMdiSubWindow* active);

    QMdiArea* mdi_;
    QAction* invoice_;
    QMenu* windowMenu_;
    QLabel* user_;
    QPointer<QMenu> merged_;
};

}  // namespace app
