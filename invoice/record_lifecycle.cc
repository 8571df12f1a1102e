// The life of an invoice record on the screen: posting the header.
#include "invoice/frm_invoice.h"

void TfrmInvoice::cdsInvoiceBeforePost(platform::ClientDataSet&) { ChecaCabecalho(); }
