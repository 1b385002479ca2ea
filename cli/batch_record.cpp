// One record of a batch as its thread makes it (cli/batch_record.h).
#include "cli/batch_record.h"

#include <exception>
#include <new>

#include "cli/output_names.h"
#include "results/sha256.h"

namespace pellanor::batch {

// Carries out record k. Failures of any kind come back as the record's error.
// strips: the plot's strips (see draw_traces); read: the record's reading
// when it was made beforehand (the plan's of the first record).
FinishedWork carry_out_batch_record(const Options& options, std::int64_t k, std::int64_t count, std::uint32_t seed,
                                    int strips, const RecordReading* read, Workspace& workspace,
                                    const std::atomic<bool>& stop, Journal* journal) {
    FinishedWork work;
    try {
        work.reading = read != nullptr ? *read : read_record(record_texts(options, k), invariant_culture());
        FieldTexts texts = work.reading.texts;
        RecordPlot plot;
        plot.draw = !options.plot.empty();
        plot.thickness = options.thickness;
        plot.image = &workspace.image;
        plot.strips = strips;
        RunSession& session = workspace.session;
        RecordOutcome outcome = carry_out_record(session, texts, work.reading, seed, plot,
                                                 [&](std::int32_t, std::int32_t) {
                                                     if (journal) journal->sync_if_due();
                                                     return !stop.load();
                                                 });
        if (!outcome.error.empty()) {
            work.error = outcome.error;
            return work;
        }
        work.final_mean = outcome.final_mean;
        const FinishedRecord record{k, seed, options.texts.time_unit, &work.reading.texts, &session.buffer(), 0,
                                    outcome.final_mean, &work.reading};
        work.text = record_text(record, !options.tidy.empty());
        if (plot.draw) {
            work.plot_file = plot_path(options.plot, k, count);
            // Only a manifest names the plot's hash, and a journal keeps it.
            if (!options.manifest.empty() || journal) work.plot_sha256 = sha256_hex(outcome.png);
            work.plot_bytes = static_cast<std::int64_t>(outcome.png.size());
            auto file = write_pending_file(work.plot_file, [&](const ByteSink& sink) { sink(outcome.png); });
            if (file)
                work.plot.set(std::move(*file));
            else
                work.error = "cannot write the plot file " + work.plot_file +
                             (file.error().reason.empty() ? "" : ": " + file.error().reason);
            if (journal) work.png = std::move(outcome.png);
        }
        // The hashes and the manifest line here, on the record's own thread.
        if (!options.manifest.empty() || journal)
            work.hashes = record_hashes(work.text, !options.tidy.empty(), work.plot_file, work.plot_sha256);
        if (!options.manifest.empty()) {
            work.entry = ManifestWriter::entry({k, seed, options.texts.time_unit, &work.reading.texts, nullptr, 0,
                                                outcome.final_mean, &work.reading},
                                               work.hashes);
            if (journal) work.entry_sha256 = sha256_hex(work.entry);
        }
    } catch (const std::bad_alloc&) {
        work.error = "out of memory";
    } catch (const std::exception& e) {
        work.error = e.what();
    } catch (...) {
        work.error = "an unexpected failure";
    }
    if (!work.error.empty()) work.plot.discard();
    return work;
}

}  // namespace pellanor::batch
