#include "host/showavi.h"

#include "host/application.h"
#include "platform/widgets/dialogs.h"

#include <QMainWindow>
#include <QPointer>

#include <vector>

namespace host::Showavi {
namespace {

// Shown animations, outermost first. An inner show and hide (a call made inside another
// one's block) leaves the outer one on screen with its own kind and caption.
struct Showing {
    QPointer<QWidget> over;
    int kind;
    std::string caption;
};
std::vector<Showing>& shown() {
    static std::vector<Showing> stack;
    return stack;
}

}  // namespace

void ActiveShowAvi(QWidget* mainForm, int kind) { ActiveShowAvi(mainForm, kind, std::string()); }

void ActiveShowAvi(QWidget* mainForm, int kind, const std::string& caption) {
    QWidget* over = mainForm ? mainForm : static_cast<QWidget*>(Application::MainForm());
    const int k = kind == AviRecord ? AviRecord : AviServer;
    platform::dialogs().showBusy(over, k, caption);
    shown().push_back({over, k, caption});
}

void DeactiveShowAvi() {
    if (shown().empty()) return;
    shown().pop_back();
    if (shown().empty()) {
        platform::dialogs().hideBusy();
        return;
    }
    const Showing& outer = shown().back();
    platform::dialogs().showBusy(outer.over.data(), outer.kind, outer.caption);
}

bool ShowAviActive() { return !shown().empty(); }

}  // namespace host::Showavi
