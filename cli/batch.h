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

#include "cli/field_list.h"
#include "sim/field_texts.h"

namespace pellanor::batch {

// Exit codes of the tool.
constexpr int exit_ok = 0;
constexpr int exit_run_failed = 1;  // a run or a file could not be made; no file written
constexpr int exit_usage = 2;       // bad option, unknown field name, bad value

struct Sweep {
    std::string field;                // control name
    std::vector<std::string> values;  // the texts, in order
};

// The values of --range FROM:TO:STEP: FROM, FROM + STEP, ... up to TO
// (within half a step), in the shortest form of at most 15 significant
// digits; an error text instead when the range is not one.
struct RangeValues {
    std::vector<std::string> values;
    std::string error;
};
RangeValues range_values(std::string_view range);

// The records [first, end) of part K of N of count records: contiguous
// blocks, as even as whole records allow.
std::pair<std::int64_t, std::int64_t> part_records(std::int64_t count, std::int64_t part, std::int64_t parts);

struct Options {
    FieldTexts texts;                  // the defaults with every --set and --unit applied
    std::optional<std::uint32_t> seed; // first seed; none: from std::random_device
    std::vector<Sweep> sweeps;         // --sweep and --range in the order given; first varies slowest
    int thickness = 1;                 // plot line thickness, 1 to 10
    std::string out;                   // the export file
    std::string plot;                  // plot image file, empty for none
    std::string tidy;                  // the tidy table, empty for none
    std::string manifest;              // the manifest, empty for none
    std::int64_t part = 1, parts = 1;  // --part K/N: carry out block K of N
    std::optional<int> jobs;           // --jobs: records run at once; none: as many as fit
    bool quiet = false;                // no plan, no progress (failures are still told)
    bool terminal = false;             // stderr is a terminal: progress is one line redrawn
    std::vector<std::string> arguments;  // as given less --jobs and --quiet, for the manifest
    bool help = false;
    bool version = false;              // print the version and stop
    bool list_fields = false;          // print the table of fields and stop
    std::optional<ListFormat> format;  // the form of that listing; none: Markdown
};

struct ParsedArguments {
    std::optional<Options> options;  // empty on a usage error
    std::string error;               // names the problem
};

// Parses the arguments after the program name.
ParsedArguments parse_arguments(const std::vector<std::string>& args);

// Empty when the export file and the plot files are all different files
// and none is a directory; else the usage error naming both (or the
// directory). Names are compared as absolute paths and, for files that
// exist, by identity, so "./x.csv", "x.csv" and a link to it meet.
std::string output_name_problem(const Options& options);

// The --help text.
std::string usage();

// The control name for a control name or one of the tool's short aliases
// ("runs", "day3", ...); empty when the name is unknown.
std::string canonical_field_name(std::string_view name);

// Number of records: the product of the sweeps' value counts (1 without
// sweeps).
std::int64_t record_count(const Options& options);

// The field texts of record k: the texts with the sweep values of k.
FieldTexts record_texts(const Options& options, std::int64_t k);

// (first + k) mod 2^32.
std::uint32_t record_seed(std::uint32_t first, std::int64_t k);

// The plot file of record k (0-based) of count: the name as given for a
// single record, else "_1", "_2", ... before the extension.
std::string plot_path(const std::string& plot, std::int64_t k, std::int64_t count);

// The largest --jobs.
constexpr int max_jobs = 4096;

// Carries out every record and writes the files; the plan, progress and
// failures go to err. Records run on options.jobs threads at once, each
// with its own session; the files and the lines on err come in record
// order whatever the number. Any exception from the run, the drawing or
// the files ends the batch with exit_run_failed and no file changed.
// Returns the exit code.
int run(const Options& options, std::ostream& err);

// The whole tool: parse, then help, version, the list of fields or run.
// err_is_terminal: err goes to a terminal (progress is then one line).
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal = false);

}  // namespace pellanor::batch
