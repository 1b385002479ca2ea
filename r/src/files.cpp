// pellanor_export() and pellanor_manifest(): a result's file written as the
// batch tool writes its files (complete under a temporary name in the
// target's folder, then put in place; an existing file stays as it was on
// failure).
#include <Rcpp.h>

#include <string>

#include "cli/batch_in_memory.h"

// what: "export" (a failure is then the export's own message) or another file.
// [[Rcpp::export]]
void write_file(std::string path, Rcpp::RawVector bytes, std::string what) {
    const std::string text(reinterpret_cast<const char*>(RAW(bytes)), static_cast<std::size_t>(bytes.size()));
    const pellanor::Expected<void> written = pellanor::write_text_file(path, text);
    if (written) return;
    const pellanor::Error& error = written.error();
    if (what == "export")
        Rcpp::stop("File creation error. Disk full? (" + error.subject +
                   (error.reason.empty() ? std::string() : ": " + error.reason) + ")");
    Rcpp::stop(error.message());
}
