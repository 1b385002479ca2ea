// A batch of records for the front ends that live in another language (the
// Python module, the R package): the same records, seeds and bytes as
// pellanor-batch for the same --set, --sweep, --unit, --seed and
// --thickness, handed back as plain values in memory instead of files.
// Every front end calls run_batch and keeps its own code to the
// conversion into its language's types.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "results/tidy_columns.h"
#include "sim/error.h"
#include "sim/field_texts.h"

namespace pellanor {

// The names the manifest records for the files of the batch, as
// --out, --tidy, --plot and --manifest would give them. Empty tidy_file
// or plot_file: the manifest names no such file (and then holds no hash
// of it).
struct BatchFiles {
    std::string export_file = "pellanor.csv";
    std::string tidy_file = "pellanor-tidy.csv";
    std::string plot_file = "pellanor.png";  // used only when the request draws plots
    std::string manifest_file = "pellanor.json";
};

// What to carry out: the options of pellanor-batch as plain values.
struct BatchRequest {
    // --set NAME=TEXT in order (a later one for the same field wins); NAME
    // is a control name ("foraging_repeats_tb") or a short name ("runs").
    std::vector<std::pair<std::string, std::string>> sets;
    // --sweep NAME=V1,V2,... in order, the first varying slowest. A value
    // may not hold a comma (the tool splits --sweep at commas); a sweep
    // needs at least one value.
    std::vector<std::pair<std::string, std::vector<std::string>>> sweeps;
    std::string unit = "s";            // --unit: "s", "m" or "h"
    std::int64_t seed = 1;             // --seed of record 0, 0 to 4294967295; record k: (seed + k) mod 2^32
    std::optional<std::int64_t> jobs;  // --jobs, 1 to 4096; none: as the batch tool chooses
    bool plot = false;                 // draw each record's plot (800 x 1900 BGR), as --plot does
    std::int64_t thickness = 1;        // --thickness, 1 to 10: plot line thickness, pixels
    BatchFiles files;                  // the names the manifest records
    // Called on the thread that called run_batch, after each record and at
    // least every 100 ms while records run; true stops the batch: no new
    // record starts, the running ones stop at their next repeat, and the
    // result's failure is BatchFailure::cancelled.
    std::function<bool()> cancelled;
};

// Why a batch gave no records.
enum class BatchFailure {
    none,       // every record was carried out
    usage,      // the request is not a batch the tool would run (its exit status 2)
    run,        // a record could not be carried out (exit status 1)
    cancelled,  // request.cancelled returned true (exit status 130)
};

// One record of the batch, in record order.
struct BatchRecord {
    std::int64_t number = 0;   // the record's number, from 0 (as "record K" on stderr)
    std::uint32_t seed = 0;    // the seed of its run
    FieldTexts texts;          // the texts it was run from (before the run's write-backs)
    double final_mean = 0;     // J: the mean final energy of its repeats at full precision
    std::int32_t runs = 0;     // R: repeats
    std::int32_t cycles = 0;   // C: days per repeat
    // Per repeat r and day d, entry r * C + d, as the run arrays hold them
    // (and the export file writes them):
    std::vector<double> equilibrium_time;   // steps from the start of the animal's life; 0: not reached
    std::vector<double> end_of_day_energy;  // J at the end of the day's last foraging step
    std::vector<double> young_fed_time;     // steps from the start of the animal's life; 0: not fed
    cv::Mat plot;  // CV_8UC3, 800 rows x 1900 columns, BGR as --plot writes it; empty unless request.plot
};

// One column of the tidy table, one entry per row (record x repeat x day,
// in the order --tidy writes them), built from the results without
// writing or reading CSV. Exactly one of the three stores is filled.
struct BatchColumn {
    TidyColumn column;  // name, Table Schema type, unit, description (results/tidy_columns.h)
    enum class Store { integers, numbers, texts };
    Store store = Store::texts;
    // record, seed, repeat_no, day.
    std::vector<std::int64_t> integers;
    // The result columns: equilibrium_time, young_fed_time (NaN where the
    // cell is empty: not reached), end_of_day_energy_J, the final mean.
    std::vector<double> numbers;
    // time_unit and the field texts: the distinct texts in order of first
    // appearance, and per row the index of its text. The texts are the
    // cells before quoting; a front end reads them as its CSV reader
    // reads the cells of --tidy.
    std::vector<std::string> levels;
    std::vector<std::int32_t> codes;
    // Numbers only: every non-empty cell is written as a plain whole
    // number (digits with an optional minus, no ".", exponent, nan or
    // inf), which readers that guess types take as integers.
    bool cells_are_integers = false;
    bool has_missing = false;  // some cell is empty
};

struct BatchResult {
    BatchFailure failure = BatchFailure::none;
    // Unless failure is none: the message, as the batch tool prints it
    // after "pellanor-batch: " (without " (see --help)"): a usage error
    // ("unknown field name 'x'", "cannot sweep foraging_repeats_tb: one
    // file has one number of runs and cycles", "the sweeps give more than
    // 2147483647 records", ...) or "record K: REASON".
    Error error;
    // One line per field text that does not read and so gives its
    // fallback, once per field and text, in the order first met:
    // "food1 (foraging_food_energy_value_J_tb): 'abc': Not a number: this run used 10".
    std::vector<std::string> warnings;

    std::vector<BatchRecord> records;  // in record order; empty unless failure is none
    std::vector<BatchColumn> tidy;     // the columns of --tidy, in its order
    std::int64_t tidy_rows = 0;        // rows of the tidy table (header not counted)
    std::string export_text;           // what --out writes, byte for byte
    std::string manifest_text;         // what --manifest writes, with the names of request.files
    // The command line the manifest records: the pellanor-batch arguments
    // (after the program name) of the same batch, in this order: every
    // --set NAME=TEXT, --unit, --seed, every --sweep NAME=V1,..., --thickness,
    // --out, --tidy (when named), --plot (when plot and named), --manifest.
    std::vector<std::string> command_line;
    // The hashes the manifest holds, kept so that manifest_for can name
    // other files.
    struct Hashes {
        std::string export_sha256, tidy_sha256, plot_sha256;  // of the record's block, rows, plot file
    };
    std::vector<Hashes> record_hashes;           // per record
    std::string export_sha256, tidy_sha256;      // of the whole export file and tidy table
};

// Carries out the batch the request describes. Never throws for bad
// input: a usage error, a failed record or a cancellation comes back as
// the result's failure. Records run on request.jobs threads at once.
BatchResult run_batch(const BatchRequest& request);

// The manifest of a finished batch naming other files (and recording the
// matching command line); result.manifest_text is this for request.files.
std::string manifest_for(const BatchRequest& request, const BatchResult& result, const BatchFiles& files);

// The command line of the request for those file names (as
// result.command_line).
std::vector<std::string> batch_command_line(const BatchRequest& request, const BatchFiles& files);

// A number as a field text that reads back as exactly that value, for
// front ends whose users give numbers rather than texts: a whole number
// below 10^15 in plain digits ("100000", which an integer field reads,
// where the shortest form "1e+05" would fall back), others in the
// shortest round-trip form ("0.001", "1e-05", "1e+20"), and the
// non-finite values as the fields read them ("NaN", "Infinity",
// "-Infinity").
std::string number_as_text(double value);

// Writes text as the new content of path as the batch tool writes its
// files (complete under a temporary name, then put in place); an existing
// file stays as it was on failure.
Expected<void> write_text_file(const std::string& path, const std::string& text);

}  // namespace pellanor
