// pellanor-batch: runs the model from field texts given on the command
// line, optionally sweeping some of them, and writes one export file with
// a record per run (and a plot image per run on request).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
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

struct Options {
    FieldTexts texts;                  // the defaults with every --set and --unit applied
    std::optional<std::uint32_t> seed; // first seed; none: from std::random_device
    std::vector<Sweep> sweeps;         // first varies slowest
    int thickness = 1;                 // plot line thickness, 1 to 10
    std::string out;                   // the export file
    std::string plot;                  // plot image file, empty for none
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

// Carries out every record and writes the files; progress and failures go
// to err. Returns the exit code.
int run(const Options& options, std::ostream& err);

// The whole tool: parse, then help, version, the list of fields or run.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pellanor::batch
