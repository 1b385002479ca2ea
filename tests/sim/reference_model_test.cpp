// The model checked against a second, deliberately plain implementation:
// its own Mersenne Twister, the energy kept only in the trace array, and
// every rounding spelled out where the model's rules put it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace pellanor {
namespace {

// A 32-bit Mersenne Twister that hands out one word at a time and rebuilds all 624 state words
// when they are used up. The index starts at 624, so the first draw triggers a rebuild and the raw
// seeded state is never handed out.
class PlainTwister {
public:
    explicit PlainTwister(std::uint32_t seed) {
        state_[0] = seed;
        for (std::uint32_t i = 1; i < 624; ++i)
            state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
    }
    std::uint32_t next() {
        if (index_ == 624) {
            // The rebuild works in place and relies on ascending order. Up to i = 226 the word 397
            // places ahead is still an old one; from i = 227 the index wraps round to words
            // already renewed in this pass. The last step likewise pairs word 623 with the new
            // word 0.
            for (int i = 0; i < 624; ++i) {
                const std::uint32_t y = (state_[i] & 0x80000000u) | (state_[(i + 1) % 624] & 0x7fffffffu);
                state_[i] = state_[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
            }
            index_ = 0;
        }
        std::uint32_t y = state_[index_++];
        // These shifts scramble a copy of the word. The stored state stays unscrambled, since the
        // next rebuild is computed from it.
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }
    // Builds a double in [0, 1) from 53 random bits. The second draw supplies the upper 32 bits
    // and the first its top 21, so the largest result is (2^53 - 1) / 2^53, just below 1.
    double uniform() {
        // Two separate statements fix which draw comes first; inside one expression C++ would
        // leave the order open.
        const double a = next();
        const double b = next();
        return (b * 2097152.0 + std::floor(a / 2048.0)) / 9007199254740992.0;
    }

private:
    std::uint32_t state_[624];
    int index_ = 624;
};

// Marks each place where a result is rounded to single precision. Moving or dropping one of these
// calls changes the last bits and breaks the comparison.
float to_single(double v) { return static_cast<float>(v); }
// Widening is exact. It forces the surrounding arithmetic into double, so that rounding happens
// only at the next to_single.
double widened(float v) { return v; }

// The energy has one entry per repeat and step, and the other double arrays one per repeat and
// day. The sigmoid has one entry per step only, so later repeats write over earlier ones.
struct PlainResults {
    std::vector<double> energy, first_positive, foraging_end, young;
    std::vector<float> sigmoid;
};

PlainResults plain_model(const RunParameters& p, const std::array<double, 15>& day_food, std::uint32_t seed) {
    const long long R = p.repeats, C = p.cycles, T = p.total_steps;
    PlainResults out;
    out.energy.assign(R * T, 0.0);
    out.first_positive.assign(R * C, 0.0);
    out.foraging_end.assign(R * C, 0.0);
    out.young.assign(R * C, 0.0);
    out.sigmoid.assign(T, 0.0f);
    // One generator serves all repeats, so each repeat continues the random stream where the one
    // before it stopped.
    PlainTwister twister(seed);
    for (long long r = 0; r < R; ++r) {
        double* E = &out.energy[r * T];
        // The start energy is the negated cost, so a cost of -300 begins the repeat with a surplus
        // of 300.
        E[0] = -static_cast<double>(p.overall_not_foraging_cost);
        long long day_step = 0, day = 0, countdown = 0;
        bool young_fed = false, full = false;
        float pending1 = 0, pending2 = 0;
        // Each pass fills entry t + 1, so the loop ends one step early and the last sigmoid entry
        // keeps its 0.
        for (long long t = 0; t + 1 < T; ++t) {
            // Random numbers are drawn only in this branch. A single wrong decision about fed or
            // full would therefore shift every later draw, not just the current step.
            if (day_step < p.foraging_steps && !young_fed && !full) {
                // Both numbers are drawn before anything is decided, so the stream moves on by the
                // same amount whether or not food is caught.
                const double u1 = twister.uniform();
                const double u2 = twister.uniform();
                // Counts up from the start of the day, then down to the end of the period. With
                // 720 foraging steps and a trip of 100, step 50 gives 50, step 620 gives 100 and
                // step 700 gives 20. The middle is not capped: step 300 gives 300, a ramp of 3.
                const long long numerator =
                    day_step < p.foraging_steps - static_cast<long long>(p.time_to_reach) ? day_step
                                                                                        : p.foraging_steps - day_step;
                const float ramp = to_single(widened(to_single(static_cast<double>(numerator))) /
                                             widened(to_single(p.time_to_reach)));
                // A ramp of 0 gives the constant itself and a ramp of 1 gives -10, which puts s
                // close to 1. The 10.0 is added in double, so the largest integer constant cannot
                // overflow. With no trip the ramp is infinite after step 0, and a constant of -10
                // then multiplies it by zero, which makes x NaN.
                const float x = to_single(widened(to_single(p.sigmoid_constant)) -
                                          widened(to_single(p.sigmoid_constant + 10.0)) * widened(ramp));
                // The argument is a float, so this picks the single-precision exp; the double
                // version could give different bits.
                const float s = to_single(1.0 / (widened(std::exp(x)) + 1.0));
                out.sigmoid[t] = s;
                // When s is NaN the comparison is false and nothing is caught.
                if (u1 < widened(s) * p.catch_probability1) pending1 = to_single(widened(pending1) + p.food1_value);
                if (u2 < widened(s) * p.catch_probability2) pending2 = to_single(widened(pending2) + p.food2_value);
                // Caught food is credited one step's share at a time while any is pending. The
                // last share is not trimmed: 100 pending with a share of 30 gives four credits and
                // ends at -20.
                if (pending1 > 0) {
                    E[t] = E[t] + widened(p.food1_step_energy);
                    pending1 = to_single(widened(pending1) - widened(p.food1_step_energy));
                }
                if (pending2 > 0) {
                    E[t] = E[t] + widened(p.food2_step_energy);
                    pending2 = to_single(widened(pending2) - widened(p.food2_step_energy));
                }
                const double F = day < 15 ? day_food[day] : 0.0;
                if (E[t] > F + p.energy_reserve) {
                    // The energy is set to one above the day's food plus the reserve, not to the
                    // limit itself. The brackets fix the order of the additions, which matters for
                    // the last bit. From the sixteenth day on there is no food to count and the
                    // reserve alone remains.
                    E[t] = day < 15 ? (day_food[day] + 1) + p.energy_reserve : 0 + p.energy_reserve;
                    full = true;
                    countdown = p.time_to_reach;
                }
                E[t + 1] = E[t] - p.foraging_cost;
                // Overwritten at every foraging step, so the day's last one remains. A day without
                // foraging keeps 0.
                out.foraging_end[r * C + day] = E[t + 1];
            } else if (countdown > 0) {
                // The way back costs as much as foraging. The sigmoid entry is not touched here,
                // so it keeps what an earlier repeat stored at this step.
                countdown -= 1;
                E[t + 1] = E[t] - p.foraging_cost;
            } else {
                E[t + 1] = E[t] - p.not_foraging_cost;
                out.sigmoid[t] = 0;
            }
            // Zero doubles as "not yet", so the first non-zero step with positive energy is the
            // one that stays.
            if (E[t + 1] > 0 && out.first_positive[r * C + day] == 0) out.first_positive[r * C + day] = t;
            const bool back = countdown <= 0;
            // The young are fed at most once a day, after the period has ended or once a full
            // parent is back, and only if the energy covers the day's food. A negative trip leaves
            // the countdown below zero: that counts as back but not as equal to 0, so feeding then
            // waits for the end of the period.
            if (day < 15 && (day_step > p.foraging_steps || (full && countdown == 0)) && back && !young_fed &&
                E[t + 1] >= day_food[day]) {
                out.young[r * C + day] = t;
                E[t + 1] -= day_food[day];
                young_fed = true;
            }
            day_step += 1;
            if (day_step == p.steps_per_day) {
                day_step = 0;
                day += 1;
                young_fed = full = false;
                // A new day cancels an unfinished trip back and drops undigested food. Only the
                // energy carries over.
                countdown = 0;
                pending1 = pending2 = 0;
            }
        }
    }
    return out;
}

template <typename V>
bool same_bits(const V* a, const V* b, std::size_t n) {
    // Comparing bytes makes equal NaNs match and tells -0.0 from 0.0.
    return std::memcmp(a, b, n * sizeof(V)) == 0;
}

// Names the first differing entry for the failure message. The values are printed with six
// decimals, so two that differ only in their last bits can look the same.
template <typename V>
std::string first_difference(const V* actual, const V* expected, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::memcmp(&actual[i], &expected[i], sizeof(V)) != 0)
            return "entry " + std::to_string(i) + ": " + std::to_string(actual[i]) + " instead of " +
                   std::to_string(expected[i]);
    return "none";
}

TEST(ModelAgainstPlainImplementation, SeededRunsMatchBitForBit) {
    // Position matters: each row gets the next seed, and the checks at the end pick rows by index.
    // New rows belong at the end, or those indexes have to be adjusted.
    const struct {
        const char* label;
        std::vector<std::pair<const char*, const char*>> texts;
        TimeUnit unit;
    } cases[] = {
        {"defaults, two repeats", {{"foraging_repeats_tb", "2"}}, TimeUnit::seconds},
        {"minutes with quick food and early limits",
         {{"time_to_ingest_tb", "20"}, {"time_to_reach_foraging_tb", "100"},
          {"foraging_catch_probability_tb", "0.02"}, {"foraging_catch_probability2_tb", "0.05"},
          {"time_to_ingest2_tb", "3"}, {"foraging_overall_costs_not_foraging_value_J_tb", "0"},
          {"foraging_max_time_points_tb", "6"}, {"foraging_repeats_tb", "5"}},
         TimeUnit::minutes},
        {"hours over 17 days with a start surplus",
         {{"foraging_overall_costs_not_foraging_value_J_tb", "-300"}, {"time_to_reach_foraging_tb", "3"},
          {"foraging_catch_probability_tb", "0.3"}, {"time_to_ingest_tb", "2"},
          {"foraging_max_time_points_tb", "17"}, {"foraging_repeats_tb", "7"}},
         TimeUnit::hours},
        {"no trip",
         {{"time_to_reach_foraging_tb", "0"}, {"foraging_catch_probability_tb", "0.01"},
          {"foraging_overall_costs_not_foraging_value_J_tb", "0"}, {"foraging_max_time_points_tb", "3"},
          {"foraging_repeats_tb", "3"}},
         TimeUnit::minutes},
        {"falling constant",
         {{"time_to_reach_foraging_tb", "100"}, {"sigmoid_constant_tb", "-10"},
          {"foraging_catch_probability_tb", "0.01"}, {"foraging_overall_costs_not_foraging_value_J_tb", "0"},
          {"foraging_max_time_points_tb", "3"}, {"foraging_repeats_tb", "3"}},
         TimeUnit::minutes},
        {"no trip and a falling constant: not-a-number availability",
         {{"time_to_reach_foraging_tb", "0"}, {"sigmoid_constant_tb", "-10"},
          {"foraging_max_time_points_tb", "2"}, {"foraging_repeats_tb", "2"}},
         TimeUnit::minutes},
        {"trip longer than the foraging period",
         {{"time_to_reach_foraging_tb", "1000"}, {"foraging_catch_probability_tb", "0.05"},
          {"time_to_ingest_tb", "10"}, {"foraging_max_time_points_tb", "3"}, {"foraging_repeats_tb", "3"}},
         TimeUnit::minutes},
        {"instant ingestion and not-a-number costs",
         {{"time_to_ingest_tb", "0"}, {"foraging_costs_not_foraging_value_Js_tb", "NaN"},
          {"foraging_max_time_points_tb", "2"}, {"foraging_repeats_tb", "2"}},
         TimeUnit::hours},
        {"negative trip, costs and constant",
         {{"time_to_reach_foraging_tb", "-50"}, {"foraging_costs_of_foraging_value_Js_tb", "-0.01"},
          {"foraging_costs_not_foraging_value_Js_tb", "-0.02"}, {"sigmoid_constant_tb", "-2147483648"},
          {"foraging_catch_probability_tb", "0.02"}, {"foraging_max_time_points_tb", "3"},
          {"foraging_repeats_tb", "2"}},
         TimeUnit::minutes},
        {"odd day split in seconds",
         {{"hours_foraging_tb", "1"}, {"hours_not_foraging_tb", "0"}, {"time_to_reach_foraging_tb", "500"},
          {"foraging_catch_probability_tb", "0.01"}, {"time_to_ingest_tb", "50"},
          {"foraging_overall_costs_not_foraging_value_J_tb", "-100"}, {"foraging_max_time_points_tb", "4"},
          {"foraging_repeats_tb", "3"}},
         TimeUnit::seconds},
        // The curve is computed once per run and read at every foraging step:
        // these exercise its ends.
        {"zero constant in hours",
         {{"sigmoid_constant_tb", "0"}, {"foraging_overall_costs_not_foraging_value_J_tb", "-300"},
          {"time_to_reach_foraging_tb", "3"}, {"foraging_catch_probability_tb", "0.3"}, {"time_to_ingest_tb", "2"},
          {"foraging_max_time_points_tb", "17"}, {"foraging_repeats_tb", "4"}},
         TimeUnit::hours},
        {"largest constant in seconds",
         {{"sigmoid_constant_tb", "2147483647"}, {"foraging_catch_probability_tb", "0.01"},
          {"foraging_overall_costs_not_foraging_value_J_tb", "0"}, {"foraging_max_time_points_tb", "2"},
          {"foraging_repeats_tb", "2"}},
         TimeUnit::seconds},
        {"trip longer than the day in minutes",
         {{"time_to_reach_foraging_tb", "2000"}, {"foraging_catch_probability_tb", "0.05"},
          {"time_to_ingest_tb", "10"}, {"foraging_costs_of_foraging_value_Js_tb", "0.01"},
          {"foraging_overall_costs_not_foraging_value_J_tb", "0"}, {"foraging_max_time_points_tb", "3"},
          {"foraging_repeats_tb", "3"}},
         TimeUnit::minutes},
        {"foraging period longer than a block of the curve",
         {{"hours_foraging_tb", "20"}, {"hours_not_foraging_tb", "4"}, {"time_to_reach_foraging_tb", "500"},
          {"foraging_catch_probability_tb", "0.0003"}, {"foraging_overall_costs_not_foraging_value_J_tb", "-100"},
          {"foraging_max_time_points_tb", "2"}, {"foraging_repeats_tb", "2"}},
         TimeUnit::seconds},
    };
    std::uint32_t seed = 12345;
    std::vector<std::size_t> feedings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FieldTexts texts;
        texts.time_unit = c.unit;
        for (const auto& [name, text] : c.texts) *field_text(texts, name) = text;
        testing::SimRun run(texts, ++seed);
        // The plain model takes the parameters and day food that the real run has already parsed,
        // so a mismatch points at the simulation and not at the reading of texts.
        const PlainResults plain = plain_model(run.params(), run.arrays.foraging_day_food, seed);
        const std::size_t trace = plain.energy.size(), days = plain.young.size(), steps = plain.sigmoid.size();
        EXPECT_TRUE(same_bits(run.arrays.foraging_data.get(), plain.energy.data(), trace))
            << first_difference(run.arrays.foraging_data.get(), plain.energy.data(), trace);
        EXPECT_TRUE(same_bits(run.arrays.foraging_data_results.get(), plain.first_positive.data(), days));
        EXPECT_TRUE(same_bits(run.arrays.foraging_data_results_energy.get(), plain.foraging_end.data(), days));
        EXPECT_TRUE(same_bits(run.arrays.foraging_data_results_young.get(), plain.young.data(), days))
            << first_difference(run.arrays.foraging_data_results_young.get(), plain.young.data(), days);
        EXPECT_TRUE(same_bits(run.arrays.sigmoid_store.get(), plain.sigmoid.data(), steps));
        std::size_t fed = 0, full = 0;
        for (double v : plain.young) fed += v != 0;
        // A day that hits the limit ends at its food plus 1 plus the reserve, less one foraging
        // cost, so an end above 200 plus the reserve is taken as a sign of it.
        for (double v : plain.foraging_end) full += v > 200 + run.params().energy_reserve;
        feedings.push_back(fed);
        // The size is tested after the push, so 13 means the row with index 12, the trip longer
        // than the day.
        if (feedings.size() == 13) {
            EXPECT_GT(full, 0u) << "some days reach the upper limit";
        }
        if (feedings.size() == 14) {
            // Twenty hours in seconds are 72000 steps, so step 70000 still lies inside the
            // foraging period. An idle step there would have stored 0.
            EXPECT_GT(plain.sigmoid[70000], 0.0f) << "the last repeat forages beyond the curve's first block";
        }
    }
    // Every case but the two not-a-number ones reaches the feeding rules.
    ASSERT_EQ(feedings.size(), 14u);
    // The assertion above guards these indexes.
    for (std::size_t i : {0, 1, 2, 3, 4, 6, 8, 9, 10, 11}) EXPECT_GT(feedings[i], 0u) << cases[i].label;
    // ... and so would the last, but the new day cuts every trip back off.
    EXPECT_EQ(feedings[5] + feedings[7] + feedings[12], 0u);
    // The run lasts 17 days, but only the first 15 have food, so 7 repeats allow at most 105
    // feedings.
    EXPECT_LT(feedings[2], 7u * 15) << "some days go unfed";
}

}  // namespace
}  // namespace pellanor
