// pellanor_fields(): the table of fields as the columns of a data frame.
#include <Rcpp.h>

#include "sim/fields.h"

// [[Rcpp::export]]
Rcpp::List field_columns() {
    // The five vectors are filled in step, so entry i of each belongs to the same field and all
    // have the length a data frame needs.
    const auto table = pellanor::field_table();
    const R_xlen_t n = static_cast<R_xlen_t>(table.size());
    Rcpp::CharacterVector short_name(n), control(n), label(n), default_text(n), unit(n);
    // A string_view need not end in a null character, hence the copy through std::string.
    const auto text = [](std::string_view s) { return Rcpp::String(std::string(s)); };
    for (R_xlen_t i = 0; i < n; ++i) {
        const pellanor::FieldInfo& info = table[static_cast<std::size_t>(i)];
        // A field without a short name gives an empty string here, not NA.
        short_name[i] = text(info.short_name);
        control[i] = text(info.control);
        label[i] = text(info.label);
        default_text[i] = text(info.default_text);
        unit[i] = text(info.unit);
    }
    return Rcpp::List::create(Rcpp::Named("short_name") = short_name, Rcpp::Named("control") = control,
                              Rcpp::Named("label") = label, Rcpp::Named("default") = default_text,
                              Rcpp::Named("unit") = unit);
}
