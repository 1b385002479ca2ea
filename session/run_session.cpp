#include "session/run_session.h"

#include <cerrno>
#include <filesystem>

#include "results/file_set.h"
#include "results/record_outputs.h"
#include "session/batch_texts.h"
#include "sim/fields.h"
#include "sim/summary.h"

namespace pellanor {

SessionRun RunSession::run(FieldTexts& texts, const Culture& culture, std::uint32_t seed,
                           const RepeatProgress& progress, Traces traces) {
    SessionRun outcome;
    const FieldTexts given = texts;
    static_cast<RunOutcome&>(outcome) = carry_out_run(texts, culture, seed, arrays_, progress, traces);
    switch (outcome.status) {
        case RunStatus::ok:
            break;
        case RunStatus::day_food_invalid:
        case RunStatus::count_out_of_range:
        case RunStatus::nothing_to_simulate:
            // Refused before the arrays were touched: the last run's
            // results stay, and so do the header and summary they belong to.
            return outcome;
        case RunStatus::out_of_memory:
        case RunStatus::cancelled:
            // The arrays are absent or hold part of a run.
            drop_results();
            return outcome;
    }

    // The record header is read from the fields as the run left them (after
    // its write-backs), with the run's own summary as the final mean: the
    // text the "Final mean" field shows after the run.
    outcome.summary_text = two_decimal_text(final_mean(arrays_), culture);
    FieldTexts as_stored = texts;
    text_of(as_stored, field(&FieldTexts::foraging_final_mean_tb)) = outcome.summary_text;
    header_ = read_record_header(as_stored, culture);

    summary_ = outcome.summary_text;
    has_results_ = true;
    last_ = {given, seed, final_mean(arrays_)};
    last_seed_ = seed;
    return outcome;
}

void RunSession::drop_results() {
    has_results_ = false;
    header_.reset();
    summary_.clear();
}

bool RunSession::create_buffer(const FieldTexts& texts, const Culture& culture) {
    return create_buffer(read_buffer_geometry(texts, culture));
}

bool RunSession::create_buffer(const BufferGeometry& geometry) {
    if (!create_results_buffer(buffer_, geometry)) return false;
    counter_ = 0;
    stored_.clear();
    return true;
}

StoreResult RunSession::add_to_buffer(const FieldTexts& texts, const Culture& culture) {
    return add_to_buffer(read_integer(texts, field(&FieldTexts::foraging_buffer_columns_tb), culture));
}

StoreResult RunSession::add_to_buffer(std::int32_t capacity) {
    if (!has_results_ || !header_) {
        // Nothing to store: with no arrays present the store only reports
        // whether the buffer is full.
        const RunArrays none;
        return store_results(buffer_, counter_, capacity, none, RecordHeader{});
    }
    const StoreResult result = store_results(buffer_, counter_, capacity, arrays_, *header_);
    if (result.stored) stored_.push_back(last_);
    return result;
}

void RunSession::write_export(TimeUnit unit, const ByteSink& sink) const {
    pellanor::write_export(buffer_, counter_, unit, sink);
}

std::string RunSession::export_text(TimeUnit unit) const { return pellanor::export_text(buffer_, counter_, unit); }

Expected<void> RunSession::export_file(const std::string& path, TimeUnit unit) const {
    return write_export_file(path, buffer_, counter_, unit);
}

namespace {

std::string without_csv(const std::string& path) {
    return path.ends_with(".csv") ? path.substr(0, path.size() - 4) : path;
}

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

std::string RunSession::tidy_path(const std::string& export_path) { return without_csv(export_path) + ".tidy.csv"; }

std::string RunSession::manifest_path(const std::string& export_path) {
    return without_csv(export_path) + ".manifest.json";
}

Expected<void> RunSession::export_file_set(const std::string& path, const ExportSet& set,
                                           const Culture& culture) const {
    // The files name each other by their names alone: they lie side by side.
    ManifestHead head;
    head.version = set.version;
    head.unit = set.unit;
    head.thickness = set.thickness;
    head.export_file = base_name(path);
    head.tidy_file = base_name(tidy_path(path));
    RecordOutputs outputs(head, KeptFiles{path, tidy_path(path), manifest_path(path)});
    for (std::int32_t k = 0; k < counter_ && k < static_cast<std::int32_t>(stored_.size()); ++k) {
        const FieldTexts texts = batch_texts(stored_[static_cast<std::size_t>(k)].texts, culture);
        const FinishedRecord record{k, stored_[static_cast<std::size_t>(k)].seed, set.unit, &texts, &buffer_, k,
                                    stored_[static_cast<std::size_t>(k)].final_mean};
        outputs.add(record);
    }
    if (!outputs.ok()) return outputs.error();
    std::vector<PendingFile> pending;
    if (const std::string file = outputs.finish(pending); !file.empty()) return outputs.error();
    return commit_file_set(pending);
}

}  // namespace pellanor
