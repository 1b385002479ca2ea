/*
 * Builds the texts of failures and writes them to a stream behind the tool's prefix. The builders
 * only return strings; tell adds the prefix and one line end and passes the message on unchanged,
 * so a text that may hold line ends goes through one_line first.
 */
#include "cli/messages.h"

#include <algorithm>
#include <ostream>

#include "results/standard_streams.h"
#include "results/export.h"

namespace pellanor::batch {

std::string file_message(const Error& error) {
    std::string text = error.subject.empty() ? error.what : error.subject + ": " + error.what;
    if (!error.reason.empty()) text += ": " + error.reason;
    return text;
}

std::string one_line(std::string text) {
    // Replaced one for one: CR LF becomes two spaces.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

void tell(std::ostream& err, std::string_view message) { err << "pellanor-batch: " << message << '\n'; }

void tell(std::ostream& err, const Error& error) { tell(err, error.message()); }

std::string file_failure(const Error& error, const std::string& out) {
    const std::string reason = error.reason.empty() ? std::string() : ": " + error.reason;
    // Tested before out, which may itself be the standard stream.
    if (is_standard_stream(error.subject))
        return "cannot write a temporary file for standard output in " + spool_folder() + reason;
    if (error.subject == out) return file_creation_error_text() + " (" + out + reason + ")";
    return "cannot write the file " + error.subject + reason;
}

}  // namespace pellanor::batch
