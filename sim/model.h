// The sigmoid foraging model and its random source.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "sim/run_arrays.h"
#include "sim/run_parameters.h"

namespace pellanor {

// A uniform draw in [0, 1) from the next two outputs a, then b:
// (b * 2^21 + floor(a / 2^11)) * 2^-53.
double uniform_draw(std::mt19937& generator);

// The availability of food at one foraging step (single precision, with
// the model's roundings).
float availability(std::int32_t day_step, std::int32_t foraging_steps, std::int32_t time_to_reach,
                   std::int32_t sigmoid_constant);

// The availability at every day step that can forage (the first
// min(foraging_steps, steps_per_day), none when that is not positive):
// it depends on the day step alone, so the model computes it once per run
// and every day of every repeat reads it.
std::vector<float> availability_curve(const RunParameters& params);

// Simulates every repeat into the arrays, which must have been allocated
// for params (allocate_run_arrays) and hold their initial values.
void simulate_sigmoid_model(const RunParameters& params, RunArrays& arrays,
                            std::mt19937& generator);

// Told after every repeat how many of how many are done; returns false to
// stop the simulation there.
using RepeatProgress = std::function<bool(std::int32_t repeats_done, std::int32_t repeats)>;

// The same simulation, calling progress (when set) after every repeat.
// False when progress stopped it: the arrays then hold the repeats done
// so far and the initial values of the rest. What it keeps of the traces
// is what the arrays were allocated for (RunArrays::traces).
bool simulate_sigmoid_model(const RunParameters& params, RunArrays& arrays, std::mt19937& generator,
                            const RepeatProgress& progress);

// The work one simulation does: generator outputs, foraging steps (each
// reads the availability curve), single-precision exponentials (one per
// entry of the curve, computed once per run) and stores into the run
// arrays.
struct ModelWork {
    std::int64_t generator_outputs = 0;
    std::int64_t foraging_steps = 0;
    std::int64_t exponentials = 0;
    std::int64_t stores = 0;
};

// simulate_sigmoid_model, also counting its work into work (for the
// benchmark; the same loop, so the same results).
void simulate_sigmoid_model_counted(const RunParameters& params, RunArrays& arrays,
                                    std::mt19937& generator, ModelWork& work);

}  // namespace pellanor
