/*
 * Checks how field texts become run parameters and how those are judged before a run. Reading
 * converts the texts in a given culture, derives step counts and step energies, and replaces most
 * unreadable texts by a fallback that it reports; an unreadable daily food stops it instead.
 * Writing back then puts the hours and the upper limit actually used into the texts, provided the
 * reading succeeded. The count check comes last: it looks at the array sizes first and only then
 * at whether there is anything to simulate.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "sim/field_texts.h"
#include "sim/run_parameters.h"
#include "test_cultures.h"

namespace pellanor {
namespace {

using testing::english;
using testing::german;

// For tests that don't look at the daily food: the converted values go into a local array and are
// dropped.
ParameterReading read(const FieldTexts& texts, const Culture& culture = english()) {
    std::array<double, 15> food{};
    return read_run_parameters(texts, culture, food);
}

// The derived values follow from the defaults: (12 + 12) * 3600 = 86400 steps a day, times 10
// cycles = 864000. The step energies are 120 / 200 and 8 / 200 in single precision, so the
// expected numbers are the floats nearest to 0.6 and 0.04, widened to double.
TEST(RunParameters, DefaultsGiveTheDerivedValues) {
    const ParameterReading reading = read(FieldTexts{});
    ASSERT_TRUE(reading.ok());
    const RunParameters& p = reading.params;
    EXPECT_EQ(p.steps_per_day, 86400);
    EXPECT_EQ(p.foraging_steps, 43200);
    EXPECT_EQ(p.total_steps, 864000);
    EXPECT_EQ(p.energy_reserve, 10000 * 0.09);
    EXPECT_EQ(static_cast<double>(p.food1_step_energy), 0.6000000238418579);
    EXPECT_EQ(static_cast<double>(p.food2_step_energy), 0.03999999910593033);
    EXPECT_EQ(p.time_to_reach, 10000);
    EXPECT_EQ(p.sigmoid_constant, 10);
    EXPECT_EQ(p.foraging_hour_fraction, 1.0);
    EXPECT_EQ(p.food1_value, 120);
    EXPECT_EQ(p.food2_value, 8);
    EXPECT_EQ(p.ingest_time1, 200);
    EXPECT_EQ(p.ingest_time2, 200);
    EXPECT_EQ(p.foraging_cost, 0.09);
    EXPECT_EQ(p.overall_not_foraging_cost, 1000);
    EXPECT_EQ(p.not_foraging_cost, 0.07);
    EXPECT_EQ(p.cycles, 10);
    EXPECT_EQ(p.repeats, 10);
    EXPECT_EQ(p.upper_limit, 1200);
    EXPECT_EQ(p.catch_probability1, 0.0025);
    EXPECT_EQ(p.catch_probability2, 0.002);
    EXPECT_EQ(reading.hours_foraging_text, "12");
    EXPECT_EQ(reading.hours_not_foraging_text, "12");
    EXPECT_EQ(reading.upper_limit_text, "1200");
    EXPECT_EQ(reading.unit, TimeUnit::seconds);
    EXPECT_EQ(reading.labels.time_to_reach_foraging_label, "Time to reach foraging area, s");
    EXPECT_EQ(check_run_counts(p).status, RunCheck::ok);
}

TEST(RunParameters, DayLengthAndForagingSteps) {
    // The sum of the hours is formed in 64 bits: twice 2147483647 gives 4294967294 hours, while
    // the foraging steps stop at the 32-bit limits. For 15 and 17 hours the expected foraging
    // steps are one below 54000 and 61200, and a change in the order of the arithmetic could alter
    // that. A day of zero length has no foraging steps, even with 5 hours against -5.
    const struct {
        TimeUnit unit;
        const char* hours_foraging;
        const char* hours_not_foraging;
        std::int64_t steps_per_day;
        std::int32_t foraging_steps;
    } cases[] = {
        {TimeUnit::seconds, "15", "7", 79200, 53999},
        {TimeUnit::seconds, "17", "6", 82800, 61199},
        {TimeUnit::minutes, "12", "12", 1440, 720},
        {TimeUnit::hours, "12", "12", 24, 12},
        {TimeUnit::hours, "0", "0", 0, 0},
        {TimeUnit::seconds, "5", "-5", 0, 0},
        {TimeUnit::seconds, "2147483647", "2147483647", std::int64_t{4294967294} * 3600, 2147483647},
        {TimeUnit::seconds, "-2147483648", "-2147483648", std::int64_t{-4294967296} * 3600,
         -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hours_foraging) + " + " + c.hours_not_foraging);
        FieldTexts texts;
        texts.time_unit = c.unit;
        texts.hours_foraging_tb = c.hours_foraging;
        texts.hours_not_foraging_tb = c.hours_not_foraging;
        const RunParameters p = read(texts).params;
        EXPECT_EQ(p.steps_per_day, c.steps_per_day);
        EXPECT_EQ(p.foraging_steps, c.foraging_steps);
        // Cycles keep their default of 10 here. The product goes far beyond 32 bits in the last
        // two cases, so the total has to be 64 bits wide too.
        EXPECT_EQ(p.total_steps, 10 * c.steps_per_day);
    }
}

TEST(RunParameters, FallbacksOfEachField) {
    using Get = std::function<double(const RunParameters&)>;
    // A fallback is often not the field's default: the time to reach is 10000 by default but falls
    // back to 1000, and the first food value goes from 120 to 10. Whole-number fields refuse
    // "10.5", "1e1" and 3000000000, which is beyond 32 bits. "1,200" reads as 1200 because the
    // comma groups digits in English, so nothing is reported.
    const struct {
        const char* field;
        const char* text;
        Get get;
        double expected;
        bool fell_back;  // the text did not read: the run reports the fallback
    } cases[] = {
        {"time_to_reach_foraging_tb", "10.5", [](auto& p) { return p.time_to_reach; }, 1000, true},
        {"sigmoid_constant_tb", "x", [](auto& p) { return p.sigmoid_constant; }, 10, true},
        {"foraging_hours_tb", "", [](auto& p) { return p.foraging_hour_fraction; }, 0.5, true},
        {"hours_foraging_tb", "abc", [](auto& p) { return p.hours_foraging; }, 12, true},
        {"hours_not_foraging_tb", "1e1", [](auto& p) { return p.hours_not_foraging; }, 12, true},
        {"foraging_food_energy_value_J_tb", "abc", [](auto& p) { return p.food1_value; }, 10, true},
        {"foraging_food_energy_value_J_tb", "1,200", [](auto& p) { return p.food1_value; }, 1200, false},
        {"time_to_ingest_tb", "10.5", [](auto& p) { return p.ingest_time1; }, 1, true},
        {"time_to_ingest2_tb", "10.5", [](auto& p) { return p.ingest_time2; }, 1, true},
        {"foraging_food_energy_value2_J_tb", "", [](auto& p) { return p.food2_value; }, 10, true},
        {"foraging_costs_of_foraging_value_Js_tb", "abc", [](auto& p) { return p.foraging_cost; }, 10, true},
        {"foraging_overall_costs_not_foraging_value_J_tb", "1000.5",
         [](auto& p) { return p.overall_not_foraging_cost; }, 10, true},
        {"foraging_costs_not_foraging_value_Js_tb", "-", [](auto& p) { return p.not_foraging_cost; }, 10, true},
        {"foraging_max_time_points_tb", "10.5", [](auto& p) { return p.cycles; }, 10, true},
        {"foraging_repeats_tb", "10.5", [](auto& p) { return p.repeats; }, 10, true},
        {"foraging_repeats_tb", "3000000000", [](auto& p) { return p.repeats; }, 10, true},
        {"foraging_catch_probability_tb", "abc", [](auto& p) { return p.catch_probability1; }, 0.1, true},
        {"foraging_catch_probability2_tb", "abc", [](auto& p) { return p.catch_probability2; }, 0.1, true},
        {"foraging_upper_energy_limit_J_tb", "abc", [](auto& p) { return p.upper_limit; }, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = \"" + c.text + "\"");
        FieldTexts texts;
        *field_text(texts, c.field) = c.text;
        const ParameterReading reading = read(texts);
        EXPECT_EQ(c.get(reading.params), c.expected);
        // An assertion rather than an expectation, since the lines below index the first entry.
        ASSERT_EQ(reading.fallbacks.size(), c.fell_back ? 1u : 0u);
        if (c.fell_back) {
            EXPECT_EQ(reading.fallbacks[0].control, c.field);
            EXPECT_EQ(reading.fallbacks[0].value, c.expected);
        }
    }
}

TEST(RunParameters, FallbacksAreReportedWithTheValueInTheCulturesNotation) {
    FieldTexts texts(german());
    // The last character is the letter O, not a zero. "2,5" is a valid German number, but cycles
    // must be whole, so its note is worded differently.
    texts.foraging_food_energy_value_J_tb = "12O";
    texts.foraging_catch_probability_tb = "0,1,";
    texts.foraging_max_time_points_tb = "2,5";
    const ParameterReading reading = read(texts, german());
    // The entries come in the order the fields are read, not the order they are set above: cycles
    // precede the catch probability. The fallback in the last note is written "0,1", with the
    // German decimal comma.
    ASSERT_EQ(reading.fallbacks.size(), 3u);
    EXPECT_EQ(reading.fallbacks[0].control, "foraging_food_energy_value_J_tb");
    EXPECT_EQ(reading.fallbacks[0].note, "Not a number: this run used 10");
    EXPECT_EQ(reading.fallbacks[1].control, "foraging_max_time_points_tb");
    EXPECT_EQ(reading.fallbacks[1].note, "Not a whole number: this run used 10");
    EXPECT_EQ(reading.fallbacks[1].text, "2,5");
    EXPECT_EQ(reading.fallbacks[2].control, "foraging_catch_probability_tb");
    EXPECT_EQ(reading.fallbacks[2].note, "Not a number: this run used 0,1");
    // The defaults themselves read in every culture.
    EXPECT_TRUE(read(FieldTexts(german()), german()).fallbacks.empty());
    EXPECT_TRUE(read(FieldTexts{}).fallbacks.empty());
}

TEST(RunParameters, WriteBacksShowTheValuesUsed) {
    // Values are written back in plain form: spaces, leading zeros, group separators and trailing
    // decimal zeros disappear, and a very small number turns to exponent form. With German rules
    // the point groups and the comma is decimal, so "1.200,50" becomes "1200,5".
    const struct {
        const char* hours_foraging;
        const char* upper_limit;
        const char* hours_text;
        const char* upper_text;
        const Culture culture;
    } cases[] = {
        {"abc", "abc", "12", "0", english()},
        {" 007 ", "1200.50", "7", "1200.5", english()},
        {"-3", " 1,200 ", "-3", "1200", english()},
        {"12", "1e-7", "12", "1E-07", english()},
        {"12", "1.200,50", "12", "1200,5", german()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper_limit);
        FieldTexts texts;
        texts.hours_foraging_tb = c.hours_foraging;
        texts.foraging_upper_energy_limit_J_tb = c.upper_limit;
        texts.foraging_max_time_points_tb = "abc";
        texts.time_unit = TimeUnit::minutes;
        const ParameterReading reading = read(texts, c.culture);
        // Only the hours and the upper limit are rewritten. The unreadable cycles text stays as
        // typed, although the run uses 10, and the unit stays on minutes.
        apply_write_backs(reading, texts);
        EXPECT_EQ(texts.hours_foraging_tb, c.hours_text);
        EXPECT_EQ(texts.hours_not_foraging_tb, "12");
        EXPECT_EQ(texts.foraging_upper_energy_limit_J_tb, c.upper_text);
        EXPECT_EQ(texts.foraging_max_time_points_tb, "abc");  // used 10, keeps its text
        EXPECT_EQ(reading.params.cycles, 10);
        EXPECT_EQ(reading.labels.label657, "The costs of foraging, J/m");
        EXPECT_EQ(texts.time_unit, TimeUnit::minutes);
    }

    // The upper limit takes no part in the run's parameters.
    FieldTexts other;
    other.foraging_upper_energy_limit_J_tb = "abc";
    const RunParameters a = read(FieldTexts{}).params;
    const RunParameters b = read(other).params;
    EXPECT_EQ(a.energy_reserve, b.energy_reserve);
    EXPECT_EQ(a.total_steps, b.total_steps);
}

TEST(RunParameters, FailingDailyFoodStopsTheReading) {
    FieldTexts texts;
    texts.foraging_day_tb[0] = "1.5";
    texts.foraging_day_tb[1] = "1,000";
    texts.foraging_day_tb[2] = "";
    texts.foraging_day_tb[3] = "5";
    // Unreadable as well, so that a write-back would show: it would turn this text into "12".
    texts.hours_foraging_tb = "abc";
    std::array<double, 15> food;
    // The value -1 marks entries that were not written. Days 1 and 2 are converted before day 3
    // fails, and day 4 keeps its mark although its text "5" is readable.
    food.fill(-1);
    const ParameterReading reading = read_run_parameters(texts, english(), food);
    EXPECT_FALSE(reading.ok());
    // Days count from 1, so index 2 is reported as day 3.
    EXPECT_EQ(reading.failed_day, 3);
    EXPECT_EQ(reading.failed_text, "");
    EXPECT_EQ(food[0], 1.5);
    EXPECT_EQ(food[1], 1000);
    for (std::size_t d = 2; d < 15; ++d) EXPECT_EQ(food[d], -1) << d;

    const FieldTexts before = texts;
    // After a failed reading this must change nothing, so a caller may apply it without checking
    // first.
    apply_write_backs(reading, texts);
    EXPECT_EQ(texts.hours_foraging_tb, before.hours_foraging_tb);
    EXPECT_EQ(texts.foraging_upper_energy_limit_J_tb, before.foraging_upper_energy_limit_J_tb);

    // Infinity and a number too large for a double both count as readable; only text that is no
    // number stops the reading. With day 3 repaired, day 4 is now reached and stored.
    texts.foraging_day_tb[2] = "Infinity";
    texts.foraging_day_tb[14] = "1e999";
    EXPECT_TRUE(read_run_parameters(texts, english(), food).ok());
    EXPECT_EQ(food[3], 5);
}

TEST(RunCounts, OrderOfTheChecks) {
    // The sizes are checked in the order trace, per-day arrays, sigmoid, and the first bad one is
    // named. With -1 runs and -2 cycles the trace count is positive and (-2 + 1) * -1 = 1 passes
    // too, so the sigmoid is named. With 2147483647 cycles the day is -12 + 12 = 0 hours, yet
    // cycles + 1 overflows 32 bits and is reported before the empty day. With -1 cycles and a day
    // of -18 hours the total is positive and the per-day count is 0, so only the second stage
    // refuses.
    const struct {
        const char* label;
        TimeUnit unit;
        const char* repeats;
        const char* cycles;
        const char* hours_foraging;
        RunCheck status;
        const char* detail;  // array name or reason
    } cases[] = {
        {"defaults", TimeUnit::seconds, "10", "10", "12", RunCheck::ok, ""},
        {"10 x 100 days of seconds", TimeUnit::seconds, "10", "100", "12", RunCheck::ok, ""},
        {"1000 x 100 days of seconds", TimeUnit::seconds, "1000", "100", "12", RunCheck::count_out_of_range,
         "foraging_data"},
        {"negative runs", TimeUnit::seconds, "-1", "10", "12", RunCheck::count_out_of_range, "foraging_data"},
        {"runs and steps negative", TimeUnit::seconds, "-1", "-2", "12", RunCheck::count_out_of_range,
         "sigmoid_store"},
        {"runs and day negative", TimeUnit::seconds, "-1", "2", "-24", RunCheck::count_out_of_range,
         "foraging_data_results"},
        {"day beyond 32 bits", TimeUnit::seconds, "1", "1", "2147483647", RunCheck::count_out_of_range,
         "foraging_data"},
        {"steps beyond 32 bits", TimeUnit::seconds, "1", "1000000", "12", RunCheck::count_out_of_range,
         "foraging_data"},
        {"cycles + 1 beyond 32 bits", TimeUnit::hours, "1", "2147483647", "-12", RunCheck::count_out_of_range,
         "foraging_data_results"},
        {"cycles -1 with a negative day", TimeUnit::seconds, "1", "-1", "-30", RunCheck::nothing_to_simulate,
         "Nothing to simulate: Cycles is -1."},
        {"0 cycles", TimeUnit::seconds, "10", "0", "12", RunCheck::nothing_to_simulate,
         "Nothing to simulate: Cycles is 0."},
        {"0 runs", TimeUnit::seconds, "0", "10", "12", RunCheck::nothing_to_simulate,
         "Nothing to simulate: Runs is 0."},
        {"0 hours", TimeUnit::minutes, "10", "10", "-12", RunCheck::nothing_to_simulate,
         "Nothing to simulate: the day has no time steps (Hours foraging + Hours NOT foraging is 0)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FieldTexts texts;
        texts.time_unit = c.unit;
        texts.foraging_repeats_tb = c.repeats;
        texts.foraging_max_time_points_tb = c.cycles;
        texts.hours_foraging_tb = c.hours_foraging;
        const RunCheckResult result = check_run_counts(read(texts).params);
        EXPECT_EQ(result.status, c.status);
        // The result carries its text in one of two members, depending on the status; for an
        // accepted run the array name must be empty.
        EXPECT_EQ(c.status == RunCheck::nothing_to_simulate ? result.reason : result.array_name, c.detail);
    }
}

}  // namespace
}  // namespace pellanor
