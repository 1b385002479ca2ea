/*
 * Table-driven tests pin down how texts become doubles and 32-bit integers under a culture's signs
 * and separators, how numbers are written as text, and how doubles are cut to integers. Rows for
 * decimal parsing pair a text with an optional result, where an empty optional means the text must
 * be refused, and one helper compares them. Formatting is checked against literal strings, and
 * then against the parser by reading its own output back. The tests share no mutable state, so
 * rows and tests can be added in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "sim/numbers.h"
#include "test_cultures.h"

namespace pellanor {
namespace {

using testing::english;
using testing::german;
using testing::nordic;
using testing::swiss;

constexpr double inf = std::numeric_limits<double>::infinity();

struct DecimalCase {
    const char* text;
    std::optional<double> expected;
};

// Compares presence first, then value. NaN and the sign of zero need checks of their own, because
// == calls NaN unequal to itself and -0.0 equal to 0.0.
void expect_decimal(const DecimalCase& c, const Culture& culture) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const auto value = parse_decimal(c.text, culture);
    // A failed assertion leaves only this helper, so the caller's loop still tries the next row.
    // Past this line both optionals are filled or both are empty, which is why checking value
    // alone is enough before dereferencing c.expected.
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (!value) return;
    if (std::isnan(*c.expected)) {
        EXPECT_TRUE(std::isnan(*value));
    } else {
        EXPECT_EQ(*value, *c.expected);
        EXPECT_EQ(std::signbit(*value), std::signbit(*c.expected));
    }
}

TEST(ParseDecimal, EnglishSyntax) {
    // Blanks are dropped at the ends but not inside, so "1 2" and "- Infinity" are refused. A
    // digit is needed on at least one side of the point ("5." and ".5" read, "." does not) and
    // after the exponent mark. Infinity and NaN match in any letter case, but only as whole words:
    // "Inf" is refused.
    const DecimalCase cases[] = {
        {"1,200", 1200.0},
        {"1,200.5", 1200.5},
        {"1,,2", std::nullopt},
        {"1,", std::nullopt},
        {",5", std::nullopt},
        {"5.", 5.0},
        {".5", 0.5},
        {".", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" \t\n\v\f\r7.25\r\n ", 7.25},
        {"+3", 3.0},
        {"-3", -3.0},
        {"--3", std::nullopt},
        {"+-3", std::nullopt},
        {"-", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.5,0", std::nullopt},
        {"1 2", std::nullopt},
        {"1e5", 1e5},
        {"2.5E-3", 2.5e-3},
        {"1e+05", 1e5},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"e5", std::nullopt},
        {".e5", std::nullopt},
        {"1e5.0", std::nullopt},
        {"0x10", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"0", 0.0},
        {"-0", -0.0},
        {"-0.000e7", -0.0},
        {"000123.4500", 123.45},
        {"0.1", 0.1},
        {"Infinity", inf},
        {" infinity ", inf},
        {"-INFINITY", -inf},
        {"+Infinity", inf},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"Inf", std::nullopt},
        {"- Infinity", std::nullopt},
    };
    for (const auto& c : cases) expect_decimal(c, english());
}

TEST(ParseDecimal, GermanAndTypographicCultures) {
    // The roles of comma and point are swapped here: "1,200" is 1.2, and "1.200,5" is 1200.5. A
    // leading point is refused because a group separator needs digits before it, while ",5" reads
    // as 0.5.
    const DecimalCase german_cases[] = {
        {"1.200,5", 1200.5},
        {"1,200", 1.2},
        {"1.200.000", 1200000.0},
        {",5", 0.5},
        {".5", std::nullopt},
        {"1.200.5", std::nullopt},
        {"1,2,3", std::nullopt},
        {"-1,5e3", -1500.0},
        {"\xE2\x88\x9E", inf},
        {"-\xE2\x88\x9E", -inf},
        {"+\xE2\x88\x9E", inf},
    };
    for (const auto& c : german_cases) expect_decimal(c, german());

    // This culture has a minus sign of its own, yet the ASCII hyphen is accepted beside it, and
    // its own sign also works inside an exponent. The literals are split, as in "\x92" "5",
    // because a hex escape swallows every hex digit after it and would otherwise take the 5 too.
    const DecimalCase nordic_cases[] = {
        {"\xE2\x88\x92" "5", -5.0},
        {"-5", -5.0},
        {"1\xC2\xA0" "234,5", 1234.5},
        {"1 234,5", 1234.5},
        {"\xE2\x88\x92\xE2\x88\x9E", -inf},
        {"-\xE2\x88\x9E", -inf},
        {"EJ TAL", std::numeric_limits<double>::quiet_NaN()},
        {"1e\xE2\x88\x92" "2", 0.01},
        {"1.5", std::nullopt},
    };
    for (const auto& c : nordic_cases) expect_decimal(c, nordic());
}

// A group separator counts only between groups of three digits of the
// integer part; anywhere else the text does not read (and falls back),
// so that a point typed under a comma culture is never taken for a
// group separator. Texts without group separators read as ever.
TEST(ParseDecimal, GroupSeparatorsOnlyBetweenGroupsOfThreeDigits) {
    // One row holds a text and its reading in four cultures. The rows are filled by position, so
    // the order of these members must match the columns of the table.
    struct Case {
        const char* text;
        std::optional<double> de_DE, de_CH, en_US, invariant;
    };
    const std::optional<double> no;
    // "1.200" shows why the rule matters: it is 1200 in de_DE, where the point closes a group of
    // three, and 1.2 in the other three. "0.09" has only two digits after the point, so de_DE
    // refuses it instead of reading 9. Groups combine with exponents: "1,200e3" in en_US is 1200
    // times 1000.
    const Case cases[] = {
        {"0.09", no, 0.09, 0.09, 0.09},
        {"0.0025", no, 0.0025, 0.0025, 0.0025},
        {"1200.5", no, 1200.5, 1200.5, 1200.5},
        {"0,09", 0.09, no, no, no},
        {"1200", 1200.0, 1200.0, 1200.0, 1200.0},
        {"1.200", 1200.0, 1.2, 1.2, 1.2},
        {"1.200.000,5", 1200000.5, no, no, no},
        {"-1.200,5", -1200.5, no, no, no},
        {"1,200", 1.2, no, 1200.0, 1200.0},
        {"1,200,000.5", no, no, 1200000.5, 1200000.5},
        {"1\xE2\x80\x99" "200\xE2\x80\x99" "000.5", no, 1200000.5, no, no},
        {"123,456,789", no, no, 123456789.0, 123456789.0},
        {"1234,567", 1234.567, no, no, no},
        {"12,00", 12.0, no, no, no},
        {"1,2", 1.2, no, no, no},
        {"1.20", no, 1.2, 1.2, 1.2},
        {"1.2000", no, 1.2, 1.2, 1.2},
        {"1,,200", no, no, no, no},
        {"1.200.5", no, no, no, no},
        {"1.200e3", 1200000.0, 1200.0, 1200.0, 1200.0},
        {"1,200e3", 1.2e3, no, 1200000.0, 1200000.0},
        {"1,200.", no, no, 1200.0, 1200.0},
    };
    const struct {
        const char* name;
        Culture culture;
        // A pointer to member selects the column of Case that belongs to this culture, so a single
        // loop can check the whole table.
        std::optional<double> Case::*expected;
    } cultures[] = {
        {"de_DE", german(), &Case::de_DE},
        {"de_CH", swiss(), &Case::de_CH},
        {"en_US", english(), &Case::en_US},
        {"invariant", invariant_culture(), &Case::invariant},
    };
    for (const auto& culture : cultures) {
        SCOPED_TRACE(culture.name);
        for (const Case& c : cases) expect_decimal({c.text, c.*culture.expected}, culture.culture);
    }
}

TEST(ParseDecimal, RangeLimitsAndRounding) {
    // The smallest positive double is about 4.94e-324. Half of it is about 2.47e-324, so 3e-324
    // rounds up to it and 2e-324 rounds down to zero.
    const double min_subnormal = std::numeric_limits<double>::denorm_min();
    // Out-of-range texts are still numbers: they give infinity or a zero that keeps its sign, not
    // an empty result. The exponent may have more digits than an integer type can hold, and a zero
    // mantissa stays zero whatever the exponent. Near 9007199254740992, which is 2 to the 53rd,
    // doubles lie two apart, so ...993 ties down to ...992 and ...995 ties up to ...996.
    const DecimalCase cases[] = {
        {"1.5e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"1e99999999999999999999999999", inf},
        {"-1e-99999999999999999999999999", -0.0},
        {"0e99999999999999999999999999", 0.0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"1.7976931348623159e308", inf},
        {"4.9406564584124654e-324", min_subnormal},
        {"3e-324", min_subnormal},
        {"2e-324", 0.0},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        // Halfway between two doubles: ties to even, unless a later digit breaks the tie.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740993.0000000000000000000000000001", 9007199254740994.0},
        {"9,007,199,254,740,995", 9007199254740996.0},
    };
    for (const auto& c : cases) expect_decimal(c, english());
}

TEST(ParseDecimal, MegabyteTexts) {
    const std::string zeros(1 << 20, '0');
    // The digits and the exponent must be combined before either is judged out of range. A 1 with
    // 1048576 zeros is far beyond a double, but the exponent brings it back to exactly 1. The next
    // line does the same from below: 25 at 1048578 decimal places, times ten to the 1048577, is
    // 2.5.
    EXPECT_EQ(parse_decimal("1" + zeros + "e-1048576", english()), 1.0);
    EXPECT_EQ(parse_decimal("0." + zeros + "25e1048577", english()), 2.5);
    EXPECT_EQ(parse_decimal("9" + zeros, english()), inf);
    EXPECT_EQ(parse_decimal("-0." + zeros + "1", english()), -0.0);
    // Just above a halfway point, decided by the very last digit.
    EXPECT_EQ(parse_decimal("9007199254740993." + zeros + "1", english()), 9007199254740994.0);
    // A megabyte of zeros adds nothing to the tie, so it goes to the even neighbour, whereas the
    // single 1 at the end of the previous text pushes the result up.
    EXPECT_EQ(parse_decimal("9007199254740993." + zeros, english()), 9007199254740992.0);
    // The text must be read to its last character, however long the valid part before it is.
    EXPECT_FALSE(parse_decimal("1" + zeros + "x", english()));
}

// Integers take a sign and digits only, without group separators, fraction or exponent. A value
// outside 32 bits is refused, not clamped, so 2147483648 gives an empty result. Leading zeros do
// not count towards the range.
TEST(ParseInteger, Syntax) {
    const struct {
        const char* text;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"42", 42},
        {" \t-17\r\n", -17},
        {"+7", 7},
        {"-0", 0},
        {"0007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"00000000000000000000012", 12},
        {"99999999999999999999", std::nullopt},
        {"10.5", std::nullopt},
        {"1,000", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_integer(c.text, english()), c.expected);
    }
    EXPECT_EQ(parse_integer("\xE2\x88\x92" "12", nordic()), -12);
    EXPECT_EQ(parse_integer("-12", nordic()), -12);
    // The forms ending in _or return their last argument when the text is refused, and the parsed
    // value otherwise: "abc" gives 0.5, but " 3 " gives 3 and not 10.
    EXPECT_EQ(integer_or("10.5", english(), 10), 10);
    EXPECT_EQ(integer_or(" 3 ", english(), 10), 3);
    EXPECT_EQ(decimal_or("abc", english(), 0.5), 0.5);
    EXPECT_EQ(decimal_or("1,5", german(), 0.5), 1.5);
}

TEST(FormatNumbers, IntegerAndGeneralForms) {
    EXPECT_EQ(format_integer(0, english()), "0");
    EXPECT_EQ(format_integer(12, english()), "12");
    EXPECT_EQ(format_integer(-1234567, english()), "-1234567");
    // The magnitude of this value does not fit in an int64, so a formatter that first negates its
    // argument would overflow here.
    EXPECT_EQ(format_integer(std::numeric_limits<std::int64_t>::min(), english()), "-9223372036854775808");
    EXPECT_EQ(format_integer(-5, nordic()), "\xE2\x88\x92" "5");

    // The general form keeps at most 15 significant digits and drops trailing zeros.
    // 999999999999999 still fits and is written plainly, while 1e15 needs a sixteenth digit and
    // turns to exponent form. On the small side 0.0001 stays plain and 1e-5 does not. Exponents
    // have a sign and at least two digits, and negative zero loses its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12, "12"},
        {0, "0"},
        {-0.0, "0"},
        {1200.5, "1200.5"},
        {1200.50, "1200.5"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {0.0001, "0.0001"},
        {1e-5, "1E-05"},
        {1.5e20, "1.5E+20"},
        {999999999999999, "999999999999999"},
        {1e15, "1E+15"},
        {123456789012345678.0, "1.23456789012346E+17"},
        {1e100, "1E+100"},
        {-1.25e-300, "-1.25E-300"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_general(c.value, english()), c.text);
    }
    EXPECT_EQ(format_general(-1200.5, german()), "-1200,5");
    EXPECT_EQ(format_general(1.5e-20, german()), "1,5E-20");
    EXPECT_EQ(format_general(-1.5e20, nordic()), "\xE2\x88\x92" "1,5E+20");
    EXPECT_EQ(format_general(-inf, nordic()), "\xE2\x88\x92\xE2\x88\x9E");
    EXPECT_EQ(format_general(std::numeric_limits<double>::quiet_NaN(), nordic()), "ej tal");
}

TEST(FormatNumbers, GeneralFormReadsBackInItsCulture) {
    for (const Culture& culture : {english(), german(), nordic()}) {
        for (double v : {1200.5, -0.07, 1e-5, -1.5e20, 86400.0, 0.0025}) {
            // Exact equality is fair because these values need no more than 15 significant digits.
            // One third would not survive, since it is written as 0.333333333333333.
            EXPECT_EQ(parse_decimal(format_general(v, culture), culture), v);
        }
    }
}

TEST(Truncation, SaturatesAndDropsTheFraction) {
    // The fraction is cut towards zero and the result is then clamped to the target type, so
    // 2147483648.0 stops at 2147483647 in 32 bits but passes unchanged in 64. NaN gives 0. A bare
    // cast would not do, since converting an out-of-range double to an integer is undefined in
    // C++.
    const struct {
        double value;
        std::int32_t as32;
        std::int64_t as64;
    } cases[] = {
        {-1234.5, -1234, -1234},
        {1234.99, 1234, 1234},
        {-0.999, 0, 0},
        {2147483647.9, 2147483647, 2147483647},
        {2147483648.0, 2147483647, 2147483648},
        {-2147483648.9, -2147483647 - 1, -2147483648},
        {-2147483649.0, -2147483647 - 1, -2147483649},
        {9.3e18, 2147483647, std::numeric_limits<std::int64_t>::max()},
        {-9223372036854775808.0, -2147483647 - 1, std::numeric_limits<std::int64_t>::min()},
        {-1e19, -2147483647 - 1, std::numeric_limits<std::int64_t>::min()},
        {inf, 2147483647, std::numeric_limits<std::int64_t>::max()},
        {-inf, -2147483647 - 1, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(trunc_to_int32(c.value), c.as32);
        EXPECT_EQ(trunc_to_int64(c.value), c.as64);
    }
}

}  // namespace
}  // namespace pellanor
