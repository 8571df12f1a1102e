#include "invoice/cli_cot06000.h"

#include "host/application.h"
#include "invoice/frm_invoice.h"
#include "package/units.h"

#include <QApplication>

extern "C" {
COT_EXPORT TfrmInvoice* frmInvoice = nullptr;
COT_EXPORT bool boIdCriado = false;
}

namespace {

// The wait cursor for the duration of the opening. It is restored on a failure too, so a
// screen that could not reach the server leaves no busy cursor behind.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

cot::UnitCounter screenUnit;

}  // namespace

extern "C" {

COT_EXPORT void IniProc() { CriaCobInt(); }

COT_EXPORT void CriaCobInt() {
    WaitCursor wait;
    if (!boIdCriado) {
        host::Application::CreateForm(frmInvoice);
        boIdCriado = true;
    }
    frmInvoice->Show();
    frmInvoice->RestoreNormal();
}
}

namespace cot {

void initializeScreenUnit() {
    if (screenUnit.enter()) boIdCriado = false;
}

void finalizeScreenUnit() { screenUnit.leave(); }

}  // namespace cot
