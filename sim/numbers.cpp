/*
 * Turns field text into numbers and numbers back into text, using the signs, separators and
 * symbols of a Culture except for seeds, which take digits only. The readers work on a string_view
 * that helpers shorten from the front as they recognise a piece, and a text reads only if nothing
 * is left over. Failure is nullopt, which integer_or and decimal_or swap for the caller's
 * fallback. parse_decimal tries the symbols first, then gathers sign, digits and exponent into one
 * normalised string for std::from_chars. No state is kept between calls.
 */
#include "sim/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace pellanor {
namespace {

// These characters take two or three bytes in UTF-8, so signs and separators are matched as
// strings, not as single chars.
constexpr std::string_view minus_sign_u2212 = "\xE2\x88\x92";
constexpr std::string_view no_break_space = "\xC2\xA0";
constexpr std::string_view narrow_no_break_space = "\xE2\x80\xAF";

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns a view into the caller's text, so it lives no longer than that text. Only ASCII white
// space goes: a no-break space at either end stays and makes a number fail to read.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds A to Z only; the bytes of a non-ASCII symbol must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Consumes prefix from text when text starts with it (a non-empty prefix).
bool consume(std::string_view& text, std::string_view prefix) {
    // An empty prefix is refused because it would match any text: a culture without a positive
    // sign would then appear to have found one.
    if (prefix.empty() || text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// One optional leading sign: the culture's, or ASCII '-' beside a U+2212
// negative sign. Returns false when the text starts with no sign; sets
// negative for a minus.
bool consume_sign(std::string_view& text, const Culture& culture, bool& negative) {
    negative = false;
    if (consume(text, culture.negative_sign)) {
        negative = true;
        return true;
    }
    if (culture.negative_sign == minus_sign_u2212 && consume(text, "-")) {
        negative = true;
        return true;
    }
    return consume(text, culture.positive_sign);
}

// Where the culture groups with a no-break space, narrow or not, a plain space is taken as well,
// since that is what a keyboard gives.
bool consume_group_separator(std::string_view& text, const Culture& culture) {
    if (consume(text, culture.group_separator)) return true;
    if (culture.group_separator == no_break_space || culture.group_separator == narrow_no_break_space)
        return consume(text, " ");
    return false;
}

// Compares the whole trimmed text with the symbols, so a symbol followed by anything else is no
// match. It also accepts the infinity symbol with a separate sign in front, beside the culture's
// own negative infinity symbol.
std::optional<double> parse_symbol(std::string_view text, const Culture& culture) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    auto matches = [&](std::string_view sign, std::string_view symbol) {
        // Without this test an empty text would equal an empty symbol and read as a number.
        if (symbol.empty()) return false;
        if (sign.empty()) return equals_ignoring_case(text, symbol);
        return text.size() == sign.size() + symbol.size() && text.substr(0, sign.size()) == sign &&
               equals_ignoring_case(text.substr(sign.size()), symbol);
    };
    if (matches({}, culture.nan)) return std::numeric_limits<double>::quiet_NaN();
    if (matches({}, culture.negative_infinity)) return -inf;
    if (matches({}, culture.infinity)) return inf;
    if (!culture.negative_sign.empty() && matches(culture.negative_sign, culture.infinity)) return -inf;
    if (culture.negative_sign == minus_sign_u2212 && matches("-", culture.infinity)) return -inf;
    if (!culture.positive_sign.empty() && matches(culture.positive_sign, culture.infinity)) return inf;
    return std::nullopt;
}

// Adds one decimal digit to a non-negative count, saturating well below
// the int64 limit so that later sums cannot overflow.
void accumulate_saturating(std::int64_t& value, char digit) {
    // Digits are dropped once the value reaches 2^40, about 1.1e12, so the result stays near
    // 1.1e13 at most however long the exponent is.
    constexpr std::int64_t cap = std::int64_t{1} << 40;
    if (value < cap) value = value * 10 + (digit - '0');
}

}  // namespace

std::optional<std::int32_t> parse_integer(std::string_view text, const Culture& culture) {
    text = trim(text);
    bool negative = false;
    // The result is ignored because the sign is optional; a sign with no digits after it fails on
    // the next line.
    consume_sign(text, culture, negative);
    if (text.empty()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Checked after each digit, so the 64-bit magnitude cannot overflow on a long text.
        // 2147483648 itself passes here because -2147483648 is a valid result; the positive case
        // is refused below.
        if (magnitude > std::int64_t{2147483648}) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<double> parse_decimal(std::string_view text, const Culture& culture) {
    text = trim(text);
    // Symbols go first because they may carry their own sign, which consume_sign would strip.
    if (auto symbol = parse_symbol(text, culture)) return symbol;

    bool negative = false;
    consume_sign(text, culture, negative);

    // The significant digits without leading zeros, and the power of ten
    // of the last digit kept so far (value = digits * 10^scale).
    std::string digits;
    std::int64_t scale = 0;
    bool any_digit = false;
    // Leading zeros are not stored, but in the fraction they still move the scale. "0.05" leaves
    // digits "5" and scale -2; "120" leaves "120" and scale 0.
    auto take_digit = [&](char c, bool fraction) {
        any_digit = true;
        if (digits.empty() && c == '0') {
            if (fraction) --scale;
            return;
        }
        digits.push_back(c);
        if (fraction) --scale;
    };

    // A group separator counts only between groups of three integer
    // digits: 1 to 3 digits before the first, exactly 3 after each.
    // Anywhere else the text does not read: under German "0.09" is no
    // number, not 9.
    std::int64_t group_digits = 0;  // digits since the last group separator, or since the start
    bool grouped = false;           // a group separator was seen
    while (!text.empty()) {
        if (is_digit(text.front())) {
            take_digit(text.front(), false);
            ++group_digits;
            text.remove_prefix(1);
        } else if (any_digit && !(!culture.decimal_separator.empty() && text.starts_with(culture.decimal_separator)) &&
                   consume_group_separator(text, culture)) {
            // Runs at each separator and judges the group just ended. In "1.200.000" under German
            // the first group has 1 digit and the second 3; the last group has no separator after
            // it and is judged after the loop.
            if (grouped ? group_digits != 3 : group_digits > 3) return std::nullopt;
            grouped = true;
            group_digits = 0;
        } else {
            break;
        }
    }
    if (grouped && group_digits != 3) return std::nullopt;
    // Digits are optional on either side of the separator, so "5." and ".5" both read where it is
    // a point, while the separator alone fails on any_digit.
    if (consume(text, culture.decimal_separator)) {
        while (!text.empty() && is_digit(text.front())) {
            take_digit(text.front(), true);
            text.remove_prefix(1);
        }
    }
    if (!any_digit) return std::nullopt;

    std::int64_t exponent = 0;
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        bool exponent_negative = false;
        // The exponent also takes ASCII signs whatever the culture's signs are.
        if (!consume_sign(text, culture, exponent_negative)) {
            if (consume(text, "-"))
                exponent_negative = true;
            else
                consume(text, "+");
        }
        // An "e" without digits makes the whole text fail; "1e" does not read as 1.
        if (text.empty() || !is_digit(text.front())) return std::nullopt;
        while (!text.empty() && is_digit(text.front())) {
            accumulate_saturating(exponent, text.front());
            text.remove_prefix(1);
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (!text.empty()) return std::nullopt;

    const double zero = negative ? -0.0 : 0.0;
    // Trailing zeros move into the scale without changing the value: "1200" becomes "12" with
    // scale 2. A text of zeros alone has no digits left and returns a signed zero, whatever its
    // exponent.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (digits.empty()) return zero;

    // value = 0.digits * 10^point, so 10^(point-1) <= value < 10^point.
    const std::int64_t point = static_cast<std::int64_t>(digits.size()) + scale + exponent;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Finite doubles end near 1.8e308 and the smallest positive one is near 4.9e-324, so beyond
    // these bounds the result is already certain and from_chars is not needed.
    if (point > 400) return negative ? -inf : inf;
    if (point < -400) return zero;

    std::string normalised;
    normalised.reserve(digits.size() + 16);
    normalised += "0.";
    normalised += digits;
    normalised += 'e';
    normalised += std::to_string(point);
    double value = 0;
    // For "1200" the string is "0.12e4". from_chars ignores the process locale, so the point
    // written above is right under every culture.
    const auto [end, ec] = std::from_chars(normalised.data(), normalised.data() + normalised.size(), value);
    // from_chars leaves value untouched when out of range and does not say which way, so the sign
    // of point tells overflow from underflow.
    if (ec == std::errc::result_out_of_range) {
        value = point > 0 ? inf : 0.0;
    } else if (ec != std::errc() || end != normalised.data() + normalised.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::uint32_t> parse_seed(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Stopping at the first excess keeps the 64-bit value from wrapping on a long run of
        // digits.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::int32_t integer_or(std::string_view text, const Culture& culture, std::int32_t fallback) {
    return parse_integer(text, culture).value_or(fallback);
}

// Infinity and not-a-number count as successful readings, so they are returned and do not give way
// to the fallback.
double decimal_or(std::string_view text, const Culture& culture, double fallback) {
    return parse_decimal(text, culture).value_or(fallback);
}

std::string format_integer(std::int64_t value, const Culture& culture) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude 2^63 does
    // not fit in a signed one.
    std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                       : static_cast<std::uint64_t>(value);
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    std::string text = negative ? culture.negative_sign : std::string();
    text.append(buffer, result.ptr);
    return text;
}

std::string format_general(double value, const Culture& culture) {
    if (std::isnan(value)) return culture.nan;
    if (std::isinf(value)) return value > 0 ? culture.infinity : culture.negative_infinity;
    if (value == 0) value = 0.0;  // negative zero is written "0"

    // to_chars in general form with a precision is the C locale's "%.15g",
    // whatever the process locale says.
    char buffer[64];
    // Fifteen digits hide binary noise, so 0.1 + 0.2 is written as 0.3, but a value read back may
    // differ in its last bits. Each ASCII mark is then replaced by the culture's: 1234.5 becomes
    // "1234,5" under German.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text;
    for (const char* p = buffer; p != result.ptr; ++p) {
        switch (*p) {
            case '.': text += culture.decimal_separator; break;
            case '-': text += culture.negative_sign; break;
            case '+': text += culture.positive_sign; break;
            case 'e': text += 'E'; break;
            default: text += *p; break;
        }
    }
    return text;
}

std::int64_t trunc_to_int64(double value) {
    if (std::isnan(value)) return 0;
    // This bound is 2^63, one above the largest int64, which a double cannot hold exactly. The
    // lower test is strict because -2^63 does fit. Both keep the cast in range, outside of which
    // it is undefined.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace pellanor
