// pellanor_run(): a batch carried out by the session's run_batch, its
// results handed to R as vectors. Every R call happens on the thread that
// called run_batch; its worker threads never touch R.
#include <Rcpp.h>
#include <R_ext/Utils.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch_in_memory.h"
#include "results/tidy.h"
#include "sim/quote_text.h"

namespace {

using pellanor::BatchColumn;

// A whole number for an option of the request; an R error naming the
// option otherwise (the request itself checks the range).
std::int64_t whole_option(double value, const char* option) {
    if (!(value == std::trunc(value)) || std::fabs(value) > 9e18)
        Rcpp::stop(std::string(option) + " must be a whole number, got " +
                   pellanor::quoted_for_message(pellanor::number_as_text(value)));
    return static_cast<std::int64_t>(value);
}

// R_CheckUserInterrupt() without its jump out of this frame: true when the
// user interrupted.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
bool interrupted() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

bool fits_int(std::int64_t value) { return value > INT_MIN && value <= INT_MAX; }

// A column that read.csv() types as integer when every value fits an R
// integer, else as double.
SEXP integer_column(const std::vector<std::int64_t>& values) {
    const R_xlen_t n = static_cast<R_xlen_t>(values.size());
    bool ints = true;
    for (const std::int64_t v : values) ints = ints && fits_int(v);
    if (ints) {
        Rcpp::IntegerVector column(n);
        for (R_xlen_t i = 0; i < n; ++i) column[i] = static_cast<int>(values[static_cast<std::size_t>(i)]);
        return column;
    }
    Rcpp::NumericVector column(n);
    for (R_xlen_t i = 0; i < n; ++i) column[i] = static_cast<double>(values[static_cast<std::size_t>(i)]);
    return column;
}

// A result column as read.csv() reads its cells: NA for an empty cell
// (NaN here), all empty a logical column, whole numbers that fit an R
// integer an integer column, else the value R reads from the cell's text
// (R's own conversion, which can differ from the exact value in the last
// bit, and which read.csv() uses).
SEXP number_column(const BatchColumn& store) {
    const std::vector<double>& values = store.numbers;
    const R_xlen_t n = static_cast<R_xlen_t>(values.size());
    const auto missing = [&](double v) { return store.has_missing && std::isnan(v); };
    bool all_missing = true, ints = store.cells_are_integers;
    for (const double v : values) {
        if (missing(v)) continue;
        all_missing = false;
        ints = ints && v > INT_MIN && v <= INT_MAX;
    }
    if (all_missing && n > 0) return Rcpp::LogicalVector(n, NA_LOGICAL);
    if (ints) {
        Rcpp::IntegerVector column(n);
        for (R_xlen_t i = 0; i < n; ++i) {
            const double v = values[static_cast<std::size_t>(i)];
            column[i] = missing(v) ? NA_INTEGER : static_cast<int>(v);
        }
        return column;
    }
    Rcpp::NumericVector column(n);
    for (R_xlen_t i = 0; i < n; ++i) {
        const double v = values[static_cast<std::size_t>(i)];
        column[i] = missing(v) ? NA_REAL : R_strtod(pellanor::shortest_number(v).c_str(), nullptr);
    }
    return column;
}

// A text column as its distinct texts (levels, typed by R as read.csv()
// types a column) and per row the index of its text.
Rcpp::List text_column(const BatchColumn& store) {
    Rcpp::CharacterVector levels(static_cast<R_xlen_t>(store.levels.size()));
    for (std::size_t i = 0; i < store.levels.size(); ++i)
        levels[static_cast<R_xlen_t>(i)] = Rf_mkCharLenCE(store.levels[i].data(), static_cast<int>(store.levels[i].size()), CE_NATIVE);
    Rcpp::IntegerVector codes(static_cast<R_xlen_t>(store.codes.size()));
    for (std::size_t i = 0; i < store.codes.size(); ++i) codes[static_cast<R_xlen_t>(i)] = store.codes[i] + 1;
    return Rcpp::List::create(Rcpp::Named("levels") = levels, Rcpp::Named("codes") = codes);
}

// The plot as a nativeRaster: one 32-bit pixel per entry, red in the low
// byte, then green, blue and an opaque alpha, row after row.
SEXP native_raster(const cv::Mat& image) {
    Rcpp::IntegerVector raster(static_cast<R_xlen_t>(image.rows) * image.cols);
    int* out = raster.begin();
    for (int y = 0; y < image.rows; ++y) {
        const unsigned char* p = image.ptr<unsigned char>(y);
        for (int x = 0; x < image.cols; ++x, p += 3)
            *out++ = static_cast<int>(static_cast<std::uint32_t>(p[2]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                      static_cast<std::uint32_t>(p[0]) << 16 | 0xFF000000u);
    }
    raster.attr("dim") = Rcpp::IntegerVector::create(image.rows, image.cols);
    raster.attr("class") = "nativeRaster";
    raster.attr("channels") = 4;
    return raster;
}

Rcpp::RawVector raw_bytes(const std::string& text) {
    Rcpp::RawVector bytes(static_cast<R_xlen_t>(text.size()));
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

}  // namespace

// [[Rcpp::export]]
Rcpp::List run_records(Rcpp::CharacterVector set_names, Rcpp::CharacterVector set_texts,
                       Rcpp::CharacterVector sweep_names, Rcpp::List sweep_texts, std::string unit, double seed,
                       Rcpp::Nullable<Rcpp::NumericVector> jobs, bool plot, double thickness) {
    pellanor::BatchRequest request;
    for (R_xlen_t i = 0; i < set_names.size(); ++i)
        request.sets.emplace_back(Rcpp::as<std::string>(set_names[i]), Rcpp::as<std::string>(set_texts[i]));
    for (R_xlen_t i = 0; i < sweep_names.size(); ++i)
        request.sweeps.emplace_back(Rcpp::as<std::string>(sweep_names[i]),
                                    Rcpp::as<std::vector<std::string>>(sweep_texts[i]));
    request.unit = unit;
    request.seed = whole_option(seed, "seed");
    if (jobs.isNotNull()) request.jobs = whole_option(Rcpp::NumericVector(jobs.get())[0], "jobs");
    request.plot = plot;
    request.thickness = whole_option(thickness, "thickness");
    bool user_interrupt = false;
    request.cancelled = [&] { return user_interrupt = user_interrupt || interrupted(); };

    // Everything the batch made is released before an R error jumps.
    std::optional<std::string> failure;
    Rcpp::List out;
    {
        pellanor::BatchResult result = pellanor::run_batch(request);
        if (result.failure == pellanor::BatchFailure::cancelled) {
            failure = "The run was cancelled.";
        } else if (result.failure != pellanor::BatchFailure::none) {
            failure = result.error.message();
        } else {
            const std::size_t records = result.records.size();
            Rcpp::NumericVector seeds(static_cast<R_xlen_t>(records)), final_means(static_cast<R_xlen_t>(records));
            Rcpp::List plots(plot ? static_cast<R_xlen_t>(records) : 0);
            for (std::size_t k = 0; k < records; ++k) {
                pellanor::BatchRecord& record = result.records[k];
                seeds[static_cast<R_xlen_t>(k)] = record.seed;
                final_means[static_cast<R_xlen_t>(k)] = record.final_mean;
                if (plot) plots[static_cast<R_xlen_t>(k)] = native_raster(record.plot);
                record.plot.release();  // the drawn images go as soon as R has them
            }
            Rcpp::CharacterVector names(static_cast<R_xlen_t>(result.tidy.size()));
            Rcpp::List columns(static_cast<R_xlen_t>(result.tidy.size()));
            for (std::size_t c = 0; c < result.tidy.size(); ++c) {
                const BatchColumn& store = result.tidy[c];
                names[static_cast<R_xlen_t>(c)] = store.column.name;
                switch (store.store) {
                    case BatchColumn::Store::integers: columns[static_cast<R_xlen_t>(c)] = integer_column(store.integers); break;
                    case BatchColumn::Store::numbers: columns[static_cast<R_xlen_t>(c)] = number_column(store); break;
                    case BatchColumn::Store::texts: columns[static_cast<R_xlen_t>(c)] = text_column(store); break;
                }
            }
            out = Rcpp::List::create(
                Rcpp::Named("names") = names, Rcpp::Named("columns") = columns,
                Rcpp::Named("rows") = static_cast<double>(result.tidy_rows), Rcpp::Named("seeds") = seeds,
                Rcpp::Named("final_means") = final_means, Rcpp::Named("plots") = plots,
                Rcpp::Named("export") = raw_bytes(result.export_text),
                Rcpp::Named("manifest") = raw_bytes(result.manifest_text),
                Rcpp::Named("warnings") = Rcpp::wrap(result.warnings));
        }
    }
    if (failure) Rcpp::stop(*failure);
    return out;
}
