/*
 * Checks how amounts become money: whole cents as integers, doubles rounded to the cent, equality
 * at the cent, and a unit value with its percentage tax added. The tests share no state. Results
 * are compared exactly, without a tolerance, so a rounded amount must be the same double as the
 * two-decimal literal.
 */
#include "platform/data/money.h"

#include "db/fields/invoice_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::atCent;
using platform::sameAtCent;
using platform::toCents;

TEST(Money, CentsRoundHalvesAwayFromZero) {
    const struct {
        long double amount;
        std::int64_t cents;
    } cases[] = {
        {1.1 * 5.25, 578},  // 5.775, stored as 5.77499...
        {2.675, 268},  // 2.67499... in binary
        {1.005, 101},
        {0.0525, 5},
        {0.005, 1},
        {0.00499, 0},
        {-0.005, -1},
        {-2.675, -268},
        {123456789.125, 12345678913},
    };
    for (const auto& c : cases) EXPECT_EQ(toCents(c.amount), c.cents) << static_cast<double>(c.amount);
}

TEST(Money, AtCentIsTheDecimalAmountAndDropsFloatingNoise) {
    EXPECT_EQ(atCent(6569.586), 6569.59);
    // Rounded once from the full value: going through three decimals would give 138480.395 and
    // then 138480.40.
    EXPECT_EQ(atCent(138480.3945), 138480.39);
    EXPECT_EQ(atCent(777900.2999999999), 777900.3);
    EXPECT_EQ(atCent(0.1 + 0.2), 0.3);
    EXPECT_EQ(atCent(-12.345), -12.35);
    EXPECT_EQ(atCent(89.6), 89.6);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(atCent(inf), inf);
    EXPECT_TRUE(std::isnan(atCent(std::nan(""))));
    // The cents of 1e300 would not fit in a 64-bit integer, so the amount has to come back
    // unchanged.
    EXPECT_EQ(atCent(1e300), 1e300);
}

TEST(Money, SameAtCent) {
    EXPECT_TRUE(sameAtCent(777900.3, 777900.2999999999));
    EXPECT_TRUE(sameAtCent(6569.586, 6569.59));
    // 6569.584 goes to 6569.58, a cent away from 6569.59.
    EXPECT_FALSE(sameAtCent(6569.584, 6569.59));
    EXPECT_FALSE(sameAtCent(0.0, 0.01));
}

TEST(ValueWithTax, IsTheUnitValuePlusItsTaxAtExtendedPrecisionStoredAtTheCent) {
    const struct {
        double unit, tax, expected;
    } cases[] = {
        {200, 10, 220},
        {200, 0, 200},
        {80, 12.5, 90},
        {80, 12, 89.6},
        {6139.8, 7, 6569.59},  // 6569.586
        {1000.01, 10.3, 1103.01},
        {0.5, 1, 0.51},  // 0.505: a half goes away from zero
        {10, 3.333, 10.33},  // 10.3333
        {0.01, 7, 0.01},  // 0.0107
        {0, 50, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(invoice::valueWithTax(c.unit, c.tax), c.expected) << c.unit << " " << c.tax;
}
