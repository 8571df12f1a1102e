// Money at the cent: what is stored, printed, totalled and sent in a note is the amount
// rounded to the cent, so that lines add up to their totals wherever they are shown.
#pragma once

#include "platform/data/data_export.h"

#include <cstdint>

namespace platform {

// An amount rounded to the cent, halves away from zero; binary noise below a millionth is
// dropped first, so 1.005 computed as 1.00499999... still gives 1.01.
PLATFORM_DATA_EXPORT std::int64_t toCents(long double amount);

// The amount of `cents` as the nearest double (12345 -> 123.45).
PLATFORM_DATA_EXPORT double fromCents(std::int64_t cents);

// `amount` rounded to the cent, as the nearest double. Amounts too large for cents in 64
// bits, infinities and NaN are returned unchanged.
PLATFORM_DATA_EXPORT double atCent(double amount);

// Equal once both are rounded to the cent.
PLATFORM_DATA_EXPORT bool sameAtCent(double a, double b);

}  // namespace platform
