/*
 * Keeps one invoice screen at a time: boIdCriado decides between creating the form and reusing the
 * one behind frmInvoice, and the form's close clears it.
 */
#include "invoice/cli_cot06000.h"

#include "host/application.h"
#include "host/wait_cursor.h"
#include "invoice/frm_invoice.h"
#include "package/units.h"

extern "C" {
COT_EXPORT TfrmInvoice* frmInvoice = nullptr;
COT_EXPORT bool boIdCriado = false;
}

namespace {

cot::UnitCounter screenUnit;

}  // namespace

extern "C" {

COT_EXPORT void IniProc() { CriaCobInt(); }

COT_EXPORT void CriaCobInt() {
    host::WaitCursor wait;
    if (!boIdCriado) {
        host::Application::CreateForm(frmInvoice);
        // Set only once CreateForm has returned, so a creation that throws leaves it false and the
        // next call tries again.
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
