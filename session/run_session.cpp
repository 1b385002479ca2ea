#include "session/run_session.h"

#include "sim/fields.h"
#include "sim/summary.h"

namespace pellanor {

SessionRun RunSession::run(FieldTexts& texts, const Culture& culture, std::uint32_t seed,
                           const RepeatProgress& progress, Traces traces) {
    SessionRun outcome;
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
            has_results_ = false;
            header_.reset();
            summary_.clear();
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
    return outcome;
}

bool RunSession::create_buffer(const FieldTexts& texts, const Culture& culture) {
    return create_buffer(read_buffer_geometry(texts, culture));
}

bool RunSession::create_buffer(const BufferGeometry& geometry) {
    if (!create_results_buffer(buffer_, geometry)) return false;
    counter_ = 0;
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
    return store_results(buffer_, counter_, capacity, arrays_, *header_);
}

void RunSession::write_export(TimeUnit unit, const ByteSink& sink) const {
    pellanor::write_export(buffer_, counter_, unit, sink);
}

std::string RunSession::export_text(TimeUnit unit) const { return pellanor::export_text(buffer_, counter_, unit); }

Expected<void> RunSession::export_file(const std::string& path, TimeUnit unit) const {
    return write_export_file(path, buffer_, counter_, unit);
}

}  // namespace pellanor
