// Unit CLI_Cot06002: the filter dialog's global and its opening routine.
#pragma once

#include "package/export.h"

class TfrmFiltroInvoice;

extern "C" {

// The one filter dialog of the invoice screen's life, owned by the application object;
// null until first used and again after the screen closed.
COT_EXPORT extern TfrmFiltroInvoice* frmFiltroInvoice;

// Opens the filter dialog modally, creating it on first use.
COT_EXPORT void CriaFiltroInvoice();
}

namespace cot {

// Frees the dialog (nothing when there is none) and clears the reference; the invoice
// screen's close runs it.
void freeFiltroInvoice();

}  // namespace cot
