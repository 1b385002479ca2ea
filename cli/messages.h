// The batch tool's lines on stderr: every failure is told through here,
// as "pellanor-batch: " and one line.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "sim/error.h"

namespace pellanor::batch {

// "subject: what: reason", leaving out the empty parts: the form of the
// tool's messages about a file ("NAME:LINE: ..." or "PATH: ...").
std::string file_message(const Error& error);

// The text on one line: line ends become spaces.
std::string one_line(std::string text);

// Writes "pellanor-batch: MESSAGE" and a line end.
void tell(std::ostream& err, std::string_view message);
// The same for an error, from its message().
void tell(std::ostream& err, const Error& error);

// The failure to write the file error names (its subject) of a batch
// whose export file is out: "File creation error. Disk full? (OUT:
// REASON)" for the export file, else "cannot write the file FAILED:
// REASON" (the system's reason, when the error has one); for "-", that
// the spool of standard output could not be written.
std::string file_failure(const Error& error, const std::string& out);

}  // namespace pellanor::batch
