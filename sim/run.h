// One whole run through the core, from the field texts to the filled
// arrays: what "Run" does between preparing and drawing the plot.
#pragma once

#include <cstdint>
#include <string>

#include "sim/culture.h"
#include "sim/field_texts.h"
#include "sim/model.h"
#include "sim/run_arrays.h"
#include "sim/record_reading.h"
#include "sim/run_parameters.h"

namespace pellanor {

enum class RunStatus {
    ok,
    day_food_invalid,     // a daily food text that does not convert
    count_out_of_range,   // allocation-failure message, arrays untouched
    nothing_to_simulate,  // arrays untouched
    out_of_memory,        // allocation-failure message, run arrays absent
    cancelled,            // the progress callback stopped the simulation; the arrays hold no whole run
};

struct RunOutcome {
    RunStatus status = RunStatus::ok;
    ParameterReading reading;  // parameters, fallbacks, write-backs, unit labels
    std::string message;       // for the user, empty when ok
};

// Carries out the run of a reading of texts: stores the daily food it
// read in the arrays (the days before a failing one when a daily food
// text failed, which ends the run), applies the write-backs to texts,
// checks the counts, allocates the arrays, seeds MT19937 with seed and
// simulates every repeat, calling progress (when set) after each; traces:
// what it keeps of the energy traces.
RunOutcome carry_out_run(FieldTexts& texts, const RecordReading& reading, std::uint32_t seed, RunArrays& arrays,
                         const RepeatProgress& progress = {}, Traces traces = Traces::every_step);
// The same reading texts in culture first.
RunOutcome carry_out_run(FieldTexts& texts, const Culture& culture, std::uint32_t seed,
                         RunArrays& arrays, const RepeatProgress& progress = {},
                         Traces traces = Traces::every_step);

// The user's message for a run that was cancelled.
inline constexpr const char* run_cancelled_message = "The run was cancelled.";

// The user's message for a daily food text that does not convert.
std::string day_food_failure_message(int day, const std::string& text);

}  // namespace pellanor
