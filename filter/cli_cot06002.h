// Unit CLI_Cot06002: the filter dialog's global reference.
#pragma once

namespace host {
class TfrmRotiGeral;
}

namespace cot {

// The one filter dialog of the invoice screen's life, owned by the application object;
// null until first used.
extern host::TfrmRotiGeral* frmFiltroInvoice;

// Frees the dialog (nothing when there is none) and clears the reference; the invoice
// screen's close runs it.
void freeFiltroInvoice();

}  // namespace cot
