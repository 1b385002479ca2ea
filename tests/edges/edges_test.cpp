// Numbers at the edges, each carried out as a whole run through the core:
// the run from field texts, the plot with the run summary, a results
// buffer with one record, and the export text. Every case is small (hours
// as the unit, a few days), so the whole table runs in moments even under
// the sanitizers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "plot/plot.h"
#include "results/export.h"
#include "results/results_buffer.h"
#include "session/run_session.h"
#include "run_fixture.h"
#include "sim/model.h"
#include "sim/numbers.h"
#include "sim/run.h"
#include "sim/summary.h"

namespace pellanor {
namespace {

constexpr std::uint32_t seed = 20240611;

// What one whole run leaves behind: the session with its arrays and the
// buffer holding the run's record, the plot and the export text.
struct WholeRun {
    FieldTexts texts;
    std::unique_ptr<RunSession> session = std::make_unique<RunSession>();
    SessionRun outcome;
    cv::Mat image;
    PlotStatus plot = PlotStatus::drawn;
    std::string exported;

    const RunArrays& arrays() const { return session->arrays(); }
    const ResultsBuffer& buffer() const { return session->buffer(); }
    std::int32_t counter() const { return session->counter(); }
    const RunParameters& params() const { return outcome.reading.params; }
    std::int32_t R() const { return arrays().R; }
    std::int32_t C() const { return arrays().C; }
    std::int32_t T() const { return arrays().T; }
    std::int32_t steps_per_day() const { return static_cast<std::int32_t>(params().steps_per_day); }
    double energy(std::int64_t r, std::int64_t t) const {
        return arrays().foraging_data[static_cast<std::size_t>(r * T() + t)];
    }
    double first_positive(std::int64_t r, std::int64_t d) const {
        return arrays().foraging_data_results[static_cast<std::size_t>(r * C() + d)];
    }
    double end_energy(std::int64_t r, std::int64_t d) const {
        return arrays().foraging_data_results_energy[static_cast<std::size_t>(r * C() + d)];
    }
    double young(std::int64_t r, std::int64_t d) const {
        return arrays().foraging_data_results_young[static_cast<std::size_t>(r * C() + d)];
    }
    float sigmoid(std::int64_t t) const { return arrays().sigmoid_store[static_cast<std::size_t>(t)]; }
    double food(std::int64_t d) const { return d < 15 ? arrays().foraging_day_food[static_cast<std::size_t>(d)] : 0.0; }
    // The availability the model computes at a foraging step of the day.
    float curve(std::int32_t day_step) const {
        return availability(day_step, params().foraging_steps, params().time_to_reach, params().sigmoid_constant);
    }
};

// Hours as the unit, 12 + 12 hours (24 steps a day, the first 12 foraging),
// two days, one repeat. Food 1 (100 J taken in on its catch step) is caught
// at every foraging step whose availability is above about 1e-9; food 2 is
// never caught. The trip takes 2 steps at 0.5 J, so the reserve is 1 J.
FieldTexts edge_texts() {
    FieldTexts texts = testing::every_step_catches();
    texts.time_to_reach_foraging_tb = "2";
    texts.foraging_costs_of_foraging_value_Js_tb = "0.5";
    texts.foraging_overall_costs_not_foraging_value_J_tb = "100";
    texts.foraging_costs_not_foraging_value_Js_tb = "0.25";
    texts.foraging_max_time_points_tb = "2";
    return texts;
}

WholeRun carry_out_whole_run(FieldTexts texts) {
    const Culture culture = invariant_culture();
    WholeRun run;
    run.texts = std::move(texts);
    run.outcome = run.session->run(run.texts, culture, seed);
    if (!run.outcome.ok()) return run;

    run.image = new_trace_image();
    run.plot = draw_foraging_plot(run.image, plot_input(run.params(), run.arrays(), 3, true),
                                  run.texts.forage_graph_top_tb, run.texts.forage_graph_bottom_tb, culture,
                                  [&] { run.texts.foraging_final_mean_tb = run.outcome.summary_text; });

    if (run.session->create_buffer(run.texts, culture)) run.session->add_to_buffer(run.texts, culture);
    run.exported = run.session->export_text(run.texts.time_unit);
    return run;
}

// What printf's "%g" writes (the test runs in the C locale).
std::string printf_g(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::vector<std::string> export_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    return lines;
}

std::vector<std::string> repeat_lines(const WholeRun& run) {
    std::vector<std::string> lines;
    for (const std::string& line : export_lines(run.exported))
        if (line.starts_with("Adult,")) lines.push_back(line);
    return lines;
}

std::string export_line_starting(const WholeRun& run, const std::string& label) {
    for (const std::string& line : export_lines(run.exported))
        if (line.starts_with(label)) return line;
    return "(no line " + label + ")";
}

// A pixel of the energy trace of repeat 0: black, anti-aliased to a grey
// on white. No other line of the plot has equal channels.
bool grey(const cv::Vec3b& p) { return p[0] == p[1] && p[1] == p[2] && p[0] < 255; }

bool any_grey_in_columns(const cv::Mat& image, int from, int to) {
    for (int y = 0; y < image.rows; ++y)
        for (int x = from; x < to; ++x)
            if (grey(image.at<cv::Vec3b>(y, x))) return true;
    return false;
}

void set_every_day_food(FieldTexts& texts, const std::string& text) {
    for (std::string& day : texts.foraging_day_tb) day = text;
}

// Foraging days of a repeat that never reaches the limit: the curve over
// the foraging period, 0 while resting.
void expect_whole_foraging_periods(const WholeRun& run) {
    const std::int32_t spd = run.steps_per_day();
    for (std::int32_t t = 0; t + 1 < run.T(); ++t) {
        const std::int32_t day_step = t % spd;
        const float expected = day_step < run.params().foraging_steps ? run.curve(day_step) : 0.0f;
        ASSERT_EQ(run.sigmoid(t), expected) << "step " << t;
    }
}

// Replays the draws of every foraging step (u1, then u2) and the
// catches they give: food 1 and food 2 are told apart by their energies
// (100 J and 1000 J, taken in on the catch step; no costs, no limit).
// Returns the catches and, of them, those at steps where s * p >= 1.
struct Catches {
    int caught = 0;
    int certain = 0;
};
Catches expect_catches_where_draws_fall_below(const WholeRun& run) {
    Catches catches;
    std::mt19937 generator(seed);
    const std::int32_t spd = run.steps_per_day();
    const double p1 = run.params().catch_probability1;
    const double p2 = run.params().catch_probability2;
    for (std::int32_t r = 0; r < run.R(); ++r) {
        double before = -static_cast<double>(run.params().overall_not_foraging_cost);
        for (std::int32_t t = 0; t + 1 < run.T(); ++t) {
            const std::int32_t day_step = t % spd;
            if (day_step >= run.params().foraging_steps) continue;
            const double u1 = uniform_draw(generator);
            const double u2 = uniform_draw(generator);
            const double s = run.curve(day_step);
            const double intake = run.energy(r, t) - (t == 0 ? before : run.energy(r, t - 1));
            const bool caught2 = intake >= 1000;
            const bool caught1 = intake - (caught2 ? 1000 : 0) == 100;
            EXPECT_EQ(intake, (caught1 ? 100 : 0) + (caught2 ? 1000 : 0)) << "repeat " << r << " step " << t;
            EXPECT_EQ(caught1, u1 < s * p1) << "repeat " << r << " step " << t << ": u1 " << u1 << ", s " << s;
            EXPECT_EQ(caught2, u2 < s * p2) << "repeat " << r << " step " << t << ": u2 " << u2 << ", s " << s;
            catches.caught += caught1 + caught2;
            catches.certain += (caught1 && s * p1 >= 1) + (caught2 && s * p2 >= 1);
        }
    }
    return catches;
}

FieldTexts probability_texts(const char* p1, const char* p2) {
    FieldTexts texts = edge_texts();
    texts.foraging_catch_probability_tb = p1;
    texts.foraging_catch_probability2_tb = p2;
    texts.foraging_food_energy_value2_J_tb = "1000";
    texts.time_to_ingest2_tb = "1";
    texts.foraging_costs_of_foraging_value_Js_tb = "0";
    texts.foraging_costs_not_foraging_value_Js_tb = "0";
    texts.foraging_overall_costs_not_foraging_value_J_tb = "0";
    set_every_day_food(texts, "1e9");  // the limit is never reached, the young never fed
    texts.foraging_repeats_tb = "2";
    return texts;
}

// A cost that is not a number or infinite: every comparison with the
// energy fails from the first step on. No limit, no feeding, no
// equilibrium, every foraging period foraged to its end.
void expect_comparisons_fail(const WholeRun& run, double cost, const char* cell) {
    EXPECT_TRUE(std::isnan(run.params().energy_reserve) || std::isinf(run.params().energy_reserve));
    for (std::int32_t t = 1; t < run.T(); ++t)
        ASSERT_FALSE(std::isfinite(run.energy(0, t))) << t;
    for (std::int32_t d = 0; d < run.C(); ++d) {
        EXPECT_EQ(run.first_positive(0, d), 0) << d;
        EXPECT_EQ(run.young(0, d), 0) << d;
        EXPECT_EQ(printf_g(run.end_energy(0, d)), cell) << d;
    }
    expect_whole_foraging_periods(run);
    EXPECT_EQ(export_line_starting(run, "Foraging costs of foraging value J/h"),
              "Foraging costs of foraging value J/h,,,,,,,,," + printf_g(cost));
}

// Identical flat traces for every repeat (no catch, no cost, 100 J): the
// trace lies on the top row, which a line 3 pixels thick covers fully, in
// the colour of the repeat drawn last.
FieldTexts flat_texts(const char* repeats) {
    FieldTexts texts = edge_texts();
    texts.foraging_catch_probability_tb = "0";
    texts.foraging_costs_of_foraging_value_Js_tb = "0";
    texts.foraging_costs_not_foraging_value_Js_tb = "0";
    texts.foraging_overall_costs_not_foraging_value_J_tb = "-100";
    texts.foraging_max_time_points_tb = "1";
    texts.foraging_repeats_tb = repeats;
    return texts;
}

void expect_flat_traces_in_colour(const WholeRun& run, const cv::Vec3b& colour) {
    for (std::int32_t r = 0; r < run.R(); ++r) ASSERT_EQ(run.energy(r, run.T() - 1), 100) << r;
    for (int x : {300, 900, 1500}) EXPECT_EQ(run.image.at<cv::Vec3b>(0, x), colour) << x;
    EXPECT_EQ(run.buffer().R, run.R());
}

struct EdgeCase {
    const char* name;
    std::function<FieldTexts()> texts;
    const char* final_mean;  // the "Final mean" text, when the case fixes it
    std::function<void(const WholeRun&)> check;
};

std::vector<EdgeCase> edge_cases() {
    return {
        {"TimeToReachZero",
         [] {
             FieldTexts texts = edge_texts();
             texts.time_to_reach_foraging_tb = "0";
             return texts;
         },
         "-4.25",
         [](const WholeRun& run) {
             // 0 / 0 at the first step of the day, 1 / 0 after it.
             EXPECT_EQ(run.params().energy_reserve, 0);
             const std::int32_t spd = run.steps_per_day();
             for (std::int32_t d = 0; d < run.C(); ++d) {
                 SCOPED_TRACE(d);
                 const std::int32_t day_start = d * spd;
                 EXPECT_TRUE(std::isnan(run.sigmoid(day_start)));
                 // Nothing is caught at the first step; from the second on
                 // the parent forages at availability 1 until it passes the
                 // limit (the young's food alone) and, with no trip back,
                 // feeds the young in that same step, then rests.
                 EXPECT_EQ(run.energy(0, day_start + 1) - run.energy(0, day_start), 100 - 0.5);
                 const auto fed = static_cast<std::int32_t>(run.young(0, d));
                 ASSERT_GT(fed, day_start + 1);
                 ASSERT_LT(fed, day_start + run.params().foraging_steps);
                 for (std::int32_t t = day_start + 1; t <= fed; ++t) EXPECT_EQ(run.sigmoid(t), 1.0f) << t;
                 EXPECT_EQ(run.energy(0, fed), run.food(d) + 1);
                 EXPECT_EQ(run.energy(0, fed + 1), 0.5);  // food + 1 - 0.5 J, less the food
                 for (std::int32_t t = fed + 1; t < day_start + spd && t + 1 < run.T(); ++t) {
                     EXPECT_EQ(run.sigmoid(t), 0.0f) << t;
                     EXPECT_EQ(run.energy(0, t + 1), run.energy(0, t) - 0.25) << t;
                 }
             }
             EXPECT_EQ(run.young(0, 0), 4);
             EXPECT_EQ(run.young(0, 1), 27);
         }},

        {"TimeToReachNegative",
         [] {
             FieldTexts texts = edge_texts();
             texts.time_to_reach_foraging_tb = "-3";
             texts.foraging_overall_costs_not_foraging_value_J_tb = "-1000";
             texts.foraging_costs_not_foraging_value_Js_tb = "-1";  // resting gains 1 J a step
             return texts;
         },
         "20",
         [](const WholeRun& run) {
             // The ramp is a day step over -3: not above 0, so the curve
             // starts at 1 / (1 + e^10) and only falls.
             EXPECT_EQ(run.params().energy_reserve, -1.5);
             EXPECT_NEAR(run.curve(0), 1 / (1 + std::exp(10.0)), 1e-9);
             for (std::int32_t day_step = 1; day_step < 12; ++day_step)
                 EXPECT_LT(run.curve(day_step), run.curve(day_step - 1)) << day_step;
             // The limit (food - 1.5 J) is passed at step 0 of day 1 and at
             // step 1 of day 2; the energy is set to food - 0.5 J.
             EXPECT_EQ(run.energy(0, 0), 199.5);
             EXPECT_EQ(run.energy(0, 25), 209.5);
             EXPECT_EQ(run.sigmoid(24), run.curve(0));
             EXPECT_EQ(run.sigmoid(25), run.curve(1));
             // No trip back: resting (+1 J) follows at once, and the young
             // are fed only after the foraging period, at day step 13, the
             // first step past it, although the energy allowed it earlier.
             EXPECT_EQ(run.energy(0, 2), run.energy(0, 1) + 1);
             EXPECT_EQ(run.energy(0, 27), run.energy(0, 26) + 1);
             EXPECT_GE(run.energy(0, 12), run.food(0));
             EXPECT_EQ(run.young(0, 0), 13);
             EXPECT_EQ(run.young(0, 1), 24 + 13);
             EXPECT_EQ(run.energy(0, 14), 12);
         }},

        {"IngestTimeZero",
         [] {
             FieldTexts texts = edge_texts();
             texts.time_to_ingest_tb = "0";
             texts.foraging_day_tb[1] = "Infinity";  // day 2
             texts.foraging_max_time_points_tb = "3";
             return texts;
         },
         "NaN",
         [](const WholeRun& run) {
             EXPECT_TRUE(std::isinf(run.params().food1_step_energy));
             // Day 1: the infinite intake passes the limit, which sets the
             // energy to 200 + 1 + 1 J; back after two steps, the young
             // are fed on arrival.
             EXPECT_EQ(run.energy(0, 0), 202);
             EXPECT_EQ(run.young(0, 0), 2);
             EXPECT_EQ(run.energy(0, 3), 0.5);
             for (std::int32_t t = 0; t < 24; ++t) ASSERT_TRUE(std::isfinite(run.energy(0, t))) << t;
             // Day 2 needs infinite food: inf > inf + 1 fails, so the energy
             // stays infinite, and after the foraging period inf >= inf feeds
             // the young, which leaves inf - inf, not a number, to the end.
             for (std::int32_t t = 24; t <= 37; ++t) ASSERT_EQ(run.energy(0, t), INFINITY) << t;
             EXPECT_EQ(run.young(0, 1), 37);
             for (std::int32_t t = 38; t < run.T(); ++t) ASSERT_TRUE(std::isnan(run.energy(0, t))) << t;
             EXPECT_EQ(run.end_energy(0, 1), INFINITY);
             EXPECT_TRUE(std::isnan(run.end_energy(0, 2)));
             EXPECT_EQ(run.young(0, 2), 0);
             EXPECT_EQ(run.first_positive(0, 2), 0);

             // The finite part of the trace is drawn, the segments from
             // step 23 on are not: x(23) = 614, x(24) = 640.
             EXPECT_TRUE(any_grey_in_columns(run.image, 20, 614));
             EXPECT_FALSE(any_grey_in_columns(run.image, 645, 1900));

             // The export writes what "%g" writes; NaN keeps its sign.
             const std::string nan_cell = std::signbit(run.end_energy(0, 2)) ? "-nan" : "nan";
             EXPECT_EQ(repeat_lines(run).at(0), "Adult,1, 201.5, 24, inf, 0, " + nan_cell + ", ,Chick,2, 37, 0, ");
             EXPECT_EQ(export_line_starting(run, "Final mean energy J"), "Final mean energy J,,,,,,,,,nan");
         }},

        {"ProbabilitiesAboveOne",
         [] { return probability_texts("2", "1.5"); },
         nullptr,
         [](const WholeRun& run) {
             const Catches catches = expect_catches_where_draws_fall_below(run);
             EXPECT_GT(catches.certain, 0);
             EXPECT_GT(catches.caught, catches.certain);
         }},

        {"ProbabilitiesNegative",
         [] { return probability_texts("-0.5", "-1e9"); },
         "0",
         [](const WholeRun& run) {
             EXPECT_EQ(expect_catches_where_draws_fall_below(run).caught, 0);
             // Both draws are still made and the curve still stored.
             expect_whole_foraging_periods(run);
             for (std::int32_t t = 0; t < run.T(); ++t) ASSERT_EQ(run.energy(1, t), 0) << t;
         }},

        {"ForagingCostNaN",
         [] {
             FieldTexts texts = edge_texts();
             texts.foraging_costs_of_foraging_value_Js_tb = "NaN";
             return texts;
         },
         "NaN",
         [](const WholeRun& run) {
             expect_comparisons_fail(run, NAN, "nan");
             EXPECT_EQ(run.energy(0, 0), 0);  // -100 J and the first catch
         }},

        {"ForagingCostInfinite",
         [] {
             FieldTexts texts = edge_texts();
             texts.foraging_costs_of_foraging_value_Js_tb = "Infinity";
             return texts;
         },
         "-Infinity",
         [](const WholeRun& run) {
             expect_comparisons_fail(run, INFINITY, "-inf");
             EXPECT_EQ(run.params().energy_reserve, INFINITY);
             EXPECT_EQ(run.energy(0, 1), -INFINITY);
         }},

        {"NoHoursForaging",
         [] {
             FieldTexts texts = edge_texts();
             texts.hours_foraging_tb = "0";
             texts.foraging_overall_costs_not_foraging_value_J_tb = "-1000";
             return texts;
         },
         "584.25",
         [](const WholeRun& run) {
             EXPECT_EQ(run.params().steps_per_day, 12);
             EXPECT_EQ(run.params().foraging_steps, 0);
             for (std::int32_t t = 0; t < run.T(); ++t) ASSERT_EQ(run.sigmoid(t), 0.0f) << t;
             for (std::int32_t d = 0; d < run.C(); ++d) EXPECT_EQ(run.end_energy(0, d), 0) << d;
             // Fed from day step 1 on (past the empty foraging period), never at 0.
             EXPECT_EQ(run.young(0, 0), 1);
             EXPECT_EQ(run.young(0, 1), 13);
             for (std::int32_t t = 0; t + 1 < run.T(); ++t) ASSERT_LT(run.energy(0, t + 1), run.energy(0, t)) << t;
         }},

        {"OneStepPerDay",
         [] {
             FieldTexts texts = edge_texts();
             texts.hours_foraging_tb = "1";
             texts.hours_not_foraging_tb = "0";
             texts.foraging_max_time_points_tb = "20";
             return texts;
         },
         "0.5",
         [](const WholeRun& run) {
             EXPECT_EQ(run.params().steps_per_day, 1);
             EXPECT_EQ(run.params().foraging_steps, 1);
             EXPECT_EQ(run.T(), 20);
             // Every step is the first of its day and forages.
             EXPECT_EQ(run.curve(0), 0.5f);
             for (std::int32_t t = 0; t + 1 < run.T(); ++t) {
                 SCOPED_TRACE(t);
                 EXPECT_EQ(run.sigmoid(t), 0.5f);
                 EXPECT_EQ(run.end_energy(0, t), run.energy(0, t) - 0.5);
                 // Each limit is the day's own: food + 1 + 1 J up to day 15,
                 // the reserve alone after it. The new day cuts every trip
                 // back off, so the young are never fed.
                 if (t >= 3) {
                     EXPECT_EQ(run.energy(0, t), t < 15 ? run.food(t) + 2 : 1.0);
                 }
                 EXPECT_EQ(run.young(0, t), 0);
             }
             EXPECT_EQ(run.sigmoid(19), 0.0f);
             EXPECT_EQ(run.end_energy(0, 19), 0);  // the last day has no step
         }},

        {"MoreThanFifteenCycles",
         [] {
             FieldTexts texts = edge_texts();
             texts.foraging_max_time_points_tb = "17";
             return texts;
         },
         "-5.5",
         [](const WholeRun& run) {
             const std::int32_t spd = run.steps_per_day();
             for (std::int32_t d = 0; d < run.C(); ++d) {
                 SCOPED_TRACE(d);
                 const std::int32_t day_start = d * spd;
                 const double limit = d < 15 ? run.food(d) + 1 + 1 : 0 + 1;
                 std::int32_t full_at = -1;
                 for (std::int32_t t = day_start; t < day_start + run.params().foraging_steps; ++t)
                     if (run.energy(0, t) == limit) {
                         full_at = t;
                         break;
                     }
                 ASSERT_GE(full_at, day_start);
                 // Two return steps at 0.5 J, then resting at 0.25 J.
                 for (std::int32_t t = full_at + 1; t <= full_at + 2; ++t) EXPECT_EQ(run.sigmoid(t), 0.0f);
                 if (d < 15) {
                     EXPECT_EQ(run.young(0, d), full_at + 2);
                     continue;
                 }
                 EXPECT_EQ(run.young(0, d), 0);
                 // From the limit on, no step of the day lowers the energy
                 // by more than its cost.
                 for (std::int32_t t = full_at; t + 1 < day_start + spd && t + 1 < run.T(); ++t) {
                     const double drop = run.energy(0, t) - run.energy(0, t + 1);
                     EXPECT_TRUE(drop == 0.5 || drop == 0.25) << t << ": " << drop;
                 }
                 EXPECT_EQ(run.energy(0, full_at + 3), 1 - 3 * 0.5);
             }
             const std::vector<std::string> lines = repeat_lines(run);
             ASSERT_EQ(lines.size(), 1u);
             EXPECT_TRUE(lines[0].ends_with(", 0, 0, ")) << lines[0];  // chick-fed on days 16 and 17
         }},

        {"OneRun",
         [] { return flat_texts("1"); },
         "100",
         [](const WholeRun& run) {
             expect_flat_traces_in_colour(run, cv::Vec3b(0, 0, 0));
             EXPECT_EQ(run.R(), 1);
         }},

        // The colours repeat every 80 repeats: 80 repeats end with the
        // colour (256, 192, 192), drawn saturated, and the 81st is black.
        {"EightyRuns",
         [] { return flat_texts("80"); },
         "100",
         [](const WholeRun& run) { expect_flat_traces_in_colour(run, cv::Vec3b(255, 192, 192)); }},

        {"EightyOneRuns",
         [] { return flat_texts("81"); },
         "100",
         [](const WholeRun& run) {
             expect_flat_traces_in_colour(run, cv::Vec3b(0, 0, 0));
             EXPECT_EQ(run.R(), 81);
         }},
    };
}

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class EdgeRuns : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeRuns, WholeRunThroughTheCore) {
    const EdgeCase& c = GetParam();
    const WholeRun run = carry_out_whole_run(c.texts());
    ASSERT_EQ(run.outcome.status, RunStatus::ok) << run.outcome.message;
    ASSERT_EQ(run.plot, PlotStatus::drawn);
    if (c.final_mean != nullptr) {
        EXPECT_EQ(run.texts.foraging_final_mean_tb, c.final_mean);
    }

    // One record with every repeat, each value written as "%g" writes it.
    ASSERT_EQ(run.counter(), 1);
    const std::vector<std::string> lines = repeat_lines(run);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(run.R()));
    for (std::int32_t r = 0; r < run.R(); ++r) {
        std::string expected = "Adult,";
        for (std::int32_t d = 0; d < run.C(); ++d)
            expected += printf_g(run.first_positive(r, d)) + ", " + printf_g(run.end_energy(r, d)) + ", ";
        expected += ",Chick,";
        for (std::int32_t d = 0; d < run.C(); ++d) expected += printf_g(run.young(r, d)) + ", ";
        EXPECT_EQ(lines[static_cast<std::size_t>(r)], expected) << "repeat " << r;
    }
    EXPECT_EQ(export_line_starting(run, "Final mean energy J"),
              "Final mean energy J,,,,,,,,," +
                  printf_g(decimal_or(run.texts.foraging_final_mean_tb, invariant_culture(), 10)));

    c.check(run);
}

INSTANTIATE_TEST_SUITE_P(Edges, EdgeRuns, ::testing::ValuesIn(edge_cases()),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pellanor
