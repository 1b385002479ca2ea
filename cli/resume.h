// A batch that may be stopped and carried on (--resume): its journal
// (results/journal.h) made anew, or opened and checked against the
// command; the lines that tell the user about it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "results/journal.h"
#include "results/pending_file.h"
#include "results/record_outputs.h"
#include "sim/error.h"

namespace pellanor::batch {

// The journal of a batch as it starts.
struct BatchJournal {
    std::unique_ptr<Journal> journal;     // null without --resume
    std::optional<std::uint32_t> seed;    // the first seed of the journal's batch, when it holds records
};

// The journal folder of a batch (beside its export file).
std::string journal_folder(const Options& options);

// With --resume: opens the batch's journal and checks that it belongs to
// the command (program version and command line, less --jobs, --quiet and
// --resume), or makes none yet (nullptr, no seed) when there is none. The
// Error (a usage error) says why the journal cannot be carried on and
// names its folder.
Expected<BatchJournal> open_batch_journal(const Options& options);
// Makes the journal of a batch that starts from its first record.
Expected<std::unique_ptr<Journal>> create_batch_journal(const Options& options, std::uint32_t first_seed);

// Feeds the records the journal holds into outputs, in order from
// first_record (each as the batch from first_seed makes it), and each
// plot into a pending file beside its target, handed to keep_plot.
// Returns the first record the journal lacks. An Error whose subject is
// the journal's folder is the journal's fault (it does not hold this
// batch's records, or fails its check).
Expected<std::int64_t> feed_saved_records(const Options& options, const Journal& journal, std::int64_t first_record,
                                          std::int64_t end_record, std::uint32_t first_seed, RecordOutputs& outputs,
                                          const std::function<void(PendingFile&&)>& keep_plot);

// "resumed at record K of N".
std::string resumed_line(std::int64_t record, std::int64_t count);
// What the journal holds and how to go on: "37 of 100 records are saved
// in DIR; the same command with --resume carries on from there", split
// before and after the count for the signal handler's report.
struct SavedLine {
    std::string before, after;
    std::string text(std::int64_t saved) const { return before + std::to_string(saved) + after; }
};
SavedLine saved_line(const std::string& folder, std::int64_t records);
// What a batch without --resume says when a journal is there.
std::string journal_there_line(const std::string& folder);

}  // namespace pellanor::batch
