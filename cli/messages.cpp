#include "cli/messages.h"

#include <algorithm>
#include <ostream>

#include "results/standard_streams.h"
#include "results/export.h"

namespace pellanor::batch {

std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

void tell(std::ostream& err, std::string_view message) { err << "pellanor-batch: " << message << '\n'; }

void tell(std::ostream& err, const Error& error) { tell(err, error.message()); }

std::string file_failure(const std::string& failed, const std::string& out) {
    if (is_standard_stream(failed)) return "cannot write a temporary file for standard output in " + spool_folder();
    if (failed == out) return file_creation_error_text() + " (" + out + ")";
    return "cannot write the file " + failed;
}

}  // namespace pellanor::batch
