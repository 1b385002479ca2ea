// Drawing the traces of a default run (10 repeats of 864,000 steps) with
// the sequential reference and with the fast renderer, at thickness 1
// and 10: both times, the speed-up and whether the images are identical.
// Usage: bench_plot [threads]   (0 or nothing: one per core)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <opencv2/core.hpp>

#include "plot/plot.h"
#include "sim/culture.h"
#include "sim/field_texts.h"
#include "sim/run.h"

namespace {

using seconds = std::chrono::duration<double>;

template <typename F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return seconds(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pellanor;
    const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
    const unsigned cores = std::thread::hardware_concurrency();

    FieldTexts texts;
    RunArrays arrays;
    RunOutcome outcome;
    const double simulation = timed([&] { outcome = carry_out_run(texts, invariant_culture(), 12345u, arrays); });
    if (outcome.status != RunStatus::ok) {
        std::fprintf(stderr, "the default run failed: %s\n", outcome.message.c_str());
        return 1;
    }
    const RunParameters& params = outcome.reading.params;
    std::printf("default run: %d repeats x %lld steps, %lld segments per drawing (simulated in %.2f s)\n",
                params.repeats, static_cast<long long>(params.total_steps),
                2LL * params.repeats * (params.total_steps - 1), simulation);
    std::printf("cores: %u, threads: %d\n", cores, threads > 0 ? threads : static_cast<int>(cores));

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
        std::printf("thickness %2d: reference %7.3f s, fast %6.3f s, speed-up %5.1fx, images %s\n", thickness,
                    t_reference, t_fast, t_reference / t_fast, identical ? "identical" : "DIFFERENT");
    }
    return all_identical ? 0 : 1;
}
