// Cultures used across the core's tests.
#pragma once

#include "sim/culture.h"

namespace pellanor::testing {

inline Culture english() { return invariant_culture(); }

inline Culture german() {
    return Culture{.decimal_separator = ",",
                   .group_separator = ".",
                   .negative_sign = "-",
                   .positive_sign = "+",
                   .infinity = "\xE2\x88\x9E",
                   .negative_infinity = "-\xE2\x88\x9E",
                   .nan = "NaN"};
}

// Swiss German: "." decimal, a right single quotation mark (U+2019)
// between groups.
inline Culture swiss() {
    return Culture{.decimal_separator = ".",
                   .group_separator = "\xE2\x80\x99",
                   .negative_sign = "-",
                   .positive_sign = "+",
                   .infinity = "\xE2\x88\x9E",
                   .negative_infinity = "-\xE2\x88\x9E",
                   .nan = "NaN"};
}

// A culture with a typographic minus (U+2212) and a no-break space as
// group separator.
inline Culture nordic() {
    return Culture{.decimal_separator = ",",
                   .group_separator = "\xC2\xA0",
                   .negative_sign = "\xE2\x88\x92",
                   .positive_sign = "+",
                   .infinity = "\xE2\x88\x9E",
                   .negative_infinity = "\xE2\x88\x92\xE2\x88\x9E",
                   .nan = "ej tal"};
}

}  // namespace pellanor::testing
