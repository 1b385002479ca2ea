/*
 * Checks that run results are averaged over the final entry of each repeat and that a double
 * becomes text cut, not rounded, to two decimals in a given culture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/run_arrays.h"
#include "sim/summary.h"
#include "test_cultures.h"

namespace pellanor {
namespace {

using testing::english;
using testing::german;

TEST(TwoDecimalText, TruncatesToHundredths) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Cutting goes toward zero, so -7.999 gives -7.99 and -0.004 gives 0 without a sign. In
    // hundredths, 21474836.47 is the largest signed 32-bit value, and 9.2e16 still fits 64 bits
    // while 9.3e16 does not, hence its exponent form.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1234.5678, "1234.56"},
        {-12.345, "-12.34"},
        {-7.999, "-7.99"},
        {2.5, "2.5"},
        {7, "7"},
        {-0.004, "0"},
        {0, "0"},
        {-0.0, "0"},
        {0.05, "0.05"},
        {-0.1, "-0.1"},
        {100.01, "100.01"},
        {33.583, "33.58"},
        {21474836.47, "21474836.47"},
        {21474836.48, "21474836.48"},
        {-98765432109.87, "-98765432109.87"},
        {9.2e16, "92000000000000000"},
        {-9.2e16, "-92000000000000000"},
        {9.3e16, "9.3E+16"},
        {-1e300, "-1E+300"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(two_decimal_text(c.value, english()), c.text);
    }
    // No group separator is expected, though this culture defines one.
    EXPECT_EQ(two_decimal_text(-1234.5678, german()), "-1234,56");
    EXPECT_EQ(two_decimal_text(-inf, german()), "-\xE2\x88\x9E");
}

TEST(FinalMean, AveragesTheLastEntryOfEveryRepeat) {
    RunArrays arrays;
    ASSERT_TRUE(allocate_run_arrays(arrays, 3, 1, 2, 0).ok);
    // With two entries per repeat, indices 1, 3 and 5 are the last ones: (120 - 50.25 + 30.999) /
    // 3 = 33.583.
    arrays.foraging_data[1] = 120;
    arrays.foraging_data[3] = -50.25;
    arrays.foraging_data[5] = 30.999;
    arrays.foraging_data[0] = 1e9;  // only the final entries count
    EXPECT_DOUBLE_EQ(final_mean(arrays), 33.583);
    EXPECT_EQ(two_decimal_text(final_mean(arrays), english()), "33.58");

    ASSERT_TRUE(allocate_run_arrays(arrays, 1, 1, 1, 0).ok);
    arrays.foraging_data[0] = -1234.5678;
    EXPECT_EQ(two_decimal_text(final_mean(arrays), english()), "-1234.56");

    arrays.release();
    // With no repeats left, the mean is NaN, not zero.
    EXPECT_TRUE(std::isnan(final_mean(arrays)));
}

}  // namespace
}  // namespace pellanor
