// The plot of one run of many days in hours (default: 1,000,000 Cycles,
// 10 Runs, 24 steps a day): the simulation, then the fast drawing of the
// traces and of the markers at thickness 1 and 10, each timed. With
// --check the sequential reference drawings are made as well (minutes)
// and compared pixel for pixel.
// Usage: bench_long_plot [--check] [cycles [threads]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/core.hpp>

#include "bench/timing.h"
#include "plot/plot.h"
#include "plot/trace_renderer.h"
#include "sim/cpu_count.h"
#include "sim/culture.h"
#include "sim/field_texts.h"
#include "sim/run.h"

namespace {


using pellanor::bench::timed;

}  // namespace

int main(int argc, char** argv) {
    using namespace pellanor;
    int arg = 1;
    // The flag is recognised only as the first argument; the others then shift by one.
    const bool check = argc > arg && std::strcmp(argv[arg], "--check") == 0;
    if (check) ++arg;
    const std::string cycles = argc > arg ? argv[arg] : "1000000";
    // Stays 0 when the argument is absent or not a number; the report below shows 0 or less as the
    // usable CPU count.
    const int threads = argc > arg + 1 ? std::atoi(argv[arg + 1]) : 0;

    FieldTexts texts;
    texts.time_unit = TimeUnit::hours;
    texts.foraging_max_time_points_tb = cycles;
    texts.foraging_repeats_tb = "10";
    RunArrays arrays;
    RunOutcome outcome;
    // The fixed seed gives repeated calls the same random start, so their timings are comparable.
    const double simulation = timed([&] { outcome = carry_out_run(texts, invariant_culture(), 1u, arrays); });
    if (outcome.status != RunStatus::ok) {
        std::fprintf(stderr, "the run failed: %s\n", outcome.message.c_str());
        return 1;
    }
    // Refers into outcome, which must stay unchanged while params is used.
    const RunParameters& params = outcome.reading.params;
    std::printf("%s cycles in hours: %d repeats x %lld steps, simulated in %.2f s; usable CPUs %d, threads %d\n",
                cycles.c_str(), params.repeats, static_cast<long long>(params.total_steps), simulation,
                usable_cpu_count(), threads > 0 ? threads : usable_cpu_count());

    bool identical = true;
    for (const int thickness : {1, 10}) {
        const PlotInput in = plot_input(params, arrays, thickness, true);
        // Scanned once per thickness and shared by the fast and the reference drawing, so both map
        // energies to pixels alike.
        ScaleRange scale;
        const double t_scan = timed([&] { scale = scan_scale(in); });
        const cv::Mat blank(image_height, image_width, CV_8UC3, cv::Scalar(255, 255, 255));
        // Copying a cv::Mat shares its pixels, so a clone is needed to keep blank white for the
        // reference.
        cv::Mat fast = blank.clone();
        const double t_traces = timed([&] { draw_traces(fast, in, scale, threads); });
        // Markers go over the finished traces, and the reference keeps the same order, since
        // overlapping pixels depend on what is drawn last.
        const double t_markers = timed([&] { draw_markers(fast, in, scale, threads); });
        std::printf("  thickness %2d: scan %.2f s, traces %.2f s, markers %.2f s, plot %.2f s", thickness, t_scan,
                    t_traces, t_markers, t_scan + t_traces + t_markers);
        if (check) {
            cv::Mat reference = blank.clone();
            const double t_reference = timed([&] {
                draw_traces_reference(reference, in, scale);
                draw_markers_reference(reference, in, scale);
            });
            // NORM_INF is the largest difference in any channel, so 0 means every pixel matches.
            const bool same = cv::norm(reference, fast, cv::NORM_INF) == 0;
            // One mismatch sticks and decides the exit code, but the next thickness is still
            // drawn. Without --check it stays true.
            identical = identical && same;
            std::printf("; reference %.1f s, images %s", t_reference, same ? "identical" : "DIFFERENT");
        }
        std::printf("\n");
        // Shows the finished line before the next long drawing, even when the output goes to a
        // pipe.
        std::fflush(stdout);
    }
    return identical ? 0 : 1;
}
