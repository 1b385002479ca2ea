// Times one default run of the model beside a floor loop that does only
// the work no implementation can avoid: the generator's draws, the
// availability read from the run's curve, and the stores into the traces.
// Also reports the peak resident memory of a default run in a child.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/timing.h"
#include "sim/model.h"
#include "sim/mt19937_stream.h"
#include "sim/run.h"

using namespace pellanor;

namespace {

constexpr int rounds = 9;

using pellanor::bench::seconds_since;

// A whole default run, from the field texts, in a fresh child process.
long peak_resident_kib_of_default_run() {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        FieldTexts texts;
        RunArrays arrays;
        const RunOutcome outcome = carry_out_run(texts, invariant_culture(), 1, arrays);
        _exit(outcome.status == RunStatus::ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// Puts the arrays back to their initial values without fresh pages, so
// that every round runs on memory that is already resident.
void reset(RunArrays& arrays, std::int32_t overall_not_foraging_cost) {
    const std::size_t R = arrays.R, C = arrays.C, T = arrays.T;
    std::fill_n(arrays.foraging_data.get(), R * T, 0.0);
    for (std::size_t r = 0; r < R; ++r) arrays.foraging_data[r * T] = -double(overall_not_foraging_cost);
    std::fill_n(arrays.foraging_data_results.get(), (C + 1) * R, 0.0);
    std::fill_n(arrays.foraging_data_results_energy.get(), (C + 1) * R, 0.0);
    std::fill_n(arrays.foraging_data_results_young.get(), (C + 1) * R, 0.0);
    std::fill_n(arrays.sigmoid_store.get(), T, 0.0f);
}

// The floor: the least work a default run needs. Every repeat walks its
// days; on the foraging steps of each day (as many as the model took,
// spread evenly over the days) it makes the model's two draws from the
// same block-refilled generator, reads the availability from the run's
// curve and stores it, and every entry of the trace is stored once.
// Nothing else: no catches, no intake, no limit, no feeding.
double floor_loop(const RunParameters& params, const ModelWork& work, const std::vector<float>& curve,
                  RunArrays& arrays, std::uint32_t seed) {
    Mt19937Stream generator{std::mt19937(seed)};
    const std::int64_t R = params.repeats, C = params.cycles, T = params.total_steps;
    const std::int64_t steps_per_day = params.steps_per_day;
    const std::int64_t days = R * C;
    float* const sigmoid = arrays.sigmoid_store.get();
    double sum = 0;
    std::int64_t day_index = 0;
    for (std::int64_t r = 0; r < R; ++r) {
        double* const trace = arrays.foraging_data.get() + r * T;
        for (std::int64_t day = 0; day < C; ++day, ++day_index) {
            const std::int64_t begin = day * steps_per_day;
            const std::int64_t foraging = std::min<std::int64_t>(
                {work.foraging_steps * (day_index + 1) / days - work.foraging_steps * day_index / days,
                 static_cast<std::int64_t>(curve.size()), T - 1 - begin});
            for (std::int64_t i = 0; i < foraging; ++i) {
                const double u1 = uniform_draw_of(generator);
                const double u2 = uniform_draw_of(generator);
                const float s = curve[static_cast<std::size_t>(i)];
                sigmoid[begin + i] = s;
                trace[begin + i] = u1 * s + u2;
            }
            const double rest = trace[begin + std::max<std::int64_t>(foraging - 1, 0)];
            std::fill(trace + begin + foraging, trace + std::min(begin + steps_per_day, T), rest);
            sum += rest;
        }
    }
    return sum;
}

}  // namespace

int main() {
    const long peak_kib = peak_resident_kib_of_default_run();

    FieldTexts texts;
    RunArrays arrays;
    const ParameterReading reading = read_run_parameters(texts, invariant_culture(), arrays.foraging_day_food);
    const RunParameters& params = reading.params;
    if (!allocate_run_arrays(arrays, params.repeats, params.cycles, static_cast<std::int32_t>(params.total_steps),
                             params.overall_not_foraging_cost)
             .ok) {
        std::fprintf(stderr, "bench_model: allocation failed\n");
        return 1;
    }

    ModelWork work;
    {
        std::mt19937 generator(1);
        simulate_sigmoid_model_counted(params, arrays, generator, work);
    }

    // Model and floor take turns on the same arrays, so that both see the
    // same load on the machine and the same memory; the best round of each
    // counts. The floor's time includes computing the curve, as the model's does.
    double model_best = 1e30;
    double floor_best = 1e30;
    double checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        reset(arrays, params.overall_not_foraging_cost);
        std::mt19937 generator(1 + round);
        auto start = std::chrono::steady_clock::now();
        simulate_sigmoid_model(params, arrays, generator);
        model_best = std::min(model_best, seconds_since(start));
        checksum += arrays.foraging_data[static_cast<std::size_t>(arrays.T) - 1];

        reset(arrays, params.overall_not_foraging_cost);
        start = std::chrono::steady_clock::now();
        const std::vector<float> curve = availability_curve(params);
        checksum += floor_loop(params, work, curve, arrays, 1 + round);
        floor_best = std::min(floor_best, seconds_since(start));
    }

    std::printf("default run: %d repeats x %lld steps, %lld simulated steps\n", params.repeats,
                static_cast<long long>(params.total_steps),
                static_cast<long long>(params.repeats) * (params.total_steps - 1));
    std::printf("work: %lld foraging steps, %lld generator outputs, %lld exponentials (the curve), %lld stores\n",
                static_cast<long long>(work.foraging_steps), static_cast<long long>(work.generator_outputs),
                static_cast<long long>(work.exponentials), static_cast<long long>(work.stores));
    std::printf("model (best of %d): %.2f ms\n", rounds, model_best * 1e3);
    std::printf("floor (best of %d): %.2f ms (the draws, the curve read and stored, every trace entry stored)\n",
                rounds, floor_best * 1e3);
    std::printf("ratio model / floor: %.3f (goal <= 1.15)\n", model_best / floor_best);
    if (peak_kib >= 0)
        std::printf("peak resident memory of a default run: %.1f MB (target <= 110 MB)\n", peak_kib * 1024.0 / 1e6);
    else
        std::printf("peak resident memory of a default run: not measured (the child failed)\n");
    std::printf("(checksum %g)\n", checksum);
    return 0;
}
