/*
 * Takes one run from its field texts to filled arrays in a fixed order: read, write back, check
 * the counts, allocate, simulate. A stage that fails sets its status and the user's message and
 * ends the run there, so each later stage can rely on what the earlier ones established.
 */
#include "sim/run.h"

#include <random>

#include "sim/model.h"
#include "sim/quote_text.h"

namespace pellanor {

RunOutcome carry_out_run(FieldTexts& texts, const Culture& culture, std::uint32_t seed, RunArrays& arrays,
                         const RepeatProgress& progress, Traces traces) {
    RunOutcome outcome;
    outcome.reading = read_run_parameters(texts, culture, arrays.foraging_day_food);
    if (!outcome.reading.ok()) {
        outcome.status = RunStatus::day_food_invalid;
        outcome.message = day_food_failure_message(outcome.reading.failed_day, outcome.reading.failed_text);
        return outcome;
    }
    // Comes before the count checks, so a run that is refused or cancelled further on has still
    // rewritten the caller's texts.
    apply_write_backs(outcome.reading, texts);

    const RunParameters& params = outcome.reading.params;
    const RunCheckResult check = check_run_counts(params, traces);
    if (check.status == RunCheck::count_out_of_range) {
        outcome.status = RunStatus::count_out_of_range;
        outcome.message = allocation_failure_message(check.array_name);
        return outcome;
    }
    if (check.status == RunCheck::nothing_to_simulate) {
        outcome.status = RunStatus::nothing_to_simulate;
        outcome.message = check.reason;
        return outcome;
    }

    // Narrowing total_steps loses nothing here, because check_run_counts has refused every value
    // outside 32 bits.
    const AllocationResult allocation =
        allocate_run_arrays(arrays, params.repeats, params.cycles, static_cast<std::int32_t>(params.total_steps),
                            params.overall_not_foraging_cost, traces, KeptTraces::overwritten);
    if (!allocation.ok) {
        outcome.status = RunStatus::out_of_memory;
        outcome.message = allocation_failure_message(allocation.failed_array);
        return outcome;
    }

    // Each run seeds its own generator, so no random state carries over from an earlier run.
    std::mt19937 generator(seed);
    if (!simulate_sigmoid_model(params, arrays, generator, progress)) {
        outcome.status = RunStatus::cancelled;
        outcome.message = run_cancelled_message;
    }
    return outcome;
}

std::string day_food_failure_message(int day, const std::string& text) {
    std::string message = "The daily food of Cycle " + std::to_string(day) + " (foraging_day" + std::to_string(day) +
                          "_tb) ";
    // White space alone counts as empty, and npos also covers a text of no characters.
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return message + "is empty.";
    return message + "is not a number: " + quoted_for_message(text);
}

}  // namespace pellanor
