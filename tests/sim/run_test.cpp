/*
 * Carries out whole runs from field texts and checks what they leave in the arrays, the texts and
 * the message. The same arrays are passed to several runs, because a run may reuse the memory of
 * an earlier one, and the outcome must then equal that of fresh arrays bit for bit. Runs that keep
 * only final energies are held against full ones in the same way. A refused run must leave the
 * previous results readable. The last tests cover how text typed by a user is quoted in messages.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <string>

#include "run_fixture.h"
#include "sim/quote_text.h"
#include "sim/summary.h"

namespace pellanor {
namespace {

using testing::english;

TEST(CarryOutRun, DefaultRunFillsOnlyTheUsedEntries) {
    FieldTexts texts;
    RunArrays arrays;
    const RunOutcome outcome = carry_out_run(texts, english(), 99, arrays);
    ASSERT_EQ(outcome.status, RunStatus::ok);
    EXPECT_TRUE(outcome.message.empty());
    EXPECT_EQ(arrays.R, 10);
    EXPECT_EQ(arrays.C, 10);
    EXPECT_EQ(arrays.T, 864000);
    // The run writes 10 * 864000 = 8640000 trace entries; the other two thirds of the array stay
    // zero. Likewise 10 * 10 = 100 per-day entries are used out of 110.
    for (std::size_t i = 8640000; i < 25920000; ++i) ASSERT_EQ(arrays.foraging_data[i], 0.0) << i;
    for (std::size_t i = 100; i < 110; ++i) {
        EXPECT_EQ(arrays.foraging_data_results[i], 0);
        EXPECT_EQ(arrays.foraging_data_results_energy[i], 0);
        EXPECT_EQ(arrays.foraging_data_results_young[i], 0);
    }
    // The last sigmoid entry stays at its initial zero.
    EXPECT_EQ(arrays.sigmoid_store[863999], 0.0f);
    for (std::size_t r = 0; r < 10; ++r) {
        // Every repeat starts in deficit, and with the defaults gets fed every day.
        EXPECT_LT(arrays.foraging_data[r * 864000 + 1], -999);
        for (std::size_t d = 0; d < 10; ++d)
            EXPECT_GT(arrays.foraging_data_results_young[r * 10 + d], 0) << r << " " << d;
    }
    EXPECT_TRUE(std::isfinite(final_mean(arrays)));
    EXPECT_EQ(texts.hours_foraging_tb, "12");
}

TEST(CarryOutRun, SameSeedSameRun) {
    FieldTexts texts;
    texts.time_unit = TimeUnit::minutes;
    // The default of 10000 is more than the 1440 steps of a day in minutes, while 100 fits within
    // the 720 foraging steps.
    texts.time_to_reach_foraging_tb = "100";
    RunArrays a, b;
    carry_out_run(texts, english(), 5, a);
    carry_out_run(texts, english(), 5, b);
    // Ten repeats of 10 * 1440 = 14400 steps each, compared as bytes, so even a difference in the
    // last bit counts.
    EXPECT_EQ(std::memcmp(a.foraging_data.get(), b.foraging_data.get(), sizeof(double) * 10 * 14400), 0);
    // The arrays in b still hold the run with seed 5, so a run that failed to overwrite them would
    // compare equal below and be noticed.
    carry_out_run(texts, english(), 6, b);
    EXPECT_NE(std::memcmp(a.foraging_data.get(), b.foraging_data.get(), sizeof(double) * 10 * 14400), 0);
}

// Arrays kept from a run of the same geometry (cleared, not allocated
// afresh) give exactly what fresh arrays give, in every entry.
TEST(CarryOutRun, ReusedArraysGiveTheSameRunAsFreshOnes) {
    FieldTexts texts;
    texts.time_unit = TimeUnit::minutes;
    texts.time_to_reach_foraging_tb = "100";
    texts.foraging_day_tb[0] = "50";
    RunArrays kept, fresh;
    ASSERT_EQ(carry_out_run(texts, english(), 5, kept).status, RunStatus::ok);
    const double* traces = kept.foraging_data.get();
    // Another food value and another seed make the second run differ from the first, so entries
    // left from the first would show in the comparison with fresh arrays.
    FieldTexts other = texts;
    other.foraging_food_energy_value_J_tb = "30";
    ASSERT_EQ(carry_out_run(other, english(), 6, kept).status, RunStatus::ok);
    EXPECT_EQ(kept.foraging_data.get(), traces) << "kept, not allocated again";
    ASSERT_EQ(carry_out_run(other, english(), 6, fresh).status, RunStatus::ok);
    const auto same = [](const auto& a, const auto& b, std::size_t count) {
        return std::memcmp(a.get(), b.get(), count * sizeof(a[0])) == 0;
    };
    // Taken from the arrays rather than written out, so the comparisons span the full allocated
    // counts, including the entries a run does not use.
    const auto R = static_cast<std::size_t>(kept.R), C = static_cast<std::size_t>(kept.C),
               T = static_cast<std::size_t>(kept.T);
    EXPECT_TRUE(same(kept.foraging_data, fresh.foraging_data, R * T * 3));
    EXPECT_TRUE(same(kept.foraging_data_results, fresh.foraging_data_results, (C + 1) * R));
    EXPECT_TRUE(same(kept.foraging_data_results_energy, fresh.foraging_data_results_energy, (C + 1) * R));
    EXPECT_TRUE(same(kept.foraging_data_results_young, fresh.foraging_data_results_young, (C + 1) * R));
    EXPECT_TRUE(same(kept.sigmoid_store, fresh.sigmoid_store, T));
}

// A run that keeps only the final energy of every trace gives the same
// results from R entries in place of the traces; arrays kept from one kind
// of run give the other kind exactly as fresh arrays do. Counts too large
// for the traces are no reason to refuse it.
TEST(CarryOutRun, FinalEnergiesOnlyGiveTheSameResults) {
    FieldTexts texts;
    texts.time_unit = TimeUnit::minutes;
    texts.time_to_reach_foraging_tb = "100";
    RunArrays every, ends;
    ASSERT_EQ(carry_out_run(texts, english(), 5, every).status, RunStatus::ok);
    ASSERT_EQ(carry_out_run(texts, english(), 5, ends, {}, Traces::final_only).status, RunStatus::ok);
    const auto same = [](const auto& a, const auto& b, std::size_t count) {
        return std::memcmp(a.get(), b.get(), count * sizeof(a[0])) == 0;
    };
    const auto R = static_cast<std::size_t>(every.R), C = static_cast<std::size_t>(every.C),
               T = static_cast<std::size_t>(every.T);
    EXPECT_EQ(ends.traces, Traces::final_only);
    // The block must hold 10 doubles but stay below the size of even one trace, 14400 doubles;
    // this shows that the traces were not allocated.
    EXPECT_GE(malloc_usable_size(ends.foraging_data.get()), R * sizeof(double));
    EXPECT_LT(malloc_usable_size(ends.foraging_data.get()), T * sizeof(double));
    EXPECT_TRUE(same(every.foraging_data_results, ends.foraging_data_results, (C + 1) * R));
    EXPECT_TRUE(same(every.foraging_data_results_energy, ends.foraging_data_results_energy, (C + 1) * R));
    EXPECT_TRUE(same(every.foraging_data_results_young, ends.foraging_data_results_young, (C + 1) * R));
    EXPECT_TRUE(same(every.sigmoid_store, ends.sigmoid_store, T));
    EXPECT_EQ(final_mean(every), final_mean(ends));
    for (std::int32_t r = 0; r < every.R; ++r) {
        // In a full run the final energy of repeat r is the last entry of its trace, at r * T + T
        // - 1. With final energies only, it sits at index r, and the accessor has to find it
        // there.
        EXPECT_EQ(ends.final_energy(r), every.foraging_data[r * T + T - 1]) << r;
        EXPECT_EQ(ends.foraging_data[static_cast<std::size_t>(r)], ends.final_energy(r)) << r;
    }

    texts.foraging_food_energy_value_J_tb = "30";
    RunArrays fresh;
    // These arrays held only R entries, so they have to grow to R * T * 3 before the run may write
    // its traces.
    ASSERT_EQ(carry_out_run(texts, english(), 6, ends).status, RunStatus::ok);
    ASSERT_EQ(carry_out_run(texts, english(), 6, fresh).status, RunStatus::ok);
    EXPECT_TRUE(same(ends.foraging_data, fresh.foraging_data, R * T * 3));
    // And the other way round, twice: the final energies start afresh.
    RunArrays fresh_ends;
    // The first round changes the kind of arrays, the second reuses arrays of the same kind. Both
    // ways of starting must lead to what fresh arrays give.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(carry_out_run(texts, english(), 7, ends, {}, Traces::final_only).status, RunStatus::ok);
    ASSERT_EQ(carry_out_run(texts, english(), 7, fresh_ends, {}, Traces::final_only).status, RunStatus::ok);
    EXPECT_TRUE(same(ends.foraging_data, fresh_ends.foraging_data, R));
    EXPECT_TRUE(same(ends.foraging_data_results_young, fresh_ends.foraging_data_results_young, (C + 1) * R));

    // Traces kept for the same geometry are overwritten, not cleared, by a
    // run: every entry then holds the new run's value, as in fresh arrays.
    texts.foraging_catch_probability_tb = "0.01";
    RunArrays again, fresh_again;
    ASSERT_EQ(carry_out_run(texts, english(), 8, again).status, RunStatus::ok);
    texts.foraging_catch_probability_tb = "0.002";
    ASSERT_EQ(carry_out_run(texts, english(), 9, again).status, RunStatus::ok);
    ASSERT_EQ(carry_out_run(texts, english(), 9, fresh_again).status, RunStatus::ok);
    EXPECT_TRUE(same(again.foraging_data, fresh_again.foraging_data, R * T * 3));
    // ... and a plain reset clears what that run left.
    ASSERT_TRUE(allocate_run_arrays(again, every.R, every.C, every.T, 1000).ok);
    // Values from the run with seed 9 would show here, as this geometry is the one just used.
    for (std::size_t i = 0; i < R * T; ++i) ASSERT_EQ(again.foraging_data[i], i % T == 0 ? -1000.0 : 0.0) << i;

    // 1,000 repeats of ten days in seconds: too many steps for the traces,
    // not for their final energies. The other counts are checked as before.
    RunParameters many;
    // The members are set directly, without a reading to derive them, so the total has to agree by
    // hand: 10 * 86400 = 864000. The trace count is then 1000 * 864000 * 3 = 2592000000, above the
    // 32-bit limit of 2147483647, while the final energies need only 1000 entries.
    many.repeats = 1000;
    many.cycles = 10;
    many.steps_per_day = 86400;
    many.total_steps = 864000;
    EXPECT_EQ(check_run_counts(many).status, RunCheck::count_out_of_range);
    EXPECT_EQ(check_run_counts(many).array_name, "foraging_data");
    EXPECT_EQ(check_run_counts(many, Traces::final_only).status, RunCheck::ok);
    many.repeats = -1;
    EXPECT_EQ(check_run_counts(many, Traces::final_only).array_name, "foraging_data");
    // A billion final energies still fit in 32 bits, but (10 + 1) * 1000000000 per-day entries do
    // not, so the next array is named.
    many.repeats = 1'000'000'000;
    EXPECT_EQ(check_run_counts(many, Traces::final_only).array_name, "foraging_data_results");
}

TEST(CarryOutRun, FailuresKeepThePreviousRun) {
    FieldTexts first;
    first.time_unit = TimeUnit::hours;
    RunArrays arrays;
    ASSERT_EQ(carry_out_run(first, english(), 1, arrays).status, RunStatus::ok);
    const double* trace = arrays.foraging_data.get();
    // With 24 steps a day and 10 cycles a trace has 240 entries, so this is the last one of the
    // first repeat.
    const double last = arrays.foraging_data[239];

    const struct {
        const char* field;
        const char* text;
        RunStatus status;
        const char* message;
    } cases[] = {
        {"foraging_day3_tb", "", RunStatus::day_food_invalid,
         "The daily food of Cycle 3 (foraging_day3_tb) is empty."},
        {"foraging_day12_tb", "abc", RunStatus::day_food_invalid,
         "The daily food of Cycle 12 (foraging_day12_tb) is not a number: \"abc\""},
        {"foraging_repeats_tb", "-1", RunStatus::count_out_of_range,
         "Please lower the number of events you are trying to load. Memory allocation error:  foraging_data"},
        {"foraging_max_time_points_tb", "0", RunStatus::nothing_to_simulate, "Nothing to simulate: Cycles is 0."},
        {"foraging_repeats_tb", "0", RunStatus::nothing_to_simulate, "Nothing to simulate: Runs is 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        FieldTexts texts;
        // Shows how far a refused run got: the text becomes "12" once the reading succeeds, even
        // if the counts are refused afterwards, and stays "abc" if a daily food fails.
        texts.hours_foraging_tb = "abc";
        *field_text(texts, c.field) = c.text;
        // The arrays are shared by all the cases without being restored, which works only because
        // each refusal leaves them as they were.
        const RunOutcome outcome = carry_out_run(texts, english(), 2, arrays);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(arrays.foraging_data.get(), trace);
        EXPECT_EQ(arrays.T, 240);
        EXPECT_EQ(arrays.foraging_data[239], last);
        // Write-backs happen only once every daily food text converted.
        EXPECT_EQ(texts.hours_foraging_tb, c.status == RunStatus::day_food_invalid ? "abc" : "12");
    }
}

TEST(CarryOutRun, DailyFoodMessageStaysOnOneLine) {
    // A line break becomes a space, and a text of nothing but white space counts as empty.
    EXPECT_EQ(day_food_failure_message(1, "1\n2"), "The daily food of Cycle 1 (foraging_day1_tb) is not a number: \"1 2\"");
    EXPECT_EQ(day_food_failure_message(2, " \t"), "The daily food of Cycle 2 (foraging_day2_tb) is empty.");
    // The infinity sign takes three bytes, the 60th to the 62nd. It must appear whole, since a cut
    // inside it would leave invalid UTF-8 in the message; the dots stand for the y's that follow.
    const std::string long_text = std::string(59, 'x') + "\xE2\x88\x9E" + std::string(1000, 'y');
    const std::string message = day_food_failure_message(4, long_text);
    EXPECT_EQ(message, "The daily food of Cycle 4 (foraging_day4_tb) is not a number: \"" + std::string(59, 'x') +
                           "\xE2\x88\x9E...\"");
}

TEST(QuotedForMessage, ControlCharactersAndEscapesNeverReachTheMessage) {
    // Each control character gives one space, so "\r\n" gives two, while a two-byte control in
    // UTF-8 gives one. The curly quotes contain bytes from 0x80 to 0x9c as well, but as parts of a
    // longer character, so they must survive. The literals are split before "31m" because a hex
    // escape would otherwise take in the digits.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"12.5", "\"12.5\""},
        {"", "\"\""},
        {"\x1b[2J\x1b]0;title\x07", "\" [2J ]0;title \""},
        {"a\r\nb\tc\x7f", "\"a  b c \""},
        {"\xc2\x9b" "31m", "\" 31m\""},          // C1 CSI written in UTF-8
        {"\x9b" "31m", "\" 31m\""},                // a lone C1 byte
        {"\xe2\x80\x9c<b>12</b>\xe2\x80\x9d", "\"\xe2\x80\x9c<b>12</b>\xe2\x80\x9d\""},  // quotes and markup stay
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_for_message(c.text), c.shown) << c.text;

    const std::string huge = std::string(100000, 'x');
    const std::string shown = quoted_for_message(huge);
    // The limit applies to the text itself; the quotation marks and the dots come on top of it.
    EXPECT_EQ(shown, "\"" + std::string(quoted_text_bytes, 'x') + "...\"");
}

}  // namespace
}  // namespace pellanor
