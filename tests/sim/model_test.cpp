#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <random>
#include <vector>

#include "run_fixture.h"
#include "sim/model.h"
#include "sim/mt19937_stream.h"
#include "sim/repeated_cost.h"

namespace pellanor {
namespace {

using testing::every_step_catches;
using testing::SimRun;

TEST(UniformDraw, TakesTwoOutputsLowWordFirst) {
    std::mt19937 generator;  // the standard default seed 5489
    // The first outputs are 3499211612 and 581869302.
    EXPECT_EQ(uniform_draw(generator), (581869302.0 * 2097152.0 + (3499211612u >> 11)) / 9007199254740992.0);
    std::mt19937 fresh(5489);
    EXPECT_EQ(uniform_draw(fresh), 0.13547700429678045);
    for (int i = 1; i < 4999; ++i) uniform_draw(generator);
    generator();
    EXPECT_EQ(generator(), 4123659995u);  // the 10,000th output

    std::mt19937 extremes(7);
    for (int i = 0; i < 100000; ++i) {
        const double u = uniform_draw(extremes);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(Mt19937Stream, GivesTheStandardEnginesOutputsAndHandsItsStateBack) {
    // From engines at every place around a refill, and far into the stream.
    for (const std::uint32_t seed : {0u, 5489u, 4294967295u}) {
        for (const int consumed : {0, 1, 623, 624, 625, 1247, 1248, 100000}) {
            std::mt19937 engine(seed);
            engine.discard(static_cast<unsigned long long>(consumed));
            Mt19937Stream stream(engine);
            for (int i = 0; i < 5000; ++i) ASSERT_EQ(stream(), engine()) << seed << " " << consumed << " " << i;
            std::mt19937 back;
            stream.store_into(back);
            EXPECT_TRUE(back == engine) << seed << " " << consumed;
            EXPECT_EQ(back(), engine());
        }
    }
}

// A global locale that groups digits with spaces must not garble the
// state taken over: its text form would split every word in three.
TEST(Mt19937Stream, TakesTheStateOverWhateverTheGlobalLocale) {
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return ' '; }  // as some locales group
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    std::mt19937 engine(12345);
    engine.discard(700);
    Mt19937Stream stream(engine);
    std::mt19937 back;
    stream.store_into(back);
    std::locale::global(previous);
    EXPECT_TRUE(back == engine);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(stream(), engine()) << i;
}

TEST(Availability, CurveOfTheDefaults) {
    const double low = 1 / (1 + std::exp(10.0));
    const double high = 1 / (1 + std::exp(-10.0));
    const struct {
        std::int32_t day_step;
        double expected;
        double tolerance;
    } cases[] = {
        {0, low, 1e-9},       {5000, 0.5, 0},      {10000, high, 1e-7}, {13000, 0.99999, 1e-5},
        {14000, 1.0, 0},      {20000, 1.0, 0},     {33199, 1.0, 0},     {33200, high, 1e-7},
        {38200, 0.5, 0},      {43199, 4.5488e-5, 1e-8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day_step);
        const float s = availability(c.day_step, 43200, 10000, 10);
        if (c.tolerance == 0)
            EXPECT_EQ(s, c.expected);
        else
            EXPECT_NEAR(s, c.expected, c.tolerance);
    }
    EXPECT_LT(availability(13000, 43200, 10000, 10), 1.0f);
    EXPECT_GT(availability(43199, 43200, 10000, 10), availability(0, 43200, 10000, 10));
}

TEST(Availability, EdgeParameters) {
    const float high = availability(10000, 43200, 10000, 10);
    for (std::int32_t step : {0, 777, 43199}) EXPECT_EQ(availability(step, 43200, 10000, -10), high) << step;

    // A trip as long as the foraging period or longer: only the falling branch.
    EXPECT_EQ(availability(0, 100, 200, 10), 0.5f);
    EXPECT_EQ(availability(0, 100, 100, 10), availability(10000, 43200, 10000, 10));
    EXPECT_GT(availability(0, 100, 200, 10), availability(50, 100, 200, 10));

    // No trip: not-a-number at the first step, 1 from the second on.
    EXPECT_TRUE(std::isnan(availability(0, 100, 0, 10)));
    EXPECT_EQ(availability(1, 100, 0, 10), 1.0f);

    // Extreme constants stay finite and in range.
    for (std::int32_t k : {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
        const float s = availability(5, 100, 10, k);
        EXPECT_GE(s, 0.0f);
        EXPECT_LE(s, 1.0f);
    }
}

// The curve as the model states it: every integer converted to single
// precision, each quotient formed in double and rounded to single.
TEST(Availability, MatchesTheStatedRoundings) {
    std::mt19937 g(11);
    auto literal = [](std::int64_t day_step, std::int64_t foraging_steps, std::int64_t reach, std::int64_t k) {
        const std::int64_t n = day_step < foraging_steps - reach ? day_step : foraging_steps - day_step;
        const float ramp = static_cast<float>(double(float(n)) / double(float(reach)));
        const float x = static_cast<float>(double(float(k)) - double(float(k + 10)) * double(ramp));
        return static_cast<float>(1.0 / (double(std::exp(x)) + 1.0));
    };
    for (int i = 0; i < 200000; ++i) {
        const std::int32_t foraging_steps = static_cast<std::int32_t>(g() >> (1 + g() % 31));
        const std::int32_t day_step = foraging_steps > 0 ? static_cast<std::int32_t>(g() % foraging_steps) : 0;
        const std::int32_t reach = static_cast<std::int32_t>(g() >> (1 + g() % 31)) + 1;
        const std::int32_t k = static_cast<std::int32_t>(g() % 61) - 30;
        const float expected = literal(day_step, foraging_steps, reach, k);
        const float s = availability(day_step, foraging_steps, reach, k);
        ASSERT_EQ(std::memcmp(&s, &expected, sizeof s), 0)
            << day_step << " of " << foraging_steps << ", reach " << reach << ", k " << k;
    }
}

// One item of food 1 with the defaults is taken in at 0.6000000238418579 J
// on 201 steps. The seed is chosen so that exactly one item is caught in
// the first 300 steps of a curve that is 1 everywhere.
TEST(Model, OneFoodItemLastsTwoHundredAndOneSteps) {
    constexpr double p = 0.002;
    std::uint32_t seed = 0;
    for (;; ++seed) {
        std::mt19937 g(seed);
        int first_catch = -1, catches = 0;
        for (int step = 0; step < 300; ++step) {
            const double u1 = uniform_draw(g);
            uniform_draw(g);
            if (u1 < p) {
                ++catches;
                if (first_catch < 0) first_catch = step;
            }
        }
        if (catches == 1 && first_catch == 0) break;
    }

    FieldTexts texts;
    texts.foraging_repeats_tb = "1";
    texts.foraging_max_time_points_tb = "1";
    texts.sigmoid_constant_tb = "-1000";  // s is exactly 1
    texts.time_to_reach_foraging_tb = "2147483647";
    texts.foraging_catch_probability_tb = "0.002";
    texts.foraging_catch_probability2_tb = "0";
    texts.foraging_costs_of_foraging_value_Js_tb = "0";
    texts.foraging_overall_costs_not_foraging_value_J_tb = "0";
    SimRun run(texts, seed);
    ASSERT_EQ(run.arrays.sigmoid_store[0], 1.0f);
    ASSERT_EQ(run.arrays.sigmoid_store[299], 1.0f);
    // Step t adds its intake to entry t, which starts as entry t - 1.
    int intake_steps = 0;
    for (int t = 0; t < 300; ++t) {
        const double gain = run.energy(0, t) - (t == 0 ? 0.0 : run.energy(0, t - 1));
        if (gain != 0) {
            ++intake_steps;
            EXPECT_NEAR(gain, 0.6000000238418579, 1e-12) << t;
        }
    }
    EXPECT_EQ(intake_steps, 201);
    EXPECT_NEAR(run.energy(0, 300), 201 * 0.6000000238418579, 1e-10);
}

// With the defaults the first day's limit is 200 + 900 J: the parent is set
// to 1,101 J, travels back for 10,000 steps, feeds the young 200 J on
// arrival and keeps about 0.91 J.
TEST(Model, LimitTripBackAndFeedingWithTheDefaults) {
    FieldTexts texts;
    texts.foraging_repeats_tb = "1";
    texts.foraging_max_time_points_tb = "1";
    SimRun run(texts, 2024);
    const std::int32_t T = run.arrays.T;
    std::int32_t full_at = -1;
    for (std::int32_t t = 0; t < 43200; ++t) {
        if (run.energy(0, t) == 1101.0) {
            full_at = t;
            break;
        }
    }
    ASSERT_GE(full_at, 0) << "the limit was not reached on day 1";
    ASSERT_LT(full_at + 10001, T);
    ASSERT_GT(full_at, 0);
    EXPECT_LE(run.energy(0, full_at - 1), 1100.0);
    const std::int32_t arrival = full_at + 10000;
    for (std::int32_t t = full_at + 1; t < arrival; ++t) {
        ASSERT_NEAR(run.energy(0, t) - run.energy(0, t + 1), 0.09, 1e-9) << t;
        ASSERT_EQ(run.arrays.sigmoid_store[t], 0.0f) << "a return step writes no availability";
    }
    EXPECT_EQ(run.young(0, 0), arrival);
    EXPECT_NEAR(run.energy(0, arrival + 1), 0.91, 1e-9);
    // Then the parent rests for the rest of the day.
    EXPECT_NEAR(run.energy(0, arrival + 1) - run.energy(0, T - 1), 0.07 * (T - 2 - arrival), 1e-6);
    EXPECT_EQ(run.arrays.foraging_data_results_energy[0], 1101.0 - 0.09);
}

TEST(Model, NewDayCutsTheTripBackOff) {
    FieldTexts texts = every_step_catches();
    texts.time_to_reach_foraging_tb = "20";
    texts.foraging_overall_costs_not_foraging_value_J_tb = "250";
    texts.foraging_max_time_points_tb = "2";
    SimRun run(texts);
    // Day 1: the limit 200 + 1.8 J is passed at step 4; the trip back of 20
    // steps would end at step 24, past the day's last step 23.
    const double reserve = 20 * 0.09;
    EXPECT_EQ(run.energy(0, 4), (200 + 1) + reserve);
    EXPECT_NEAR(run.energy(0, 23), (200 + 1) + reserve - 19 * 0.09, 1e-9);
    EXPECT_EQ(run.young(0, 0), 0) << "nobody is fed on the day that cut the trip off";
    // Day 2 forages at once, passes its limit and feeds on arrival.
    EXPECT_EQ(run.arrays.sigmoid_store[24], availability(0, 12, 20, 10));
    EXPECT_EQ(run.energy(0, 24), (210 + 1) + reserve);
    EXPECT_EQ(run.young(0, 1), 44);
    EXPECT_NEAR(run.energy(0, 45), 0.91, 1e-9);
}

TEST(Model, YoungAreFedOnArrivalAfterTheForagingPeriod) {
    FieldTexts texts = every_step_catches();
    texts.time_to_reach_foraging_tb = "5";
    texts.foraging_overall_costs_not_foraging_value_J_tb = "995";
    SimRun run(texts);
    // The limit is passed at the last foraging step, 11; the trip back runs
    // through steps 12 to 16, and during it the parent has far more than
    // the 200 J of the young but keeps it until it arrives.
    EXPECT_EQ(run.energy(0, 11), (200 + 1) + 5 * 0.09);
    EXPECT_GT(run.energy(0, 14), 200.0);
    EXPECT_EQ(run.young(0, 0), 16);
    EXPECT_NEAR(run.energy(0, 17), 0.91, 1e-9);
    EXPECT_NEAR(run.energy(0, 17) - run.energy(0, 18), 0.07, 1e-9);
}

TEST(Model, YoungAreFedAfterTheForagingPeriodWithoutReachingTheLimit) {
    FieldTexts texts = every_step_catches();
    texts.foraging_food_energy_value_J_tb = "30";
    texts.foraging_overall_costs_not_foraging_value_J_tb = "0";
    SimRun run(texts);
    // 12 foraging steps bring 12 x 29.91 J, below the limit of 1,100 J; the
    // first resting step does not feed, the second one does.
    const double after_foraging = 12 * 30 - 12 * 0.09;
    EXPECT_NEAR(run.energy(0, 12), after_foraging, 1e-9);
    EXPECT_EQ(run.young(0, 0), 13);
    EXPECT_NEAR(run.energy(0, 14), after_foraging - 2 * 0.07 - 200, 1e-9);
}

TEST(Model, NoYoungFromTheSixteenthDayOn) {
    FieldTexts texts = every_step_catches();
    texts.time_to_reach_foraging_tb = "2";
    texts.foraging_max_time_points_tb = "17";
    texts.foraging_food_energy_value_J_tb = "1000";
    texts.foraging_overall_costs_not_foraging_value_J_tb = "0";
    SimRun run(texts);
    // Every day the limit is passed at the first step and the trip back
    // takes two steps.
    const double reserve = 2 * 0.09;
    for (int d = 0; d < 15; ++d) {
        const double food = 200 + 10 * d;
        EXPECT_EQ(run.energy(0, 24 * d), (food + 1) + reserve) << d;
        EXPECT_EQ(run.young(0, d), 24 * d + 2) << d;
        EXPECT_NEAR(run.energy(0, 24 * d + 3), 0.91, 1e-9) << d;
    }
    for (int d = 15; d < 17; ++d) {
        EXPECT_EQ(run.young(0, d), 0) << d;
        // The limit is the reserve alone, and no feeding lowers the energy.
        EXPECT_EQ(run.energy(0, 24 * d), 0 + reserve) << d;
        EXPECT_NEAR(run.energy(0, 24 * d + 3), reserve - 3 * 0.09, 1e-9) << d;
        EXPECT_NEAR(run.energy(0, 24 * d + 3) - run.energy(0, 24 * d + 23), 20 * 0.07, 1e-9) << d;
    }
}

TEST(Model, WithoutFoodTheEnergyOnlyFalls) {
    FieldTexts texts;
    texts.time_unit = TimeUnit::minutes;
    texts.foraging_repeats_tb = "2";
    texts.foraging_max_time_points_tb = "3";
    texts.foraging_catch_probability_tb = "0";
    texts.foraging_catch_probability2_tb = "0";
    SimRun run(texts);
    for (std::int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(run.arrays.foraging_data_results[i], 0);
        EXPECT_EQ(run.arrays.foraging_data_results_young[i], 0);
        EXPECT_LT(run.arrays.foraging_data_results_energy[i], -1000);
    }
    EXPECT_NEAR(run.energy(1, run.arrays.T - 1), -1000 - 3 * (720 * 0.09 + 720 * 0.07) + 0.07, 1e-6);

    texts.hours_foraging_tb = "0";
    texts.hours_not_foraging_tb = "24";
    SimRun resting(texts);
    for (std::int32_t t = 0; t < resting.arrays.T; ++t) ASSERT_EQ(resting.arrays.sigmoid_store[t], 0.0f);
    for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(resting.arrays.foraging_data_results_energy[i], 0);
}

}  // namespace
}  // namespace pellanor

namespace pellanor {
namespace {

TEST(Model, CountedRunIsTheSameRun) {
    FieldTexts texts;
    texts.time_unit = TimeUnit::minutes;
    texts.time_to_reach_foraging_tb = "100";
    texts.foraging_repeats_tb = "1";
    testing::SimRun plain(texts, 3);

    RunArrays arrays;
    std::array<double, 15> food{};
    const RunParameters params = read_run_parameters(texts, testing::english(), food).params;
    arrays.foraging_day_food = food;
    ASSERT_TRUE(allocate_run_arrays(arrays, params.repeats, params.cycles, 14400, 1000).ok);
    std::mt19937 generator(3);
    ModelWork work;
    simulate_sigmoid_model_counted(params, arrays, generator, work);
    EXPECT_EQ(std::memcmp(arrays.foraging_data.get(), plain.arrays.foraging_data.get(), 14400 * sizeof(double)), 0);

    // One repeat into a fresh curve: the foraging steps are the nonzero entries.
    std::int64_t foraging = 0;
    for (std::size_t t = 0; t < 14400; ++t) foraging += arrays.sigmoid_store[t] != 0;
    EXPECT_GT(foraging, 1000);
    EXPECT_EQ(work.foraging_steps, foraging);
    // The curve is computed once, for the 720 foraging minutes of a day.
    EXPECT_EQ(work.exponentials, 720);
    EXPECT_EQ(work.generator_outputs, 4 * foraging);
    // Each step stores its successor's energy; a foraging step also stores its own
    // energy, its availability and the day's foraging result.
    EXPECT_GE(work.stores, 14399 + 3 * foraging);
    EXPECT_LE(work.stores, 14399 + 3 * foraging + (14399 - foraging) + 2 * 10);
}

}  // namespace
}  // namespace pellanor

namespace pellanor {
namespace {

// The repeated subtraction gives, step by step, the doubles of the plain
// loop: across binades and zero, with rising and falling energies, costs
// that round halfway, tiny, huge, infinite and not-a-number values.
TEST(SubtractRepeatedly, EveryStepAsThePlainLoop) {
    std::mt19937_64 g(99);
    const auto random_double = [&] {
        const double magnitude = std::ldexp(static_cast<double>(g() >> 11), static_cast<int>(g() % 80) - 90);
        return g() % 2 ? magnitude : -magnitude;
    };
    std::vector<std::pair<double, double>> cases = {
        {0.91, 0.07},  {-1000, 0.07},   {1101, 0.09},  {0, 0.07},        {1, 0.5},
        {1, 0x1p-53},  {1, 0x1p-54},    {1.5, 0x1p-53}, {-1, -0.07},     {1e300, 1e299},
        {0x1p-1000, 0x1p-1010}, {1e-310, 1e-311}, {1, NAN}, {NAN, 1}, {INFINITY, 1}, {1, INFINITY},
        {1024, 0.07}, {-0.0, 0.07}, {3, 0x1.8p-52},
    };
    for (int i = 0; i < 3000; ++i) cases.emplace_back(random_double(), random_double());
    for (int i = 0; i < 2000; ++i) cases.emplace_back(random_double(), random_double() * 1e-12);
    for (const auto& [start, cost] : cases) {
        const std::int64_t n = 3000;
        std::vector<double> plain(n + 1), fast(n + 1, 12345.0);
        double e = start;
        for (std::int64_t k = 1; k <= n; ++k) plain[k] = e -= cost;
        const double end = subtract_repeatedly(start, cost, n, fast.data());
        ASSERT_EQ(std::memcmp(plain.data() + 1, fast.data() + 1, n * sizeof(double)), 0) << start << " - " << cost;
        ASSERT_EQ(std::memcmp(&end, &plain[n], sizeof end), 0) << start << " - " << cost;
        const double alone = subtract_repeatedly(start, cost, n, nullptr);
        ASSERT_EQ(std::memcmp(&alone, &plain[n], sizeof alone), 0) << start << " - " << cost;
        EXPECT_EQ(fast[0], 12345.0);
    }
}

}  // namespace
}  // namespace pellanor
