// One record of a batch as its thread makes it: run, its export block and
// tidy rows, its plot under a temporary name, its hashes and manifest line.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "cli/options.h"
#include "results/journal.h"
#include "results/pending_file.h"
#include "results/record_outputs.h"
#include "session/record.h"
#include "sim/record_reading.h"

namespace pellanor::batch {

// A plot file complete under its temporary name, removed unless it is
// handed on.
class PlotFile {
public:
    PlotFile() = default;
    PlotFile(PlotFile&& other) noexcept : file_(std::exchange(other.file_, std::nullopt)) {}
    PlotFile& operator=(PlotFile&& other) noexcept {
        if (this != &other) {
            discard();
            file_ = std::exchange(other.file_, std::nullopt);
        }
        return *this;
    }
    ~PlotFile() { discard(); }
    void set(PendingFile file) {
        discard();
        file_ = std::move(file);
    }
    bool has() const { return file_.has_value(); }
    PendingFile release() { return *std::exchange(file_, std::nullopt); }
    void discard() {
        if (file_) discard_pending_file(*std::exchange(file_, std::nullopt));
    }

private:
    std::optional<PendingFile> file_;
};

// A finished record waiting to be written.
struct FinishedWork {
    std::string error;                // for the user; empty when the record was made
    RecordReading reading;            // the texts the record was run from, read once
    double final_mean = 0;            // J
    RecordText text;                  // its export block and tidy rows
    std::string plot_file, plot_sha256;
    std::int64_t plot_bytes = 0;      // the size of the plot file
    PlotFile plot;                    // the plot, complete under a temporary name
    std::string png;                  // its bytes, kept for the journal
    RecordHashes hashes;              // of its export block, tidy rows and plot
    std::string entry;                // its manifest line (with a manifest)
    std::string entry_sha256;         // of that line, for the journal
    JournalBatch saved;               // the journal's batch this record closed, once taken
};

// What one record reuses from the record before it.
struct Workspace {
    RunSession session;
    cv::Mat image;  // (1900 x 800 once drawn)
};

// Carries out record k. Failures of any kind come back as the record's error.
// strips: the plot's strips (see draw_traces); read: the record's reading
// when it was made beforehand (the plan's of the first record).
FinishedWork carry_out_batch_record(const Options& options, std::int64_t k, std::int64_t count, std::uint32_t seed,
                                    int strips, const RecordReading* read, Workspace& workspace,
                                    const std::atomic<bool>& stop, Journal* journal);

}  // namespace pellanor::batch
