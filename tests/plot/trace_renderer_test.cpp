// The fast renderer against the sequential reference, byte for byte.
#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "plot/plot.h"
#include "plot/trace_renderer.h"
#include "plot_test_support.h"
#include "sim/field_texts.h"
#include "sim/run.h"

namespace pellanor {
namespace {

using testing::HandRun;

struct Scenario {
    const char* name;
    std::int32_t R;
    std::int32_t T;
    double jump_rate;        // 1: a random walk; below: rare jumps, else a slow decline
    double not_finite_rate;  // share of energies (and availability) not finite
    double spike_rate;       // share of energies far beyond the scale
    int spike_digits;        // spikes reach up to 10^(3 + spike_digits)
    bool narrow_scale;       // draw with a scale a third of the data's height
    bool red_background;     // autoclear off
    double far_offset;       // every energy moved this far away from 0
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

bool identical(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat differs;
    cv::compare(a, b, differs, cv::CMP_NE);
    return cv::countNonZero(differs.reshape(1)) == 0;
}

// A seeded random walk per repeat with a daily drift, or a run's energy
// budget (a slow decline with rare jumps), and a sigmoid availability curve over the first half of each of
// ten days.
HandRun seeded_run(const Scenario& s, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> step(0.0, 40.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    HandRun run;
    run.R = s.R;
    run.T = s.T;
    const std::int32_t day = std::max(1, s.T / 10);
    for (std::int32_t r = 0; r < s.R; ++r) {
        double e = -100.0 * r;
        for (std::int32_t t = 0; t < s.T; ++t) {
            if (s.jump_rate >= 1.0)
                e += step(random) + ((t % day) < day / 2 ? 3.0 : -3.0);
            else
                e += unit(random) < s.jump_rate ? 5.0 * step(random) : -0.07;
            double v = e;
            const double u = unit(random);
            if (u < s.not_finite_rate) {
                const double kinds[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity()};
                v = kinds[random() % 3];
            } else if (u < s.not_finite_rate + s.spike_rate) {
                v = (random() % 2 ? 1.0 : -1.0) * std::pow(10.0, 3 + static_cast<int>(random() % (s.spike_digits + 1)));
            }
            v += v < 0 ? -s.far_offset : s.far_offset;
            run.energy.push_back(v);
        }
    }
    for (std::int32_t t = 0; t < s.T; ++t) {
        const double u = static_cast<double>(t % day) / day;
        float a = u < 0.5 ? static_cast<float>(1.0 / (1.0 + std::exp(-20.0 * (u - 0.25)))) : 0.0f;
        if (unit(random) < s.not_finite_rate) a = std::numeric_limits<float>::quiet_NaN();
        run.sigmoid.push_back(a);
    }
    return run;
}

class FastRendererMatchesReference
    : public ::testing::TestWithParam<std::tuple<Scenario, int /* thickness */>> {};

TEST_P(FastRendererMatchesReference, ByteForByteOnAnyNumberOfThreads) {
    const auto& [scenario, thickness] = GetParam();
    const HandRun run = seeded_run(scenario, 20240601u + static_cast<std::uint32_t>(thickness));
    const PlotInput in = run.input(thickness, !scenario.red_background);
    ScaleRange scale = scan_scale(in);
    if (scenario.narrow_scale) {
        // The middle third of the walk's own range (spikes left out).
        double lo = 0, hi = 0;
        for (const double v : run.energy) {
            if (std::fabs(v) < 1e7) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        const double third = (hi - lo) / 3;
        scale = {static_cast<std::int32_t>(lo + third), static_cast<std::int32_t>(hi - third)};
    }
    const cv::Scalar background =
        scenario.red_background ? cv::Scalar(0, 0, 255) : cv::Scalar(255, 255, 255);
    const cv::Mat blank(image_height, image_width, CV_8UC3, background);

    cv::Mat reference = blank.clone();
    draw_traces_reference(reference, in, scale);
    ASSERT_GT(cv::norm(reference, blank, cv::NORM_L1), 0) << "the reference drew nothing";

    for (const int threads : {1, 2, 5, 0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        cv::Mat fast = blank.clone();
        draw_traces(fast, in, scale, threads);
        EXPECT_TRUE(identical(fast, reference));
    }
}

const Scenario scenarios[] = {
    // 31-pixel segments, each crossing several strip borders.
    {"few_steps", 20, 60, 1.0, 0.0, 0.0, 0, false, false, 0.0},
    {"many_steps", 3, 30000, 1.0, 0.0, 0.0, 0, false, false, 0.0},
    // Small steps: the trace stays on one pixel for many steps in a row.
    {"plateaus", 3, 30000, 0.002, 0.0, 0.0, 0, false, false, 0.0},
    // Traces leave the image at the top and the bottom by up to about a
    // million pixels.
    {"leaves_image", 4, 6000, 1.0, 0.0, 0.002, 3, true, true, 0.0},
    {"not_finite", 3, 6000, 1.0, 0.01, 0.0, 0, false, false, 0.0},
    // Many steps to a column, on plateaus broken by gaps: a segment is
    // given again across a point that has no position.
    {"not_finite_plateaus", 2, 30000, 0.002, 0.005, 0.0, 0, false, false, 0.0},
    // Very long segments: no gain from strips.
    {"four_steps", 2, 4, 1.0, 0.0, 0.0, 0, false, true, 0.0},
    // Spikes up to 1e303: positions saturate, a billion pixels away.
    {"beyond_32_bits", 4, 6000, 1.0, 0.0, 0.002, 300, false, false, 0.0},
    // Every point far above or far below the image, hundreds of millions
    // of pixels away or saturated: each change of sign crosses the image.
    {"around_1e15", 4, 6000, 1.0, 0.0, 0.0, 0, false, false, 1e15},
    {"around_1e300", 4, 6000, 1.0, 0.0, 0.0, 0, false, true, 1e300},
    // The same with many steps to a column: segments from one saturated
    // position to the other, further apart than a 32-bit int reaches.
    {"dense_around_1e300", 2, 30000, 1.0, 0.0, 0.0, 0, false, false, 1e300},
    {"dense_spikes_beyond_32_bits", 2, 30000, 1.0, 0.0, 0.002, 300, false, false, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Runs, FastRendererMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(scenarios), ::testing::Values(1, 3, 10)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_thickness_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// One day of a seeded model run with the default parameters: the trace
// stays on one pixel for hundreds of steps at a time.
TEST(FastRenderer, SeededModelRunMatchesReference) {
    FieldTexts texts;
    texts.foraging_max_time_points_tb = "1";
    texts.foraging_repeats_tb = "2";
    RunArrays arrays;
    const RunOutcome outcome = carry_out_run(texts, invariant_culture(), 2024u, arrays);
    ASSERT_EQ(outcome.status, RunStatus::ok) << outcome.message;
    for (const int thickness : {1, 10}) {
        SCOPED_TRACE("thickness " + std::to_string(thickness));
        const PlotInput in = plot_input(outcome.reading.params, arrays, thickness, true);
        ASSERT_EQ(in.T, 86400);
        const ScaleRange scale = scan_scale(in);
        cv::Mat reference = new_trace_image();
        draw_traces_reference(reference, in, scale);
        for (const int threads : {1, 2, 0}) {
            cv::Mat fast = new_trace_image();
            draw_traces(fast, in, scale, threads);
            EXPECT_TRUE(identical(fast, reference)) << "threads " << threads;
        }
    }
}

// Ten days of seconds, as a run with the default parameters: hundreds of
// steps to a column, the trace on one pixel for long runs of steps.
TEST(FastRenderer, TenDaysOfSecondsMatchTheReference) {
    FieldTexts texts;
    texts.foraging_repeats_tb = "2";
    RunArrays arrays;
    const RunOutcome outcome = carry_out_run(texts, invariant_culture(), 99u, arrays);
    ASSERT_EQ(outcome.status, RunStatus::ok) << outcome.message;
    const PlotInput in = plot_input(outcome.reading.params, arrays, 1, true);
    ASSERT_EQ(in.T, 864000);
    const ScaleRange scale = scan_scale(in);
    cv::Mat reference = new_trace_image();
    draw_traces_reference(reference, in, scale);
    for (const int threads : {1, 0}) {
        cv::Mat fast = new_trace_image();
        draw_traces(fast, in, scale, threads);
        EXPECT_TRUE(identical(fast, reference)) << "threads " << threads;
    }
}

// A trace that stays for many steps at saturated positions, or is not a
// number there.
TEST(FastRenderer, PlateausAtSaturatedPositions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double far : {-1e300, 1e300, nan}) {
        HandRun run;
        run.R = 2;
        run.T = 4000;
        for (std::int32_t r = 0; r < run.R; ++r)
            for (std::int32_t t = 0; t < run.T; ++t) {
                const bool away = (t / 40) % 3 == 1;
                run.energy.push_back(away ? far : 1000.0 * std::sin(t * 0.01 + r));
            }
        run.sigmoid.assign(run.T, 0.25f);
        for (const int thickness : {1, 3, 10}) {
            SCOPED_TRACE(::testing::Message() << "at " << far << ", thickness " << thickness);
            const PlotInput in = run.input(thickness);
            const ScaleRange scale{-1200, 1200};
            cv::Mat reference = new_trace_image();
            draw_traces_reference(reference, in, scale);
            for (const int threads : {1, 3}) {
                cv::Mat fast = new_trace_image();
                draw_traces(fast, in, scale, threads);
                EXPECT_TRUE(identical(fast, reference)) << "threads " << threads;
            }
        }
    }
}

// Both renderers give the same image, or leave it untouched when every
// segment lies beyond one edge of the image.
void expect_renderers_agree(const PlotInput& in, ScaleRange scale, bool draws_nothing) {
    cv::Mat reference = new_trace_image();
    draw_traces_reference(reference, in, scale);
    EXPECT_EQ(cv::norm(reference, new_trace_image(), cv::NORM_INF) == 0, draws_nothing);
    for (const int threads : {1, 4}) {
        cv::Mat fast = new_trace_image();
        draw_traces(fast, in, scale, threads);
        EXPECT_TRUE(identical(fast, reference)) << "threads " << threads;
    }
}

// Points 11 pixels beyond the top or bottom edge (beyond the reach of
// every thickness), further out, and saturated; the availability curve
// far above as well.
TEST(FarTraces, TraceEntirelyOutsideDrawsNothing) {
    HandRun run;
    run.R = 2;
    run.T = 3000;
    for (std::int32_t r = 0; r < run.R; ++r)
        for (std::int32_t t = 0; t < run.T; ++t) {
            // With the scale -100 .. 100, y = 400 - 4 E: 102.75 lies at -11.
            const double e = 102.75 * std::pow(10.0, (t % 300) / 10.0);
            run.energy.push_back(r == 0 ? e : -e - 100.0);
        }
    for (std::int32_t t = 0; t < run.T; ++t) run.sigmoid.push_back(t % 2 ? 1.02f : 3e38f);
    for (const int thickness : {1, 3, 10}) {
        SCOPED_TRACE(thickness);
        expect_renderers_agree(run.input(thickness), {-100, 100}, true);
    }
}

// With the scale -100 .. 100, energy 0 lies on row 400 and 1e300 a
// billion pixels above the image: the first segment comes down to (640,
// 400) from straight above.
TEST(FarTraces, SegmentFromFarAboveEntersWhereItsLineDoes) {
    const HandRun run = HandRun::single({1e300, 0.0, 0.0});
    for (const int thickness : {1, 3, 10}) {
        SCOPED_TRACE(thickness);
        cv::Mat image(image_height, image_width, CV_8UC3, cv::Scalar(255, 255, 255));
        draw_traces(image, run.input(thickness), {-100, 100}, 1);
        const cv::Vec3b white(255, 255, 255);
        for (const int y : {0, 5, 200, 390}) EXPECT_NE(testing::pixel(image, 640, y), white) << y;
        for (const int x : {630, 650}) EXPECT_EQ(testing::pixel(image, x, 0), white) << x;
    }
}

// Thousands of segments that come from or go to a billion pixels above
// or below the image, or cross it from top to bottom: quick at every
// thickness (OpenCV alone would step through every row above the image
// for each, and fault on a line over 2^31 rows), and drawn.
TEST(FarTraces, ThousandsOfSegmentsFromFarAway) {
    HandRun run;
    run.T = 4000;
    const double kinds[] = {1e300, -1e300, 0.0, 50.0};
    for (std::int32_t t = 0; t < run.T; ++t) run.energy.push_back(kinds[t % 4]);
    run.sigmoid.assign(run.T, 0.5f);
    for (const int thickness : {1, 3, 10}) {
        SCOPED_TRACE(thickness);
        expect_renderers_agree(run.input(thickness), {-100, 100}, false);
    }
}

TEST(FastRenderer, NothingToDrawLeavesTheImage) {
    HandRun run = HandRun::single({5.0});  // one step: no segment
    cv::Mat image = new_trace_image();
    draw_traces(image, run.input(), scan_scale(run.input()), 4);
    PlotInput absent = run.input();
    absent.energy = nullptr;
    absent.T = 10;
    draw_traces(image, absent, {}, 4);
    draw_traces_reference(image, absent, {});
    EXPECT_EQ(cv::norm(image, new_trace_image(), cv::NORM_INF), 0);

    // An image that was never created (the window's before its first run).
    const HandRun walk = seeded_run(scenarios[1], 1u);
    cv::Mat empty;
    EXPECT_EQ(draw_foraging_plot(empty, walk.input(3), "0", "0", invariant_culture(), {}, 4),
              PlotStatus::drawn);
    draw_traces_reference(empty, walk.input(), {});
    EXPECT_TRUE(empty.empty());
}

// The day, foraging-period and 24-hour lines of runs with many days to a
// column of the plot, where most lines fall on columns already drawn.
TEST(FastMarkers, MatchTheReferenceByteForByte) {
    const struct {
        std::int32_t C, HF, HN;
        double p;
        int thickness;
    } cases[] = {
        // The foraging-period line a fraction of a pixel after its day
        // line: hundreds of days to a column, most lines left out.
        {200000, 12, 12, 1.0, 10},
        {100000, 12, 12, 1.0, 1},
        // Both on one column, and the grid between the day lines.
        {30000, 30, 6, 0.0, 10},
        {30000, 30, 6, 0.0, 1},
        // The foraging-period line a few pixels off, now and then more.
        {3000, 12, 12, 2.5, 3},
        // Fewer days than columns.
        {700, 12, 12, 1.0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "C " << c.C << ", HF + HN " << c.HF + c.HN << ", p " << c.p
                                          << ", thickness " << c.thickness);
        PlotInput in;
        in.C = c.C;
        in.HF = c.HF;
        in.HN = c.HN;
        in.p = c.p;
        in.thickness = c.thickness;
        const ScaleRange scale{-50, 150};
        // Something under the markers that they blend with; a few rows
        // are enough (the lines run from the top to beyond the bottom).
        cv::Mat under(6, image_width, CV_8UC3);
        cv::randu(under, cv::Scalar::all(0), cv::Scalar::all(256));
        cv::Mat reference = under.clone();
        draw_markers_reference(reference, in, scale);
        for (const int threads : {1, 4, 0}) {
            cv::Mat fast = under.clone();
            draw_markers(fast, in, scale, threads);
            EXPECT_TRUE(identical(fast, reference)) << "threads " << threads;
        }
    }
}

// The whole plot of model runs of many days in hours.
TEST(FastPlot, ManyDaysInHoursMatchTheReference) {
    const struct {
        const char* cycles;
        int thickness;
    } cases[] = {{"2500", 1}, {"2500", 10}, {"8000", 1}};
    for (const auto& c : cases) {
        FieldTexts texts;
        texts.time_unit = TimeUnit::hours;
        texts.foraging_max_time_points_tb = c.cycles;
        texts.foraging_repeats_tb = "2";
        RunArrays arrays;
        const RunOutcome outcome = carry_out_run(texts, invariant_culture(), 77u, arrays);
        ASSERT_EQ(outcome.status, RunStatus::ok) << outcome.message;
        SCOPED_TRACE(std::string(c.cycles) + " cycles, thickness " + std::to_string(c.thickness));
        const PlotInput in = plot_input(outcome.reading.params, arrays, c.thickness, true);
        cv::Mat reference = new_trace_image();
        ASSERT_EQ(draw_foraging_plot_reference(reference, in, "0", "0", invariant_culture(), {}),
                  PlotStatus::drawn);
        for (const int threads : {1, 0}) {
            cv::Mat fast = new_trace_image();
            ASSERT_EQ(draw_foraging_plot(fast, in, "0", "0", invariant_culture(), {}, threads),
                      PlotStatus::drawn);
            EXPECT_TRUE(identical(fast, reference)) << "threads " << threads;
        }
    }
}

}  // namespace
// A drawing that may be stopped: polled between groups of traces and once
// after them, the same image when it is not stopped, and ended early when
// it is, before the summary.
TEST(DrawingStop, ClearItGivesTheSameImageSetItEndsTheDrawingEarly) {
    const Scenario walk{"walk", 12, 20000, 1.0, 0.0, 0.0, 0, false, false, 0.0};
    const HandRun run = seeded_run(walk, 5);
    const PlotInput in = run.input(2);
    cv::Mat whole = new_trace_image();
    ASSERT_EQ(draw_foraging_plot_reference(whole, in, "0", "0", invariant_culture(), {}), PlotStatus::drawn);
    // What the first six repeats' traces alone give, on the scale of all.
    cv::Mat six_traces(image_height, image_width, CV_8UC3, cv::Scalar(255, 255, 255));
    PlotInput first_six = in;
    first_six.R = 6;
    draw_traces_reference(six_traces, first_six, scan_scale(in));

    using Drawer = std::function<PlotStatus(cv::Mat&, const std::function<void()>&, const DrawingStop&)>;
    const auto fast = [&](int threads) -> Drawer {
        return [&in, threads](cv::Mat& image, const std::function<void()>& summary, const DrawingStop& stop) {
            return draw_foraging_plot(image, in, "0", "0", invariant_culture(), summary, threads, stop);
        };
    };
    const struct {
        const char* what;
        Drawer draw;
    } drawers[] = {
        {"reference", [&in](cv::Mat& image, const std::function<void()>& summary, const DrawingStop& stop) {
             return draw_foraging_plot_reference(image, in, "0", "0", invariant_culture(), summary, stop);
         }},
        {"one thread", fast(1)},
        {"four threads", fast(4)},
    };
    for (const auto& d : drawers) {
        SCOPED_TRACE(d.what);
        std::atomic<bool> flag{false};
        int polls = 0, summaries = 0;
        int stop_at = 0;  // the poll that sets the flag; 0: none
        DrawingStop stop{&flag, [&] {
                             if (++polls == stop_at) flag = true;
                         }};
        stop.segments_between_polls = 3 * 2 * (in.T - 1);  // three repeats to a group
        const auto summary = [&] { ++summaries; };

        cv::Mat image = new_trace_image();
        EXPECT_EQ(d.draw(image, summary, stop), PlotStatus::drawn);
        EXPECT_TRUE(identical(image, whole));
        EXPECT_EQ(polls, 4);  // between the four groups, and after the traces
        EXPECT_EQ(summaries, 1);

        // Set at the second poll, after six repeats: nothing more is drawn.
        polls = summaries = 0;
        stop_at = 2;
        image = new_trace_image();
        EXPECT_EQ(d.draw(image, summary, stop), PlotStatus::cancelled);
        EXPECT_EQ(polls, 2);
        EXPECT_EQ(summaries, 0);
        EXPECT_TRUE(identical(image, six_traces));

        // Set before the drawing: the image is left as it was.
        polls = 0;
        image = new_trace_image();
        EXPECT_EQ(d.draw(image, summary, stop), PlotStatus::cancelled);
        EXPECT_EQ(polls, 0);
        EXPECT_TRUE(identical(image, new_trace_image()));
    }
}

}  // namespace pellanor
