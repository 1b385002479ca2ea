// The batch in memory: the records of pellanor-batch carried out on the
// batch tool's record pipeline (session/record_pipeline.h), gathered into
// plain values instead of files.
#include "cli/batch_in_memory.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <limits>
#include <map>
#include <new>
#include <set>

#include "cli/batch_in_memory_plan.h"
#include "results/safe_file.h"
#include "results/sha256.h"
#include "results/tidy.h"
#include "session/record_pipeline.h"
#include "sim/cpu_arena.h"
#include "sim/fields.h"
#include "sim/quote_text.h"

namespace pellanor {

namespace {

// What a record reuses from the record before it on the same token.
struct Workspace {
    RunSession session;
};

// A record as a job leaves it for the writer.
struct FinishedJob {
    // Once error is set the other members may be only partly filled, so the writer reads nothing
    // but k, the record's texts and the fallbacks.
    std::int64_t k = 0;
    std::string error;                     // empty when the record was made
    BatchRecord record;
    std::string export_block, tidy_rows;   // its share of the two files
    std::string plot_sha256;               // of its PNG; empty without a plot
    std::vector<FieldFallback> fallbacks;  // the texts that did not read
};

// Each line break becomes one space, so "a\r\nb" keeps its length and ends up with two spaces
// between the letters.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// Has to pass before the sweeps are turned into arguments: batch_command_line joins the values
// with commas, so a single value "1,5" would come back from the parser as the two values 1 and 5.
// Returns an empty text when there is nothing to report.
std::string usage_problem(const BatchRequest& request) {
    for (const auto& [name, values] : request.sweeps) {
        if (values.empty()) return "--sweep " + name + " needs at least one value";
        for (const std::string& value : values)
            if (value.find(',') != std::string::npos)
                return "--sweep " + name + ": a value cannot hold a comma (--sweep splits at commas), got " +
                       quoted_for_message(value);
    }
    return {};
}

// stop: the pipeline's; cancelled: the front end's, which stops a record
// at its next repeat without waiting for the pipeline to see it.
FinishedJob carry_out(const BatchPlan& plan, std::int64_t k, bool plot, RunSession& session,
                      const std::atomic<bool>& stop, const std::atomic<bool>& cancelled) {
    // Runs on the pipeline's side, possibly beside other records, so it touches only its own job
    // and session. Exceptions become job.error instead of leaving the function, which lets
    // steps.take report the failure under the record's number.
    FinishedJob job;
    job.k = k;
    try {
        BatchRecord& record = job.record;
        record.number = k;
        record.seed = plan.seed(k);
        record.texts = plan.texts(k);
        // The run gets a copy, so record.texts stays as the plan gave it; the export block, the
        // tidy rows and the manifest are all made from those texts.
        FieldTexts texts = record.texts;
        CarriedOutRecord made = carry_out_batch_record(session, texts, record.seed, plot, plan.thickness(),
                                                       record.plot, [&] { return !stop.load() && !cancelled.load(); });
        // Taken over before the error is looked at, so that a record that fails still delivers its
        // warnings.
        job.fallbacks = std::move(made.fallbacks);
        if (!made.error.empty()) {
            job.error = made.error;
            return job;
        }
        record.final_mean = made.final_mean;
        if (plot) job.plot_sha256 = sha256_hex(made.png);
        RecordBytes bytes = record_bytes(k, record.seed, plan.unit(), record.texts, session, made.final_mean);
        job.export_block = std::move(bytes.export_block);
        job.tidy_rows = std::move(bytes.tidy_rows);

        // The values are copied out because the next record on this token reuses the session and
        // its buffer.
        const ResultsBuffer& buffer = session.buffer();
        record.runs = buffer.R;
        record.cycles = buffer.C;
        // Behind the header values lie three blocks of R * C numbers each. With 2 repeats and 3
        // cycles n is 6: equilibrium times at 0 to 5, young fed times at 6 to 11, end-of-day
        // energies at 12 to 17. The factors are widened first, so the product is not computed in
        // the buffer's own integer type.
        const std::size_t n = static_cast<std::size_t>(buffer.R) * static_cast<std::size_t>(buffer.C);
        const double* values = buffer.record(0) + record_header_values;
        record.equilibrium_time.assign(values, values + n);
        record.young_fed_time.assign(values + n, values + 2 * n);
        record.end_of_day_energy.assign(values + 2 * n, values + 3 * n);
    } catch (const std::bad_alloc&) {
        job.error = "out of memory";
    } catch (const std::exception& e) {
        job.error = e.what();
    } catch (...) {
        job.error = "an unexpected failure";
    }
    return job;
}

// A plain whole number as the tidy table writes it: no ".", exponent,
// nan or inf.
bool written_as_integer(double value) {
    // NaN differs from itself, and infinity minus infinity is NaN, which is not equal to 0; both
    // are turned away here before any text is made.
    if (!(value == value) || value - value != 0) return false;
    return shortest_number(value).find_first_not_of("-0123456789") == std::string::npos;
}

// Fills the columns from the records, in the order the tidy writer writes
// its rows: every repeat, and in it every day.
class TidyColumns {
public:
    // Lays out one column for each tidy column and settles how its cells are stored. The vector
    // must be empty on entry, since the number of fields is worked out from its size, and it must
    // outlive this object, which keeps a reference to it.
    TidyColumns(std::vector<BatchColumn>& columns, TimeUnit unit) : columns_(columns) {
        for (TidyColumn& column : tidy_columns(batch_field_names(), unit)) {
            BatchColumn& out = columns_.emplace_back();
            out.column = std::move(column);
        }
        // What remains after the three leading columns (record number, seed, unit) and the result
        // columns at the end are the field columns.
        fields_ = columns_.size() - 3 - tidy_result_columns;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            BatchColumn& column = columns_[i];
            // For a column that is not a result, tidy_result_columns serves as the "none" value,
            // as real results count from 0 to one less. With 2 fields, column 4 is a field and
            // gets "none", column 5 is result 0 (the repeat) and column 7 is result 2, a number.
            const std::size_t result = i < 3 + fields_ ? tidy_result_columns : i - 3 - fields_;
            // The record number and the seed also carry the "none" value, so they must be picked
            // out before the test below would make them texts.
            if (i == 0 || i == 1 || result == 0 || result == 1)
                column.store = BatchColumn::Store::integers;
            else if (i == 2 || result == tidy_result_columns)
                column.store = BatchColumn::Store::texts;
            else
                column.store = BatchColumn::Store::numbers;
            // Starts as true for number columns and can only be lowered, by the first present
            // value that is not written as an integer. A column whose cells are all missing
            // therefore stays true.
            column.cells_are_integers = column.store == BatchColumn::Store::numbers;
        }
        levels_.resize(columns_.size());
        unit_ = std::string(1, unit_letter(unit));
    }

    // Every column must grow by the same R * C cells, or the rows no longer line up. The repeat
    // and day numbers are generated with the day running fastest; the result vectors are appended
    // as they stand, so they have to be in that order already.
    void add(const BatchRecord& record) {
        const std::int64_t R = record.runs, C = record.cycles;
        const std::size_t rows = static_cast<std::size_t>(R * C);
        const auto integers = [&](std::size_t i, auto value) {
            for (std::int64_t r = 0; r < R; ++r)
                for (std::int64_t d = 0; d < C; ++d) columns_[i].integers.push_back(value(r, d));
        };
        integers(0, [&](std::int64_t, std::int64_t) { return record.number; });
        integers(1, [&](std::int64_t, std::int64_t) { return static_cast<std::int64_t>(record.seed); });
        text(2, unit_, rows);
        for (std::size_t f = 0; f < fields_; ++f)
            text(3 + f, text_of(record.texts, *columns_[3 + f].column.field), rows);
        const std::size_t at = 3 + fields_;
        integers(at, [](std::int64_t r, std::int64_t) { return r + 1; });
        integers(at + 1, [](std::int64_t, std::int64_t d) { return d + 1; });
        // 0 is "not reached" in the times: an empty cell.
        numbers(at + 2, record.equilibrium_time, true, rows);
        // The energy comes before the young fed time here, unlike in the session's buffer, because
        // the columns follow the tidy table.
        numbers(at + 3, record.end_of_day_energy, false, rows);
        numbers(at + 4, record.young_fed_time, true, rows);
        // The final mean is one number for the whole record and is repeated on each of its rows.
        numbers(at + 5, std::vector<double>(rows, record.final_mean), false, rows);
    }

private:
    // Stores a text once as a level and its index per row. Records of two rows with the texts "5",
    // "7" and "5" give the levels "5", "7" and the codes 0 0 1 1 0 0. An empty text gets a level
    // too, besides marking the column as having missing cells.
    void text(std::size_t i, const std::string& value, std::size_t rows) {
        BatchColumn& column = columns_[i];
        // The level count before the push is the index the new text will get; if the text is
        // already known, try_emplace leaves its old index in place.
        auto [place, added] = levels_[i].try_emplace(value, static_cast<std::int32_t>(column.levels.size()));
        if (added) column.levels.push_back(value);
        column.codes.insert(column.codes.end(), rows, place->second);
        if (value.empty()) column.has_missing = true;
    }

    void numbers(std::size_t i, const std::vector<double>& values, bool zero_is_missing, std::size_t rows) {
        BatchColumn& column = columns_[i];
        for (std::size_t j = 0; j < rows; ++j) {
            double value = values[j];
            // A missing cell takes this branch and so leaves cells_are_integers alone; NaN would
            // otherwise lower it. The flag is tested first in the other branch, which spares the
            // formatting of values once it is false.
            if (zero_is_missing && value == 0) {
                value = std::numeric_limits<double>::quiet_NaN();
                column.has_missing = true;
            } else if (column.cells_are_integers && !written_as_integer(value)) {
                column.cells_are_integers = false;
            }
            column.numbers.push_back(value);
        }
    }

    std::vector<BatchColumn>& columns_;
    std::size_t fields_ = 0;
    std::vector<std::map<std::string, std::int32_t>> levels_;  // per text column: text -> its level
    std::string unit_;
};

// Pairs records and record_hashes by index, so both must have been filled together. Each entry
// points at the texts inside result.records, which must therefore stay in place until the manifest
// text is made.
std::vector<ManifestRecordEntry> manifest_entries(const BatchResult& result, const BatchFiles& files,
                                                  const BatchPlan& plan, bool plot) {
    std::vector<ManifestRecordEntry> entries;
    entries.reserve(result.records.size());
    for (std::size_t i = 0; i < result.records.size(); ++i) {
        const BatchRecord& record = result.records[i];
        const BatchResult::Hashes& hashes = result.record_hashes[i];
        const bool named_plot = plot && !files.plot_file.empty();
        entries.push_back({record.number, record.seed, &record.texts, hashes.export_sha256,
                           files.tidy_file.empty() ? std::string() : hashes.tidy_sha256,
                           named_plot ? hashes.plot_sha256 : std::string(),
                           named_plot ? plan.plot_name(files.plot_file, record.number) : std::string()});
    }
    return entries;
}

// The job count is added only for the plan that is about to run. It is kept out of
// batch_command_line, so the command line in the manifest is the same whatever the number of jobs.
std::vector<std::string> arguments_of(const BatchRequest& request, const BatchFiles& files, bool with_jobs) {
    std::vector<std::string> args = batch_command_line(request, files);
    if (with_jobs && request.jobs) args.insert(args.end(), {"--jobs", std::to_string(*request.jobs)});
    return args;
}

}  // namespace

// Gives one list element per argument, with no quoting for a shell. Optional files appear only
// when named, and the plot file only if plots were asked for as well.
std::vector<std::string> batch_command_line(const BatchRequest& request, const BatchFiles& files) {
    std::vector<std::string> args;
    for (const auto& [name, text] : request.sets) args.insert(args.end(), {"--set", name + '=' + text});
    args.insert(args.end(), {"--unit", request.unit, "--seed", std::to_string(request.seed)});
    for (const auto& [name, values] : request.sweeps) {
        std::string joined;
        // The values "1", "2" and "3" become "1,2,3" in one argument, which the parser splits
        // again.
        for (const std::string& value : values) joined += (joined.empty() ? "" : ",") + value;
        args.insert(args.end(), {"--sweep", name + '=' + joined});
    }
    args.insert(args.end(), {"--thickness", std::to_string(request.thickness), "--out", files.export_file});
    if (!files.tidy_file.empty()) args.insert(args.end(), {"--tidy", files.tidy_file});
    if (request.plot && !files.plot_file.empty()) args.insert(args.end(), {"--plot", files.plot_file});
    if (!files.manifest_file.empty()) args.insert(args.end(), {"--manifest", files.manifest_file});
    return args;
}

std::string number_as_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Whole numbers below 1e15 are written out in digits, so 100000 does not turn into an exponent
    // form. They have at most 15 digits and a sign, so the 32 characters suffice and the result of
    // to_chars needs no check.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        return std::string(text, written.ptr);
    }
    return shortest_number(value);
}

Expected<void> write_text_file(const std::string& path, const std::string& text) {
    // The commit is reached only after the whole text was written without an error; a failure of
    // either step is returned to the caller.
    const Expected<PendingFile> file = write_pending_file(path, [&](const ByteSink& sink) { sink(text); });
    if (!file) return file.error();
    return commit_pending_file(*file);
}

// The files may differ from those in the request, as the hashes are already in the result and only
// the names are taken from here. The plan is built again for the unit, the thickness and the plot
// names; if it cannot be made, the text is empty.
std::string manifest_for(const BatchRequest& request, const BatchResult& result, const BatchFiles& files) {
    const Expected<BatchPlan> plan = BatchPlan::make(arguments_of(request, files, false));
    if (!plan) return {};
    ManifestHeadEntry head;
    head.command_line = batch_command_line(request, files);
    head.unit = plan->unit();
    head.thickness = plan->thickness();
    head.export_file = files.export_file;
    head.tidy_file = files.tidy_file;
    head.plot_file = request.plot ? files.plot_file : std::string();
    return manifest_text(head, manifest_entries(result, files, *plan, request.plot), result.export_sha256,
                         files.tidy_file.empty() ? std::string() : result.tidy_sha256);
}

BatchResult run_batch(const BatchRequest& request) {
    BatchResult result;
    // Drops the partial results but keeps the command line and the warnings gathered so far. It
    // moves result away, so each use has to return at once.
    const auto fail = [&](BatchFailure failure, std::string message) {
        result.failure = failure;
        result.error = Error{std::move(message), {}, {}, 0};
        result.records.clear();
        result.tidy.clear();
        result.record_hashes.clear();
        result.export_text.clear();
        result.tidy_rows = 0;
        return std::move(result);
    };
    // Set before the checks, so that a request refused as bad usage still carries its command
    // line.
    result.command_line = batch_command_line(request, request.files);
    if (std::string problem = usage_problem(request); !problem.empty()) return fail(BatchFailure::usage, problem);
    Expected<BatchPlan> made = BatchPlan::make(arguments_of(request, request.files, true));
    if (!made) return fail(BatchFailure::usage, made.error().what);
    const BatchPlan& plan = *made;
    const std::int64_t count = plan.count();
    const int jobs = request.jobs ? static_cast<int>(std::clamp<std::int64_t>(*request.jobs, 1, count))
                                  : plan.default_jobs(request.plot);

    TidyColumns columns(result.tidy, plan.unit());
    // The hashes are fed piece by piece along with the records. The export text is kept as well,
    // while of the tidy text only the hash and the row count remain.
    Sha256 export_hash, tidy_hash;
    result.export_text = export_note();
    export_hash.update(result.export_text);
    tidy_hash.update(tidy_header());
    // A text that does not read is reported once per field, even if a sweep repeats it in a
    // hundred records.
    std::set<std::pair<std::string_view, std::string>> warned;  // field, text

    std::string failure;  // the first record that failed, in record order
    std::atomic<bool> cancelled{false};
    RecordSteps<FinishedJob, Workspace> steps;
    steps.make = [&](std::int64_t k, Workspace& workspace, const std::atomic<bool>& stop) {
        return carry_out(plan, k, request.plot, workspace.session, stop, cancelled);
    };
    // Guards finished and taken, the two values through which the pipeline's side wakes the
    // waiting thread.
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::int64_t taken = 0;
    steps.cancelled = [&] { return cancelled.load(); };
    steps.take = [&](std::int64_t, FinishedJob&& job) {
        // Warnings come before the error check, so those of the failing record are kept.
        for (const FieldFallback& fallback : job.fallbacks) {
            const FieldInfo& info = field(fallback.control);
            const std::string& text = text_of(job.record.texts, info);
            if (!warned.emplace(info.control, text).second) continue;
            result.warnings.push_back(tidy_column_name(info) + " (" + std::string(info.control) +
                                      "): " + quoted_for_message(text) + ": " + fallback.note);
        }
        if (!job.error.empty()) {
            failure = "record " + std::to_string(job.k) + ": " + one_line(job.error);
            return false;
        }
        // SHA-256 depends on the order of the bytes, so blocks must be added in record order, the
        // same order in which they are appended to the text.
        export_hash.update(job.export_block);
        tidy_hash.update(job.tidy_rows);
        result.export_text += job.export_block;
        result.record_hashes.push_back(
            {sha256_hex(job.export_block), sha256_hex(job.tidy_rows), std::move(job.plot_sha256)});
        result.tidy_rows += static_cast<std::int64_t>(job.record.runs) * job.record.cycles;
        // The columns read the record, so this has to come before the next line moves it away.
        columns.add(job.record);
        result.records.push_back(std::move(job.record));
        {
            const std::lock_guard lock(mutex);
            ++taken;
        }
        changed.notify_all();
        return true;
    };

    // The pipeline runs as a task of its own, so that this thread (the one
    // a Python or R session may ask about interrupts) stays free to ask the
    // front end between records.
    std::exception_ptr thrown;
    // The task takes one of oneTBB's threads; one more keeps the arena's
    // threads all free for the records.
    const tbb::global_control threads(
        tbb::global_control::max_allowed_parallelism,
        std::max<std::size_t>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism),
                              static_cast<std::size_t>(arena_threads()) + 1));
    // One slot and none reserved for the calling thread: the enqueued task runs on a oneTBB
    // worker, and this thread never has to join the arena.
    tbb::task_arena launcher(1, 0);
    launcher.enqueue([&] {
        try {
            run_record_pipeline(0, count, jobs, steps);
        } catch (...) {
            // Kept for the waiting thread, which rethrows it after the loop. It is written before
            // finished is set under the mutex, so whoever sees finished also sees the exception.
            thrown = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        std::int64_t seen = 0;
        while (!finished) {
            // Wakes for each record taken, and after 100 ms at the latest, so a long record does
            // not hold up the question about cancelling.
            changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished || taken != seen; });
            seen = taken;
            // Without a cancel function, or once cancelled, nothing is left to ask; the loop still
            // goes on until the pipeline has ended.
            if (finished || !request.cancelled || cancelled.load()) continue;
            // The front end's function runs without the lock, since steps.take needs the mutex to
            // count a record and would have to wait for it.
            lock.unlock();
            if (request.cancelled()) cancelled.store(true);
            lock.lock();
        }
    }
    if (thrown) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc&) {
            return fail(BatchFailure::run, "out of memory");
        } catch (const std::exception& e) {
            return fail(BatchFailure::run, one_line(e.what()));
        } catch (...) {
            return fail(BatchFailure::run, "an unexpected failure");
        }
    }
    // A record stopped by the cancellation fails too: the cancellation is the reason.
    if (cancelled.load()) return fail(BatchFailure::cancelled, "interrupted");
    if (!failure.empty()) return fail(BatchFailure::run, failure);

    result.export_sha256 = export_hash.hex_digest();
    result.tidy_sha256 = tidy_hash.hex_digest();
    // Comes last because the manifest is built from the records, their hashes and the two file
    // hashes set just above.
    result.manifest_text = manifest_for(request, result, request.files);
    return result;
}

}  // namespace pellanor
