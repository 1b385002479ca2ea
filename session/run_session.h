// One user's work with the model: "Run", the run summary, "Create
// buffer", "Add to buffer", "Clear buffer" and "Export results" as plain
// functions. A session owns what a run leaves behind (the run arrays, the
// record header the run read, the summary) and the results buffer with
// its counter. Nothing is shared between sessions: two sessions may work
// in two threads at once. The main window holds one session and the batch
// tool another; neither repeats the sequence of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/export.h"
#include "results/results_buffer.h"
#include "sim/culture.h"
#include "sim/error.h"
#include "sim/field_texts.h"
#include "sim/model.h"
#include "sim/run.h"
#include "sim/run_arrays.h"
#include "sim/time_unit.h"

namespace pellanor {

// What "Run" reports: the status and message of the run (RunOutcome:
// parameters, write-backs, unit labels) and, for a run that simulated
// every repeat, the "Final mean" text.
struct SessionRun : RunOutcome {
    std::string summary_text;  // two-decimal mean final energy, J; empty unless ok()
    bool ok() const { return status == RunStatus::ok; }
};

class RunSession {
public:
    RunSession() = default;
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // "Run": reads the parameters from texts, writes the write-backs into
    // texts (unless a daily food text failed), allocates the run arrays,
    // seeds MT19937 with seed and simulates every repeat, calling progress
    // (when set) after each; progress returning false cancels the run.
    // A successful run keeps, as the header of its future records, the
    // fields it read after its write-backs, with its own summary as the
    // final mean. A run that fails before the arrays are allocated leaves
    // the previous run's arrays, header and summary; one that fails later
    // (out of memory, cancelled) leaves nothing to store until a run
    // succeeds. The buffer and its counter are never touched by a run.
    // traces: final_only when nothing will draw the run's traces.
    SessionRun run(FieldTexts& texts, const Culture& culture, std::uint32_t seed,
                   const RepeatProgress& progress = {}, Traces traces = Traces::every_step);

    // "Create buffer": a new, empty buffer of the capacity, cycles and runs
    // of texts; the counter starts at 0. False on an allocation failure
    // (allocation_failure_message("foraging_results_buffer")); the old
    // buffer and counter then stay.
    bool create_buffer(const FieldTexts& texts, const Culture& culture);
    // The same from the counts already read (a batch's buffer of one record).
    bool create_buffer(const BufferGeometry& geometry);

    // "Add to buffer": stores the last successful run's results under the
    // header that run read, when the capacity (from texts) allows.
    StoreResult add_to_buffer(const FieldTexts& texts, const Culture& culture);
    // The same with the capacity field's value already read.
    StoreResult add_to_buffer(std::int32_t capacity);

    // "Clear buffer": the counter goes back to 0 (the records become
    // unreachable; nothing is released).
    void clear_buffer() {
        counter_ = 0;
        stored_.clear();
    }

    // "Export results": the file text of the stored records, written to a
    // sink, returned as text, or written safely to path (on any error the
    // Error of write_export_file; an existing file is then left as it was).
    void write_export(TimeUnit unit, const ByteSink& sink) const;
    std::string export_text(TimeUnit unit) const;
    Expected<void> export_file(const std::string& path, TimeUnit unit) const;

    // "Export results" with the files that let the batch tool repeat it:
    // the export file at path (NAME.csv), the tidy table NAME.tidy.csv with
    // its schema, and the manifest NAME.manifest.json (texts in the batch's
    // notation, batch_texts), committed as one set; on any error none of
    // them is changed. `pellanor-batch replay NAME.manifest.json` makes the
    // same export file again.
    struct ExportSet {
        TimeUnit unit = TimeUnit::seconds;  // the unit selected at the export
        int thickness = 1;                  // plot line thickness of the window
        std::string version;                // the program's version
    };
    Expected<void> export_file_set(const std::string& path, const ExportSet& set, const Culture& culture) const;
    // The tidy table's and the manifest's paths beside an export file
    // NAME.csv: NAME.tidy.csv and NAME.manifest.json.
    static std::string tidy_path(const std::string& export_path);
    static std::string manifest_path(const std::string& export_path);

    // The seed of the last run that simulated every repeat.
    std::uint32_t last_seed() const { return last_seed_; }

    // True when the last run that touched the arrays simulated every
    // repeat: "Add to buffer" has something to store.
    bool has_results() const { return has_results_; }
    // The last run did not finish after all (its drawing was cancelled):
    // it leaves nothing to store, as a cancelled simulation does.
    void drop_results();
    // The header of the records the last successful run gives; empty
    // before the first.
    const std::optional<RecordHeader>& record_header() const { return header_; }
    // The "Final mean" text of the last successful run.
    const std::string& summary_text() const { return summary_; }

    const RunArrays& arrays() const { return arrays_; }
    const ResultsBuffer& buffer() const { return buffer_; }
    const std::int32_t& counter() const { return counter_; }

private:
    RunArrays arrays_;  // kept across runs; each run re-allocates them
    bool has_results_ = false;
    std::optional<RecordHeader> header_;
    std::string summary_;
    ResultsBuffer buffer_;
    std::int32_t counter_ = 0;  // records stored, the next record to fill
    // What repeats the last successful run and each stored record: the
    // texts given to the run (before its write-backs), its seed and its
    // mean final energy at full precision (J).
    struct RunSource {
        FieldTexts texts;
        std::uint32_t seed = 0;
        double final_mean = 0;  // J
    };
    RunSource last_;
    std::uint32_t last_seed_ = 0;
    std::vector<RunSource> stored_;  // one per stored record, in order
};

}  // namespace pellanor
