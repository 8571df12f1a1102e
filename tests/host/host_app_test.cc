/*
 * Checks three parts of the host application without starting a session: how the command line
 * becomes start options, how AlignLayout divides a page among its children, and how the main
 * window handles its title, status bar and merged menu bar. The window tests build a real
 * MainWindow and work on it through Qt events and actions.
 */
#include "app/host_session.h"
#include "host/align_layout.h"

#include "platform/data/errors.h"

#include "app/main_window.h"
#include "host/frm_padrao.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

TEST(StartOptions, OpenAndScreenshot) {
    // The code is raised to upper case, so cot06000 and COT06000 name the same screen.
    const app::StartOptions open = app::parseStartOptions({"invoice_host", "--abrir", "cot06000", "--server", "h:1"});
    EXPECT_EQ(open.openAtStart, "COT06000");
    EXPECT_TRUE(open.screenshotDir.isEmpty());
    const app::StartOptions shot = app::parseStartOptions({"invoice_host", "--screenshot", "/tmp/x"});
    EXPECT_EQ(shot.openAtStart, "COT06000");  // screenshots are of the invoice screen
    EXPECT_EQ(shot.screenshotDir, "/tmp/x");
    // A code that is not accepted and an option without its value both throw instead of falling
    // back to a default.
    EXPECT_THROW(app::parseStartOptions({"invoice_host", "--abrir", "COT09999"}), platform::Error);
    EXPECT_THROW(app::parseStartOptions({"invoice_host", "--abrir"}), platform::Error);
}

TEST(AlignLayout, EdgesKeepTheirHeightsClientFillsTheRest) {
    QWidget page;
    auto* layout = new host::AlignLayout(&page);
    layout->setContentsMargins(3, 3, 3, 3);
    // Declared after page, so they are destroyed before it and page never deletes a child that
    // lives on the stack.
    QWidget client, top, bottom, top2;
    top.resize(10, 134);
    bottom.resize(10, 37);
    top2.resize(10, 20);
    layout->add(&client, host::alClient);
    layout->add(&top, host::alTop);
    layout->add(&bottom, host::alBottom);
    layout->add(&top2, host::alTop);
    page.resize(902, 474);
    layout->setGeometry(page.rect());
    // The margins leave 902 - 6 = 896 across. The tops stack from 3 to 137 to 157, the bottom
    // starts at 474 - 3 - 37 = 434, and the client gets the 277 between them, though it was added
    // first.
    EXPECT_EQ(top.geometry(), QRect(3, 3, 896, 134));
    EXPECT_EQ(top2.geometry(), QRect(3, 137, 896, 20));
    EXPECT_EQ(bottom.geometry(), QRect(3, 474 - 3 - 37, 896, 37));
    EXPECT_EQ(client.geometry(), QRect(3, 157, 896, 474 - 3 - 37 - 157));
    top.setFixedHeight(100);  // a fixed height set later wins
    layout->setGeometry(page.rect());
    EXPECT_EQ(top2.geometry().top(), 103);
}

namespace {

// What the status bar shows: its temporary message, else its visible labels.
QString statusText(QMainWindow& w) {
    if (!w.statusBar()->currentMessage().isEmpty()) return w.statusBar()->currentMessage();
    QStringList shown;
    for (QLabel* l : w.statusBar()->findChildren<QLabel*>())
        if (l->isVisible()) shown << l->text();
    return shown.join(' ');
}

TEST(MainWindow, TitleNamesTheApplicationOnceAndReadyComesBackAfterEveryHint) {
    // The display name is global to the process, so it is put back at the end for the tests that
    // follow.
    const QString displayName = QGuiApplication::applicationDisplayName();
    app::setApplicationNames();
    app::MainWindow w;
    // The platform appends the display name to the title; the title must not hold it too.
    EXPECT_FALSE(w.windowTitle().contains(QGuiApplication::applicationDisplayName())) << w.windowTitle().toStdString();
    EXPECT_FALSE(w.windowTitle().isEmpty());

    w.show();
    EXPECT_EQ(statusText(w), "Pronto");
    for (const char* hint : {"Incluir", "Invoice de exportação (COT06000)"}) {
        QStatusTipEvent shown(QString::fromUtf8(hint));
        QApplication::sendEvent(&w, &shown);
        EXPECT_EQ(statusText(w), QString::fromUtf8(hint));
        QStatusTipEvent gone{QString()};  // the pointer left the menu item or button
        QApplication::sendEvent(&w, &gone);
        EXPECT_EQ(statusText(w), "Pronto") << "after " << hint;
    }
    QGuiApplication::setApplicationDisplayName(displayName);
}

// With a screen's menu merged in, each title of the bar has its own letter (Alt+letter).
TEST(MainWindow, MenuBarLettersAreEachTheirMenusAlone) {
    app::MainWindow w;
    auto* form = new host::TfrmPadrao;
    QMdiSubWindow* sub = w.mdiArea()->addSubWindow(form);
    w.show();
    sub->show();
    w.mdiArea()->setActiveSubWindow(sub);
    std::map<std::string, std::string> letters;
    bool merged = false;
    for (QAction* a : w.menuBar()->actions()) {
        // Proves that the screen's menu is in the bar; without it the letters could be distinct
        // just because nothing was merged.
        merged = merged || a->menu() == form->mnuManutencao;
        const std::string letter = QKeySequence::mnemonic(a->text()).toString(QKeySequence::PortableText).toStdString();
        EXPECT_FALSE(letter.empty()) << a->text().toStdString();
        // emplace refuses a key already present, so a second title with the same letter fails here
        // and the message names both.
        EXPECT_TRUE(letters.emplace(letter, a->text().toStdString()).second)
            << a->text().toStdString() << " and " << letters[letter];
    }
    EXPECT_TRUE(merged);
}

}  // namespace
