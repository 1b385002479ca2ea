/*
 * Draws small runs with hand-picked energies and checks single pixels at places worked out from
 * the scale, so that the colour found on a crossing tells which line was drawn last. The order
 * pinned down is fill, reading of the two limits, traces, summary callback, markers, zero line; a
 * limit that cannot be read ends the drawing after the fill. Most tests go through the draw
 * helper, while the plot_input test carries out a real run to see which pointers and counts reach
 * the plot.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "plot/plot.h"
#include "plot_test_support.h"
#include "sim/field_texts.h"
#include "sim/run.h"

namespace pellanor {
namespace {

using testing::bgr;
using testing::HandRun;
using testing::pixel;

const cv::Vec3b white = bgr(255, 255, 255);
const cv::Vec3b red = bgr(0, 0, 255);
const cv::Vec3b black = bgr(0, 0, 0);
const cv::Vec3b dark_red = bgr(0, 0, 128);
const cv::Vec3b dark_green = bgr(0, 128, 0);
// The zero line's green differs from the 24-hour lines' dark green only in its level, 150 against
// 128, which is enough to tell which of them lies on top where they cross.
const cv::Vec3b green = bgr(0, 150, 0);
const cv::Vec3b blue = bgr(255, 0, 0);

// The infinity norm is the largest difference in any channel of any pixel, so it is 0 only when
// the whole image has this colour.
bool uniform(const cv::Mat& image, const cv::Scalar& colour) {
    return cv::norm(image, cv::Mat(image.size(), image.type(), colour), cv::NORM_INF) == 0;
}

// The default limits only have to be readable as whole numbers. They do not set the scale: with
// 50000 and -20000 an energy of 20 in level_run still lies on row 400.
PlotStatus draw(cv::Mat& image, const PlotInput& in, const std::function<void()>& summary = {},
                const std::string& top = "50000", const std::string& bottom = "-20000") {
    return draw_foraging_plot(image, in, top, bottom, invariant_culture(), summary, 4);
}

// One repeat: lo = -20, hi = 60, so energy 20 lies on row 400 and the
// zero line on row 600; the availability curve lies on row 795.
HandRun level_run() {
    // The two extremes that set the scale sit in the first two steps, at the left end, so a column
    // such as 1000 sees a level trace.
    std::vector<double> energies(100, 20.0);
    energies[0] = -20;
    energies[1] = 60;
    return HandRun::single(energies);
}

TEST(TraceImage, NewImageIsSolidRed) {
    const cv::Mat image = new_trace_image();
    EXPECT_EQ(image.rows, 800);
    EXPECT_EQ(image.cols, 1900);
    EXPECT_EQ(image.type(), CV_8UC3);
    EXPECT_TRUE(uniform(image, cv::Scalar(0, 0, 255)));
}

TEST(PlotInput, TakesTheRunsParametersAndArrays) {
    FieldTexts texts;
    texts.foraging_max_time_points_tb = "2";
    texts.foraging_repeats_tb = "3";
    texts.hours_foraging_tb = "10";
    texts.hours_not_foraging_tb = "14";
    texts.foraging_hours_tb = "0.5";
    RunArrays arrays;
    const RunOutcome outcome = carry_out_run(texts, invariant_culture(), 1u, arrays);
    ASSERT_EQ(outcome.status, RunStatus::ok) << outcome.message;
    const RunParameters& params = outcome.reading.params;

    const PlotInput in = plot_input(params, arrays, 7, false);
    EXPECT_EQ(in.R, 3);
    // The run has 2 cycles of 10 + 14 hours, and a step is one second: 2 * 24 * 3600 = 172800
    // steps.
    EXPECT_EQ(in.T, 2 * 86400);
    EXPECT_EQ(in.C, 2);
    EXPECT_EQ(in.HF, 10);
    EXPECT_EQ(in.HN, 14);
    EXPECT_EQ(in.p, 0.5);
    // The input borrows the arrays by pointer and copies nothing, so they have to outlive it.
    EXPECT_EQ(in.energy, arrays.foraging_data.get());
    EXPECT_EQ(in.sigmoid, arrays.sigmoid_store.get());
    EXPECT_EQ(in.thickness, 7);
    EXPECT_FALSE(in.autoclear);

    // Parameters that do not match the arrays' geometry never lead to
    // reading past their ends: no traces then.
    RunParameters other = params;
    other.repeats = 4;
    EXPECT_EQ(plot_input(other, arrays, 1, true).energy, nullptr);
    other = params;
    // 3 << 31 is 6442450944, more than 32 bits hold, so the geometry has to be compared before the
    // step count is narrowed.
    other.total_steps = 3LL << 31;
    EXPECT_EQ(plot_input(other, arrays, 1, true).energy, nullptr);
    EXPECT_EQ(plot_input(params, RunArrays{}, 1, true).sigmoid, nullptr);
}

struct LimitCase {
    std::string top, bottom;
    PlotStatus status;
};

TEST(GraphLimits, TextThatIsNotAWholeNumberStopsTheDrawing) {
    // From the sixth row on the top is valid, so a bottom verdict also proves that blanks around
    // the number, a minus and a leading plus are accepted. The two long numbers lie just one
    // beyond either end of the 32-bit range.
    const std::vector<LimitCase> cases{
        {"12.5", "0", PlotStatus::graph_top_invalid},
        {"", "0", PlotStatus::graph_top_invalid},
        {"abc", "0", PlotStatus::graph_top_invalid},
        {"2147483648", "0", PlotStatus::graph_top_invalid},  // beyond 32 bits
        {"x", "y", PlotStatus::graph_top_invalid},           // the top is read first
        {" 100 ", "1e3", PlotStatus::graph_bottom_invalid},
        {"-5", " ", PlotStatus::graph_bottom_invalid},
        {"+7", "-2147483649", PlotStatus::graph_bottom_invalid},
    };
    const HandRun run = level_run();
    for (const bool autoclear : {true, false}) {
        for (const LimitCase& c : cases) {
            SCOPED_TRACE("top \"" + c.top + "\" bottom \"" + c.bottom + "\" autoclear " +
                         std::to_string(autoclear));
            cv::Mat image = new_trace_image();
            bool summarised = false;
            EXPECT_EQ(draw(image, run.input(3, autoclear), [&] { summarised = true; }, c.top, c.bottom),
                      c.status);
            EXPECT_FALSE(summarised);
            // Only the fill before the reading has happened.
            EXPECT_TRUE(uniform(image, autoclear ? cv::Scalar(255, 255, 255) : cv::Scalar(0, 0, 255)));
        }
    }
}

TEST(GraphLimits, FailureMessageNamesTheFieldAndItsText) {
    EXPECT_EQ(graph_limit_failure_message(PlotStatus::graph_top_invalid, "12.5"),
              "Graph top (forage_graph_top_tb) must be a whole number: \"12.5\"");
    EXPECT_EQ(graph_limit_failure_message(PlotStatus::graph_bottom_invalid, ""),
              "Graph bottom (forage_graph_bottom_tb) must be a whole number: \"\"");
    EXPECT_EQ(graph_limit_failure_message(PlotStatus::drawn, "1"), "");
    // The user's text is quoted escaped and cut.
    EXPECT_EQ(graph_limit_failure_message(PlotStatus::graph_top_invalid, "\x1b[31m12"),
              "Graph top (forage_graph_top_tb) must be a whole number: \" [31m12\"");
    // The fixed wording and the quotes take 64 characters, which leaves at most 85 for the user's
    // text, however long it is.
    EXPECT_LT(graph_limit_failure_message(PlotStatus::graph_bottom_invalid, std::string(100000, '9')).size(), 150u);
}

TEST(DrawForagingPlot, SummaryComesAfterTheTracesAndBeforeTheMarkers) {
    const HandRun run = level_run();
    PlotInput in = run.input(3);
    in.C = 10;
    cv::Mat image = new_trace_image();
    int summaries = 0;
    // The callback looks at the image while the drawing is under way, which works because the plot
    // draws straight into the caller's image.
    const PlotStatus status = draw(image, in, [&] {
        ++summaries;
        EXPECT_EQ(pixel(image, 1000, 400), black);  // the trace is there
        EXPECT_EQ(pixel(image, 206, 300), white);   // no day line yet
        EXPECT_EQ(pixel(image, 1000, 600), white);  // nor the zero line
    });
    EXPECT_EQ(status, PlotStatus::drawn);
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(pixel(image, 1000, 300), white);       // autoclear
    EXPECT_EQ(pixel(image, 1000, 400), black);       // repeat 0
    EXPECT_EQ(pixel(image, 1000, 795)[2], 255);      // availability curve, red
    EXPECT_EQ(pixel(image, 206, 300), dark_green);   // 24-hour line over the day line
    EXPECT_EQ(pixel(image, 1000, 600), green);       // zero line
    EXPECT_EQ(pixel(image, 206, 600), green);        // drawn last, over the grid
    EXPECT_EQ(pixel(image, 206, 400), dark_green);   // markers over the trace
}

TEST(DrawForagingPlot, ReferenceDrawingGivesTheSameImage) {
    const HandRun run = level_run();
    PlotInput in = run.input(10);
    in.C = 10;
    // The first text is a valid limit and the second is not, so both drawings are compared on
    // success and on the early stop, where no summary may be formed.
    for (const std::string top : {"100", "x"}) {
        SCOPED_TRACE(top);
        cv::Mat fast = new_trace_image(), reference = new_trace_image();
        int summaries = 0;
        const PlotStatus status = draw(fast, in, {}, top);
        EXPECT_EQ(draw_foraging_plot_reference(reference, in, top, "-20000", invariant_culture(),
                                               [&] { ++summaries; }),
                  status);
        EXPECT_EQ(summaries, status == PlotStatus::drawn ? 1 : 0);
        EXPECT_EQ(cv::norm(fast, reference, cv::NORM_INF), 0);
    }
}

TEST(DrawForagingPlot, WithoutAutoclearDrawsOnTheRedStartColour) {
    const HandRun run = level_run();
    cv::Mat image = new_trace_image();
    ASSERT_EQ(draw(image, run.input(3, false)), PlotStatus::drawn);
    EXPECT_EQ(pixel(image, 1000, 300), red);
    EXPECT_EQ(pixel(image, 1000, 400), black);
}

TEST(DrawForagingPlot, TraceColoursRepeatEvery80AndSaturateBlue) {
    // Repeat r flat at energy 10 + 9 r; one step at 800 makes the scale
    // 0..800, so repeat r lies on row 790 - 9 r.
    HandRun run;
    run.R = 81;
    run.T = 50;
    run.sigmoid.assign(run.T, 0.0f);
    for (int r = 0; r < run.R; ++r) run.energy.insert(run.energy.end(), run.T, 10.0 + 9 * r);
    // This one step of repeat 0 sets the scale for all repeats. It touches only the left end of
    // the plot, so column 1000 still shows repeat 0 on row 790.
    run.energy[0] = 800;
    struct Row {
        int repeat;
        cv::Vec3b colour;
    };
    // Red steps by 64 with r % 4, green with r / 4 % 4 and blue with r / 16 % 5. Repeat 79 gives
    // 3, 3 and 4, hence red 192, green 192 and blue 256, which saturates to 255; repeat 80 gives
    // 0, 0 and 0 and is black again.
    const std::vector<Row> table{
        {0, bgr(0, 0, 0)},          {1, bgr(0, 0, 64)},     {3, bgr(0, 0, 192)},
        {4, bgr(0, 64, 0)},         {5, bgr(0, 64, 64)},    {15, bgr(0, 192, 192)},
        {16, bgr(64, 0, 0)},        {17, bgr(64, 0, 64)},   {63, bgr(192, 192, 192)},
        {64, bgr(255, 0, 0)},       {79, bgr(255, 192, 192)}, {80, bgr(0, 0, 0)},
    };
    cv::Mat image = new_trace_image();
    ASSERT_EQ(draw(image, run.input(3)), PlotStatus::drawn);
    for (const Row& row : table) EXPECT_EQ(pixel(image, 1000, 790 - 9 * row.repeat), row.colour) << row.repeat;
}

struct MarkerCase {
    const char* name;
    std::int32_t HF, HN, C;
    double p;
    // Where a 24-hour line covers a day line, the column is listed under grid only. An empty
    // foraging list asserts that there is no such line; the other two lists only name lines that
    // must show.
    std::vector<int> grid, day, foraging;  // columns of each kind of line
};

TEST(DrawForagingPlot, MarkersWhereTheyBelong) {
    const std::vector<MarkerCase> cases{
        {"defaults", 12, 12, 10, 1.0, {20, 206, 392, 578, 764, 950, 1136, 1322, 1508, 1694}, {}, {}},
        {"36_hour_days", 18, 18, 2, 1.0, {20, 640, 1260}, {950}, {}},
        {"12_hour_day", 6, 6, 1, 0.01, {}, {20}, {466}},
        {"fraction_not_a_number", 6, 6, 1, std::numeric_limits<double>::quiet_NaN(), {}, {20}, {}},
        // A billion pixels to the right or left of the image.
        {"fraction_huge", 6, 6, 1, 1e36, {}, {20}, {}},
        {"fraction_huge_negative", 6, 6, 1, -1e36, {}, {20}, {}},
    };
    const HandRun run = level_run();
    for (const int k : {3, 10}) {
        for (const MarkerCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", thickness " << k);
            PlotInput in = run.input(k);
            in.HF = c.HF;
            in.HN = c.HN;
            in.C = c.C;
            in.p = c.p;
            cv::Mat image = new_trace_image();
            ASSERT_EQ(draw(image, in), PlotStatus::drawn);
            for (int x : c.grid) EXPECT_EQ(pixel(image, x, 300), dark_green) << x;
            for (int x : c.day) EXPECT_EQ(pixel(image, x, 300), dark_red) << x;
            for (int x : c.foraging) EXPECT_EQ(pixel(image, x, 300), blue) << x;
            cv::Mat blue_pixels;
            // The only trace here is repeat 0, which is black, so a pure blue pixel can come from
            // nothing but a foraging line.
            cv::inRange(image, cv::Scalar(255, 0, 0), cv::Scalar(255, 0, 0), blue_pixels);
            if (c.foraging.empty()) {
                EXPECT_EQ(cv::countNonZero(blue_pixels), 0);
            }
        }
    }
}

TEST(DrawForagingPlot, MarkersTakeTheLineThickness) {
    const HandRun run = level_run();
    for (const int k : {3, 10}) {
        PlotInput in = run.input(k);
        in.C = 10;
        cv::Mat image = new_trace_image();
        ASSERT_EQ(draw(image, in), PlotStatus::drawn);
        // Column 210 is 4 to the right of the line at 206: a width of 10 reaches it, a width of 3
        // does not.
        EXPECT_EQ(pixel(image, 210, 300), k == 10 ? dark_green : white) << k;
    }
}

TEST(DrawForagingPlot, OneStepDrawsOnlyTheMarkersAndTheZeroLine) {
    HandRun run = HandRun::single({-5});
    PlotInput in = run.input(3);
    in.C = 10;
    cv::Mat image = new_trace_image();
    ASSERT_EQ(draw(image, in), PlotStatus::drawn);
    EXPECT_EQ(pixel(image, 206, 300), dark_green);
    // lo = hi = 0: the zero line lies on row 800, its edge reaches row 799.
    EXPECT_NE(pixel(image, 1000, 799), white);
    // Away from the ten vertical lines, everything above stays white.
    for (int x = 0; x < 1900; ++x) {
        // For the line at 20 the remainder runs from 0 at column 17 to 6 at column 23. The formula
        // would also skip the columns around 1880, where an eleventh line would stand; the bound
        // of 1700 keeps those under the check.
        if ((x + 169) % 186 <= 6 && x < 1700) continue;  // within 3 of 20 + 186 d
        ASSERT_TRUE(uniform(image(cv::Rect(x, 0, 1, 790)), cv::Scalar(255, 255, 255))) << x;
    }
}

}  // namespace
}  // namespace pellanor
