// pellanor-batch: runs the model from field texts given on the command
// line, optionally sweeping some of them, and writes one export file with
// a record per run (and a plot image per run on request).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.h"

namespace pellanor::batch {

// Exit codes of the tool.
constexpr int exit_ok = 0;
constexpr int exit_run_failed = 1;  // a run or a file could not be made; no file written
constexpr int exit_usage = 2;       // bad option, unknown field name, bad value

// Carries out every record and writes the files (cli/batch_run.cpp); the
// output named "-" goes to out once everything else is complete, the
// plan, progress and failures go to err. At most options.jobs records are
// in flight at once, each with its own session, on the threads of the
// arena; the files and the lines on err come in record order whatever
// the number. Any exception from the run, the drawing or
// the files ends the batch with exit_run_failed and no file changed.
// Returns the exit code.
int run(const Options& options, std::ostream& out, std::ostream& err);

// The whole tool: parse, then help, version, the list of fields or run.
// err_is_terminal: err goes to a terminal (progress is then one line).
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal = false);

}  // namespace pellanor::batch
