// Times one default run of the model beside a floor loop that does the
// same amount of the work no implementation can avoid: the generator
// outputs, the single-precision exponentials and the stores the run made.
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

// The floor: the outputs in fours with one exponential each, the stores
// spread evenly over them and written sequentially through a buffer as
// large as the used part of the trace array.
// Generator: std::mt19937, or Mt19937Stream (the same outputs, faster),
// which the model uses.
template <typename Generator>
double floor_loop(const ModelWork& work, std::vector<double>& buffer, std::uint32_t seed) {
    Generator generator{std::mt19937(seed)};
    const std::int64_t groups = work.exponentials;
    const std::int64_t stores_per_group = groups > 0 ? work.stores / groups : 0;
    const std::size_t size = buffer.size();
    std::size_t at = 0;
    float sum = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        const std::uint32_t a = generator(), b = generator(), c = generator(), d = generator();
        const float x = static_cast<float>((a ^ b ^ c ^ d) >> 8) * -1e-6f;
        const float e = std::exp(x);
        sum += e;
        for (std::int64_t k = 0; k < stores_per_group; ++k) {
            buffer[at] = e;
            if (++at == size) at = 0;
        }
    }
    for (std::int64_t k = groups * stores_per_group; k < work.stores; ++k) {
        buffer[at] = sum;
        if (++at == size) at = 0;
    }
    return sum + buffer[size / 2];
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

    // Model and floor take turns, so that both see the same load on the
    // machine; the best round of each counts.
    std::vector<double> buffer(static_cast<std::size_t>(params.repeats) * static_cast<std::size_t>(params.total_steps),
                               1.0);
    double model_best = 1e30;
    double floor_best = 1e30;
    double standard_floor_best = 1e30;
    double checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        reset(arrays, params.overall_not_foraging_cost);
        std::mt19937 generator(1 + round);
        auto start = std::chrono::steady_clock::now();
        simulate_sigmoid_model(params, arrays, generator);
        model_best = std::min(model_best, seconds_since(start));
        checksum += arrays.foraging_data[static_cast<std::size_t>(arrays.T) - 1];

        start = std::chrono::steady_clock::now();
        checksum += floor_loop<Mt19937Stream>(work, buffer, 1 + round);
        floor_best = std::min(floor_best, seconds_since(start));

        start = std::chrono::steady_clock::now();
        checksum += floor_loop<std::mt19937>(work, buffer, 1 + round);
        standard_floor_best = std::min(standard_floor_best, seconds_since(start));
    }

    std::printf("default run: %d repeats x %lld steps, %lld simulated steps\n", params.repeats,
                static_cast<long long>(params.total_steps),
                static_cast<long long>(params.repeats) * (params.total_steps - 1));
    std::printf("work: %lld generator outputs, %lld exponentials, %lld stores\n",
                static_cast<long long>(work.generator_outputs), static_cast<long long>(work.exponentials),
                static_cast<long long>(work.stores));
    std::printf("model (best of %d): %.2f ms\n", rounds, model_best * 1e3);
    std::printf("floor (best of %d): %.2f ms\n", rounds, floor_best * 1e3);
    std::printf("ratio model / floor: %.3f (goal <= 1.3)\n", model_best / floor_best);
    std::printf("floor with std::mt19937's own outputs (best of %d): %.2f ms; model / that floor: %.3f\n", rounds,
                standard_floor_best * 1e3, model_best / standard_floor_best);
    if (peak_kib >= 0)
        std::printf("peak resident memory of a default run: %.1f MB (target <= 110 MB)\n", peak_kib * 1024.0 / 1e6);
    else
        std::printf("peak resident memory of a default run: not measured (the child failed)\n");
    std::printf("(checksum %g)\n", checksum);
    return 0;
}
