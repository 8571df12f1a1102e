// Rules on the invoice's stored values that the screen and the server both apply, so that
// neither can store what the other refuses.
#pragma once

#include "db/fields/fields_export.h"

namespace invoice {

// The item's value with tax: unit + (tax × unit) ÷ 100, the product and the quotient at
// extended precision, the sum rounded to the cent (halves away from zero), as it is stored.
INVOICE_FIELDS_EXPORT double valueWithTax(double unitValue, double taxPercent);

// The tax percentage a header may hold: from 0 to 100, both included.
inline constexpr double kLowestTax = 0.0;
inline constexpr double kHighestTax = 100.0;
inline bool taxInRange(double taxPercent) { return taxPercent >= kLowestTax && taxPercent <= kHighestTax; }

}  // namespace invoice
