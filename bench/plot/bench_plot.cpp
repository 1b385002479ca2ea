// Drawing the traces of a default run (10 repeats of 864,000 steps) with
// the sequential reference and with the fast renderer, at thickness 1
// and 10: both times, the speed-up and whether the images are identical;
// then the fast renderer on one thread and on all, and how it scales.
// The same for two runs whose traces lie far outside the image:
// - the default run with every energy moved 1e15 J away from 0, so that
//   each sign change of an energy is a segment from far above the image
//   to far below it;
// - a run of typeable but absurd parameters (food of 2e17 J taken in at
//   once, a foraging cost of 1e15 J, resting that gains 1e15 J, no upper
//   limit to speak of), with energies up to about 1e20 J.
// Usage: bench_plot [threads]   (0 or nothing: one per usable CPU)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

// Carries out the run, lets change_energies alter its energies, and draws
// its traces both ways at thickness 1 and 10; false when the images
// differ or the run fails.
template <typename ChangeEnergies>
bool compare(const char* name, pellanor::FieldTexts texts, int threads, ChangeEnergies change_energies) {
    using namespace pellanor;
    RunArrays arrays;
    RunOutcome outcome;
    const double simulation = timed([&] { outcome = carry_out_run(texts, invariant_culture(), 12345u, arrays); });
    if (outcome.status != RunStatus::ok) {
        std::fprintf(stderr, "the %s run failed: %s\n", name, outcome.message.c_str());
        return false;
    }
    const RunParameters& params = outcome.reading.params;
    change_energies(arrays.foraging_data.get(), static_cast<std::int64_t>(params.repeats) * params.total_steps);
    std::printf("%s run: %d repeats x %lld steps, %lld segments per drawing (simulated in %.2f s)\n", name,
                params.repeats, static_cast<long long>(params.total_steps),
                2LL * params.repeats * (params.total_steps - 1), simulation);

    bool all_identical = true;
    for (const int thickness : {1, 10}) {
        const PlotInput in = plot_input(params, arrays, thickness, true);
        const ScaleRange scale = scan_scale(in);
        const cv::Mat blank(image_height, image_width, CV_8UC3, cv::Scalar(255, 255, 255));
        cv::Mat reference = blank.clone();
        cv::Mat fast = blank.clone();
        const double t_reference = timed([&] { draw_traces_reference(reference, in, scale); });
        const double t_fast = timed([&] { draw_traces(fast, in, scale, threads); });
        const bool identical = cv::norm(reference, fast, cv::NORM_INF) == 0;
        all_identical = all_identical && identical;
        std::printf("  thickness %2d: reference %7.3f s, fast %6.3f s, speed-up %5.1fx, images %s\n", thickness,
                    t_reference, t_fast, t_reference / t_fast, identical ? "identical" : "DIFFERENT");
        // The fast drawing again, on one thread and on all, with the
        // stamps measured: how it scales with the threads.
        const int all = threads > 0 ? threads : usable_cpu_count();
        cv::Mat one_thread = blank.clone(), all_threads = blank.clone();
        const double t_one = timed([&] { draw_traces(one_thread, in, scale, 1); });
        const double t_all = timed([&] { draw_traces(all_threads, in, scale, all); });
        const bool same = cv::norm(reference, one_thread, cv::NORM_INF) == 0 &&
                          cv::norm(reference, all_threads, cv::NORM_INF) == 0;
        all_identical = all_identical && same;
        std::printf("                 fast on 1 thread %6.3f s, on %d %6.3f s: %4.2f = %4.2f x %d (goal >= 0.8 x), "
                    "images %s\n",
                    t_one, all, t_all, t_one / t_all, t_one / t_all / all, all, same ? "identical" : "DIFFERENT");
        std::fflush(stdout);
    }
    return all_identical;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pellanor;
    const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
    const int cores = usable_cpu_count();
    std::printf("usable CPUs: %d, threads: %d\n", cores, threads > 0 ? threads : cores);

    const auto unchanged = [](double*, std::int64_t) {};
    bool ok = compare("default", FieldTexts{}, threads, unchanged);

    ok = compare("default, energies 1e15 J away from 0,", FieldTexts{}, threads,
                 [](double* energy, std::int64_t count) {
                     for (std::int64_t i = 0; i < count; ++i) energy[i] += energy[i] < 0 ? -1e15 : 1e15;
                 }) && ok;

    FieldTexts absurd;
    absurd.foraging_food_energy_value_J_tb = "2e17";
    absurd.time_to_ingest_tb = "1";
    absurd.foraging_catch_probability_tb = "0.5";
    absurd.foraging_costs_of_foraging_value_Js_tb = "1e15";
    absurd.foraging_costs_not_foraging_value_Js_tb = "-1e15";
    absurd.foraging_upper_energy_limit_J_tb = "1e30";
    ok = compare("absurd", absurd, threads, unchanged) && ok;
    return ok ? 0 : 1;
}
