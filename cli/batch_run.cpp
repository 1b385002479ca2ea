// The batch itself: the plan, the records through the record pipeline
// (session/record_pipeline.h), each record's files under temporary names,
// and the commit of the whole set of files as one.
#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/batch_record.h"
#include "cli/messages.h"
#include "results/record_outputs.h"
#include "cli/plan.h"
#include "cli/fallback_warnings.h"
#include "cli/progress.h"
#include "cli/resume.h"
#include "results/safe_file.h"
#include "results/signal_cleanup.h"
#include "session/record.h"
#include "session/record_pipeline.h"
#include "sim/cpu_arena.h"

namespace pellanor::batch {

namespace {

RecordOutputs batch_outputs(const Options& options) {
    ManifestHead head;
    head.version = PELLANOR_VERSION;
    head.command_line = options.arguments;
    head.unit = options.texts.time_unit;
    head.thickness = options.thickness;
    if (options.parts > 1) head.part = std::to_string(options.part) + "/" + std::to_string(options.parts);
    head.export_file = options.out;
    head.tidy_file = options.tidy;
    head.plot_file = options.plot;
    return RecordOutputs(head, KeptFiles{options.out, options.tidy, options.manifest});
}

// The signal handler's report of what a journal holds, while it lives.
class SavedReport {
public:
    SavedReport(const Journal* journal, const SavedLine& line, bool new_line) {
        if (journal == nullptr) return;
        before_ = (new_line ? "\npellanor-batch: stopped: " : "pellanor-batch: stopped: ") + line.before;
        after_ = line.after + "\n";
        report_on_cleanup_signal(before_.c_str(), &journal->saved(), after_.c_str());
    }
    ~SavedReport() {
        if (!before_.empty()) report_on_cleanup_signal(nullptr, nullptr, nullptr);
    }
    SavedReport(const SavedReport&) = delete;
    SavedReport& operator=(const SavedReport&) = delete;

private:
    std::string before_, after_;
};

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
    const std::int64_t count = record_count(options);
    // With --resume, a journal there must be this command's; its seed is
    // the batch's.
    BatchJournal saved;
    if (options.resume) {
        Expected<BatchJournal> opened = open_batch_journal(options);
        if (!opened) {
            tell(err, opened.error());
            return exit_usage;
        }
        saved = std::move(*opened);
    } else if (Journal::exists(journal_folder(options)) && !options.quiet) {
        tell(err, journal_there_line(journal_folder(options)));
    }
    std::uint32_t first = 0;
    if (saved.seed) {
        first = *saved.seed;
    } else if (options.seed) {
        first = *options.seed;
    } else {
        try {
            first = std::random_device{}();
        } catch (const std::exception& e) {
            tell(err, std::string("no random source for the seed (") + e.what() + "); give --seed");
            return exit_run_failed;
        }
    }

    // Texts that fall back are told once each; --strict refuses them.
    const std::vector<std::string> warnings = fallback_warnings(options);
    for (const std::string& line : warnings) tell(err, line);
    if (options.strict && !warnings.empty()) {
        tell(err, "--strict: no record was run");
        return exit_usage;
    }

    // Plain variables: the lambdas below take them, which clang before 16
    // does not allow for a structured binding.
    const std::pair<std::int64_t, std::int64_t> part = part_records(count, options.part, options.parts);
    const std::int64_t first_record = part.first, end_record = part.second;
    const std::int64_t records = end_record - first_record;
    // The plan: one record's size, the jobs, the outputs' size, from the
    // first record's reading, which the first record then runs from.
    const RecordReading first_reading = read_record(record_texts(options, first_record), invariant_culture());
    const RecordEstimate estimate =
        estimate_record(first_reading, !options.tidy.empty(), !options.manifest.empty(), !options.plot.empty());
    const std::optional<std::int64_t> memory = free_memory();
    const int jobs = options.jobs ? static_cast<int>(std::clamp<std::int64_t>(*options.jobs, 1, std::max<std::int64_t>(records, 1)))
                                  : default_jobs(arena_threads(), memory, estimate.memory, records);
    const double output_bytes =
        static_cast<double>(records) * static_cast<double>(estimate.export_bytes + estimate.tidy_bytes +
                                                           estimate.manifest_bytes + estimate.plot_bytes);
    if (!options.quiet && (records > 100 || output_bytes > 100e6))
        err << "pellanor-batch: plan: " << records << " records of " << estimate.steps
            << " time steps per repeat, about " << byte_text(output_bytes) << " of output, " << jobs
            << (jobs == 1 ? " job" : " jobs") << '\n';
    // A record that cannot even be held in memory fails with its own
    // message when it runs.
    const bool space_checked = !memory || estimate.memory <= *memory;
    const OutputFiles files{options.out, options.tidy, options.manifest, options.plot,
                            options.resume ? journal_folder(options) : std::string()};
    if (space_checked) {
        if (const Expected<void> space = check_space(files, records, estimate); !space) {
            tell(err, space.error());
            return exit_usage;
        }
    }

    // What a batch killed here left is cleared before this one writes.
    if (!is_standard_stream(options.out)) {
        const std::string folder = folder_of(options.out);
        if (const std::string line = clear_leftovers_in(folder).line(folder); !line.empty()) tell(err, line);
    }
    RecordOutputs outputs = batch_outputs(options);
    // The kept file that failed, named as given, and the system's reason.
    const auto output_failure = [&] {
        Error error = outputs.error();
        error.subject = outputs.failed_path();
        return file_failure(error, options.out);
    };
    if (!outputs.ok()) {
        tell(err, output_failure());
        return exit_run_failed;
    }

    std::vector<PlotFile> plots;
    // The records the journal holds go in first, as they were made.
    std::int64_t start = first_record;
    if (options.resume && saved.journal) {
        Journal& journal = *saved.journal;
        const Expected<std::int64_t> read =
            feed_saved_records(options, journal, first_record, end_record, first, outputs,
                               [&](PendingFile&& plot) { plots.emplace_back().set(std::move(plot)); });
        if (!read) {
            const Error& error = read.error();
            const bool journal_fault = error.subject == journal.folder();
            tell(err, journal_fault ? Error{"cannot carry on from the journal", error.subject,
                                            error.what + (error.reason.empty() ? "" : ": " + error.reason)}
                                    : error);
            return journal_fault ? exit_usage : exit_run_failed;
        }
        if (!outputs.ok()) {
            tell(err, output_failure());
            return exit_run_failed;
        }
        start = *read;
        if (start > first_record && !options.quiet) tell(err, resumed_line(start, count));
    }
    const SavedLine saved_text = saved_line(journal_folder(options), records);
    std::optional<SavedReport> report;
    if (saved.journal) {
        report.emplace(saved.journal.get(), saved_text, options.terminal && !options.quiet);
    } else if (options.resume) {
        // A signal that comes while the journal is made waits until the
        // handler's report of it is set, so that a stopped batch always
        // says where its records are saved.
        const FileSection section;
        Expected<std::unique_ptr<Journal>> made = create_batch_journal(options, first);
        if (!made) {
            tell(err, made.error());
            return exit_run_failed;
        }
        saved.journal = std::move(*made);
        report.emplace(saved.journal.get(), saved_text, options.terminal && !options.quiet);
    }
    Journal* const journal = saved.journal.get();
    const auto tell_saved = [&] {
        if (journal && journal->saved() > 0) {
            (void)journal->sync();
            tell(err, saved_text.text(journal->saved()));
        }
    };

    ProgressLine progress(err, records, options.terminal && !options.quiet);
    if (start > first_record) progress.resumed_at(start - first_record, resumed_line(start, count));
    int failure = exit_ok;
    RecordSteps<FinishedWork, Workspace> steps;
    // A plot has as many strips as its share of the arena's threads when
    // it starts: one while every thread runs a record, all of them for the
    // last record. Which threads draw them is left to work stealing; the
    // image is the same for any number of strips.
    std::atomic<int> making{0};  // records being made
    steps.make = [&](std::int64_t k, Workspace& workspace, const std::atomic<bool>& stop) {
        const int now = ++making;
        const int strips = std::max(1, (arena_threads() + now - 1) / now);
        FinishedWork work = carry_out_batch_record(options, k, count, record_seed(first, k), strips,
                                                   k == first_record ? &first_reading : nullptr, workspace, stop,
                                                   journal);
        --making;
        // The journal is synced from the threads that make records, which
        // may wait for the disk while the others go on.
        if (journal) journal->sync_if_due();
        return work;
    };
    JournalBatch filling;  // the records taken since the journal's last batch
    // Record k failed: the run stops (what the journal holds is told once
    // the pipeline has ended).
    const auto fail_at = [&](std::int64_t k, const std::string& message) {
        progress.end();
        tell(err, "record " + std::to_string(k) + ": " + one_line(message));
        failure = exit_run_failed;
        return false;
    };
    steps.take = [&](std::int64_t k, FinishedWork&& work) {
        const std::uint32_t seed = record_seed(first, k);
        if (!options.quiet && !options.terminal) err << "record " << k << ": seed " << seed << '\n';
        const auto fail = [&](const std::string& message) { return fail_at(k, message); };
        if (!work.error.empty()) return fail(work.error);
        // Once the journal cannot take records, the run stops (told below).
        if (journal && journal->failure()) return false;
        if (k == start && space_checked) {
            // The first record's real sizes, in place of the guesses.
            RecordEstimate actual = estimate;
            actual.export_bytes = static_cast<std::int64_t>(work.text.export_block.size());
            actual.tidy_bytes = static_cast<std::int64_t>(work.text.tidy_rows.size());
            actual.plot_bytes = work.plot_bytes;
            if (const Expected<void> space = check_space(files, records, actual); !space) {
                progress.end();
                tell(err, space.error());
                failure = exit_usage;
                return false;
            }
        }
        outputs.add_made({k, seed, options.texts.time_unit, &work.reading.texts, nullptr, 0, work.final_mean,
                          &work.reading},
                         work.text, work.entry);
        if (!outputs.ok()) return fail(output_failure());
        if (work.plot.has()) plots.push_back(std::move(work.plot));
        progress.done(k - first_record + 1);
        if (journal) {
            // Kept in the journal by the store step below, in batches.
            filling.add(JournalRecord{k,
                                      std::move(work.text.export_block),
                                      std::move(work.text.tidy_rows),
                                      std::move(work.entry),
                                      std::move(work.png),
                                      {work.hashes.export_sha256, work.hashes.tidy_sha256, work.entry_sha256,
                                       work.plot_sha256}});
            if (filling.full() || k + 1 == end_record) {
                journal->place(filling);
                work.saved = std::exchange(filling, {});
            }
        }
        return true;
    };
    // A batch goes into the journal off the thread that takes the records
    // in order, while the next fills; its records count once their index
    // lines are in.
    if (journal)
        steps.store = [&](std::int64_t, FinishedWork& work) -> std::function<void()> {
            if (work.saved.empty()) return {};
            return [journal, saved = std::move(work.saved)]() mutable { journal->write(std::move(saved)); };
        };
    try {
        run_record_pipeline(start, end_record, jobs, steps);
    } catch (...) {
        progress.end();
        throw;
    }
    if (journal) {
        // The records of a batch the pipeline did not close (it stopped
        // early) are saved all the same.
        if (!filling.empty()) {
            journal->place(filling);
            journal->write(std::move(filling));
        }
        // Told only now: the taker may have been telling of a later record
        // meanwhile.
        if (const std::optional<JournalFailure> journal_failure = journal->failure()) {
            const std::string message = journal_failure->error.message();
            if (failure == exit_ok)
                fail_at(journal_failure->record, message);
            else
                tell(err, "record " + std::to_string(journal_failure->record) + ": " + one_line(message));
        }
    }
    if (failure != exit_ok) {
        tell_saved();
        return failure;
    }
    progress.done(records);
    progress.end();

    // The whole set of files goes in as one. Standard output gets its
    // file just before, once everything is complete: a pipe cannot take
    // bytes back, but the set can still be left as it was when standard
    // output fails.
    std::vector<PendingFile> made;
    std::optional<Error> failed;
    if (std::string path = outputs.finish(made); !path.empty()) {
        failed = outputs.error();
        failed->subject = std::move(path);
    }
    const std::unique_ptr<Spool> standard_output = outputs.take_standard_output();
    if (!failed) {
        const std::size_t export_index = plots.size();
        std::vector<PendingFile> set;
        for (PlotFile& plot : plots) set.push_back(plot.release());
        plots.clear();
        for (PendingFile& file : made) set.push_back(std::move(file));
        if (standard_output)
            if (const Expected<void> written = standard_output->copy_to(out); !written) {
                for (const PendingFile& file : set) discard_pending_file(file);
                tell(err, written.error());
                return exit_run_failed;
            }
        std::vector<std::string> targets;
        for (const PendingFile& file : set) targets.push_back(file.target);
        // The lock and the journal of the commit go beside the export file
        // (or the first file of the set when the export goes to standard
        // output).
        const std::size_t primary = export_index < set.size() ? export_index : 0;
        if (const Expected<void> committed = commit_file_set(set, primary); !committed) {
            failed = committed.error();
            if (export_index < targets.size() && failed->subject == targets[export_index]) failed->subject = options.out;
        }
    }
    if (failed) {
        tell(err, file_failure(*failed, options.out));
        tell_saved();
        return exit_run_failed;
    }
    // Every record is in its file: the journal has done its work. A signal
    // that comes while it is removed is let go, as one that comes once the
    // commit is past its point of no return: the batch has ended as a
    // batch never stopped does.
    if (journal) {
        bool let_go = false;
        {
            const FileSection section;
            // A signal that struck before ends the batch once the section
            // is over, the journal kept (it holds every record).
            let_go = commit_may_go_on();
            if (let_go) {
                report.reset();
                journal->remove();
            }
        }
        if (let_go) commit_finished();
    }
    return exit_ok;
}

}  // namespace pellanor::batch
