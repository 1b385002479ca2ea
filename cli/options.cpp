// The batch tool's command line: the option table in parse_arguments, the
// --help text, and the checks of the output names before anything runs.
#include "cli/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "cli/output_names.h"
#include "results/standard_streams.h"
#include "cli/whole_number.h"
#include "results/tidy.h"
#include "session/parameter_file.h"
#include "sim/fields.h"
#include "sim/quote_text.h"

namespace pellanor::batch {

namespace {

// Gives one part more than there are commas, empty parts included: "1,,2" gives "1", "" and "2",
// and an empty text gives one empty part. At the last part comma is npos, and substr then takes
// all the rest.
std::vector<std::string> split_at_commas(std::string_view text) {
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t comma = text.find(',');
        parts.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

// For --sweep and --range, text is still the unsplit list or range.
struct FieldAssignment {
    std::string field;  // control name
    std::string text;
};

// Splits NAME=TEXT and resolves NAME.
Expected<FieldAssignment> field_assignment(std::string_view option, std::string_view argument) {
    // Split at the first "=", so TEXT may hold further ones or be empty.
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos)
        return Error{std::string(option) + " needs NAME=" +
                         (option == "--sweep" ? "V1,V2,..." : option == "--range" ? "FROM:TO:STEP" : "TEXT") +
                         ", got " + quoted_for_message(argument),
                     {}, {}};
    Expected<std::string> control = control_name(argument.substr(0, equals));
    if (!control) return control.error();
    return FieldAssignment{std::move(*control), std::string(argument.substr(equals + 1))};
}

}  // namespace

// A name that does not resolve gives an empty string instead of an error, so a caller tests for
// empty.
std::string canonical_field_name(std::string_view name) {
    Expected<std::string> control = control_name(name);
    return control ? std::move(*control) : std::string();
}

// The options are fixed text, but the lists of short names and field names at the end are built
// from the field table, so a field added there shows up here by itself.
std::string usage() {
    std::string text =
        "Usage: pellanor-batch [--params FILE.json] [--set NAME=TEXT]... [--unit s|m|h] [--seed N]\n"
        "                      [--sweep NAME=V1,V2,...]... [--range NAME=FROM:TO:STEP]...\n"
        "                      [--thickness K] [--part K/N] [--jobs N] [--quiet] [--strict]\n"
        "                      [--resume]\n"
        "                      --out FILE.csv [--plot FILE.png] [--tidy FILE.csv]\n"
        "                      [--manifest FILE.json]\n"
        "  or:  pellanor-batch merge OUT IN... [--check MANIFEST...]\n"
        "  or:  pellanor-batch replay MANIFEST.json [--out-dir DIR]\n"
        "  or:  pellanor-batch --list-fields [--format markdown|tsv]\n"
        "\n"
        "Carries out one run of the foraging model per record and writes all records\n"
        "to one export file, as the main window does after \"Run\" and \"Add to buffer\".\n"
        "Every field starts at its default text; texts are read with \".\" as decimal\n"
        "separator and \",\" as group separator, whatever the locale.\n"
        "\n"
        "Options:\n"
        "  --params FILE.json     start from a parameter file (as the window saves it):\n"
        "                         its field texts, unit, thickness and seed; --set,\n"
        "                         sweeps, --unit, --thickness and --seed go on top\n"
        "  --set NAME=TEXT        replace the text of field NAME\n"
        "  --unit s|m|h           time step: second (default), minute or hour\n"
        "  --seed N               seed of record 0 (0 to 4294967295); record k uses\n"
        "                         (N + k) mod 2^32; default: a random seed\n"
        "  --sweep NAME=V1,V2,...\n"
        "                         one record per value (split at every comma); several\n"
        "                         sweeps give every combination, the first varying\n"
        "                         slowest; Runs and Cycles cannot be swept\n"
        "  --range NAME=FROM:TO:STEP\n"
        "                         one record per value FROM, FROM+STEP, ... up to TO\n"
        "                         (the last at most half a step beyond TO), written in\n"
        "                         at most 15 digits; a sweep among the --sweep options\n"
        "  --thickness K          plot line thickness, 1 to 10 (default 1)\n"
        "  --part K/N             carry out only the K-th of N contiguous blocks of the\n"
        "                         records, with the whole batch's record numbers and seeds\n"
        "  --jobs N               carry out N records at once (default: one per CPU this\n"
        "                         process may use, fewer when their memory would not fit\n"
        "                         in the free memory); the files are the same for any N\n"
        "  --strict               refuse the batch (exit 2) when a field's text does not\n"
        "                         read, rather than run it with the fallback\n"
        "  --quiet                no plan and no progress on stderr (failures are still\n"
        "                         reported)\n"
        "  --resume               keep every finished record in a journal beside the\n"
        "                         export file, and carry on from the journal a stopped\n"
        "                         run of the same command left\n"
        "  --out FILE.csv         the export file (required); - for standard output\n"
        "  --plot FILE.png        the plot of each record as PNG; with several records\n"
        "                         _1, _2, ... go before the extension\n"
        "  --tidy FILE.csv        also a tidy table: one row per record, repeat and day,\n"
        "                         and its Table Schema FILE.schema.json; - for standard\n"
        "                         output (then no schema)\n"
        "  --manifest FILE.json   also a manifest: version, command line, and per record\n"
        "                         its seed, field texts and SHA-256 of its outputs; - for\n"
        "                         standard output\n"
        "  --list-fields          print every field with its label, names, default,\n"
        "                         unit, reading, fallback and write-back, and stop\n"
        "  --format markdown|tsv  the form of --list-fields: a Markdown page (the\n"
        "                         default) or tab-separated values\n"
        "  --help                 this text\n"
        "  --version              the version of the tool and its licence\n"
        "\n"
        "An argument -- ends the options. One output at most may be - (standard output);\n"
        "it is written only once every record and every other file is complete, just\n"
        "before the files are put in place.\n"
        "\n"
        "merge OUT IN... joins the export files (or tidy tables, or manifests) of the\n"
        "parts of a batch, given in order, into OUT; --check MANIFEST... checks every\n"
        "record against the parts' manifests. replay MANIFEST carries out the\n"
        "manifest's records again and checks every output against its hashes (exit 1\n"
        "names the first record and file that differ); --out-dir DIR also writes the\n"
        "files made again into DIR. For both, - is standard input as IN or MANIFEST\n"
        "and standard output as OUT; merge --help and replay --help tell more.\n"
        "\n"
        "Each record's seed is printed on stderr as \"record K: seed S\", in record order;\n"
        "when stderr is a terminal, one progress line instead. A batch of more than 100\n"
        "records or 100 MB of output first states its plan: records, time steps per\n"
        "record, estimated output and jobs.\n"
        "Exit status: 0 done, 1 a run or a file could not be made (no file written),\n"
        "2 a usage error, a journal that cannot be carried on or outputs that would not\n"
        "fit the free space, 128+N ended by signal N: 130 interrupted, 141 standard\n"
        "output closed (no file written; with --resume the journal is kept).\n"
        "\n"
        "Short names:\n";
    for (const FieldInfo& info : field_table()) {
        // Fields that belong to a day are left out here; the one line after the loop stands for
        // them all.
        if (info.short_name.empty() || info.day != 0) continue;
        text += "  ";
        text += info.short_name;
        // Pads the short name to 12 columns: one of 4 letters gets 8 spaces. Capping the length at
        // 11 leaves at least one space after a longer name and keeps the unsigned subtraction from
        // wrapping round.
        text.append(12 - std::min<std::size_t>(info.short_name.size(), 11), ' ');
        text += info.control;
        text += '\n';
    }
    text += "  day1..day15 foraging_day1_tb..foraging_day15_tb\n\nField names:\n";
    for (const std::string& name : field_names()) text += "  " + name + '\n';
    return text;
}

// Works in two passes. The loop reads the arguments in order and checks each value by itself; what
// depends on several options waits until the loop is done, so their order on the command line does
// not matter there. The first problem found ends the reading. An option that holds a single value
// may be repeated, and the last one counts. check_names set to false leaves out only the
// comparison of the output names.
Expected<Options> read_options(const std::vector<std::string>& args, bool check_names) {
    Options options;
    // Held back until the parameter file has been applied, since that would otherwise overwrite
    // them.
    std::vector<std::pair<std::string, std::string>> sets;
    const auto fail = [](std::string message) { return Error{std::move(message), {}, {}}; };

    // The manifest's command line leaves out what changes no output
    // (--jobs, --quiet, --resume), so that a batch gives the same manifest on any
    // number of jobs.
    std::optional<std::string> params;  // --params FILE
    // Tell a value given on the command line from a default, so that the parameter file replaces
    // only the latter. The seed needs no flag: it is empty until given.
    bool unit_given = false, thickness_given = false;
    std::vector<std::string> recorded;
    recorded.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Where the option begins. i moves on when the value is an argument of its own, and first
        // to i is then what gets recorded.
        const std::size_t first = i;
        std::string option = args[i];
        // "--" ends the options; the batch takes no operands after it.
        if (option == "--") {
            if (i + 1 < args.size()) return fail("unexpected argument " + quoted_for_message(args[i + 1]) + " after --");
            break;
        }
        std::optional<std::string> value;
        if (option.starts_with("--")) {
            // Cut at the first "=", so "--set=NAME=1" becomes the option "--set" with the value
            // "NAME=1". The value is copied out before resize drops it. Short forms such as -q are
            // not split.
            if (const std::size_t equals = option.find('='); equals != std::string::npos) {
                value = option.substr(equals + 1);
                option.resize(equals);
            }
        }
        // Reading goes on after --help, --version and --list-fields, so a bad argument further
        // along is still an error.
        if (option == "--help" || option == "-h") {
            if (value) return fail("--help takes no value");
            options.help = true;
            continue;
        }
        if (option == "--version") {
            if (value) return fail("--version takes no value");
            options.version = true;
            continue;
        }
        if (option == "--quiet" || option == "-q") {
            if (value) return fail("--quiet takes no value");
            options.quiet = true;
            continue;  // not recorded
        }
        if (option == "--resume") {
            if (value) return fail("--resume takes no value");
            options.resume = true;
            continue;  // not recorded
        }
        if (option == "--strict") {
            if (value) return fail("--strict takes no value");
            options.strict = true;
            continue;  // not recorded: it changes no output
        }
        if (option == "--list-fields") {
            if (value) return fail("--list-fields takes no value");
            options.list_fields = true;
            continue;
        }
        // An option that takes a value needs both an entry here and a branch in the chain below.
        // The chain has no closing else: an entry without a branch would be accepted and do
        // nothing.
        static const std::string_view with_value[] = {"--params", "--set",  "--unit", "--seed",  "--sweep",    "--range",
                                                      "--part", "--thickness", "--out", "--plot", "--tidy",
                                                      "--manifest", "--format", "--jobs"};
        if (std::find(std::begin(with_value), std::end(with_value), option) == std::end(with_value))
            return fail("unknown argument " + quoted_for_message(args[i]));
        // Only a value missing altogether is refused here: "--out=" counts as given but empty, and
        // is left to the option's own check. A separate argument is taken as it stands, even when
        // it begins with a dash, which is what lets "-" name standard output.
        if (!value) {
            if (i + 1 == args.size()) return fail(option + " needs a value");
            value = args[++i];
        }
        // Copies the arguments as they were typed: "--seed 5" is recorded as two, "--seed=5" as
        // one. The options without a value have all left the loop body before this point.
        if (option != "--jobs")
            recorded.insert(recorded.end(), args.begin() + static_cast<std::ptrdiff_t>(first),
                            args.begin() + static_cast<std::ptrdiff_t>(i + 1));

        if (option == "--set" || option == "--sweep" || option == "--range") {
            Expected<FieldAssignment> assignment = field_assignment(option, *value);
            if (!assignment) return assignment.error();
            std::string& field = assignment->field;
            std::string& text = assignment->text;
            if (option == "--set") {
                // Kept in the order given, so of two --set for one field the later wins.
                sets.emplace_back(field, text);
                continue;
            }
            // Gets the sweeps collected so far along with the new field, so it has to run before
            // this one is added to them.
            if (const Expected<std::string> sweepable = sweepable_field(field, options.sweeps); !sweepable)
                return sweepable.error();
            if (option == "--range") {
                const Expected<SweepRange> range = range_values(text);
                if (!range) return fail("--range " + field + ": " + range.error().message());
                // Ranges and value lists share one vector, which keeps them in command line order;
                // that order decides which sweep varies slowest. A range is stored as such, with
                // an empty list of values, and is not written out here.
                options.sweeps.push_back({field, {}, *range});
            } else {
                options.sweeps.push_back({field, split_at_commas(text)});
            }
        } else if (option == "--params") {
            params = *value;
        } else if (option == "--unit") {
            // Stored at once, but the flag is needed too: applying a parameter file later may
            // change the unit, and it is then put back.
            unit_given = true;
            if (*value == "s")
                options.texts.time_unit = TimeUnit::seconds;
            else if (*value == "m")
                options.texts.time_unit = TimeUnit::minutes;
            else if (*value == "h")
                options.texts.time_unit = TimeUnit::hours;
            else
                return fail("--unit must be s, m or h, got " + quoted_for_message(*value));
        } else if (option == "--seed") {
            // The limits are those of a 32-bit unsigned number. A text that does not read leaves
            // the seed empty, which the next line reports.
            options.seed = whole_number<std::uint32_t>(*value, 0, std::numeric_limits<std::uint32_t>::max());
            if (!options.seed) return fail("--seed must be a whole number from 0 to 4294967295, got " + quoted_for_message(*value));
        } else if (option == "--thickness") {
            const auto thickness = whole_number<int>(*value, 1, 10);
            if (!thickness) return fail("--thickness must be a whole number from 1 to 10, got " + quoted_for_message(*value));
            options.thickness = *thickness;
            thickness_given = true;
        } else if (option == "--part") {
            const std::size_t slash = value->find('/');
            // N is read before K because it is K's upper limit: "3/4" passes, "5/4" fails. A
            // missing slash or a bad N leaves part empty as well, so the one test of part covers
            // every case.
            const auto parts = slash == std::string::npos
                                   ? std::nullopt
                                   : whole_number<std::int64_t>(std::string_view(*value).substr(slash + 1), 1,
                                                                std::numeric_limits<std::int32_t>::max());
            const auto part = !parts ? std::nullopt
                                     : whole_number<std::int64_t>(std::string_view(*value).substr(0, slash), 1, *parts);
            if (!part) return fail("--part must be K/N with 1 <= K <= N <= 2147483647, got " + quoted_for_message(*value));
            options.part = *part;
            options.parts = *parts;
        } else if (option == "--jobs") {
            // Stays empty when --jobs is not given, which leaves the number to be chosen
            // elsewhere.
            options.jobs = whole_number<int>(*value, 1, max_jobs);
            if (!options.jobs)
                return fail("--jobs must be a whole number from 1 to " + std::to_string(max_jobs) + ", got " +
                            quoted_for_message(*value));
        } else if (option == "--format") {
            options.format = list_format(*value);
            if (!options.format) return fail("--format must be markdown or tsv, got " + quoted_for_message(*value));
        } else if (option == "--out" || option == "--plot" || option == "--tidy" || option == "--manifest") {
            // An empty path means "not given" in the checks further down, so an empty name must
            // not get that far.
            if (value->empty()) return fail(option + " needs a file name");
            (option == "--out"    ? options.out
             : option == "--plot" ? options.plot
             : option == "--tidy" ? options.tidy
                                  : options.manifest) = *value;
        }
    }

    // The file is applied after the loop, so --params may stand anywhere among the options. What
    // was given explicitly goes on top: --unit is saved and put back, while thickness and seed are
    // taken from the file only when the command line has none.
    if (params) {
        options.params = *params;
        const Expected<ParameterSet> set = read_parameter_file(*params);
        if (!set) return set.error();
        const TimeUnit unit = options.texts.time_unit;
        apply_parameter_set(*set, options.texts);
        if (unit_given) options.texts.time_unit = unit;
        if (!thickness_given) options.thickness = set->thickness;
        if (!options.seed) options.seed = set->seed;
    }
    // Last, so that --set wins over the file. The names were resolved when the option was read,
    // which is why the result of the lookup is used directly.
    for (const auto& [field, text] : sets) *field_text(options.texts, field) = text;
    options.arguments = std::move(recorded);
    // Tested whatever else was given, so --format without --list-fields is an error even next to
    // --help.
    if (options.format && !options.list_fields) return fail("--format goes with --list-fields");
    // The options that only print something need no export file and skip all the checks of a
    // batch.
    if (!options.help && !options.version && !options.list_fields) {
        if (options.out.empty()) return fail("--out FILE.csv is required");
        // Keeps the record count within 32 bits, and comes before the output names are checked,
        // where plot names are gone through record by record.
        if (pellanor::record_count(options.sweeps) > std::numeric_limits<std::int32_t>::max())
            return fail("the sweeps give more than 2147483647 records");
        if (Expected<void> streams = check_standard_output(options); !streams) return streams.error();
        if (options.resume && is_standard_stream(options.out))
            return fail("--resume keeps its journal beside the export file: --out must name a file, not -");
        // Comes last because it is the costly one: it may ask the system about files and, with
        // --plot, makes a name for each record of the part.
        if (check_names)
            if (Expected<void> names = check_output_names(options); !names) return names.error();
    }
    return options;
}

// The result holds either the options with an empty message, or no options and the message of the
// first problem. The output names are checked or not by the default of read_options.
ParsedArguments parse_arguments(const std::vector<std::string>& args) {
    Expected<Options> options = read_options(args);
    if (!options) return {std::nullopt, options.error().message()};
    return {std::move(*options), {}};
}

// Looks only at the texts of the paths and touches no file, so it also runs when the check of the
// names is left out.
Expected<void> check_standard_output(const Options& options) {
    if (is_standard_stream(options.plot))
        return Error{"--plot cannot be standard output: the plots are files (a file named - is ./-)", {}, {}};
    // Empty until one is found; the option names put into it are not empty, so that serves as the
    // test.
    std::string first;  // the first output on standard output
    for (const auto& [option, path] : {std::pair{"--out", &options.out}, std::pair{"--tidy", &options.tidy},
                                       std::pair{"--manifest", &options.manifest}}) {
        if (!is_standard_stream(*path)) continue;
        // Named in the order of the list: with --out and --tidy both "-", the message says "--out
        // and --tidy".
        if (!first.empty()) return Error{first + " and " + option + " cannot both be standard output (-)", {}, {}};
        first = option;
    }
    return {};
}

// The files that must not be overwritten are entered first, the parameter file and a redirected
// standard output, so that every output added afterwards is held against them. The first clash
// ends the check with its message.
Expected<void> check_output_names(const Options& options) {
    OutputNames names;
    // No output replaces the parameter file the batch was read from.
    if (!options.params.empty() && !is_standard_stream(options.params)) names.add_input("--params", options.params);
    // Standard output redirected to a file would lose what it gets when
    // that file is also an output: the output renamed over it.
    if (is_standard_stream(options.out) || is_standard_stream(options.tidy) || is_standard_stream(options.manifest)) {
        // The word struct is needed: a function of the same name hides the type.
        struct stat st {};
        // Only a regular file counts; a terminal or a pipe cannot also be an output that is
        // renamed into place. Standard output has no path here, so it is entered by device and
        // inode. When fstat fails nothing is entered.
        if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode))
            names.add_identity("standard output", st.st_dev, st.st_ino);
    }
    // The files every batch writes once: the export file, the tidy table
    // with its schema, the manifest; then the plots, which differ from
    // one another by their numbers and are compared with those only.
    for (const auto& [option, path] :
         {std::pair<std::string, std::string>{"--out", options.out}, {"--tidy", options.tidy},
          {"--tidy (its schema)",
           options.tidy.empty() || is_standard_stream(options.tidy) ? "" : tidy_schema_path(options.tidy)},
          {"--manifest", options.manifest}})
        if (!path.empty() && !is_standard_stream(path))
            if (std::string problem = names.add(option, path); !problem.empty()) return Error{problem, {}, {}};
    // Without --plot there are no numbered names left to compare.
    if (options.plot.empty()) return {};
    // Only this part's own plots: a part of a huge batch checks its own
    // few names, not every name of the batch.
    const std::int64_t count = pellanor::record_count(options.sweeps);
    // The range runs up to but not including end. k counts over the whole batch, and plot_path
    // gets the whole count, so a part makes the names the full batch would: with first = 2 and end
    // = 4, "_3" and "_4".
    const auto [first, end] = part_records(count, options.part, options.parts);
    for (std::int64_t k = first; k < end; ++k)
        if (std::string problem = names.add("--plot", plot_path(options.plot, k, count), false); !problem.empty())
            return Error{problem, {}, {}};
    return {};
}

// k counts from 0 and the number in the name from 1: for three records "out/plot.png" gives
// "out/plot_1.png" first. The choice rests on count, the whole batch's, so a part that carries out
// a single record of many still gets a number.
std::string plot_path(const std::string& plot, std::int64_t k, std::int64_t count) {
    if (count == 1) return plot;
    const std::size_t slash = plot.rfind('/');
    // Where the file name begins, past the last slash, or 0 when there is none.
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = plot.rfind('.');
    // A dot marks an extension only inside the file name and not as its first character. In
    // "runs.d/plot" the last dot belongs to the folder, and in "d/.png" it begins the name; both
    // get the number at the end: "runs.d/plot_1" and "d/.png_1".
    if (dot == std::string::npos || dot <= name) dot = plot.size();
    return plot.substr(0, dot) + "_" + std::to_string(k + 1) + plot.substr(dot);
}

}  // namespace pellanor::batch
