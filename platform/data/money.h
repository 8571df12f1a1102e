// Money at the cent: what is stored, printed, totalled and sent in a note is the amount
// rounded to the cent, so that lines add up to their totals wherever they are shown.
#pragma once

#include "platform/data/data_export.h"

#include <cstdint>

namespace platform {

// The largest amount a value or total may hold, either sign: 13 integer digits and the
// cents, as a fiscal note writes its amounts. Sums of amounts within it stay far inside
// int64 cents.
inline constexpr double kLargestAmount = 9999999999999.99;
inline bool amountInRange(double amount) { return amount >= -kLargestAmount && amount <= kLargestAmount; }
// kLargestAmount as the screen shows it.
inline constexpr const char* kLargestAmountText = "9.999.999.999.999,99";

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
