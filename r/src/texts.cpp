// Numbers given from R as the texts the batch tool would be given: whole
// numbers in plain digits, others in their shortest round-trip form.
#include <Rcpp.h>

#include <charconv>
#include <cmath>
#include <string>

#include "results/tidy.h"

namespace {

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Integer readings take digits only: 1e6 is written "1000000".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        return std::string(text, result.ptr);
    }
    return pellanor::shortest_number(value);
}

}  // namespace

// [[Rcpp::export]]
Rcpp::CharacterVector number_texts(SEXP values) {
    const R_xlen_t n = Rf_xlength(values);
    Rcpp::CharacterVector texts(n);
    if (TYPEOF(values) == INTSXP) {
        const int* ints = INTEGER(values);
        for (R_xlen_t i = 0; i < n; ++i) texts[i] = std::to_string(ints[i]);
    } else {
        const Rcpp::NumericVector doubles(values);
        for (R_xlen_t i = 0; i < n; ++i) texts[i] = number_text(doubles[i]);
    }
    return texts;
}
