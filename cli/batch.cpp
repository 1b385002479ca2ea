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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "cli/merge.h"
#include "cli/plan.h"
#include "cli/record.h"
#include "sim/cpu_count.h"
#include "cli/outputs.h"
#include "cli/replay.h"
#include "plot/plot.h"
#include "plot/png_file.h"
#include "results/export.h"
#include "results/tidy.h"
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

int tool_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal);

std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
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
        "                      [--thickness K] [--part K/N] [--jobs N] [--quiet]\n"
        "                      --out FILE.csv [--plot FILE.png] [--tidy FILE.csv]\n"
        "                      [--manifest FILE.json]\n"
        "       pellanor-batch merge OUT IN... [--check MANIFEST...]\n"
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
        "  --jobs N               carry out N records at once (default: one per CPU this\n"
        "                         process may use, fewer when their memory would not fit\n"
        "                         in the free memory); the files are the same for any N\n"
        "  --quiet                no plan and no progress on stderr (failures are still\n"
        "                         reported)\n"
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
        "parts of a batch, given in order, into OUT; --check MANIFEST... checks every\n"
        "record against the parts' manifests. replay MANIFEST carries out the\n"
        "manifest's records again and checks every output against its hashes (exit 1\n"
        "names the first record and file that differ); --out-dir DIR also writes the\n"
        "files made again into DIR.\n"
        "\n"
        "Each record's seed is printed on stderr as \"record K: seed S\", in record order;\n"
        "when stderr is a terminal, one progress line instead. A batch of more than 100\n"
        "records or 100 MB of output first states its plan: records, time steps per\n"
        "record, estimated output and jobs.\n"
        "Exit status: 0 done, 1 a run or a file could not be made (no file written),\n"
        "2 a usage error or outputs that would not fit the free space, 130 interrupted\n"
        "(no file written).\n"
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

    // The manifest's command line leaves out what changes no output
    // (--jobs, --quiet), so that a batch gives the same manifest on any
    // number of jobs.
    std::vector<std::string> recorded;
    recorded.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::size_t first = i;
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
        if (option == "--quiet" || option == "-q") {
            if (value) return fail("--quiet takes no value");
            options.quiet = true;
            continue;  // not recorded
        }
        if (option == "--list-fields") {
            if (value) return fail("--list-fields takes no value");
            options.list_fields = true;
            continue;
        }
        static const std::string_view with_value[] = {"--set",  "--unit", "--seed",  "--sweep",    "--range",
                                                      "--part", "--thickness", "--out", "--plot", "--tidy",
                                                      "--manifest", "--format", "--jobs"};
        if (std::find(std::begin(with_value), std::end(with_value), option) == std::end(with_value))
            return fail("unknown argument " + quoted_for_message(args[i]));
        if (!value) {
            if (i + 1 == args.size()) return fail(option + " needs a value");
            value = args[++i];
        }
        if (option != "--jobs")
            recorded.insert(recorded.end(), args.begin() + static_cast<std::ptrdiff_t>(first),
                            args.begin() + static_cast<std::ptrdiff_t>(i + 1));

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
        } else if (option == "--jobs") {
            options.jobs = whole_number<int>(*value, 1, max_jobs);
            if (!options.jobs)
                return fail("--jobs must be a whole number from 1 to " + std::to_string(max_jobs) + ", got " +
                            quoted_for_message(*value));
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
    options.arguments = std::move(recorded);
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

    // The files every batch writes once: the export file, the tidy table
    // with its schema, the manifest.
    std::vector<std::pair<Name, std::string>> files;  // with its spelling
    const auto add = [&](const Name& name) -> std::string {
        const std::string spelling = spelled(name.path);
        for (const auto& [other, other_spelling] : files)
            if (other_spelling == spelling) return describe(other) + " and " + describe(name) + " name the same file";
        files.emplace_back(name, spelling);
        return check(name);
    };
    for (const Name& name : {Name{"--out", options.out}, Name{"--tidy", options.tidy},
                             Name{"--tidy (its schema)", options.tidy.empty() ? "" : tidy_schema_path(options.tidy)},
                             Name{"--manifest", options.manifest}})
        if (!name.path.empty())
            if (std::string problem = add(name); !problem.empty()) return problem;
    if (options.plot.empty()) return {};
    const std::int64_t count = record_count(options);
    for (std::int64_t k = 0; k < count; ++k) {
        const Name plot{"--plot", plot_path(options.plot, k, count)};
        // The plot names differ from one another in their file names.
        const std::string spelling = spelled(plot.path);
        for (const auto& [other, other_spelling] : files)
            if (other_spelling == spelling) return describe(other) + " and " + describe(plot) + " name the same file";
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

namespace {

// A finished record waiting to be written, made by the thread that ran it.
struct FinishedWork {
    std::string error;                // for the user; empty when the record was made
    FieldTexts given;                 // the texts the record was run from
    double final_mean = 0;            // J
    RecordText text;                  // its export block and tidy rows
    std::string plot_file, plot_sha256;
    std::int64_t plot_bytes = 0;      // the size of the plot file
    std::optional<PendingFile> plot;  // the plot, complete under a temporary name
};

// Runs the records [first, end) on jobs threads. A thread takes the next
// record only while fewer than window records are ahead of the next one
// to be written, so that finished records waiting for a slower earlier
// one stay few.
class RecordPool {
public:
    using Work = std::function<FinishedWork(std::int64_t k, RunSession& session, cv::Mat& image,
                                            const std::atomic<bool>& stop)>;
    // A worker that finds no record left ends and gives its CPU to spare.
    RecordPool(std::int64_t first, std::int64_t end, int jobs, SpareCpus& spare, Work work)
        : next_(first), end_(end), written_(first), window_(2 * static_cast<std::int64_t>(jobs)),
          spare_(spare), work_(std::move(work)) {
        threads_.reserve(static_cast<std::size_t>(jobs));
        try {
            for (int i = 0; i < jobs; ++i) threads_.emplace_back([this] { work_loop(); });
        } catch (...) {
            stop_and_join();
            throw;
        }
    }
    ~RecordPool() { stop_and_join(); }
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    // Waits for record k (the next to be written) and hands it over.
    FinishedWork take(std::int64_t k) {
        std::unique_lock lock(mutex_);
        done_cv_.wait(lock, [&] { return done_.count(k) != 0; });
        FinishedWork work = std::move(done_.at(k));
        done_.erase(k);
        written_ = k + 1;
        lock.unlock();
        work_cv_.notify_all();
        return work;
    }

private:
    void work_loop() {
        RunSession session;
        cv::Mat image;
        for (;;) {
            std::int64_t k = 0;
            {
                std::unique_lock lock(mutex_);
                work_cv_.wait(lock, [&] { return stop_ || next_ >= end_ || next_ < written_ + window_; });
                if (stop_) return;
                if (next_ >= end_) {
                    spare_.give_back(1);
                    return;
                }
                k = next_++;
            }
            FinishedWork work = work_(k, session, image, stop_flag_);
            {
                const std::lock_guard lock(mutex_);
                if (stop_) {
                    if (work.plot) discard_pending_file(*work.plot);
                    return;
                }
                done_.emplace(k, std::move(work));
            }
            done_cv_.notify_all();
        }
    }

    void stop_and_join() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
            stop_flag_.store(true);
        }
        work_cv_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
        threads_.clear();
        for (auto& [k, work] : done_)
            if (work.plot) discard_pending_file(*work.plot);
        done_.clear();
    }

    std::mutex mutex_;
    std::condition_variable work_cv_, done_cv_;
    std::int64_t next_, end_, written_, window_;
    SpareCpus& spare_;
    bool stop_ = false;
    std::atomic<bool> stop_flag_{false};  // read between repeats: a stopped pool cancels its runs
    std::map<std::int64_t, FinishedWork> done_;
    Work work_;
    std::vector<std::thread> threads_;
};

// Carries out record k in a worker. Failures of any kind come back as the
// record's error.
FinishedWork carry_out_batch_record(const Options& options, std::int64_t k, std::int64_t count, std::uint32_t seed,
                                    SpareCpus& spare, RunSession& session, cv::Mat& image,
                                    const std::atomic<bool>& stop) {
    FinishedWork work;
    try {
        FieldTexts texts = record_texts(options, k);
        work.given = texts;
        RecordPlot plot;
        plot.draw = !options.plot.empty();
        plot.thickness = options.thickness;
        plot.spare = &spare;
        plot.image = &image;
        const RecordOutcome outcome = carry_out_record(session, texts, seed, plot,
                                                       [&](std::int32_t, std::int32_t) { return !stop.load(); });
        if (!outcome.error.empty()) {
            work.error = outcome.error;
            return work;
        }
        work.final_mean = outcome.final_mean;
        const FinishedRecord record{k, seed, options.texts.time_unit, &work.given, &session.buffer(), 0,
                                    outcome.final_mean};
        work.text = record_text(record, !options.tidy.empty());
        if (plot.draw) {
            work.plot_file = plot_path(options.plot, k, count);
            work.plot_sha256 = sha256_hex(outcome.png);
            work.plot_bytes = static_cast<std::int64_t>(outcome.png.size());
            auto file = write_pending_file(work.plot_file, [&](const ByteSink& sink) { sink(outcome.png); });
            if (file) work.plot = std::move(*file);
            if (!work.plot) work.error = "cannot write the plot file " + work.plot_file;
        }
    } catch (const std::bad_alloc&) {
        work.error = "out of memory";
    } catch (const std::exception& e) {
        work.error = e.what();
    } catch (...) {
        work.error = "an unexpected failure";
    }
    if (!work.error.empty() && work.plot) {
        discard_pending_file(*work.plot);
        work.plot.reset();
    }
    return work;
}

std::string clock_text(double seconds) {
    const auto whole = static_cast<long long>(std::max(seconds, 0.0) + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// The progress line on a terminal, redrawn in place.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, std::int64_t records, bool shown)
        : err_(err), records_(records), shown_(shown), start_(std::chrono::steady_clock::now()) {}
    void done(std::int64_t records_done) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (records_done < records_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double rate = elapsed > 0 ? static_cast<double>(records_done) / elapsed : 0;
        std::string line = "\r" + std::to_string(records_done) + " of " + std::to_string(records_) +
                           " records, " + clock_text(elapsed) + " elapsed, ";
        line += rate > 0 ? clock_text(static_cast<double>(records_ - records_done) / rate) + " left, " : "";
        char per_second[32];
        std::snprintf(per_second, sizeof per_second, rate >= 10 ? "%.0f records/s" : "%.2f records/s", rate);
        line += per_second;
        if (line.size() < width_) line.append(width_ - line.size(), ' ');
        width_ = line.size();
        err_ << line << std::flush;
        drawn_ = true;
    }
    // Ends the line, so that what follows starts on a line of its own.
    void end() {
        if (drawn_) err_ << '\n' << std::flush;
        drawn_ = false;
    }

private:
    std::ostream& err_;
    std::int64_t records_;
    bool shown_;
    bool drawn_ = false;
    std::size_t width_ = 0;
    std::chrono::steady_clock::time_point start_, last_{};
};

std::string folder_of_path(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Empty when the outputs fit the free space of their file systems; else
// the reason they do not.
std::string space_problem(const Options& options, std::int64_t records, const RecordEstimate& estimate) {
    struct Need {
        std::string folder;
        double bytes = 0;
    };
    std::map<dev_t, Need> needs;
    const auto add = [&](const std::string& path, double bytes) {
        if (path.empty()) return;
        const std::string folder = folder_of_path(path);
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0) return;  // the file's own error comes later
        Need& need = needs[st.st_dev];
        if (need.folder.empty()) need.folder = folder;
        need.bytes += bytes;
    };
    const auto n = static_cast<double>(records);
    add(options.out, n * static_cast<double>(estimate.export_bytes) + 200);
    add(options.tidy, n * static_cast<double>(estimate.tidy_bytes) + 2000);
    add(options.manifest, n * static_cast<double>(estimate.manifest_bytes) + 2000);
    add(options.plot, n * static_cast<double>(estimate.plot_bytes));
    for (const auto& [device, need] : needs) {
        const std::optional<std::int64_t> free = free_space(need.folder);
        if (free && need.bytes > static_cast<double>(*free))
            return "the outputs need about " + byte_text(need.bytes) + " but the file system of " +
                   quoted_for_message(need.folder) + " has " + byte_text(static_cast<double>(*free)) + " free";
    }
    return {};
}

}  // namespace

int run(const Options& options, std::ostream& err) {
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

    const auto [first_record, end_record] = part_records(count, options.part, options.parts);
    const std::int64_t records = end_record - first_record;
    // The plan: one record's size, the jobs, the outputs' size.
    const RecordEstimate estimate =
        estimate_record(record_texts(options, first_record), !options.tidy.empty(), !options.manifest.empty(),
                        !options.plot.empty());
    const int cpus = usable_cpu_count();
    const std::optional<std::int64_t> memory = free_memory();
    const int jobs = options.jobs ? static_cast<int>(std::clamp<std::int64_t>(*options.jobs, 1, std::max<std::int64_t>(records, 1)))
                                  : default_jobs(cpus, memory, estimate.memory, records);
    // A drawing has its worker's CPU and borrows the CPUs no worker uses.
    SpareCpus spare(cpus, jobs);
    const double output_bytes =
        static_cast<double>(records) * static_cast<double>(estimate.export_bytes + estimate.tidy_bytes +
                                                           estimate.manifest_bytes + estimate.plot_bytes);
    if (!options.quiet && (records > 100 || output_bytes > 100e6))
        err << "pellanor-batch: plan: " << records << " records of " << estimate.steps
            << " time steps per repeat, about " << byte_text(output_bytes) << " of output, " << jobs
            << (jobs == 1 ? " job" : " jobs") << '\n';
    // A record that cannot even be held in memory fails with its own
    // message when it runs.
    const bool check_space = !memory || estimate.memory <= *memory;
    if (check_space) {
        if (const std::string problem = space_problem(options, records, estimate); !problem.empty()) {
            err << "pellanor-batch: " << problem << '\n';
            return exit_usage;
        }
    }

    BatchOutputs outputs = batch_outputs(options);
    if (const std::string failed = outputs.failed_path(); !failed.empty()) {
        if (failed == options.out)
            err << "pellanor-batch: File creation error. Disk full? (" << options.out << ")\n";
        else
            err << "pellanor-batch: cannot write the file " << failed << '\n';
        return exit_run_failed;
    }

    std::vector<PendingFile> plots;
    const auto discard_plots = [&] {
        for (const PendingFile& file : plots) discard_pending_file(file);
        plots.clear();
    };
    ProgressLine progress(err, records, options.terminal && !options.quiet);
    try {
        RecordPool pool(first_record, end_record, jobs, spare,
                        [&](std::int64_t k, RunSession& session, cv::Mat& image, const std::atomic<bool>& stop) {
                            return carry_out_batch_record(options, k, count, record_seed(first, k), spare,
                                                          session, image, stop);
                        });
        for (std::int64_t k = first_record; k < end_record; ++k) {
            FinishedWork work = pool.take(k);
            const std::uint32_t seed = record_seed(first, k);
            if (!options.quiet && !options.terminal) err << "record " << k << ": seed " << seed << '\n';
            const auto fail = [&](const std::string& message) {
                progress.end();
                err << "pellanor-batch: record " << k << ": " << one_line(message) << '\n';
                if (work.plot) discard_pending_file(*work.plot);
                discard_plots();
                return exit_run_failed;
            };
            if (!work.error.empty()) return fail(work.error);
            if (k == first_record && check_space) {
                // The first record's real sizes, in place of the guesses.
                RecordEstimate actual = estimate;
                actual.export_bytes = static_cast<std::int64_t>(work.text.export_block.size());
                actual.tidy_bytes = static_cast<std::int64_t>(work.text.tidy_rows.size());
                actual.plot_bytes = work.plot_bytes;
                if (const std::string problem = space_problem(options, records, actual); !problem.empty()) {
                    progress.end();
                    err << "pellanor-batch: " << problem << '\n';
                    if (work.plot) discard_pending_file(*work.plot);
                    return exit_usage;
                }
            }
            outputs.add({k, seed, options.texts.time_unit, &work.given, nullptr, 0, work.final_mean}, work.text,
                        work.plot_file, work.plot_sha256);
            if (!outputs.ok()) return fail("cannot write a temporary file");
            if (work.plot) {
                plots.push_back(std::move(*work.plot));
                work.plot.reset();
            }
            progress.done(k - first_record + 1);
        }
    } catch (...) {
        progress.end();
        discard_plots();
        throw;
    }
    progress.done(records);
    progress.end();

    // The whole set of files goes in as one.
    std::vector<PendingFile> made;
    std::string failed = outputs.finish(made);
    if (!failed.empty()) {
        discard_plots();
    } else {
        const std::size_t export_index = plots.size();
        std::vector<PendingFile> files = std::move(plots);
        plots.clear();
        for (PendingFile& file : made) files.push_back(std::move(file));
        std::vector<std::string> targets;
        for (const PendingFile& file : files) targets.push_back(file.target);
        if (const Expected<void> committed = commit_file_set(files); !committed) {
            const std::string& target = committed.error().subject;
            failed = export_index < targets.size() && target == targets[export_index] ? options.out : target;
        }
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

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal) {
    try {
        return tool_main(args, out, err, err_is_terminal);
    } catch (const std::bad_alloc&) {
        err << "pellanor-batch: out of memory\n";
    } catch (const std::exception& e) {
        err << "pellanor-batch: " << one_line(e.what()) << '\n';
    } catch (...) {
        err << "pellanor-batch: an unexpected failure\n";
    }
    return exit_run_failed;
}

namespace {

int tool_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal) {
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
    Options options = *parsed.options;
    options.terminal = err_is_terminal;
    return run(options, err);
}

}  // namespace

}  // namespace pellanor::batch
