/*
 * Works out an item's value with tax: 10.01 at 15 percent gives 11.5115, stored as 11.51.
 */
#include "db/fields/invoice_rules.h"

#include "platform/data/money.h"

namespace invoice {

double valueWithTax(double unitValue, double taxPercent) {
    // The cast widens before multiplying; a product of two doubles would already be rounded.
    const long double product = static_cast<long double>(taxPercent) * unitValue;
    const long double quotient = product / 100;
    return platform::fromCents(platform::toCents(unitValue + quotient));
}

}  // namespace invoice
