/*
 * Opens the report dialog; the wait cursor's scope covers only the creation and ends before the
 * modal loop starts.
 */
#include "report/cli_cot06001.h"

#include "host/application.h"
#include "host/wait_cursor.h"
#include "report/frm_rel_invoice.h"

extern "C" {

COT_EXPORT TfrmRelInvoice* frmRelInvoice = nullptr;

COT_EXPORT void CriaRelInvoice() {
    {
        host::WaitCursor wait;
        host::Application::CreateForm(frmRelInvoice);
    }
    frmRelInvoice->ShowModal();
}
}
