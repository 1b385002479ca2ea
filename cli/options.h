// The batch tool's command line: its options as plain values, the parse
// of the arguments, the --help text, and the checks of the output names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/field_list.h"
#include "session/sweep_plan.h"
#include "sim/error.h"
#include "sim/field_texts.h"

namespace pellanor::batch {

// The values of --range FROM:TO:STEP: FROM, FROM + STEP, ... up to TO
// (within half a step), in the shortest form of at most 15 significant
// digits, worked out from their number when a record needs one; the error
// instead when the range is not one, or when a value would not read back
// as a finite number.
Expected<SweepRange> range_values(std::string_view range);

// The records [first, end) of part K of N of count records: contiguous
// blocks, as even as whole records allow.
std::pair<std::int64_t, std::int64_t> part_records(std::int64_t count, std::int64_t part, std::int64_t parts);

// The largest --jobs.
constexpr int max_jobs = 4096;

struct Options {
    FieldTexts texts;                  // the defaults with every --set and --unit applied
    std::optional<std::uint32_t> seed; // first seed; none: from std::random_device
    std::vector<Sweep> sweeps;         // --sweep and --range in the order given; first varies slowest
    int thickness = 1;                 // plot line thickness, 1 to 10
    std::string params;                // --params: the parameter file read, empty for none
    std::string out;                   // the export file; "-": standard output
    std::string plot;                  // plot image file, empty for none
    std::string tidy;                  // the tidy table, empty for none; "-": standard output
    std::string manifest;              // the manifest, empty for none; "-": standard output
    std::int64_t part = 1, parts = 1;  // --part K/N: carry out block K of N
    std::optional<int> jobs;           // --jobs: records run at once; none: as many as fit
    bool quiet = false;                // no plan, no progress (failures are still told)
    bool resume = false;               // --resume: keep a journal, carry on from one that is there
    bool strict = false;               // a text that does not read refuses the batch
    bool terminal = false;             // stderr is a terminal: progress is one line redrawn
    std::vector<std::string> arguments;  // as given less --jobs, --quiet and --resume, for the manifest
    bool help = false;
    bool version = false;              // print the version and stop
    bool list_fields = false;          // print the table of fields and stop
    std::optional<ListFormat> format;  // the form of that listing; none: Markdown
};

struct ParsedArguments {
    std::optional<Options> options;  // empty on a usage error
    std::string error;               // names the problem
};

// Parses the arguments after the program name; the error's message() is
// the usage error to tell. The output files are checked as
// check_output_names does unless check_names is false (a batch that
// writes no file, as the Python and R modules carry out).
Expected<Options> read_options(const std::vector<std::string>& args, bool check_names = true);
// The same as options or an error text.
ParsedArguments parse_arguments(const std::vector<std::string>& args);

// Whether at most one of --out, --tidy and --manifest is "-" (standard
// output) and --plot is not; else the usage error naming them.
Expected<void> check_standard_output(const Options& options);

// Whether the export file and the plot files are all different files
// and none is a directory; else the usage error naming both (or the
// directory). Names are compared as absolute paths and, for files that
// exist, by identity, so "./x.csv", "x.csv" and a link to it meet. With
// an output on standard output, a file standard output is redirected to
// must be none of them.
Expected<void> check_output_names(const Options& options);

// The --help text.
std::string usage();
// The --help texts of merge and replay (cli/help_texts.cpp).
std::string merge_usage();
std::string replay_usage();
// The --version text: the program and its version on the first line,
// then the copyright and the licence.
std::string version_text();

// The control name for a control name or one of the tool's short aliases
// ("runs", "day3", ...); empty when the name is unknown.
std::string canonical_field_name(std::string_view name);

// The number of records and the field texts of record k (the texts with
// the sweep values of k), as session/sweep_plan.h counts them.
inline std::int64_t record_count(const Options& options) { return pellanor::record_count(options.sweeps); }
inline FieldTexts record_texts(const Options& options, std::int64_t k) {
    return pellanor::record_texts(options.texts, options.sweeps, k);
}

// The plot file of record k (0-based) of count: the name as given for a
// single record, else "_1", "_2", ... before the extension.
std::string plot_path(const std::string& plot, std::int64_t k, std::int64_t count);

}  // namespace pellanor::batch
