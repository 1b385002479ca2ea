// Number readings of a field's text and the write-back forms.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "sim/culture.h"

namespace pellanor {

// Integer parse: optional surrounding white space, optional sign (the
// culture's), ASCII decimal digits, the value within the signed 32-bit
// range. No decimal or group separator.
std::optional<std::int32_t> parse_integer(std::string_view text, const Culture& culture);

// Decimal parse: optional surrounding white space, optional sign, digits
// with group separators (only between groups of three digits of the
// integer part: "1.200.000,5" under German; a separator elsewhere makes
// the text not read), an optional decimal separator with fraction digits, an
// optional exponent (e or E, optional sign, digits), or the culture's
// infinity / not-a-number symbols. Correctly rounded; values beyond the
// double range read as +-infinity. Also the strict decimal conversion:
// nullopt is its failure.
std::optional<double> parse_decimal(std::string_view text, const Culture& culture);

// A seed: optional surrounding white space, ASCII decimal digits, the
// value 0 to 4294967295; nothing else reads.
std::optional<std::uint32_t> parse_seed(std::string_view text);

// The readings with the fallback of their reading site.
std::int32_t integer_or(std::string_view text, const Culture& culture, std::int32_t fallback);
double decimal_or(std::string_view text, const Culture& culture, double fallback);

// Write-back forms: an integer in plain decimal digits (culture's minus
// sign); a decimal value in the general form with at most 15 significant
// digits and no trailing zeros (exponent form "1.5E+20", "1E-05" outside
// 1e-5 <= |v| < 1e15), the culture's separator, signs and symbols.
std::string format_integer(std::int64_t value, const Culture& culture);
std::string format_general(double value, const Culture& culture);

// trunc(v): drop the fraction toward zero. Saturates at the range limits;
// not-a-number gives 0. Callers that must tell these cases apart test
// the value first.
inline std::int32_t trunc_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
std::int64_t trunc_to_int64(double value);

}  // namespace pellanor
