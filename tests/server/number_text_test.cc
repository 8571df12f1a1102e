// The stored text of a number: the text std::to_chars writes, byte for byte, whichever way
// it was written (the history keeps these texts, old and new rows side by side).
#include "server/column_values.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

std::string general(double d) {
    char out[64];
    return std::string(out, std::to_chars(out, out + sizeof out, d).ptr);
}

std::string written(double d) {
    char out[32];
    return std::string(out, server::writeNumber(out, out + sizeof out, d));
}

TEST(NumberText, IsWhatToCharsWritesForAmountsAndEveryOtherNumber) {
    const double cases[] = {0.01,
                            0.05,
                            0.1,
                            0.5,
                            1,
                            10,
                            100,
                            1200,
                            1320.5,
                            1320.25,
                            100000,  // scientific is shorter: "1e+05"
                            120000,
                            1230000,
                            123456.78,
                            -0.05,
                            -1320.5,
                            -100000,
                            0.0,
                            -0.0,
                            9999999999999.99,
                            1e13,
                            12345678901234.5,
                            0.1 + 0.2,  // not at the cent
                            1.0 / 3,
                            2.675,
                            1e-7,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double d : cases) EXPECT_EQ(written(d), general(d)) << general(d);
}

TEST(NumberText, EveryCentOfARangeAndOfLargeAmountsIsWrittenAsToCharsWritesIt) {
    for (std::int64_t cents = -300000; cents <= 300000; ++cents) {
        const double d = static_cast<double>(cents) / 100;
        ASSERT_EQ(written(d), general(d)) << cents;
    }
    // Large amounts, round ones among them, up to the bound of the short way and past it.
    for (std::int64_t cents = 1; cents < 4000000000000000; cents = cents * 7 + 3)
        for (const std::int64_t c : {cents, cents / 1000 * 1000, cents / 100 * 100 + 50}) {
            const double d = static_cast<double>(c) / 100;
            ASSERT_EQ(written(d), general(d)) << c;
            ASSERT_EQ(written(-d), general(-d)) << -c;
        }
}

}  // namespace
