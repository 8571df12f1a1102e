// Unit CLI_Cot06001: the report dialog's global and the routine that opens it.
#pragma once

#include "package/export.h"

class TfrmRelInvoice;

extern "C" {

// The report dialog created last, while it lives; a closed dialog is released and the
// reference cleared, so it never points at a released dialog.
COT_EXPORT extern TfrmRelInvoice* frmRelInvoice;

// Creates a new report dialog, owned by the application object, and shows it modally.
COT_EXPORT void CriaRelInvoice();
}
