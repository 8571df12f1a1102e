#include "filter/cli_cot06002.h"

#include "filter/frm_filtro_invoice.h"
#include "host/application.h"
#include "host/wait_cursor.h"

extern "C" {
COT_EXPORT TfrmFiltroInvoice* frmFiltroInvoice = nullptr;
}

extern "C" {

// The wait cursor covers the creation; the modal dialog is used with the normal cursor,
// and the normal cursor is back when it closes.
COT_EXPORT void CriaFiltroInvoice() {
    {
        host::WaitCursor wait;
        if (!frmFiltroInvoice) host::Application::CreateForm(frmFiltroInvoice);
    }
    frmFiltroInvoice->ShowModal();
}
}

namespace cot {

void freeFiltroInvoice() {
    delete frmFiltroInvoice;
    frmFiltroInvoice = nullptr;
}

}  // namespace cot
