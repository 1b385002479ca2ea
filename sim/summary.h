// The summary figure of a run: the mean final energy and its text.
#pragma once

#include <string>

#include "sim/culture.h"
#include "sim/run_arrays.h"

namespace pellanor {

// The mean of the final energies (entry r * T + T - 1) of every repeat,
// summed in repeat order. The arrays must be present with R, T >= 1.
double final_mean(const RunArrays& arrays);

// Two-decimal text: m = trunc(v * 100) (in 64 bits), shown as the exact
// decimal value of m / 100 without grouping or trailing zeros, in the
// culture's symbols. Non-finite values give the culture's symbols;
// beyond the 64-bit range the general 15-digit form is used.
std::string two_decimal_text(double value, const Culture& culture);

}  // namespace pellanor
