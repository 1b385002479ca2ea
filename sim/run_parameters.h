// Reading a run's parameters from the field texts, the write-backs and
// the derived quantities.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/culture.h"
#include "sim/field_texts.h"
#include "sim/fields.h"
#include "sim/run_arrays.h"
#include "sim/time_unit.h"

namespace pellanor {

// The values one run reads from the fields and the quantities derived
// from them. Durations count time steps of the run's unit (one second,
// minute or hour); energies are in joules.
struct RunParameters {
    TimeUnit time_unit = TimeUnit::seconds;     // length of one time step
    std::int32_t time_to_reach = 0;             // trip to or from the foraging area, steps
    std::int32_t sigmoid_constant = 0;          // steepness of the availability curve, dimensionless
    double foraging_hour_fraction = 0;          // hidden "Percentage of hour foraging", 0 to 1 (unused by the model)
    std::int32_t hours_foraging = 0;            // foraging period of a day, h
    std::int32_t hours_not_foraging = 0;        // resting period of a day, h
    // Time steps in one day: (hours_foraging + hours_not_foraging) x steps
    // per hour. Computed in 64 bits; a run goes ahead only when it fits 32
    // bits (check_run_counts).
    std::int64_t steps_per_day = 0;
    std::int32_t foraging_steps = 0;            // time steps of a day's foraging period, steps
    double food1_value = 0;                     // energy of one item of food 1, J
    std::int32_t ingest_time1 = 0;              // time to take in one item of food 1, steps
    std::int32_t ingest_time2 = 0;              // time to take in one item of food 2, steps
    double food2_value = 0;                     // energy of one item of food 2, J
    double foraging_cost = 0;                   // energy spent per foraging step, J/step
    std::int32_t overall_not_foraging_cost = 0; // energy deficit every repeat starts with, J
    double not_foraging_cost = 0;               // energy spent per resting step, J/step
    std::int32_t cycles = 0;                    // days simulated per repeat, days
    double upper_limit = 0;                     // "Max upper energy limit allowed", J; only written back, unused by the model
    double energy_reserve = 0;                  // energy for the trip back: time_to_reach x foraging_cost, J
    std::int64_t total_steps = 0;               // time steps per repeat: cycles x steps_per_day (64 bits, see steps_per_day)
    std::int32_t repeats = 0;                   // simulated animals, repeats
    double catch_probability1 = 0;              // chance to catch food 1 at full availability, probability per step
    double catch_probability2 = 0;              // chance to catch food 2 at full availability, probability per step
    float food1_step_energy = 0;                // food 1 taken in per step while ingesting: food1_value / ingest_time1, J/step
    float food2_step_energy = 0;                // food 2 taken in per step while ingesting: food2_value / ingest_time2, J/step
};

struct ParameterReading {
    // 0 when all fifteen daily food texts converted; else the 1-based day
    // whose text did not (the run ends; nothing below is valid then and
    // no field is written back).
    int failed_day = 0;
    std::string failed_text;

    RunParameters params;

    // Write-backs for the caller to apply, in this order.
    std::string hours_foraging_text;      // -> hours_foraging_tb
    std::string hours_not_foraging_text;  // -> hours_not_foraging_tb
    std::string upper_limit_text;         // -> foraging_upper_energy_limit_J_tb

    // Every field whose text did not read, in reading order, with the
    // fallback the run used instead (the daily food fields have none).
    std::vector<FieldFallback> fallbacks;

    // The unit the run uses (the caller clears the other two boxes) and
    // the four labels for it.
    TimeUnit unit = TimeUnit::seconds;
    UnitLabels labels;

    bool ok() const { return failed_day == 0; }
};

// Reads the parameters in the run's step order. Fills foraging_day_food
// in place, day by day: on a failing day the days before it hold their
// new values and the others keep theirs.
ParameterReading read_run_parameters(const FieldTexts& texts, const Culture& culture,
                                     std::array<double, days_with_food>& foraging_day_food);

// The fields whose text a run of texts would not read, with the values it
// would use (the fallbacks of read_run_parameters), without a run.
std::vector<FieldFallback> run_fallbacks(const FieldTexts& texts, const Culture& culture);

// Applies the write-backs and the unit of a successful reading to texts
// (what the window does with its fields).
void apply_write_backs(const ParameterReading& reading, FieldTexts& texts);

// The checks before a run touches any array.
enum class RunCheck {
    ok,
    count_out_of_range,   // an element count below 0 or above 2,147,483,647
    nothing_to_simulate,  // repeats 0, cycles <= 0, steps per day <= 0 or total steps 0
};

struct RunCheckResult {
    RunCheck status = RunCheck::ok;
    std::string array_name;  // for count_out_of_range: the array the count belongs to
    std::string reason;      // for nothing_to_simulate: a sentence for the user
};

// First the element counts in allocation order (a steps per day or total
// steps outside 32 bits names foraging_data), then nothing to simulate.
// The traces a run keeps decide the count of foraging_data: R * T * 3
// for every step, R for the final energies alone.
RunCheckResult check_run_counts(const RunParameters& params, Traces traces = Traces::every_step);

}  // namespace pellanor
