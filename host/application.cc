/*
 * Holds the main window, its MDI area and the list of created forms through QPointer, so that a
 * destroyed widget reads as null here.
 */
#include "host/application.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QStatusBar>
#include <QWidget>

#include <vector>

namespace host::Application {
namespace {

QPointer<QMainWindow> mainForm;
QPointer<QMdiArea> mdiArea;
std::vector<QPointer<QWidget>>& forms() {
    static std::vector<QPointer<QWidget>> list;
    return list;
}

}  // namespace

QMainWindow* MainForm() { return mainForm; }
QMdiArea* MdiArea() { return mdiArea; }

void setMainForm(QMainWindow* form, QMdiArea* area) {
    mainForm = form;
    mdiArea = area;
}

void formCreated(QWidget* form) { forms().emplace_back(form); }

void ShowStatus(const std::string& text) {
    if (mainForm) mainForm->statusBar()->showMessage(QString::fromStdString(text));
}

int LiveForms() {
    auto& list = forms();
    // Destroyed forms stay in the list as null pointers until this call prunes them; creating
    // forms only adds entries.
    std::erase_if(list, [](const QPointer<QWidget>& p) { return p.isNull(); });
    return int(list.size());
}

}  // namespace host::Application
