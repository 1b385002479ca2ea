#include "sim/model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "sim/mt19937_stream.h"
#include "sim/repeated_cost.h"

namespace pellanor {

namespace {

template <typename Generator>
[[gnu::always_inline]] inline double draw(Generator& generator) {
    return uniform_draw_of(generator);
}

// A draw u = n * 2^-53 as its integer n: (b * 2^21 + floor(a / 2^11)).
template <typename Generator>
[[gnu::always_inline]] inline std::uint64_t draw_steps(Generator& generator) {
    const std::uint64_t a = generator();
    const std::uint64_t b = generator();
    return (b << 21) + (a >> 11);
}

// The catch test u < p, for every draw u = n * 2^-53 (n below 2^53), as
// the test n < threshold(p): n * 2^-53 < p exactly when n < p * 2^53 (a
// power of two scales without rounding), that is when n is below the
// least integer not below p * 2^53. Not-a-number never catches.
std::uint64_t threshold(double p) {
    const double scaled = p * 0x1p53;
    if (!(scaled > 0)) return 0;
    if (scaled >= 0x1p53) return std::uint64_t{1} << 53;
    return static_cast<std::uint64_t>(std::ceil(scaled));
}

// The catch thresholds of the two foods at one day step: the
// availability times the catch probability, in double precision.
struct CatchThresholds {
    std::uint64_t food1, food2;
};

[[gnu::always_inline]] inline float sigmoid_availability(std::int32_t day_step, std::int32_t foraging_steps,
                                                         std::int32_t time_to_reach, std::int32_t sigmoid_constant) {
    const std::int64_t rising_end = std::int64_t{foraging_steps} - time_to_reach;
    const std::int64_t ramp_steps = day_step < rising_end ? day_step : std::int64_t{foraging_steps} - day_step;
    // The quotient of the two single-precision values, formed in double and
    // rounded to single, is exactly their single-precision quotient: double
    // has more than 2 x 24 + 2 bits, so the second rounding changes nothing.
    const float ramp = static_cast<float>(ramp_steps) / static_cast<float>(time_to_reach);

    const double k = static_cast<float>(sigmoid_constant);
    const double k10 = static_cast<float>(std::int64_t{sigmoid_constant} + 10);
    const float x = static_cast<float>(k - k10 * static_cast<double>(ramp));
    const float s0 = std::exp(x);
    return static_cast<float>(1.0 / (static_cast<double>(s0) + 1.0));
}

}  // namespace

double uniform_draw(std::mt19937& generator) { return draw(generator); }

float availability(std::int32_t day_step, std::int32_t foraging_steps, std::int32_t time_to_reach,
                   std::int32_t sigmoid_constant) {
    return sigmoid_availability(day_step, foraging_steps, time_to_reach, sigmoid_constant);
}

std::vector<float> availability_curve(const RunParameters& params) {
    const std::int64_t day_steps = std::min<std::int64_t>(params.foraging_steps, params.steps_per_day);
    std::vector<float> curve(static_cast<std::size_t>(std::max<std::int64_t>(0, day_steps)));
    for (std::size_t day_step = 0; day_step < curve.size(); ++day_step)
        curve[day_step] = sigmoid_availability(static_cast<std::int32_t>(day_step), params.foraging_steps,
                                               params.time_to_reach, params.sigmoid_constant);
    return curve;
}

namespace {

// The curve and the catch thresholds at the day steps of one block of the
// foraging period. A foraging period of at most block_steps steps (every
// default) is worked out once per run; a longer one block by block as the
// steps reach it, so that the tables stay small whatever the day.
class CurveBlock {
public:
    static constexpr std::int32_t block_steps = 1 << 16;
    explicit CurveBlock(const RunParameters& params)
        : params_(params),
          day_steps_(static_cast<std::int32_t>(std::min<std::int64_t>(params.foraging_steps, params.steps_per_day))) {}

    // Makes the block hold day step at (0 <= at < the foraging steps of a
    // day); the number of entries it computed (0 when it held them).
    std::int32_t cover(std::int32_t at) {
        if (at >= first_ && at < end_) return 0;
        first_ = at / block_steps * block_steps;
        end_ = std::min(first_ + block_steps, day_steps_);
        const std::size_t n = static_cast<std::size_t>(end_ - first_);
        availability_.resize(n);
        thresholds_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const float s = sigmoid_availability(first_ + static_cast<std::int32_t>(i), params_.foraging_steps,
                                                 params_.time_to_reach, params_.sigmoid_constant);
            availability_[i] = s;
            thresholds_[i] = {threshold(static_cast<double>(s) * params_.catch_probability1),
                              threshold(static_cast<double>(s) * params_.catch_probability2)};
        }
        return end_ - first_;
    }
    std::int32_t first() const { return first_; }  // the block's first day step
    std::int32_t end() const { return end_; }      // one past its last
    // Entry at - first() is that of day step at.
    const float* availability() const { return availability_.data(); }
    const CatchThresholds* thresholds() const { return thresholds_.data(); }

private:
    const RunParameters& params_;
    std::int32_t day_steps_;  // the day steps that can forage
    std::int32_t first_ = 0, end_ = 0;
    std::vector<float> availability_;
    std::vector<CatchThresholds> thresholds_;
};

struct NoCount {
    void curve(std::int64_t) {}
    void foraging_step() {}
    void stores(std::int64_t) {}
};

struct Count {
    ModelWork& work;
    void curve(std::int64_t n) { work.exponentials += n; }
    void foraging_step() {
        work.generator_outputs += 4;
        work.foraging_steps += 1;
    }
    void stores(std::int64_t n) { work.stores += n; }
};


// KeepTraces: every step's energy goes into the trace, else only the
// final one of every repeat (nothing reads the others then).
template <bool KeepTraces, typename Counter>
bool simulate(const RunParameters& params, RunArrays& arrays, std::mt19937& shared_generator, Counter counter,
              const RepeatProgress* progress) {
    const std::int32_t R = params.repeats;
    const std::int32_t C = params.cycles;
    // Arrays that do not belong to these parameters are left alone: the
    // loop below indexes them by the parameters' geometry.
    if (!arrays.present() || R < 1 || C < 1 || params.steps_per_day < 1 || params.total_steps < 1 ||
        arrays.R != R || arrays.C != C || arrays.T != params.total_steps ||
        (arrays.traces == Traces::every_step) != KeepTraces ||
        params.total_steps != std::int64_t{C} * params.steps_per_day)
        return true;
    const std::int32_t T = arrays.T;
    const std::int32_t steps_per_day = static_cast<std::int32_t>(params.steps_per_day);
    const std::int32_t foraging_steps = params.foraging_steps;
    const std::int32_t time_to_reach = params.time_to_reach;
    const double food1_value = params.food1_value;
    const double food2_value = params.food2_value;
    const float food1_step = params.food1_step_energy;
    const float food2_step = params.food2_step_energy;
    const double food1_step_wide = food1_step;  // the same values, widened once
    const double food2_step_wide = food2_step;
    const double reserve = params.energy_reserve;
    const double foraging_cost = params.foraging_cost;
    const double resting_cost = params.not_foraging_cost;
    const std::array<double, days_with_food> day_food = arrays.foraging_day_food;
    CurveBlock curve(params);

    // A local copy of the generator (a faster stream of the same outputs),
    // handed back at the end, lets the compiler keep its position in a
    // register.
    Mt19937Stream generator(shared_generator);
    if (KeepTraces) arrays.trace_writes = RunArrays::TraceWrites::any;
    float* const sigmoid = arrays.sigmoid_store.get();
    for (std::int32_t r = 0; r < R; ++r) {
        // Without the traces, only entry r: the start energy, then the final one.
        double* const energy_trace = arrays.foraging_data.get() + static_cast<std::size_t>(r) * (KeepTraces ? T : 1);
        const std::size_t day_base = static_cast<std::size_t>(r) * C;
        double* const first_positive = arrays.foraging_data_results.get() + day_base;
        double* const foraging_end_energy = arrays.foraging_data_results_energy.get() + day_base;
        double* const young_fed_at = arrays.foraging_data_results_young.get() + day_base;

        std::int32_t day_step = 0;
        std::int32_t day = 0;
        bool young_fed = false;
        bool full = false;
        std::int32_t return_countdown = 0;
        float pending1 = 0;
        float pending2 = 0;
        double energy = energy_trace[0];  // E(t) at the start of step t

        // Steps t = 0 .. T - 2, one day at a time. Within a day the steps
        // come in three stretches: foraging, the trip back, resting. Once a
        // step does not forage, no later step of that day does: the day
        // step only grows and the flags are cleared only by a new day.
        std::int32_t t = 0;
        while (t < T - 1) {
            const std::int32_t day_end =
                static_cast<std::int32_t>(std::min<std::int64_t>(T - 1, std::int64_t{t} + steps_per_day - day_step));
            const bool young_to_feed = day < static_cast<std::int32_t>(days_with_food);
            const double food = young_to_feed ? day_food[static_cast<std::size_t>(day)] : 0.0;
            double first = first_positive[day];  // 0 while unset

            // The end of every step: equilibrium, feeding, the next energy.
            // The young are fed once the parent is back: never while a trip
            // back is still under way, so a trip that the new day cuts off
            // feeds nobody on the old day.
            auto finish_step = [&](double next) {
                if (next > 0 && first == 0) {
                    first = t;
                    first_positive[day] = first;
                    counter.stores(1);
                }
                if (young_to_feed && !young_fed && return_countdown <= 0 &&
                    (day_step > foraging_steps || (full && return_countdown == 0)) && next >= food) {
                    young_fed_at[day] = t;
                    next -= food;
                    young_fed = true;
                    counter.stores(1);
                }
                if constexpr (KeepTraces) energy_trace[t + 1] = next;
                energy = next;
                counter.stores(1);
                ++t;
                ++day_step;
            };

            // The foraging stretch. Until the upper limit is reached no step
            // of it can feed the young (that needs the day's foraging period
            // over, or the parent full), so a step only takes its draws,
            // its intake and its cost; the stretch keeps the energy in a
            // register and stores the day's foraging result once, at its end.
            if (day_step < foraging_steps && !young_fed && !full) {
                const std::int32_t day_start = t - day_step;  // the step with day step 0
                const std::int32_t stretch_start = t;
                const std::int32_t forage_end =
                    static_cast<std::int32_t>(std::min<std::int64_t>(day_end, std::int64_t{day_start} + foraging_steps));
                const double limit = food + reserve;
                bool reached = false;
                bool unset = first == 0;  // no step of the day has ended above 0 yet
                double e = energy;
                // Indexed by the day step: the step is day_start + at.
                std::int32_t at = day_step;
                const std::int32_t at_end = forage_end - day_start;
                float* const sigmoid_of_day = sigmoid + day_start;
                double* const trace_of_day = energy_trace + (KeepTraces ? day_start : 0);
                while (at < at_end && !reached) {
                    counter.curve(curve.cover(at));
                    const std::int32_t block_end = std::min(at_end, curve.end());
                    const float* const availability_at = curve.availability();
                    const CatchThresholds* const catch_at = curve.thresholds();
                    const std::int32_t block_first = curve.first();
                    for (; at < block_end; ++at) {
                        const std::int32_t i = at - block_first;
                        const std::uint64_t n1 = draw_steps(generator);
                        const std::uint64_t n2 = draw_steps(generator);
                        sigmoid_of_day[at] = availability_at[i];
                        if (n1 < catch_at[i].food1)
                            pending1 = static_cast<float>(static_cast<double>(pending1) + food1_value);
                        if (n2 < catch_at[i].food2)
                            pending2 = static_cast<float>(static_cast<double>(pending2) + food2_value);
                        if (pending1 > 0) {
                            e += food1_step_wide;
                            pending1 = static_cast<float>(static_cast<double>(pending1) - food1_step_wide);
                        }
                        if (pending2 > 0) {
                            e += food2_step_wide;
                            pending2 = static_cast<float>(static_cast<double>(pending2) - food2_step_wide);
                        }
                        counter.foraging_step();
                        if (e > limit) {
                            reached = true;
                            break;
                        }
                        if constexpr (KeepTraces) trace_of_day[at] = e;
                        e -= foraging_cost;
                        if (unset && e > 0) {
                            first = day_start + at;
                            first_positive[day] = first;
                            unset = first == 0;  // step 0 counts as unset: a later step replaces it
                            counter.stores(1);
                        }
                        counter.stores(4);
                    }
                }
                t = day_start + at;
                day_step = at;
                energy = e;
                if (t > stretch_start) {
                    foraging_end_energy[day] = e;
                    if constexpr (KeepTraces) energy_trace[t] = e;
                }
                if (reached) {
                    // This step ends the stretch: the parent is set to the
                    // limit and turns back (feeding at once without a trip).
                    energy = young_to_feed ? (food + 1) + reserve : 0 + reserve;
                    full = true;
                    return_countdown = time_to_reach;
                    if constexpr (KeepTraces) energy_trace[t] = energy;
                    const double next = energy - foraging_cost;
                    foraging_end_energy[day] = next;
                    counter.stores(3);
                    finish_step(next);
                }
            }

            // The trip back. Once a step of the day has ended above 0, its
            // steps but the last only pay their cost: the young are fed at
            // the end of the trip, never during it.
            if (first != 0 && return_countdown > 1 && t < day_end) {
                const std::int32_t plain_steps = std::min(day_end - t, return_countdown - 1);
                energy = subtract_repeatedly(energy, foraging_cost, plain_steps, KeepTraces ? energy_trace + t : nullptr);
                counter.stores(plain_steps);
                t += plain_steps;
                day_step += plain_steps;
                return_countdown -= plain_steps;
            }
            while (t < day_end && return_countdown > 0) {
                --return_countdown;
                finish_step(energy - foraging_cost);
            }

            while (t < day_end && !((young_fed || !young_to_feed) && first != 0)) {
                sigmoid[t] = 0;
                counter.stores(1);
                finish_step(energy - resting_cost);
            }
            // Nothing is left to happen today but the resting cost.
            const std::int32_t resting_from = t;
            std::fill(sigmoid + t, sigmoid + day_end, 0.0f);
            energy = subtract_repeatedly(energy, resting_cost, day_end - t, KeepTraces ? energy_trace + t : nullptr);
            t = day_end;
            counter.stores(2 * (std::int64_t{t} - resting_from));
            day_step += t - resting_from;

            if (day_step == steps_per_day) {
                day_step = 0;
                ++day;
                young_fed = false;
                full = false;
                return_countdown = 0;
                pending1 = 0;
                pending2 = 0;
            }
        }
        if constexpr (!KeepTraces) energy_trace[0] = energy;
        if (progress != nullptr && *progress && !(*progress)(r + 1, R)) {
            generator.store_into(shared_generator);
            // The repeats not simulated keep their initial values, whatever
            // an earlier run left in traces that were not cleared for this one.
            if constexpr (KeepTraces) {
                for (std::int32_t rest = r + 1; rest < R; ++rest) {
                    double* const trace = arrays.foraging_data.get() + static_cast<std::size_t>(rest) * T;
                    std::fill(trace + 1, trace + T, 0.0);
                }
            }
            return false;
        }
    }
    generator.store_into(shared_generator);
    return true;
}

}  // namespace

void simulate_sigmoid_model(const RunParameters& params, RunArrays& arrays, std::mt19937& generator) {
    simulate<true>(params, arrays, generator, NoCount{}, nullptr);
}

bool simulate_sigmoid_model(const RunParameters& params, RunArrays& arrays, std::mt19937& generator,
                            const RepeatProgress& progress) {
    const RepeatProgress* told = progress ? &progress : nullptr;
    return arrays.traces == Traces::every_step ? simulate<true>(params, arrays, generator, NoCount{}, told)
                                        : simulate<false>(params, arrays, generator, NoCount{}, told);
}

void simulate_sigmoid_model_counted(const RunParameters& params, RunArrays& arrays, std::mt19937& generator,
                                    ModelWork& work) {
    simulate<true>(params, arrays, generator, Count{work}, nullptr);
}

}  // namespace pellanor
