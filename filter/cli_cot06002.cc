#include "filter/cli_cot06002.h"

#include "host/frm_roti_geral.h"

namespace cot {

host::TfrmRotiGeral* frmFiltroInvoice = nullptr;

void freeFiltroInvoice() {
    delete frmFiltroInvoice;
    frmFiltroInvoice = nullptr;
}

}  // namespace cot
