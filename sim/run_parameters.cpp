/*
 * Turns the field texts into the numbers a run works with and decides whether those numbers allow
 * a run. read_run_parameters parses the daily foods first, then the other fields, and derives step
 * counts and energies once their inputs are known. It leaves the texts alone and returns
 * replacements, which apply_write_backs stores. check_run_counts needs only the parameters and the
 * kind of traces. Step totals stay in 64 bits until it has refused those outside 32 bits, so its
 * result must be looked at before they are narrowed.
 */
#include "sim/run_parameters.h"

#include <limits>

#include "sim/fields.h"
#include "sim/numbers.h"

namespace pellanor {
namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();

bool fits_int32(std::int64_t value) { return value >= int32_min && value <= int32_max; }

// a * b, saturated at the int64 limits (the sign kept), so that a product
// too large for any array still reads as out of range.
std::int64_t saturating_product(std::int64_t a, std::int64_t b) {
    // Two hour fields at their 32-bit maximum give 15,461,882,258,400 one-second steps a day;
    // times 2,147,483,647 cycles that is about 3.3e22, beyond the int64 limit of about 9.2e18.
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    // An overflow means neither factor is 0, so the two signs alone settle the sign of the result.
    return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min()
                                : std::numeric_limits<std::int64_t>::max();
}

// True when the product of the factors is an element count from 0 to
// 2,147,483,647; the product is formed without overflow.
bool element_count_fits(std::initializer_list<std::int64_t> factors) {
    std::int64_t count = 1;
    for (std::int64_t factor : factors) {
        if (__builtin_mul_overflow(count, factor, &count)) return false;
    }
    // Only the sign of the whole product is seen: -2, -5 and 3 make 30 and pass. check_run_counts
    // therefore also tests T by itself.
    return count >= 0 && count <= int32_max;
}

// A float holds whole numbers exactly only up to 16,777,216; 16,777,217 comes back as 16,777,216.
double single_then_double(std::int64_t value) { return static_cast<double>(static_cast<float>(value)); }

}  // namespace

ParameterReading read_run_parameters(const FieldTexts& texts, const Culture& culture,
                                     std::array<double, days_with_food>& foraging_day_food) {
    ParameterReading reading;
    RunParameters& p = reading.params;
    const TimeUnit unit = texts.time_unit;

    for (std::size_t day = 0; day < foraging_day_food.size(); ++day) {
        const auto food = parse_decimal(texts.foraging_day_tb[day], culture);
        if (!food) {
            // A daily food has no fallback, so the first bad text ends the reading with the
            // parameters still at their defaults.
            reading.failed_day = static_cast<int>(day) + 1;
            reading.failed_text = texts.foraging_day_tb[day];
            return reading;
        }
        foraging_day_food[day] = *food;
    }

    // Each reading notes a fallback it used.
    const auto integer = [&](FieldMember control) {
        return read_integer(texts, field(control), culture, &reading.fallbacks);
    };
    const auto decimal = [&](FieldMember control) {
        return read_decimal(texts, field(control), culture, &reading.fallbacks);
    };
    // The order of these calls is the order of the fallbacks list, so moving one reorders what the
    // user is told.
    p.time_to_reach = integer(&FieldTexts::time_to_reach_foraging_tb);
    p.sigmoid_constant = integer(&FieldTexts::sigmoid_constant_tb);
    p.foraging_hour_fraction = decimal(&FieldTexts::foraging_hours_tb);
    p.hours_foraging = integer(&FieldTexts::hours_foraging_tb);
    // Made from the value the run uses, so a fallback shows up in the field after the write-back.
    reading.hours_foraging_text = write_back_text(field(&FieldTexts::hours_foraging_tb), p.hours_foraging, culture);
    p.hours_not_foraging = integer(&FieldTexts::hours_not_foraging_tb);
    reading.hours_not_foraging_text = write_back_text(field(&FieldTexts::hours_not_foraging_tb), p.hours_not_foraging, culture);

    p.time_unit = unit;
    reading.unit = unit;
    reading.labels = unit_labels(unit);
    // Widened before adding, since two 32-bit hour counts can add up to more than 32 bits hold.
    const std::int64_t hours_per_day = std::int64_t{p.hours_not_foraging} + p.hours_foraging;
    p.steps_per_day = hours_per_day * steps_per_hour(unit);

    // The hours and the day length pass through single precision; the
    // quotient is formed in double before the product, so 15 of 22 hours
    // give 53,999 steps and not 54,000.
    p.foraging_steps = trunc_to_int32(single_then_double(p.hours_foraging) / single_then_double(hours_per_day) *
                                      single_then_double(p.steps_per_day));

    p.food1_value = decimal(&FieldTexts::foraging_food_energy_value_J_tb);
    p.ingest_time1 = integer(&FieldTexts::time_to_ingest_tb);
    p.ingest_time2 = integer(&FieldTexts::time_to_ingest2_tb);
    p.food2_value = decimal(&FieldTexts::foraging_food_energy_value2_J_tb);
    p.foraging_cost = decimal(&FieldTexts::foraging_costs_of_foraging_value_Js_tb);
    p.overall_not_foraging_cost = integer(&FieldTexts::foraging_overall_costs_not_foraging_value_J_tb);
    p.not_foraging_cost = decimal(&FieldTexts::foraging_costs_not_foraging_value_Js_tb);
    p.cycles = integer(&FieldTexts::foraging_max_time_points_tb);

    p.upper_limit = decimal(&FieldTexts::foraging_upper_energy_limit_J_tb);
    reading.upper_limit_text = write_back_text(field(&FieldTexts::foraging_upper_energy_limit_J_tb), p.upper_limit, culture);

    p.energy_reserve = static_cast<double>(p.time_to_reach) * p.foraging_cost;
    p.total_steps = saturating_product(p.cycles, p.steps_per_day);
    p.repeats = integer(&FieldTexts::foraging_repeats_tb);
    p.catch_probability1 = decimal(&FieldTexts::foraging_catch_probability_tb);
    p.catch_probability2 = decimal(&FieldTexts::foraging_catch_probability2_tb);

    // An ingest time of 0 gives an infinite step energy, which the model
    // takes as it is.
    p.food1_step_energy = static_cast<float>(p.food1_value / p.ingest_time1);
    // The division is done in double and only its result is narrowed to float. The integer ingest
    // time is converted first, so a 0 does not trap as an integer division would.
    p.food2_step_energy = static_cast<float>(p.food2_value / p.ingest_time2);
    return reading;
}

void apply_write_backs(const ParameterReading& reading, FieldTexts& texts) {
    // The write-back texts of a failed reading are still empty, and storing them would blank the
    // fields.
    if (!reading.ok()) return;
    texts.hours_foraging_tb = reading.hours_foraging_text;
    texts.hours_not_foraging_tb = reading.hours_not_foraging_text;
    texts.foraging_upper_energy_limit_J_tb = reading.upper_limit_text;
    texts.time_unit = reading.unit;
}

RunCheckResult check_run_counts(const RunParameters& params, Traces traces) {
    RunCheckResult result;
    auto out_of_range = [&](const char* array_name) {
        result.status = RunCheck::count_out_of_range;
        result.array_name = array_name;
        return result;
    };

    const std::int64_t R = params.repeats;
    const std::int64_t C = params.cycles;
    const std::int64_t T = params.total_steps;
    // Without the traces only their final energies are allocated: a count
    // that is too large for the traces is no reason to refuse then (the
    // other refusals stay as they are).
    const bool trace_fits =
        element_count_fits({R, T, 3}) || (traces == Traces::final_only && R >= 0 && T >= 0);
    // For 300 repeats of 30 days of 24 hours in seconds, T is 2,592,000 and R * T * 3 is
    // 2,332,800,000: refused with every step kept, accepted with final energies only.
    // steps_per_day is tested separately because 0 cycles make T 0 however long the day is.
    if (!fits_int32(params.steps_per_day) || !fits_int32(T) || !trace_fits)
        return out_of_range("foraging_data");
    // C is 64 bits wide here, so adding 1 to the largest cycle count cannot overflow.
    if (!element_count_fits({C + 1, R})) return out_of_range("foraging_data_results");
    if (!element_count_fits({T})) return out_of_range("sigmoid_store");

    auto nothing = [&](std::string reason) {
        result.status = RunCheck::nothing_to_simulate;
        result.reason = "Nothing to simulate: " + std::move(reason);
        return result;
    };
    const Culture plain = invariant_culture();
    // Negative repeats need no test of their own: with cycles above 0 they made (C + 1) * R
    // negative, which was refused above, and otherwise the next line ends the run.
    if (params.repeats == 0) return nothing("Runs is 0.");
    if (params.cycles <= 0) return nothing("Cycles is " + format_integer(params.cycles, plain) + ".");
    // With cycles above 0, a negative day length made T negative and was refused above, so what
    // arrives here is a sum of 0, such as 8 and -8 hours.
    if (params.steps_per_day <= 0) {
        const std::int64_t hours = std::int64_t{params.hours_foraging} + params.hours_not_foraging;
        return nothing("the day has no time steps (Hours foraging + Hours NOT foraging is " +
                       format_integer(hours, plain) + ").");
    }
    if (params.total_steps == 0) return nothing("a repeat has no time steps.");
    return result;
}

std::vector<FieldFallback> run_fallbacks(const FieldTexts& texts, const Culture& culture) {
    // Scratch space that takes the daily foods, so no run's arrays are touched. If one of them
    // fails, the reading stops before the first field with a fallback and the list is empty.
    std::array<double, days_with_food> days{};
    return read_run_parameters(texts, culture, days).fallbacks;
}

}  // namespace pellanor
