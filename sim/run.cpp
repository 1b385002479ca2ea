#include "sim/run.h"

#include <random>


namespace pellanor {

RunOutcome carry_out_run(FieldTexts& texts, const Culture& culture, std::uint32_t seed, RunArrays& arrays,
                         const RepeatProgress& progress) {
    RunOutcome outcome;
    outcome.reading = read_run_parameters(texts, culture, arrays.foraging_day_food);
    if (!outcome.reading.ok()) {
        outcome.status = RunStatus::day_food_invalid;
        outcome.message = day_food_failure_message(outcome.reading.failed_day, outcome.reading.failed_text);
        return outcome;
    }
    apply_write_backs(outcome.reading, texts);

    const RunParameters& params = outcome.reading.params;
    const RunCheckResult check = check_run_counts(params);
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

    const AllocationResult allocation =
        allocate_run_arrays(arrays, params.repeats, params.cycles, static_cast<std::int32_t>(params.total_steps),
                            params.overall_not_foraging_cost);
    if (!allocation.ok) {
        outcome.status = RunStatus::out_of_memory;
        outcome.message = allocation_failure_message(allocation.failed_array);
        return outcome;
    }

    std::mt19937 generator(seed);
    if (!progress) {
        simulate_sigmoid_model(params, arrays, generator);
    } else if (!simulate_sigmoid_model(params, arrays, generator, progress)) {
        outcome.status = RunStatus::cancelled;
        outcome.message = run_cancelled_message;
    }
    return outcome;
}

std::string day_food_failure_message(int day, const std::string& text) {
    std::string message = "The daily food of Cycle " + std::to_string(day) + " (foraging_day" + std::to_string(day) +
                          "_tb) ";
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return message + "is empty.";

    // The text is quoted on the same line: control characters are shown
    // as blanks and a long text is cut (at a character boundary).
    constexpr std::size_t shown_bytes = 60;
    std::string shown;
    std::size_t i = 0;
    for (; i < text.size() && shown.size() < shown_bytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        shown += (c < 0x20 || c == 0x7F) ? ' ' : text[i];
    }
    if (i < text.size()) {
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) shown += text[i++];
        if (i < text.size()) shown += "...";
    }
    return message + "is not a number: \"" + shown + "\"";
}

}  // namespace pellanor
