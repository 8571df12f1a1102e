// Typing an invoice into the screen's datasets the way its grids and edits post rows.
#pragma once

#include "invoice/frm_invoice.h"

#include <string>

namespace cottest {

// A new invoice with the header codes, dates and tax of the current one, `items` items
// like the current one's first item (values 100, 101, ...) and one NF message; the header
// is posted (numbered).
void enterNewInvoiceLikeCurrent(TfrmInvoice& f, int items = 1);
void addItem(TfrmInvoice& f, const std::string& product, const std::string& tree, const std::string& name, double value);
void addMessage(TfrmInvoice& f);

}  // namespace cottest
