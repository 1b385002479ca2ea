// The record pipeline and the sweep plan: records taken in order with at
// most so many in flight, stopping by the taker, by cancellation and by
// an exception; the records of sets and sweeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "session/record_pipeline.h"
#include "session/sweep_plan.h"

namespace pellanor {
namespace {

// Counts how many records are in flight and keeps the highest count seen. Records enter from
// several threads at once, so both numbers are atomic.
struct Counter {
    std::atomic<int> now{0}, most{0};
    void enter() {
        const int n = ++now;
        // Raises the maximum without a lock. When another thread gets in first, the failed
        // exchange loads its value into m and the test runs again: with n = 3 and m = 2, a rival's
        // 3 ends the loop.
        for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
        }
    }
};

TEST(RecordPipeline, TakesEveryRecordInOrderWithAtMostSoManyInFlight) {
    for (const int in_flight : {1, 3, 16}) {
        Counter flight;
        std::vector<std::int64_t> taken;
        RecordSteps<std::int64_t, int> steps;
        steps.make = [&](std::int64_t k, int&, const std::atomic<bool>&) {
            // A record counts from here until take lowers the number, so one that is made but
            // still waiting for its turn is in flight too.
            flight.enter();
            // Later records finish first, so that the taker must wait.
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (k % 4 == 0 ? 20 : 1)));
            return k * k;
        };
        steps.take = [&](std::int64_t k, std::int64_t&& made) {
            EXPECT_EQ(made, k * k);
            taken.push_back(k);
            --flight.now;
            return true;
        };
        // The range is half open: 5 to 45 means records 5 to 44. The extra parentheses keep the
        // comma between the template arguments from splitting the macro's argument.
        EXPECT_TRUE((run_record_pipeline<std::int64_t, int>(5, 45, in_flight, steps)));
        std::vector<std::int64_t> expected;
        for (std::int64_t k = 5; k < 45; ++k) expected.push_back(k);
        EXPECT_EQ(taken, expected);
        EXPECT_LE(flight.most.load(), in_flight);
    }
}

TEST(RecordPipeline, StopsWhenTheTakerOrTheCallerSaysSoOrAStepThrows) {
    std::vector<std::int64_t> taken;
    RecordSteps<std::int64_t, int> steps;
    steps.make = [](std::int64_t k, int&, const std::atomic<bool>&) { return k; };
    steps.take = [&](std::int64_t k, std::int64_t&&) {
        taken.push_back(k);
        // Record 3 is noted before it is refused, so it appears in the list. Records after it may
        // already have been made, but must not reach the taker.
        return k < 3;
    };
    EXPECT_FALSE((run_record_pipeline<std::int64_t, int>(0, 100, 4, steps)));
    EXPECT_EQ(taken, (std::vector<std::int64_t>{0, 1, 2, 3}));

    taken.clear();
    steps.take = [&](std::int64_t k, std::int64_t&&) {
        taken.push_back(k);
        return true;
    };
    int asked = 0;
    // The first ten calls answer no and the eleventh yes. With one record in flight that leaves
    // exactly ten taken.
    steps.cancelled = [&] { return ++asked > 10; };  // Ctrl-C after ten records started
    EXPECT_FALSE((run_record_pipeline<std::int64_t, int>(0, 100, 1, steps)));
    EXPECT_EQ(taken.size(), 10u);

    // Cleared, and take still agrees to everything, so the exception from record 7 is all that can
    // end the next run early.
    steps.cancelled = {};
    steps.make = [](std::int64_t k, int&, const std::atomic<bool>&) -> std::int64_t {
        if (k == 7) throw std::runtime_error("record 7");
        return k;
    };
    EXPECT_THROW((run_record_pipeline<std::int64_t, int>(0, 100, 4, steps)), std::runtime_error);
    // An empty range counts as a full run. The make step that throws at 7 is still set, but no
    // record asks for it.
    EXPECT_TRUE((run_record_pipeline<std::int64_t, int>(3, 3, 4, steps)));
}

// The stores run beside the taker and the records being made, and every
// store given is done before the pipeline returns, also when a later
// record stops it or a step throws.
TEST(RecordPipeline, StoresEveryRecordTakenBeforeItReturns) {
    // Three endings: -1 runs to the end, at 20 the taker refuses the record, and at 57 the make
    // step throws. The k > 50 test below keeps record 20 from throwing as well.
    for (const int stop_at : {-1, 20, 57}) {
        SCOPED_TRACE("stop at " + std::to_string(stop_at));
        // Counters rather than flags, so that a record stored twice shows as 2.
        std::vector<std::atomic<int>> stored(100);
        std::atomic<int> at_once{0}, most{0};
        RecordSteps<std::int64_t, int> steps;
        steps.make = [&](std::int64_t k, int&, const std::atomic<bool>&) -> std::int64_t {
            if (k == stop_at && k > 50) throw std::runtime_error("record 57");
            return k * 3;
        };
        std::vector<bool> taken(100);
        steps.take = [&](std::int64_t k, std::int64_t&& made) {
            // Marked before the answer is given: the refused record counts as not taken and must
            // therefore not be stored.
            taken[static_cast<std::size_t>(k)] = k != stop_at;
            return k != stop_at && made == k * 3;
        };
        steps.store = [&](std::int64_t k, std::int64_t& made) -> std::function<void()> {
            if (k % 5 == 4) return {};  // nothing to store
            // The job runs later, on its own copies of k and the made value. The rest is captured
            // by reference, which holds because all jobs end before the pipeline returns and these
            // locals go away.
            return [&, k, value = made] {
                const int n = ++at_once;
                for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(k % 7 == 0 ? 2000 : 100));
                // The index comes from the value, not from k: made is k * 3, so a job given
                // another record's value would count in the wrong place.
                stored[static_cast<std::size_t>(value / 3)] += 1;
                --at_once;
            };
        };
        if (stop_at > 50)
            EXPECT_THROW((run_record_pipeline<std::int64_t, int>(0, 100, 4, steps)), std::runtime_error);
        else
            EXPECT_EQ((run_record_pipeline<std::int64_t, int>(0, 100, 4, steps)), stop_at < 0);
        // A step that throws cancels the records not yet taken.
        const int end = stop_at < 0 ? 100 : stop_at;
        for (int k = 0; k < 100; ++k) {
            const auto i = static_cast<std::size_t>(k);
            // After the throw at 57 it is not fixed how many earlier records were still taken, so
            // that run just checks that stores match takes.
            if (stop_at <= 50) {
                EXPECT_EQ(taken[i], k < end) << k;
            }
            // With a stop at 20, records 0 to 19 are stored once, except 4, 9, 14 and 19, which
            // gave no job.
            EXPECT_EQ(stored[i].load(), taken[i] && k % 5 != 4 ? 1 : 0) << k;
        }
        EXPECT_LE(most.load(), 4 + 1);  // as many as in flight, and one more in the taker
    }
}

TEST(SweepPlan, RecordsCrossTheSweepsFirstSlowest) {
    const Expected<SweepPlan> plan =
        make_sweep_plan({{"runs", "3"}, {"food1", "9"}}, {{"food1", {"1", "2"}}, {"foraging_catch_probability_tb", {"a", "b", "c"}}},
                        TimeUnit::minutes, 4294967295u, 2);
    ASSERT_TRUE(plan);
    // Two values times three. Record k takes food value k / 3 and probability k % 3, so record 5
    // has "2" and "c", and record 1 still has "1". The swept values replace the "9" set for food1.
    EXPECT_EQ(plan->record_count(), 6);
    EXPECT_EQ(plan->texts.foraging_repeats_tb, "3");
    EXPECT_EQ(plan->texts.time_unit, TimeUnit::minutes);
    const FieldTexts last = plan->record_texts(5);
    EXPECT_EQ(last.foraging_food_energy_value_J_tb, "2");
    EXPECT_EQ(last.foraging_catch_probability_tb, "c");
    EXPECT_EQ(plan->record_texts(1).foraging_food_energy_value_J_tb, "1");
    // The first seed is the largest 32-bit number, so the next record's seed wraps round to 0.
    EXPECT_EQ(plan->record_seed(1), 0u);  // modulo 2^32

    struct Case {
        std::vector<FieldSet> sets;
        std::vector<Sweep> sweeps;
        const char* error;
    };
    // Short and full names mean the same field: food1 and its control name together count as
    // sweeping it twice, and the messages give the control name. The number of runs may be set, as
    // above, but not swept.
    const Case cases[] = {
        {{{"nonsense", "1"}}, {}, "unknown field name \"nonsense\""},
        {{}, {{"runs", {"1"}}}, "cannot sweep foraging_repeats_tb: one file has one number of runs and cycles"},
        {{}, {{"food1", {"1"}}, {"foraging_food_energy_value_J_tb", {"2"}}},
         "foraging_food_energy_value_J_tb is swept twice"},
        {{}, {{"food1", {}}}, "foraging_food_energy_value_J_tb has no values to sweep"},
    };
    for (const Case& c : cases) {
        const Expected<SweepPlan> bad = make_sweep_plan(c.sets, c.sweeps, TimeUnit::seconds, 0, 1);
        ASSERT_FALSE(bad) << c.error;
        EXPECT_EQ(bad.error().message(), c.error);
    }
}

}  // namespace
}  // namespace pellanor
