/*
 * Builds the menus, the MDI area and the status bar, and keeps them in step with the open screens.
 * A request for a screen is passed to the onOpenScreen callback, so the window itself needs no
 * knowledge of the module. A change of active child window goes through mergeMenu(), which swaps
 * that screen's menu into the bar. Closing the window first asks the children to close, and one
 * that stays open stops it.
 */
#include "app/main_window.h"

#include "host/frm_padrao.h"
#include "platform/widgets/guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>

#include <algorithm>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

namespace app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    // The platform appends the application's display name ("Gestão Empresarial").
    setWindowTitle(QStringLiteral("Exportação"));
    mdi_ = new QMdiArea(this);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    file->addAction(QStringLiteral("&Sair"), this, &QWidget::close);

    QMenu* sales = menuBar()->addMenu(QStringLiteral("&Faturamento"));
    invoice_ = sales->addAction(QStringLiteral("&Invoice de exportação (COT06000)"));
    connect(invoice_, &QAction::triggered, this, [this] {
        // An exception must not leave a slot called by Qt, so the guard takes what onOpenScreen
        // raises, such as the error for a module that is not loaded.
        if (onOpenScreen) platform::guard([this] { onOpenScreen(QStringLiteral("COT06000")); });
    });

    windowMenu_ = menuBar()->addMenu(QStringLiteral("&Janela"));
    windowMenu_->addAction(QStringLiteral("&Cascata"), mdi_, &QMdiArea::cascadeSubWindows);
    windowMenu_->addAction(QStringLiteral("&Lado a lado"), mdi_, &QMdiArea::tileSubWindows);
    windowMenu_->addAction(QStringLiteral("&Fechar todas"), mdi_, &QMdiArea::closeAllSubWindows);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Aj&uda"));  // "j" is Janela's
    help->addAction(QStringLiteral("&Sobre"), this, [this] {
        QMessageBox::about(this, QStringLiteral("Sobre"),
                           QStringLiteral("Gestão Empresarial\nMódulo de invoices de exportação (COT06000)."));
    });

    connect(mdi_, &QMdiArea::subWindowActivated, this, &MainWindow::mergeMenu);
    // A permanent part of the bar, not a temporary message: menu and button hints cover it
    // while they show and it comes back when they go.
    statusBar()->addWidget(new QLabel(QStringLiteral("Pronto")));
    user_ = new QLabel(this);
    user_->setObjectName(QStringLiteral("statusUser"));
    user_->hide();
    statusBar()->addPermanentWidget(user_);
    resize(1000, 720);
}

void MainWindow::showUser(const QString& user) {
    user_->setText(QStringLiteral("Usuário: %1").arg(user));
    user_->setVisible(!user.isEmpty());
}

void setApplicationNames() {
    QApplication::setApplicationName(QStringLiteral("invoice_host"));
    QApplication::setApplicationDisplayName(QStringLiteral("Gestão Empresarial"));
}

// active is null when no child window is active; the previous menu is then removed and none takes
// its place. merged_ is a QPointer, so it turns null by itself if the menu has been destroyed, and
// the removal is skipped.
void MainWindow::mergeMenu(QMdiSubWindow* active) {
    if (merged_) menuBar()->removeAction(merged_->menuAction());
    merged_ = nullptr;
    auto* form = active ? qobject_cast<host::TfrmPadrao*>(active->widget()) : nullptr;
    if (!form) return;
    merged_ = form->mnuManutencao;
    // Inserted before Janela, which gives the order Arquivo, Faturamento, the screen's menu,
    // Janela, Ajuda.
    menuBar()->insertMenu(windowMenu_->menuAction(), merged_);
}

MainWindow::~MainWindow() { disconnect(mdi_, nullptr, this, nullptr); }

void MainWindow::closeEvent(QCloseEvent* e) {
    // Each screen may ask about its unsent changes; one that stays open keeps the host open.
    mdi_->closeAllSubWindows();
    const auto open = mdi_->subWindowList();
    // A child that accepted the close may still be listed while hidden, so visibility decides and
    // not the length of the list. One visible child is enough to refuse.
    if (std::any_of(open.begin(), open.end(), [](QMdiSubWindow* w) { return w->isVisible(); })) {
        e->ignore();
        return;
    }
    e->accept();
}

}  // namespace app
