/*
 * Averages the last energies of a run's repeats and writes such a figure as short text in a
 * culture's symbols. The text is cut, not rounded, at two decimals.
 */
#include "sim/summary.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "sim/numbers.h"

namespace pellanor {

double final_mean(const RunArrays& arrays) {
    if (!arrays.present() || arrays.R < 1 || arrays.T < 1) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (std::int32_t r = 0; r < arrays.R; ++r) sum += arrays.final_energy(r);
    return sum / static_cast<double>(arrays.R);
}

std::string two_decimal_text(double value, const Culture& culture) {
    if (std::isnan(value)) return culture.nan;
    if (std::isinf(value)) return value > 0 ? culture.infinity : culture.negative_infinity;
    const double hundredths = value * 100.0;
    // 2^63 is exact as a double; the range is [-2^63, 2^63).
    if (!(hundredths >= -0x1p63 && hundredths < 0x1p63)) return format_general(value, culture);

    const std::int64_t m = trunc_to_int64(hundredths);
    // Values such as -0.004 end here, so no sign is put before a zero.
    if (m == 0) return "0";
    // Negating as unsigned also covers -2^63, whose positive counterpart does not fit in int64.
    const std::uint64_t magnitude = m < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(m)
                                          : static_cast<std::uint64_t>(m);
    std::string text = m < 0 ? culture.negative_sign : std::string();
    text += format_integer(static_cast<std::int64_t>(magnitude / 100), culture);
    // 1200.5 gives 120050, so fraction 50 and "1200.5"; fraction 5 gives ".05".
    const unsigned fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction != 0) {
        text += culture.decimal_separator;
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text;
}

}  // namespace pellanor
