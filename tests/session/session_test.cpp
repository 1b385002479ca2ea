// The run session: whole runs, their records and exports, with the
// sessions kept apart from each other, and runs that fail or are
// cancelled.
#include <gtest/gtest.h>

// GCC 12 at -O3 warns falsely (-Wrestrict) about assigning short literals
// to strings whose size it cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "session/run_session.h"
#include "sim/numbers.h"
#include "test_cultures.h"

namespace pellanor {
namespace {

using testing::english;

// Minutes, 12 + 12 hours, 4 days, 3 repeats: small, and every repeat
// catches food at random.
FieldTexts small_texts() {
    FieldTexts texts;
    texts.time_unit = TimeUnit::minutes;
    texts.time_to_reach_foraging_tb = "30";
    texts.time_to_ingest_tb = "5";
    texts.time_to_ingest2_tb = "5";
    texts.foraging_catch_probability_tb = "0.05";
    texts.foraging_catch_probability2_tb = "0.05";
    texts.foraging_max_time_points_tb = "4";
    texts.foraging_repeats_tb = "3";
    texts.foraging_buffer_columns_tb = "50";
    return texts;
}

// What a session leaves after `runs` runs with seeds first, first + 1, ...,
// each stored: the export text and the last run's energy traces.
struct Record {
    std::string exported;
    std::vector<double> traces;
};

Record runs_of(std::uint32_t first, int runs) {
    RunSession session;
    Record out;
    for (int i = 0; i < runs; ++i) {
        FieldTexts texts = small_texts();
        const SessionRun run = session.run(texts, english(), first + static_cast<std::uint32_t>(i));
        if (!run.ok()) return out;
        if (i == 0 && !session.create_buffer(texts, english())) return out;
        session.add_to_buffer(texts, english());
    }
    const RunArrays& arrays = session.arrays();
    out.traces.assign(arrays.foraging_data.get(),
                      arrays.foraging_data.get() + static_cast<std::size_t>(arrays.R) * arrays.T);
    out.exported = session.export_text(TimeUnit::minutes);
    return out;
}

TEST(RunSession, TwoSessionsInTwoThreadsEachGiveTheirOwnSequentialResult) {
    constexpr int runs = 25;
    const Record first_alone = runs_of(11, runs);
    const Record second_alone = runs_of(90001, runs);
    ASSERT_FALSE(first_alone.exported.empty());
    ASSERT_TRUE(first_alone.exported != second_alone.exported);
    ASSERT_TRUE(first_alone.traces != second_alone.traces);

    Record first_together;
    Record second_together;
    std::thread a([&] { first_together = runs_of(11, runs); });
    std::thread b([&] { second_together = runs_of(90001, runs); });
    a.join();
    b.join();
    EXPECT_TRUE(first_together.exported == first_alone.exported);
    EXPECT_TRUE(first_together.traces == first_alone.traces);
    EXPECT_TRUE(second_together.exported == second_alone.exported);
    EXPECT_TRUE(second_together.traces == second_alone.traces);
}

TEST(RunSession, ARunGivesItsWriteBacksAndSummaryAndTheHeaderItRead) {
    RunSession session;
    FieldTexts texts = small_texts();
    texts.hours_foraging_tb = " 12 ";
    texts.foraging_upper_energy_limit_J_tb = "1200.50";
    texts.foraging_final_mean_tb = "-1";  // what an earlier run showed
    const SessionRun run = session.run(texts, english(), 5);
    ASSERT_TRUE(run.ok()) << run.message;
    EXPECT_EQ(texts.hours_foraging_tb, "12");
    EXPECT_EQ(texts.foraging_upper_energy_limit_J_tb, "1200.5");
    EXPECT_FALSE(run.summary_text.empty());
    EXPECT_EQ(session.summary_text(), run.summary_text);
    EXPECT_EQ(texts.foraging_final_mean_tb, "-1");  // showing it is the caller's

    ASSERT_TRUE(session.record_header().has_value());
    FieldTexts shown = texts;
    shown.foraging_final_mean_tb = run.summary_text;
    EXPECT_EQ(*session.record_header(), read_record_header(shown, english()));

    // Edits after the run do not reach the record.
    texts.foraging_food_energy_value_J_tb = "999";
    ASSERT_TRUE(session.create_buffer(texts, english()));
    ASSERT_TRUE(session.add_to_buffer(texts, english()).stored);
    EXPECT_EQ(session.buffer().record(0)[0], 120.0);
    EXPECT_EQ(session.buffer().record(0)[7], 1200.5);
    EXPECT_EQ(session.buffer().record(0)[13], decimal_or(run.summary_text, english(), 10));
}

// A run refused before its arrays are touched keeps the last run for "Add
// to buffer"; one that runs out of memory or is cancelled leaves nothing
// to store until a run succeeds. Neither touches the buffer or counter.
TEST(RunSession, FailedAndCancelledRunsLeaveTheBufferAndStoreOnlyWholeRuns) {
    RunSession session;
    FieldTexts texts = small_texts();
    ASSERT_TRUE(session.run(texts, english(), 1).ok());
    ASSERT_TRUE(session.create_buffer(texts, english()));
    ASSERT_TRUE(session.add_to_buffer(texts, english()).stored);
    const std::vector<double> first(session.buffer().record(0), session.buffer().record(1));

    // Refused before the arrays: the next record repeats the first.
    for (const std::string& day3 : {std::string(), std::string("abc")}) {
        FieldTexts failing = texts;
        failing.foraging_day_tb[2] = day3;
        failing.foraging_food_energy_value_J_tb = "50";
        EXPECT_EQ(session.run(failing, english(), 2).status, RunStatus::day_food_invalid);
    }
    FieldTexts no_days = texts;
    no_days.foraging_max_time_points_tb = "0";
    EXPECT_EQ(session.run(no_days, english(), 2).status, RunStatus::nothing_to_simulate);
    ASSERT_TRUE(session.add_to_buffer(texts, english()).stored);
    EXPECT_EQ(std::vector<double>(session.buffer().record(1), session.buffer().record(2)), first);

    // Cancelled after the second of three repeats.
    std::vector<std::pair<int, int>> calls;
    const SessionRun cancelled = session.run(texts, english(), 3, [&](std::int32_t done, std::int32_t of) {
        calls.emplace_back(done, of);
        return done < 2;
    });
    EXPECT_EQ(cancelled.status, RunStatus::cancelled);
    EXPECT_EQ(cancelled.message, "The run was cancelled.");
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
    // The repeat it did not reach holds its initial values, not the first run's trace.
    {
        const RunArrays& arrays = session.arrays();
        const std::size_t T = static_cast<std::size_t>(arrays.T);
        EXPECT_EQ(arrays.foraging_data[2 * T], -1000.0);
        for (std::size_t t = 1; t < T; ++t) ASSERT_EQ(arrays.foraging_data[2 * T + t], 0.0) << t;
        EXPECT_NE(arrays.foraging_data[T + T - 1], 0.0);
    }
    EXPECT_FALSE(session.has_results());
    EXPECT_FALSE(session.record_header().has_value());
    EXPECT_FALSE(session.add_to_buffer(texts, english()).stored);
    EXPECT_EQ(session.counter(), 2);
    EXPECT_EQ(std::vector<double>(session.buffer().record(0), session.buffer().record(1)), first);

    // A run with a progress callback that lets it finish equals one without.
    RunSession plain;
    FieldTexts plain_texts = texts;
    ASSERT_TRUE(plain.run(plain_texts, english(), 4).ok());
    int seen = 0;
    ASSERT_TRUE(session.run(texts, english(), 4, [&](std::int32_t, std::int32_t) { return ++seen > 0; }).ok());
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(session.has_results());
    const RunArrays& a = session.arrays();
    const RunArrays& b = plain.arrays();
    EXPECT_EQ(std::vector<double>(a.foraging_data.get(), a.foraging_data.get() + a.R * a.T),
              std::vector<double>(b.foraging_data.get(), b.foraging_data.get() + b.R * b.T));
    EXPECT_TRUE(session.add_to_buffer(texts, english()).stored);
    EXPECT_EQ(session.counter(), 3);

    // Clearing sets the counter back; the export then holds the note only.
    session.clear_buffer();
    EXPECT_EQ(session.counter(), 0);
    EXPECT_EQ(session.export_text(TimeUnit::minutes), export_text(session.buffer(), 0, TimeUnit::minutes));
}

}  // namespace
}  // namespace pellanor
