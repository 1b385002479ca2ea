/*
 * Carries out one record: the run fills arrays, the final mean is taken from them, the graph
 * limits are checked (by the drawing itself when a plot is wanted) and the results go into buffer.
 * A step that fails leaves its message in the outcome and ends the record, so the store comes
 * last.
 */
#include "cli/record.h"

#include "plot/plot.h"
#include "plot/png_file.h"
#include "sim/run.h"
#include "sim/summary.h"

namespace pellanor::batch {

RecordOutcome carry_out_record(FieldTexts& texts, std::uint32_t seed, bool draw_plot, int thickness,
                               RunArrays& arrays, ResultsBuffer& buffer) {
    const Culture culture = invariant_culture();
    RecordOutcome outcome;
    const RunOutcome run = carry_out_run(texts, culture, seed, arrays);
    if (run.status != RunStatus::ok) {
        outcome.error = run.message.empty() ? "the run could not be carried out" : run.message;
        return outcome;
    }
    outcome.final_mean = final_mean(arrays);
    // Shared by both branches: the drawing gets it as a callback, the branch without a plot calls
    // it once the limits have passed.
    const auto update_summary = [&] { texts.foraging_final_mean_tb = two_decimal_text(outcome.final_mean, culture); };
    PlotStatus status = PlotStatus::drawn;
    if (draw_plot) {
        cv::Mat image = new_trace_image();
        status = draw_foraging_plot(image, plot_input(run.reading.params, arrays, thickness, true),
                                    texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture,
                                    update_summary);
        if (status == PlotStatus::drawn) {
            const auto append = [&](std::string_view piece) { outcome.png.insert(outcome.png.end(), piece.begin(), piece.end()); };
            if (!encode_png(image, append)) outcome.error = "the plot could not be encoded";
        }
    } else {
        status = check_graph_limits(texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture);
        if (status == PlotStatus::drawn) update_summary();
    }
    if (status != PlotStatus::drawn) {
        outcome.error = graph_limit_failure_message(
            status, status == PlotStatus::graph_top_invalid ? texts.forage_graph_top_tb : texts.forage_graph_bottom_tb);
        return outcome;
    }
    // Only a failed encoding arrives here with an error; returning now leaves buffer untouched.
    if (!outcome.error.empty()) return outcome;

    // The buffer is made from texts and is to hold this one record, so the caller's column text is
    // overwritten with "1" first.
    texts.foraging_buffer_columns_tb.assign(1, '1');
    std::int32_t counter = 0;
    if (!create_results_buffer(buffer, texts, culture)) {
        outcome.error = allocation_failure_message("foraging_results_buffer");
        return outcome;
    }
    if (!store_results(buffer, counter, texts, culture, arrays).stored) outcome.error = "the record could not be stored";
    return outcome;
}

}  // namespace pellanor::batch
