#include "sim/model.h"

#include <cmath>
#include <cstddef>

namespace pellanor {

double uniform_draw(std::mt19937& generator) {
    const std::uint64_t a = generator();
    const std::uint64_t b = generator();
    return static_cast<double>((b << 21) + (a >> 11)) * 0x1p-53;
}

float availability(std::int32_t day_step, std::int32_t foraging_steps, std::int32_t time_to_reach,
                   std::int32_t sigmoid_constant) {
    const double reach = static_cast<float>(time_to_reach);
    const std::int64_t rising_end = std::int64_t{foraging_steps} - time_to_reach;
    const std::int64_t ramp_steps = day_step < rising_end ? day_step : std::int64_t{foraging_steps} - day_step;
    const float ramp = static_cast<float>(static_cast<double>(static_cast<float>(ramp_steps)) / reach);

    const double k = static_cast<float>(sigmoid_constant);
    const double k10 = static_cast<float>(std::int64_t{sigmoid_constant} + 10);
    const float x = static_cast<float>(k - k10 * static_cast<double>(ramp));
    const float s0 = std::exp(x);
    return static_cast<float>(1.0 / (static_cast<double>(s0) + 1.0));
}

void simulate_sigmoid_model(const RunParameters& params, RunArrays& arrays, std::mt19937& generator) {
    const std::int32_t R = params.repeats;
    const std::int32_t C = params.cycles;
    // Arrays that do not belong to these parameters are left alone: the
    // loop below indexes them by the parameters' geometry.
    if (!arrays.present() || R < 1 || C < 1 || params.steps_per_day < 1 || params.total_steps < 1 ||
        arrays.R != R || arrays.C != C || arrays.T != params.total_steps ||
        params.total_steps != std::int64_t{C} * params.steps_per_day)
        return;
    const std::int32_t T = arrays.T;
    const std::int32_t steps_per_day = static_cast<std::int32_t>(params.steps_per_day);
    const std::int32_t foraging_steps = params.foraging_steps;
    const std::int32_t time_to_reach = params.time_to_reach;
    const std::int32_t k = params.sigmoid_constant;
    const double food1_value = params.food1_value;
    const double food2_value = params.food2_value;
    const float food1_step = params.food1_step_energy;
    const float food2_step = params.food2_step_energy;
    const double catch1 = params.catch_probability1;
    const double catch2 = params.catch_probability2;
    const double reserve = params.energy_reserve;
    const double foraging_cost = params.foraging_cost;
    const double resting_cost = params.not_foraging_cost;
    const std::array<double, 15> day_food = arrays.foraging_day_food;

    float* const sigmoid = arrays.sigmoid_store.get();
    for (std::int32_t r = 0; r < R; ++r) {
        double* const energy_trace = arrays.foraging_data.get() + static_cast<std::size_t>(r) * T;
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

        for (std::int32_t t = 0; t < T - 1; ++t) {
            double next;
            if (day_step < foraging_steps && !young_fed && !full) {
                const double u1 = uniform_draw(generator);
                const double u2 = uniform_draw(generator);
                const float s = availability(day_step, foraging_steps, time_to_reach, k);
                sigmoid[t] = s;
                if (u1 < static_cast<double>(s) * catch1)
                    pending1 = static_cast<float>(static_cast<double>(pending1) + food1_value);
                if (u2 < static_cast<double>(s) * catch2)
                    pending2 = static_cast<float>(static_cast<double>(pending2) + food2_value);
                if (pending1 > 0) {
                    energy += food1_step;
                    pending1 = static_cast<float>(static_cast<double>(pending1) - food1_step);
                }
                if (pending2 > 0) {
                    energy += food2_step;
                    pending2 = static_cast<float>(static_cast<double>(pending2) - food2_step);
                }
                const double food = day < 15 ? day_food[static_cast<std::size_t>(day)] : 0.0;
                if (energy > food + reserve) {
                    energy = day < 15 ? (food + 1) + reserve : 0 + reserve;
                    full = true;
                    return_countdown = time_to_reach;
                }
                energy_trace[t] = energy;
                next = energy - foraging_cost;
                foraging_end_energy[day] = next;
            } else if (return_countdown > 0) {
                --return_countdown;
                next = energy - foraging_cost;
            } else {
                next = energy - resting_cost;
                sigmoid[t] = 0;
            }

            if (next > 0 && first_positive[day] == 0) first_positive[day] = t;

            // The young are fed once the parent is back: never while a trip
            // back is still under way, so a trip that the new day cuts off
            // feeds nobody on the old day.
            if (day < 15 && !young_fed && return_countdown <= 0 &&
                (day_step > foraging_steps || (full && return_countdown == 0))) {
                const double food = day_food[static_cast<std::size_t>(day)];
                if (next >= food) {
                    young_fed_at[day] = t;
                    next -= food;
                    young_fed = true;
                }
            }

            energy_trace[t + 1] = next;
            energy = next;

            if (++day_step == steps_per_day) {
                day_step = 0;
                ++day;
                young_fed = false;
                full = false;
                return_countdown = 0;
                pending1 = 0;
                pending2 = 0;
            }
        }
    }
}

}  // namespace pellanor
