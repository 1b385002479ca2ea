#include "cli/batch.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "plot/plot.h"
#include "plot/png_file.h"
#include "results/export.h"
#include "results/results_buffer.h"
#include "sim/run.h"
#include "sim/summary.h"

namespace pellanor::batch {

namespace {

struct Alias {
    std::string_view alias;
    std::string_view field;
};

constexpr Alias aliases[] = {
    {"food1", "foraging_food_energy_value_J_tb"},
    {"food2", "foraging_food_energy_value2_J_tb"},
    {"ingest1", "time_to_ingest_tb"},
    {"ingest2", "time_to_ingest2_tb"},
    {"reach", "time_to_reach_foraging_tb"},
    {"sigmoid", "sigmoid_constant_tb"},
    {"cost", "foraging_costs_of_foraging_value_Js_tb"},
    {"deficit", "foraging_overall_costs_not_foraging_value_J_tb"},
    {"rest_cost", "foraging_costs_not_foraging_value_Js_tb"},
    {"p1", "foraging_catch_probability_tb"},
    {"p2", "foraging_catch_probability2_tb"},
    {"limit", "foraging_upper_energy_limit_J_tb"},
    {"hours", "hours_foraging_tb"},
    {"rest_hours", "hours_not_foraging_tb"},
    {"fraction", "foraging_hours_tb"},
    {"cycles", "foraging_max_time_points_tb"},
    {"runs", "foraging_repeats_tb"},
    {"top", "forage_graph_top_tb"},
    {"bottom", "forage_graph_bottom_tb"},
};
constexpr std::string_view day_alias_prefix = "day";  // day1 .. day15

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
        return std::string(option) + " needs NAME=" + (option == "--sweep" ? "V1,V2,..." : "TEXT") +
               ", got '" + std::string(argument) + "'";
    const std::string_view name = argument.substr(0, equals);
    field = canonical_field_name(name);
    if (field.empty()) return "unknown field name '" + std::string(name) + "'";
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

bool write_plot(const cv::Mat& image, const std::string& path, PendingFiles& files) {
    // Encoded in full first: a failed encoding leaves no file behind.
    std::string png;
    if (!encode_png(image, [&](std::string_view piece) { png.append(piece); })) return false;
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

}  // namespace

std::string canonical_field_name(std::string_view name) {
    for (const Alias& a : aliases)
        if (a.alias == name) return std::string(a.field);
    std::string control(name);
    if (name.starts_with(day_alias_prefix) && name.size() > day_alias_prefix.size())
        control = "foraging_" + std::string(name) + "_tb";
    const FieldTexts texts;
    if (field_text(texts, control) != nullptr) return control;
    if (field_text(texts, name) != nullptr) return std::string(name);
    return {};
}

std::string usage() {
    std::string text =
        "Usage: pellanor-batch [--set NAME=TEXT]... [--unit s|m|h] [--seed N]\n"
        "                      [--sweep NAME=V1,V2,...]... [--thickness K]\n"
        "                      --out FILE.csv [--plot FILE.png]\n"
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
        "  --sweep NAME=V1,V2,... one record per value (split at every comma); several\n"
        "                         sweeps give every combination, the first varying\n"
        "                         slowest; Runs and Cycles cannot be swept\n"
        "  --thickness K          plot line thickness, 1 to 10 (default 1)\n"
        "  --out FILE.csv         the export file (required)\n"
        "  --plot FILE.png        the plot of each record as PNG; with several records\n"
        "                         _1, _2, ... go before the extension\n"
        "  --help                 this text\n"
        "\n"
        "Each record's seed is printed on stderr as \"record K: seed S\".\n"
        "Exit status: 0 done, 1 a run or a file could not be made (no file written),\n"
        "2 a usage error.\n"
        "\n"
        "Short names:\n";
    for (const Alias& a : aliases) {
        text += "  ";
        text += a.alias;
        text.append(12 - std::min<std::size_t>(a.alias.size(), 11), ' ');
        text += a.field;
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
        static const std::string_view with_value[] = {"--set",       "--unit", "--seed", "--sweep",
                                                      "--thickness", "--out",  "--plot"};
        if (std::find(std::begin(with_value), std::end(with_value), option) == std::end(with_value))
            return fail("unknown argument '" + args[i] + "'");
        if (!value) {
            if (i + 1 == args.size()) return fail(option + " needs a value");
            value = args[++i];
        }

        if (option == "--set" || option == "--sweep") {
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
            options.sweeps.push_back({field, split_at_commas(text)});
        } else if (option == "--unit") {
            if (*value == "s")
                options.texts.time_unit = TimeUnit::seconds;
            else if (*value == "m")
                options.texts.time_unit = TimeUnit::minutes;
            else if (*value == "h")
                options.texts.time_unit = TimeUnit::hours;
            else
                return fail("--unit must be s, m or h, got '" + *value + "'");
        } else if (option == "--seed") {
            options.seed = whole_number<std::uint32_t>(*value, 0, std::numeric_limits<std::uint32_t>::max());
            if (!options.seed) return fail("--seed must be a whole number from 0 to 4294967295, got '" + *value + "'");
        } else if (option == "--thickness") {
            const auto thickness = whole_number<int>(*value, 1, 10);
            if (!thickness) return fail("--thickness must be a whole number from 1 to 10, got '" + *value + "'");
            options.thickness = *thickness;
        } else if (option == "--out" || option == "--plot") {
            if (value->empty()) return fail(option + " needs a file name");
            (option == "--out" ? options.out : options.plot) = *value;
        }
    }

    for (const auto& [field, text] : sets) *field_text(options.texts, field) = text;
    if (!options.help) {
        if (options.out.empty()) return fail("--out FILE.csv is required");
        if (record_count(options) > std::numeric_limits<std::int32_t>::max())
            return fail("the sweeps give more than 2147483647 records");
    }
    parsed.options = std::move(options);
    return parsed;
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

    ResultsBuffer buffer;
    std::int32_t counter = 0;
    RunArrays arrays;
    PendingFiles files;
    const std::string capacity = std::to_string(count);

    for (std::int64_t k = 0; k < count; ++k) {
        FieldTexts texts = record_texts(options, k);
        const std::uint32_t seed = record_seed(first, k);
        err << "record " << k << ": seed " << seed << '\n';
        const auto fail = [&](const std::string& message) {
            err << "pellanor-batch: record " << k << ": " << one_line(message) << '\n';
            return exit_run_failed;
        };

        const RunOutcome outcome = carry_out_run(texts, culture, seed, arrays);
        if (outcome.status != RunStatus::ok)
            return fail(outcome.message.empty() ? "the run could not be carried out" : outcome.message);

        const auto update_summary = [&] {
            texts.foraging_final_mean_tb = two_decimal_text(final_mean(arrays), culture);
        };
        if (!options.plot.empty()) {
            cv::Mat image = new_trace_image();
            const PlotStatus status = draw_foraging_plot(
                image, plot_input(outcome.reading.params, arrays, options.thickness, true),
                texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture, update_summary);
            if (status != PlotStatus::drawn) return fail(graph_limit_problem(status, texts));
            const std::string path = plot_path(options.plot, k, count);
            if (!write_plot(image, path, files)) return fail("cannot write the plot file " + path);
        } else {
            const PlotStatus status =
                check_graph_limits(texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture);
            if (status != PlotStatus::drawn) return fail(graph_limit_problem(status, texts));
            update_summary();
        }

        // Every record is kept: the buffer holds exactly the batch.
        texts.foraging_buffer_columns_tb = capacity;
        if (!buffer.exists && !create_results_buffer(buffer, texts, culture))
            return fail(allocation_failure_message("foraging_results_buffer"));
        if (!store_results(buffer, counter, texts, culture, arrays).stored)
            return fail("the record could not be stored");
    }

    auto csv = write_pending_file(options.out, [&](const ByteSink& sink) {
        write_export(buffer, counter, options.texts.time_unit, sink);
    });
    std::string failed = options.out;
    if (csv) {
        files.add(std::move(*csv));
        failed = files.commit_all();
    }
    if (failed == options.out) {
        err << "pellanor-batch: File creation error. Disk full? (" << options.out << ")\n";
        return exit_run_failed;
    }
    if (!failed.empty()) {
        err << "pellanor-batch: cannot write the plot file " << failed << '\n';
        return exit_run_failed;
    }
    return exit_ok;
}

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const ParsedArguments parsed = parse_arguments(args);
    if (!parsed.options) {
        err << "pellanor-batch: " << parsed.error << " (see --help)\n";
        return exit_usage;
    }
    if (parsed.options->help) {
        out << usage();
        return exit_ok;
    }
    return run(*parsed.options, err);
}

}  // namespace pellanor::batch
