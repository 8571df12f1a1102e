// What the items and NF messages grids compute besides their checks (which are
// TfrmInvoice's members, declared in frm_invoice.h).
#pragma once

#include "platform/data/client_dataset.h"

#include <string>

namespace cot {

// The number a new row of `ds` takes in `numberField`: the highest number present plus
// one, never below the row count plus one, so that a number still in use after a deletion
// is never given again. 0 when the number would not fit the field's width.
long nextRowNumber(const platform::ClientDataSet& ds, const platform::Field& numberField);

}  // namespace cot
