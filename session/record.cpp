#include "session/record.h"

#include "plot/plot.h"
#include "plot/png_file.h"
#include "sim/run.h"
#include "sim/summary.h"

namespace pellanor {

RecordOutcome carry_out_record(RunSession& session, FieldTexts& texts, std::uint32_t seed, const RecordPlot& plot,
                               const RepeatProgress& progress) {
    const Culture culture = invariant_culture();
    RecordOutcome outcome;
    // Without a plot nothing reads the traces but their final energies:
    // the run writes only those, and most of the trace array is never touched.
    const SessionRun run =
        session.run(texts, culture, seed, progress, plot.draw ? Traces::every_step : Traces::final_only);
    outcome.fallbacks = run.reading.fallbacks;
    if (!run.ok()) {
        outcome.error = run.message.empty() ? "the run could not be carried out" : run.message;
        return outcome;
    }
    outcome.final_mean = final_mean(session.arrays());
    const auto update_summary = [&] { texts.foraging_final_mean_tb = run.summary_text; };
    PlotStatus status = PlotStatus::drawn;
    if (plot.draw) {
        cv::Mat fresh;
        cv::Mat& image = plot.image != nullptr ? *plot.image : fresh;
        reset_trace_image(image);
        status = draw_foraging_plot(image, plot_input(run.reading.params, session.arrays(), plot.thickness, true),
                                    texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture, update_summary,
                                    plot.strips);
        if (status == PlotStatus::drawn &&
            !encode_png(image, [&](std::string_view piece) { outcome.png.append(piece); }))
            outcome.error = "the plot could not be encoded";
    } else {
        status = check_graph_limits(texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture);
        if (status == PlotStatus::drawn) update_summary();
    }
    if (status != PlotStatus::drawn) {
        outcome.error = graph_limit_failure_message(
            status, status == PlotStatus::graph_top_invalid ? texts.forage_graph_top_tb : texts.forage_graph_bottom_tb);
        return outcome;
    }
    if (!outcome.error.empty()) return outcome;

    // A buffer of one record, of the counts the run read: the record's
    // block of the export file does not depend on the others.
    const RunParameters& params = run.reading.params;
    if (!session.create_buffer(BufferGeometry{1, params.cycles, params.repeats})) {
        outcome.error = allocation_failure_message("foraging_results_buffer");
        return outcome;
    }
    if (!session.add_to_buffer(1).stored) outcome.error = "the record could not be stored";
    return outcome;
}

}  // namespace pellanor
