// A batch that may be stopped and carried on (--resume): its journal
// (results/journal.h) made anew, or opened and checked against the
// command; the lines that tell the user about it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "results/journal.h"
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
