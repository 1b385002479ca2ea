#include "cli/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <vector>

#include "cli/merge.h"
#include "cli/outputs.h"
#include "cli/replay.h"
#include "plot/plot.h"
#include "plot/png_file.h"
#include "results/export.h"
#include "session/run_session.h"
#include "sim/fields.h"
#include "results/results_buffer.h"
#include "sim/quote_text.h"
#include "sim/run.h"
#include "sim/summary.h"

namespace pellanor::batch {

namespace {

// One file has one geometry: these fields cannot be swept.
constexpr std::string_view geometry_fields[] = {"foraging_repeats_tb", "foraging_max_time_points_tb"};

// A whole number in [low, high] written as plain ASCII digits.
template <typename Int>
std::optional<Int> whole_number(std::string_view text, Int low, Int high) {
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '-' || error != std::errc{} || end != text.data() + text.size() ||
        value < low || value > high)
        return std::nullopt;
    return value;
}

std::vector<std::string> split_at_commas(std::string_view text) {
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t comma = text.find(',');
        parts.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

// Splits NAME=TEXT and resolves NAME; an error text on failure.
std::string field_assignment(std::string_view option, std::string_view argument, std::string& field,
                             std::string& text) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos)
        return std::string(option) + " needs NAME=" +
               (option == "--sweep" ? "V1,V2,..." : option == "--range" ? "FROM:TO:STEP" : "TEXT") +
               ", got " + quoted_for_message(argument);
    const std::string_view name = argument.substr(0, equals);
    field = canonical_field_name(name);
    if (field.empty()) return "unknown field name " + quoted_for_message(name);
    text = std::string(argument.substr(equals + 1));
    return {};
}

std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// The files of a batch are written under temporary names and appear
// together at the end, or not at all.
class PendingFiles {
public:
    PendingFiles() = default;
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;
    ~PendingFiles() {
        for (const PendingFile& file : files_) discard_pending_file(file);
    }
    void add(PendingFile file) { files_.push_back(std::move(file)); }
    // Renames every file in the order added; after a failure the rest are
    // discarded. The path of the file that failed, empty when all went.
    std::string commit_all() {
        std::string failed;
        for (const PendingFile& file : files_) {
            if (!failed.empty())
                discard_pending_file(file);
            else if (!commit_pending_file(file))
                failed = file.target;
        }
        files_.clear();
        return failed;
    }

private:
    std::vector<PendingFile> files_;
};

bool write_plot(const cv::Mat& image, const std::string& path, PendingFiles& files, std::string& sha256) {
    // Encoded in full first: a failed encoding leaves no file behind.
    std::string png;
    if (!encode_png(image, [&](std::string_view piece) { png.append(piece); })) return false;
    sha256 = sha256_hex(png);
    auto file = write_pending_file(path, [&](const ByteSink& sink) { sink(png); });
    if (!file) return false;
    files.add(std::move(*file));
    return true;
}

// "Graph top" and "Graph bottom" are read after every run, drawn or not,
// so that a text the window would refuse ends the batch as well: the
// message for the one that failed.
std::string graph_limit_problem(PlotStatus status, const FieldTexts& texts) {
    return graph_limit_failure_message(
        status, status == PlotStatus::graph_top_invalid ? texts.forage_graph_top_tb : texts.forage_graph_bottom_tb);
}

BatchOutputs batch_outputs(const Options& options) {
    ManifestHead head;
    head.version = PELLANOR_VERSION;
    head.command_line = options.arguments;
    head.unit = options.texts.time_unit;
    head.thickness = options.thickness;
    if (options.parts > 1) head.part = std::to_string(options.part) + "/" + std::to_string(options.parts);
    head.export_file = options.out;
    head.tidy_file = options.tidy;
    head.plot_file = options.plot;
    return BatchOutputs(head, KeptFiles{options.out, options.tidy, options.manifest});
}

}  // namespace

std::string canonical_field_name(std::string_view name) {
    const FieldInfo* info = find_field(name);
    return info != nullptr ? std::string(info->control) : std::string();
}

std::string usage() {
    std::string text =
        "Usage: pellanor-batch [--set NAME=TEXT]... [--unit s|m|h] [--seed N]\n"
        "                      [--sweep NAME=V1,V2,...]... [--range NAME=FROM:TO:STEP]...\n"
        "                      [--thickness K] [--part K/N]\n"
        "                      --out FILE.csv [--plot FILE.png] [--tidy FILE.csv]\n"
        "                      [--manifest FILE.json]\n"
        "       pellanor-batch merge OUT IN...\n"
        "       pellanor-batch replay MANIFEST.json [--out-dir DIR]\n"
        "       pellanor-batch --list-fields [--format markdown|tsv]\n"
        "\n"
        "Carries out one run of the foraging model per record and writes all records\n"
        "to one export file, as the main window does after \"Run\" and \"Add to buffer\".\n"
        "Every field starts at its default text; texts are read with \".\" as decimal\n"
        "separator and \",\" as group separator, whatever the locale.\n"
        "\n"
        "Options:\n"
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
        "  --out FILE.csv         the export file (required)\n"
        "  --plot FILE.png        the plot of each record as PNG; with several records\n"
        "                         _1, _2, ... go before the extension\n"
        "  --tidy FILE.csv        also a tidy table: one row per record, repeat and day\n"
        "  --manifest FILE.json   also a manifest: version, command line, and per record\n"
        "                         its seed, field texts and SHA-256 of its outputs\n"
        "  --list-fields          print every field with its label, names, default,\n"
        "                         unit, reading, fallback and write-back, and stop\n"
        "  --format markdown|tsv  the form of --list-fields: a Markdown page (the\n"
        "                         default) or tab-separated values\n"
        "  --help                 this text\n"
        "  --version              the version of the tool\n"
        "\n"
        "merge OUT IN... joins the export files (or tidy tables, or manifests) of the\n"
        "parts of a batch, given in order, into OUT. replay MANIFEST carries out the\n"
        "manifest's records again and checks every output against its hashes (exit 1\n"
        "names the first record and file that differ); --out-dir DIR also writes the\n"
        "files made again into DIR.\n"
        "\n"
        "Each record's seed is printed on stderr as \"record K: seed S\".\n"
        "Exit status: 0 done, 1 a run or a file could not be made (no file written),\n"
        "2 a usage error.\n"
        "\n"
        "Short names:\n";
    for (const FieldInfo& info : field_table()) {
        if (info.short_name.empty() || info.day != 0) continue;
        text += "  ";
        text += info.short_name;
        text.append(12 - std::min<std::size_t>(info.short_name.size(), 11), ' ');
        text += info.control;
        text += '\n';
    }
    text += "  day1..day15 foraging_day1_tb..foraging_day15_tb\n\nField names:\n";
    for (const std::string& name : field_names()) text += "  " + name + '\n';
    return text;
}

ParsedArguments parse_arguments(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    Options options;
    std::vector<std::pair<std::string, std::string>> sets;
    const auto fail = [&](std::string error) {
        parsed.error = std::move(error);
        return parsed;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        std::optional<std::string> value;
        if (option.starts_with("--")) {
            if (const std::size_t equals = option.find('='); equals != std::string::npos) {
                value = option.substr(equals + 1);
                option.resize(equals);
            }
        }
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
        if (option == "--list-fields") {
            if (value) return fail("--list-fields takes no value");
            options.list_fields = true;
            continue;
        }
        static const std::string_view with_value[] = {"--set",  "--unit", "--seed",  "--sweep",    "--range",
                                                      "--part", "--thickness", "--out", "--plot", "--tidy",
                                                      "--manifest", "--format"};
        if (std::find(std::begin(with_value), std::end(with_value), option) == std::end(with_value))
            return fail("unknown argument " + quoted_for_message(args[i]));
        if (!value) {
            if (i + 1 == args.size()) return fail(option + " needs a value");
            value = args[++i];
        }

        if (option == "--set" || option == "--sweep" || option == "--range") {
            std::string field;
            std::string text;
            if (std::string error = field_assignment(option, *value, field, text); !error.empty())
                return fail(error);
            if (option == "--set") {
                sets.emplace_back(field, text);
                continue;
            }
            if (std::find(std::begin(geometry_fields), std::end(geometry_fields), field) !=
                std::end(geometry_fields))
                return fail("cannot sweep " + field + ": one file has one number of runs and cycles");
            for (const Sweep& sweep : options.sweeps)
                if (sweep.field == field) return fail(field + " is swept twice");
            if (option == "--range") {
                RangeValues range = range_values(text);
                if (!range.error.empty()) return fail("--range " + field + ": " + range.error);
                options.sweeps.push_back({field, std::move(range.values)});
            } else {
                options.sweeps.push_back({field, split_at_commas(text)});
            }
        } else if (option == "--unit") {
            if (*value == "s")
                options.texts.time_unit = TimeUnit::seconds;
            else if (*value == "m")
                options.texts.time_unit = TimeUnit::minutes;
            else if (*value == "h")
                options.texts.time_unit = TimeUnit::hours;
            else
                return fail("--unit must be s, m or h, got " + quoted_for_message(*value));
        } else if (option == "--seed") {
            options.seed = whole_number<std::uint32_t>(*value, 0, std::numeric_limits<std::uint32_t>::max());
            if (!options.seed) return fail("--seed must be a whole number from 0 to 4294967295, got " + quoted_for_message(*value));
        } else if (option == "--thickness") {
            const auto thickness = whole_number<int>(*value, 1, 10);
            if (!thickness) return fail("--thickness must be a whole number from 1 to 10, got " + quoted_for_message(*value));
            options.thickness = *thickness;
        } else if (option == "--part") {
            const std::size_t slash = value->find('/');
            const auto parts = slash == std::string::npos
                                   ? std::nullopt
                                   : whole_number<std::int64_t>(std::string_view(*value).substr(slash + 1), 1,
                                                                std::numeric_limits<std::int32_t>::max());
            const auto part = !parts ? std::nullopt
                                     : whole_number<std::int64_t>(std::string_view(*value).substr(0, slash), 1, *parts);
            if (!part) return fail("--part must be K/N with 1 <= K <= N <= 2147483647, got " + quoted_for_message(*value));
            options.part = *part;
            options.parts = *parts;
        } else if (option == "--format") {
            options.format = list_format(*value);
            if (!options.format) return fail("--format must be markdown or tsv, got " + quoted_for_message(*value));
        } else if (option == "--out" || option == "--plot" || option == "--tidy" || option == "--manifest") {
            if (value->empty()) return fail(option + " needs a file name");
            (option == "--out"    ? options.out
             : option == "--plot" ? options.plot
             : option == "--tidy" ? options.tidy
                                  : options.manifest) = *value;
        }
    }

    for (const auto& [field, text] : sets) *field_text(options.texts, field) = text;
    options.arguments = args;
    if (options.format && !options.list_fields) return fail("--format goes with --list-fields");
    if (!options.help && !options.version && !options.list_fields) {
        if (options.out.empty()) return fail("--out FILE.csv is required");
        if (record_count(options) > std::numeric_limits<std::int32_t>::max())
            return fail("the sweeps give more than 2147483647 records");
        if (std::string problem = output_name_problem(options); !problem.empty()) return fail(problem);
    }
    parsed.options = std::move(options);
    return parsed;
}

std::string output_name_problem(const Options& options) {
    namespace fs = std::filesystem;
    struct Name {
        std::string option;  // "--out" or "--plot"
        std::string path;
    };
    const auto describe = [](const Name& name) { return name.option + " " + quoted_for_message(name.path); };
    const auto spelled = [](const std::string& path) {
        std::error_code error;
        const fs::path absolute = fs::absolute(path, error);
        return (error ? fs::path(path) : absolute).lexically_normal().string();
    };
    // The existing files among the names, by identity, so that two
    // spellings or a link of one file meet.
    std::map<std::pair<dev_t, ino_t>, Name> existing;
    const auto check = [&](const Name& name) -> std::string {
        struct stat st {};
        if (stat(name.path.c_str(), &st) != 0) return {};
        if (S_ISDIR(st.st_mode)) return describe(name) + " is a directory";
        const auto [place, added] = existing.emplace(std::make_pair(st.st_dev, st.st_ino), name);
        if (!added) return describe(place->second) + " and " + describe(name) + " name the same file";
        return {};
    };

    const Name out{"--out", options.out};
    const std::string out_spelled = spelled(options.out);
    if (std::string problem = check(out); !problem.empty()) return problem;
    if (options.plot.empty()) return {};
    const std::int64_t count = record_count(options);
    for (std::int64_t k = 0; k < count; ++k) {
        const Name plot{"--plot", plot_path(options.plot, k, count)};
        // The plot names differ from one another in their file names.
        if (spelled(plot.path) == out_spelled) return describe(out) + " and " + describe(plot) + " name the same file";
        if (std::string problem = check(plot); !problem.empty()) return problem;
    }
    return {};
}

std::int64_t record_count(const Options& options) {
    std::int64_t count = 1;
    for (const Sweep& sweep : options.sweeps) {
        const auto size = static_cast<std::int64_t>(sweep.values.size());
        if (count > std::numeric_limits<std::int64_t>::max() / size) return std::numeric_limits<std::int64_t>::max();
        count *= size;
    }
    return count;
}

FieldTexts record_texts(const Options& options, std::int64_t k) {
    FieldTexts texts = options.texts;
    for (auto sweep = options.sweeps.rbegin(); sweep != options.sweeps.rend(); ++sweep) {
        const auto size = static_cast<std::int64_t>(sweep->values.size());
        *field_text(texts, sweep->field) = sweep->values[static_cast<std::size_t>(k % size)];
        k /= size;
    }
    return texts;
}

std::uint32_t record_seed(std::uint32_t first, std::int64_t k) {
    return first + static_cast<std::uint32_t>(static_cast<std::uint64_t>(k));
}

std::string plot_path(const std::string& plot, std::int64_t k, std::int64_t count) {
    if (count == 1) return plot;
    const std::size_t slash = plot.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = plot.rfind('.');
    if (dot == std::string::npos || dot <= name) dot = plot.size();
    return plot.substr(0, dot) + "_" + std::to_string(k + 1) + plot.substr(dot);
}

int run(const Options& options, std::ostream& err) {
    const Culture culture = invariant_culture();
    const std::int64_t count = record_count(options);
    std::uint32_t first = 0;
    if (options.seed) {
        first = *options.seed;
    } else {
        try {
            first = std::random_device{}();
        } catch (const std::exception& e) {
            err << "pellanor-batch: no random source for the seed (" << e.what() << "); give --seed\n";
            return exit_run_failed;
        }
    }

    RunSession session;
    PendingFiles files;
    const auto [first_record, end_record] = part_records(count, options.part, options.parts);
    const std::string capacity = std::to_string(end_record - first_record);
    BatchOutputs outputs = batch_outputs(options);
    if (!outputs.ok()) {
        err << "pellanor-batch: cannot make a temporary file\n";
        return exit_run_failed;
    }

    for (std::int64_t k = first_record; k < end_record; ++k) {
        FieldTexts texts = record_texts(options, k);
        const FieldTexts given = texts;
        std::string plot_file, plot_sha256;
        const std::uint32_t seed = record_seed(first, k);
        err << "record " << k << ": seed " << seed << '\n';
        const auto fail = [&](const std::string& message) {
            err << "pellanor-batch: record " << k << ": " << one_line(message) << '\n';
            return exit_run_failed;
        };

        const SessionRun outcome = session.run(texts, culture, seed);
        if (!outcome.ok())
            return fail(outcome.message.empty() ? "the run could not be carried out" : outcome.message);

        if (!options.plot.empty()) {
            cv::Mat image = new_trace_image();
            const PlotStatus status = draw_foraging_plot(
                image, plot_input(outcome.reading.params, session.arrays(), options.thickness, true),
                texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture, {});
            if (status != PlotStatus::drawn) return fail(graph_limit_problem(status, texts));
            plot_file = plot_path(options.plot, k, count);
            if (!write_plot(image, plot_file, files, plot_sha256)) return fail("cannot write the plot file " + plot_file);
        } else {
            const PlotStatus status =
                check_graph_limits(texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture);
            if (status != PlotStatus::drawn) return fail(graph_limit_problem(status, texts));
        }

        // Every record is kept: the buffer holds exactly the batch.
        texts.foraging_buffer_columns_tb = capacity;
        if (!session.buffer().exists && !session.create_buffer(texts, culture))
            return fail(allocation_failure_message("foraging_results_buffer"));
        if (!session.add_to_buffer(texts, culture).stored) return fail("the record could not be stored");
        outputs.add({k, seed, options.texts.time_unit, &given, &session.buffer(), session.counter() - 1,
                     final_mean(session.arrays())},
                    plot_file,
                    plot_sha256);
        if (!outputs.ok()) return fail("cannot write a temporary file");
    }

    std::vector<PendingFile> made;
    std::string failed = outputs.finish(made);
    if (failed.empty()) {
        for (PendingFile& file : made) files.add(std::move(file));
        failed = files.commit_all();
    }
    if (failed == options.out) {
        err << "pellanor-batch: File creation error. Disk full? (" << options.out << ")\n";
        return exit_run_failed;
    }
    if (!failed.empty()) {
        err << "pellanor-batch: cannot write the file " << failed << '\n';
        return exit_run_failed;
    }
    return exit_ok;
}

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && args.front() == "merge")
        return merge_main(std::vector<std::string>(args.begin() + 1, args.end()), err);
    if (!args.empty() && args.front() == "replay")
        return replay_main(std::vector<std::string>(args.begin() + 1, args.end()), err);
    const ParsedArguments parsed = parse_arguments(args);
    if (!parsed.options) {
        err << "pellanor-batch: " << parsed.error << " (see --help)\n";
        return exit_usage;
    }
    if (parsed.options->help) {
        out << usage();
        return exit_ok;
    }
    if (parsed.options->version) {
        out << "pellanor-batch " PELLANOR_VERSION "\n";
        return exit_ok;
    }
    if (parsed.options->list_fields) {
        out << list_fields(field_table(), parsed.options->format.value_or(ListFormat::markdown));
        return exit_ok;
    }
    return run(*parsed.options, err);
}

}  // namespace pellanor::batch
