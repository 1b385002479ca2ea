// Numbers given from R as the texts the batch tool would be given
// (number_as_text: whole numbers in plain digits, others in their
// shortest round-trip form).
#include <Rcpp.h>

#include <string>

#include "cli/batch_in_memory.h"

// [[Rcpp::export]]
Rcpp::CharacterVector number_texts(SEXP values) {
    const R_xlen_t n = Rf_xlength(values);
    Rcpp::CharacterVector texts(n);
    if (TYPEOF(values) == INTSXP) {
        const int* ints = INTEGER(values);
        for (R_xlen_t i = 0; i < n; ++i) texts[i] = std::to_string(ints[i]);
    } else {
        const Rcpp::NumericVector doubles(values);
        for (R_xlen_t i = 0; i < n; ++i) texts[i] = pellanor::number_as_text(doubles[i]);
    }
    return texts;
}
