// The batch tool's pieces that the batch in memory carries out: its option
// checks, plan and jobs, one record, and the writers of its outputs.
#include "cli/batch_in_memory_plan.h"

#include "cli/options.h"
#include "cli/plan.h"
#include "results/export.h"
#include "results/record_outputs.h"
#include "results/tidy.h"
#include "session/record.h"
#include "sim/cpu_arena.h"

namespace pellanor {

// Parsing happens once, here: the options go behind a shared pointer to const, so copies of a plan
// share one unchanging set. The other methods dereference that pointer unchecked, so they may only
// be called on a plan that make returned, not on a default-constructed one.
Expected<BatchPlan> BatchPlan::make(const std::vector<std::string>& arguments) {
    // The files are only named (in the manifest), never written here.
    Expected<batch::Options> options = batch::read_options(arguments, false);
    // The whole message is folded into the error's first field and the rest stays empty, so a
    // caller has one finished text to show.
    if (!options) return Error{options.error().message(), {}, {}, 0};
    BatchPlan plan;
    plan.options_ = std::make_shared<const batch::Options>(std::move(*options));
    return plan;
}

std::int64_t BatchPlan::count() const { return batch::record_count(*options_); }
FieldTexts BatchPlan::texts(std::int64_t k) const { return batch::record_texts(*options_, k); }
// Without a seed in the options the batch counts from 0; no random seed is drawn here, unlike in
// the tool's own run.
std::uint32_t BatchPlan::seed(std::int64_t k) const { return pellanor::record_seed(options_->seed.value_or(0), k); }
TimeUnit BatchPlan::unit() const { return options_->texts.time_unit; }
int BatchPlan::thickness() const { return options_->thickness; }

// Record 0 stands for the whole batch in the memory estimate. Tidy rows and manifest are counted
// in regardless of the options; only the plot depends on the caller.
int BatchPlan::default_jobs(bool plot) const {
    const batch::RecordEstimate estimate = batch::estimate_record(texts(0), true, true, plot);
    return batch::default_jobs(arena_threads(), batch::free_memory(), estimate.memory, count());
}

std::string BatchPlan::plot_name(const std::string& plot, std::int64_t k) const {
    return batch::plot_path(plot, k, count());
}

CarriedOutRecord carry_out_batch_record(RunSession& session, FieldTexts& texts, std::uint32_t seed, bool plot,
                                        int thickness, cv::Mat& image, const std::function<bool()>& keep_going) {
    RecordPlot how;
    how.draw = plot;
    how.thickness = thickness;
    how.image = &image;
    // The run may write back into texts, so a caller that needs them as given copies them first.
    // An empty keep_going means never stop; otherwise its false ends the run.
    RecordOutcome outcome = carry_out_record(
        session, texts, seed, how, [&](std::int32_t, std::int32_t) { return !keep_going || keep_going(); });
    return {std::move(outcome.error), outcome.final_mean, std::move(outcome.png), std::move(outcome.fallbacks)};
}

RecordBytes record_bytes(std::int64_t number, std::uint32_t seed, TimeUnit unit, const FieldTexts& texts,
                         const RunSession& session, double final_mean) {
    // The 0 is the record's place in the session's buffer, not its number: record 7 also sits at
    // 0. Call this before the session runs another record.
    const FinishedRecord record{number, seed, unit, &texts, &session.buffer(), 0, final_mean};
    RecordText text = record_text(record, true);
    return {std::move(text.export_block), std::move(text.tidy_rows)};
}

std::string export_note() {
    std::string text;
    write_export_note([&](std::string_view bytes) { text += bytes; });
    return text;
}

std::string tidy_header() {
    std::string text;
    write_tidy_header(run_field_names(), [&](std::string_view bytes) { text += bytes; });
    return text;
}

const std::vector<std::string>& batch_field_names() { return run_field_names(); }

std::string manifest_text(const ManifestHeadEntry& head, const std::vector<ManifestRecordEntry>& records,
                          const std::string& export_sha256, const std::string& tidy_sha256) {
    ManifestHead manifest;
    manifest.version = PELLANOR_VERSION;
    manifest.command_line = head.command_line;
    manifest.unit = head.unit;
    manifest.thickness = head.thickness;
    manifest.export_file = head.export_file;
    manifest.tidy_file = head.tidy_file;
    manifest.plot_file = head.plot_file;
    std::string text;
    // The writer appends to text through a reference, so text is declared first and outlives it.
    ManifestWriter writer(manifest, [&](std::string_view bytes) { text += bytes; });
    for (const ManifestRecordEntry& entry : records) {
        // No run buffer is needed, since the hashes come ready-made in the entry; the texts it
        // points to must still be alive.
        const FinishedRecord record{entry.number, entry.seed, head.unit, entry.texts, nullptr, 0, 0};
        writer.record(record, {entry.export_sha256, entry.tidy_sha256, entry.plot_sha256, entry.plot_file});
    }
    // The whole-file hashes close the manifest, so this comes after the last record and before
    // text is returned.
    writer.finish(export_sha256, tidy_sha256);
    return text;
}

}  // namespace pellanor
