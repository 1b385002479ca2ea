// The number symbols of one culture: how field texts are read and how
// values are written back into fields.
#pragma once

#include <string>

namespace pellanor {

// All strings are UTF-8. Symbol comparisons when reading are
// case-insensitive for the infinity and not-a-number symbols.
struct Culture {
    std::string decimal_separator = ".";
    std::string group_separator = ",";
    std::string negative_sign = "-";
    std::string positive_sign = "+";
    std::string infinity = "Infinity";
    std::string negative_infinity = "-Infinity";
    std::string nan = "NaN";
};

// The invariant (English) culture: "." decimal, "," group.
inline Culture invariant_culture() { return Culture{}; }

}  // namespace pellanor
