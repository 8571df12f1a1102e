#include "host/showavi.h"

#include "host/application.h"
#include "platform/widgets/dialogs.h"

#include <QMainWindow>

namespace host::Showavi {
namespace {
bool shown = false;
}

void ActiveShowAvi(QWidget* mainForm, int kind) { ActiveShowAvi(mainForm, kind, std::string()); }

void ActiveShowAvi(QWidget* mainForm, int kind, const std::string& caption) {
    QWidget* over = mainForm ? mainForm : static_cast<QWidget*>(Application::MainForm());
    platform::dialogs().showBusy(over, kind == AviRecord ? AviRecord : AviServer, caption);
    shown = true;
}

void DeactiveShowAvi() {
    if (!shown) return;
    shown = false;
    platform::dialogs().hideBusy();
}

bool ShowAviActive() { return shown; }

}  // namespace host::Showavi
