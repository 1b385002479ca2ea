// Small runs for the model's tests: field texts that make a run
// deterministic, and carrying a run out from texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "sim/run.h"
#include "test_cultures.h"

namespace pellanor::testing {

// Hours as unit, 12 + 12 hours, one repeat of one day. Food 1 is caught at
// every foraging step (a probability of 1e9 beats every draw) and taken
// in at 100 J per step; food 2 is never caught. The energy then follows
// the steps exactly, whatever the seed.
inline FieldTexts every_step_catches() {
    FieldTexts texts;
    texts.time_unit = TimeUnit::hours;
    texts.foraging_food_energy_value_J_tb = "100";
    texts.time_to_ingest_tb = "1";
    texts.foraging_catch_probability_tb = "1e9";
    texts.foraging_catch_probability2_tb = "0";
    texts.foraging_max_time_points_tb = "1";
    texts.foraging_repeats_tb = "1";
    return texts;
}

struct SimRun {
    FieldTexts texts;
    RunArrays arrays;
    RunOutcome outcome;

    explicit SimRun(FieldTexts t, std::uint32_t seed = 1) : texts(std::move(t)) {
        outcome = carry_out_run(texts, english(), seed, arrays);
        EXPECT_EQ(outcome.status, RunStatus::ok) << outcome.message;
    }
    const RunParameters& params() const { return outcome.reading.params; }
    double energy(std::int64_t r, std::int64_t t) const {
        return arrays.foraging_data[static_cast<std::size_t>(r * arrays.T + t)];
    }
    double young(std::int64_t r, std::int64_t d) const {
        return arrays.foraging_data_results_young[static_cast<std::size_t>(r * arrays.C + d)];
    }
};

}  // namespace pellanor::testing
