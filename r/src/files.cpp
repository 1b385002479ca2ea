// pellanor_export() and pellanor_manifest(): a result's file written by the
// safe rewrite the program uses for every file (a temporary file in the
// target's folder, synced and renamed over it).
#include <Rcpp.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "results/export.h"
#include "results/safe_file.h"
#include "sim/quote_text.h"

// what: "export" (a failure is the export's own message) or another file.
// [[Rcpp::export]]
void write_file(std::string path, Rcpp::RawVector bytes, std::string what) {
    const std::string_view content(reinterpret_cast<const char*>(RAW(bytes)), static_cast<std::size_t>(bytes.size()));
    errno = 0;
    auto pending = pellanor::write_pending_file(path, [&](const pellanor::ByteSink& sink) { sink(content); });
    const bool written = pending && pellanor::commit_pending_file(*pending);
    if (written) return;
    const int error = errno != 0 ? errno : EIO;
    if (what == "export") Rcpp::stop(pellanor::export_failure_message(path, error));
    Rcpp::stop("cannot write the " + what + " " + pellanor::quoted_for_message(path) + ": " +
               std::generic_category().message(error));
}
