// Unit CLI_Cot06000: the invoice screen's globals and the entry point the host calls.
#pragma once

#include "package/export.h"

class TfrmInvoice;

extern "C" {

// The screen instance; assigned by the form creation before the screen's creation step
// runs. After a close it still points at the closed instance: boIdCriado alone tells
// whether a screen exists.
COT_EXPORT extern TfrmInvoice* frmInvoice;
// Whether the screen exists: false after the unit's initialization and after a close.
COT_EXPORT extern bool boIdCriado;

// Opens the screen, or brings the one that exists forward at its normal size.
COT_EXPORT void IniProc();
COT_EXPORT void CriaCobInt();
}
