#include "platform/data/money.h"

#include <cmath>

namespace platform {

namespace {
// Beyond this, cents no longer fit an int64 (and a double has no cents left to round).
constexpr long double kLargest = 9.0e16L;
}  // namespace

std::int64_t toCents(long double amount) {
    const long double micros = std::roundl(amount * 1000000.0L);
    return static_cast<std::int64_t>(std::llroundl(micros / 10000.0L));
}

// Below 2^53 the cents convert exactly and one division rounds once: the nearest double.
double fromCents(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

double atCent(double amount) {
    if (!std::isfinite(amount) || std::fabs(static_cast<long double>(amount)) >= kLargest) return amount;
    return fromCents(toCents(amount));
}

bool sameAtCent(double a, double b) { return atCent(a) == atCent(b); }

}  // namespace platform
