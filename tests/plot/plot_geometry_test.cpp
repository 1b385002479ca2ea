#include "plot/plot_geometry.h"

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "plot_test_support.h"

namespace pellanor {
namespace {

using namespace plot_geometry;
using testing::HandRun;

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct TraceCase {
    const char* name;
    std::vector<double> energies;
    ScaleRange scale;
    std::vector<cv::Point> points;
    std::int32_t zero_line;
};

class TracePositions : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TracePositions, ScanPointsAndZeroLine) {
    const TraceCase& c = GetParam();
    const HandRun run = HandRun::single(c.energies);
    const ScaleRange scale = scan_scale(run.input());
    EXPECT_EQ(scale.lo, c.scale.lo);
    EXPECT_EQ(scale.hi, c.scale.hi);
    for (std::size_t t = 0; t < c.points.size(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(trace_x(static_cast<std::int64_t>(t), run.T), c.points[t].x);
        EXPECT_EQ(trace_y(c.energies[t], scale), c.points[t].y);
    }
    EXPECT_EQ(zero_line_y(scale), c.zero_line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TracePositions,
    ::testing::Values(
        // The last step is not scanned; lo and hi are truncated, so the
        // first point lies below the image and the third above it.
        TraceCase{"four_steps", {-12.5, 30.25, 47.9, 5.0}, {-12, 47},
                  {{20, 806}, {485, 228}, {950, -12}, {1415, 570}}, 637},
        // All negative: the zero line is the top edge; the unscanned last
        // point lies far below the image.
        TraceCase{"three_negative", {-10, -5.5, -20.7}, {-10, 0}, {{20, 800}, {640, 440}, {1260, 1655}}, 0},
        // Nothing below 0: the zero line lies just below the last row.
        TraceCase{"non_negative", {3, 7.5, 2}, {0, 7}, {{20, 458}, {640, -57}, {1260, 572}}, 800},
        // Every scanned energy strictly between -1 and 1: hi == lo, the
        // span is taken as 1.
        TraceCase{"zero_height", {0.5, -0.75, 3}, {0, 0}, {{20, 400}, {640, 1400}, {1260, -1600}}, 800},
        // One step: nothing is scanned.
        TraceCase{"one_step", {-5}, {0, 0}, {{20, 4800}}, 800}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TracePositions, EnergyZeroLiesOneBelowTheZeroLine) {
    // The trace truncates only the product, the zero line the difference.
    EXPECT_EQ(trace_y(0.0, {-12, 47}), 638);
    EXPECT_EQ(zero_line_y({-12, 47}), 637);
}

TEST(ScaleScan, SkipsNonFiniteEnergiesAndTheLastStepOfEveryRepeat) {
    HandRun run;
    run.R = 2;
    run.T = 4;
    run.energy = {nan, -inf, 3.9, -1000,  // repeat 0: last step unscanned
                  inf, -2.5, nan, 5000};  // repeat 1
    run.sigmoid.assign(4, 0.0f);
    const ScaleRange scale = scan_scale(run.input());
    EXPECT_EQ(scale.lo, -2);
    EXPECT_EQ(scale.hi, 3);
}

TEST(ScaleScan, EnergiesBeyond32BitsSaturateTheScale) {
    const HandRun run = HandRun::single({1e12, -1e12, 0});
    const ScaleRange scale = scan_scale(run.input());
    EXPECT_EQ(scale.lo, int32_min);
    EXPECT_EQ(scale.hi, int32_max);
    // The span 2^32 - 1 is computed without overflow.
    EXPECT_EQ(scale_span(scale), 4294967295.0);
    EXPECT_EQ(zero_line_y(scale), 399);  // 800 - 400.00000009...
    EXPECT_EQ(trace_y(2147483647.0, scale), 0);
}

TEST(TracePositions, FarPositionsSaturateAndNonFiniteHaveNone) {
    const ScaleRange scale{-10, 10};
    constexpr std::int32_t limit = 1 << 30;
    EXPECT_EQ(trace_y(-1e7, scale), 400000400);  // far, but within the limit
    EXPECT_EQ(trace_y(1e300, scale), -limit);
    EXPECT_EQ(trace_y(-1e300, scale), limit);
    EXPECT_EQ(trace_y(std::numeric_limits<double>::max(), scale), -limit);  // the product overflows
    EXPECT_EQ(trace_y(nan, scale), std::nullopt);
    EXPECT_EQ(trace_y(inf, scale), std::nullopt);
    EXPECT_EQ(trace_y(-inf, scale), std::nullopt);

    EXPECT_EQ(sigmoid_y(0.0f), 795);
    EXPECT_EQ(sigmoid_y(1.0f), 5);
    EXPECT_EQ(sigmoid_y(0.5f), 400);
    EXPECT_EQ(sigmoid_y(3e38f), -limit);
    EXPECT_EQ(sigmoid_y(-3e38f), limit);
    EXPECT_EQ(sigmoid_y(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(sigmoid_y(std::numeric_limits<float>::infinity()), std::nullopt);
}

TEST(TracePositions, XNeverDecreasesAndStaysShortOf1880) {
    for (std::int32_t T : {2, 3, 7, 1000, 864000, int32_max}) {
        SCOPED_TRACE(T);
        EXPECT_EQ(trace_x(0, T), 20);
        EXPECT_LT(trace_x(T - 1, T), 1880);
        std::int32_t previous = trace_x(0, T);
        const std::int64_t stride = std::max<std::int64_t>(1, T / 50000);
        for (std::int64_t t = 1; t < T; t += stride) {
            const std::int32_t x = trace_x(t, T);
            ASSERT_GE(x, previous) << t;
            previous = x;
        }
    }
}

TEST(Markers, DefaultDayLinesAndForagingLines) {
    const std::vector<int> expected{20, 206, 392, 578, 764, 950, 1136, 1322, 1508, 1694};
    for (int d = 0; d < 10; ++d) EXPECT_EQ(day_line_x(10, d), expected[d]);
    // p = 1: f = 2.4000000953674316, the first line at 4484, far right of
    // the image, and every later day further right.
    EXPECT_EQ(foraging_line_x(1.0, 10, 0), 4484);
    EXPECT_GT(foraging_line_x(1.0, 10, 9), 4484 + 1600);
    EXPECT_EQ(foraging_line_x(0.01, 1, 0), 466);  // f = 0.24f: 446.39... + 20
}

TEST(Markers, ForagingLineWithoutFiniteFractionHasNoPosition) {
    EXPECT_EQ(foraging_line_x(nan, 10, 0), std::nullopt);
    EXPECT_EQ(foraging_line_x(inf, 10, 0), std::nullopt);
    EXPECT_EQ(foraging_line_x(1e300, 1, 0), std::nullopt);  // no single-precision f
    EXPECT_EQ(foraging_line_x(1e36, 1, 0), 1 << 30);  // a finite f saturates
    EXPECT_EQ(foraging_line_x(-1e36, 1, 0), -(1 << 30));
}

struct GridCase {
    std::int32_t HF, HN, C;
    std::vector<int> lines;
};

TEST(Markers, TwentyFourHourGrid) {
    const std::vector<GridCase> cases{
        {12, 12, 10, {20, 206, 392, 578, 764, 950, 1136, 1322, 1508, 1694}},  // on the day lines
        {18, 18, 2, {20, 640, 1260}},                                      // day lines at 20, 950
        {6, 6, 1, {}},                                                     // n = 0
        {-24, 0, 3, {}},                                                   // n < 0: none
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.HF << "+" << c.HN << " x " << c.C);
        const std::int64_t n = grid_line_count(c.HF, c.HN, c.C);
        ASSERT_EQ(std::max<std::int64_t>(n, 0), static_cast<std::int64_t>(c.lines.size()));
        for (std::int64_t i = 0; i < n; ++i) EXPECT_EQ(day_line_x(n, i), c.lines[i]);
    }
    EXPECT_EQ(day_line_x(2, 1), 950);
    // The whole-number product needs 64 bits.
    EXPECT_EQ(grid_line_count(int32_max, int32_max, int32_max),
              (2 * static_cast<std::int64_t>(int32_max) * int32_max) / 24);
}

TEST(TraceColours, AdvanceAfterEveryRepeat) {
    struct Row {
        int repeat;
        int b, g, r;
    };
    const std::vector<Row> table{{0, 0, 0, 0},      {1, 0, 0, 64},     {2, 0, 0, 128},
                                 {3, 0, 0, 192},    {4, 0, 64, 0},     {5, 0, 64, 64},
                                 {15, 0, 192, 192}, {16, 64, 0, 0},    {17, 64, 0, 64},
                                 {63, 192, 192, 192}, {64, 256, 0, 0}, {79, 256, 192, 192},
                                 {80, 0, 0, 0},     {81, 0, 0, 64}};
    TraceColour colour;
    int repeat = 0;
    for (const Row& row : table) {
        for (; repeat < row.repeat; ++repeat) colour.advance();
        SCOPED_TRACE(row.repeat);
        EXPECT_EQ(colour.cb, row.b);
        EXPECT_EQ(colour.cg, row.g);
        EXPECT_EQ(colour.cr, row.r);
    }
}

// The strip renderer relies on this bound: a segment never colours a
// pixel further than segment_reach from the box around its end points.
// Drawing does not depend on where a segment lies, only on its direction
// and length: every offset up to 24 pixels, and some long ones.
TEST(SegmentReach, BoundsEveryPixelASegmentColours) {
    std::vector<cv::Point> offsets;
    for (int dx = -24; dx <= 24; ++dx)
        for (int dy = -24; dy <= 24; ++dy) offsets.emplace_back(dx, dy);
    for (const cv::Point& p : {cv::Point(0, 80), cv::Point(80, 0), cv::Point(80, 79), cv::Point(-37, 80)})
        offsets.push_back(p);
    cv::Mat canvas(200, 200, CV_8UC1);
    const cv::Point a(100, 100);
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        const int reach = segment_reach(k);
        for (const cv::Point& offset : offsets) {
            const cv::Point b = a + offset;
            canvas.setTo(0);
            cv::line(canvas, a, b, cv::Scalar(255), k, cv::LINE_AA, 0);
            const cv::Rect touched = cv::boundingRect(canvas);
            const cv::Rect allowed(std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach,
                                   std::abs(a.x - b.x) + 2 * reach + 1, std::abs(a.y - b.y) + 2 * reach + 1);
            ASSERT_EQ(touched & allowed, touched) << offset;
        }
    }
}

struct VisibleCase {
    const char* name;
    cv::Point a, b;
    int thickness;
    std::optional<Segment> expected;
};

// Whole image 800 x 1900; segment_reach(1) = 3, segment_reach(10) = 7.
TEST(VisibleSegment, LeavesOutClipsOrKeepsTheSegment) {
    constexpr int far = 1 << 30;
    constexpr int m = clip_margin;
    const std::vector<VisibleCase> cases{
        {"inside", {20, 400}, {21, 380}, 10, Segment{{20, 400}, {21, 380}}},
        {"at_the_margin", {900, -m}, {910, 800 + m}, 10, Segment{{900, -m}, {910, 800 + m}}},
        {"thin_from_far_above", {900, -far}, {910, 400}, 1, Segment{{900, -far}, {910, 400}}},
        // From a billion pixels above: the same line from the margin on.
        {"from_far_above", {1000, -far}, {1001, 400}, 10, Segment{{1001, -m}, {1001, 400}}},
        {"from_far_below", {20, 400}, {30, 800 + 2 * m + 400}, 3, Segment{{20, 400}, {25, 800 + m}}},
        {"across", {1000, -far}, {1000, far}, 10, Segment{{1000, -m}, {1000, 800 + m}}},
        {"from_the_far_left", {-far, 300}, {1000, 300}, 2, Segment{{-m, 300}, {1000, 300}}},
        // Beyond one edge by more than the reach: nothing.
        {"above_by_reach", {5, -7}, {1800, -7}, 10, Segment{{5, -7}, {1800, -7}}},
        {"above_beyond_reach", {5, -8}, {1800, -far}, 10, std::nullopt},
        {"thin_above_beyond_reach", {5, -4}, {1800, -4}, 1, std::nullopt},
        {"below_beyond_reach", {5, 807}, {6, far}, 10, std::nullopt},
        {"right_beyond_reach", {far, 0}, {far, 800}, 10, std::nullopt},
        {"thin_right_beyond_reach", {1903, 0}, {1903, 800}, 1, std::nullopt},
        {"left_beyond_reach", {-8, 0}, {-8, 800}, 10, std::nullopt},
        // Past a corner: the line misses the widened image altogether.
        {"past_the_corner", {-far, 2 * m}, {2 * m, -far}, 10, std::nullopt},
    };
    const cv::Size image(image_width, image_height);
    for (const VisibleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Segment> s = visible_segment(c.a, c.b, c.thickness, image);
        ASSERT_EQ(s.has_value(), c.expected.has_value());
        if (s) {
            EXPECT_EQ(s->a, c.expected->a);
            EXPECT_EQ(s->b, c.expected->b);
        }
    }
}

// A clipped segment draws, within the image, the same line as its own
// end points give (cv::line is still quick and true a few thousand rows
// out): little differs but anti-aliasing, and nothing is left out.
TEST(VisibleSegment, ClippedSegmentDrawsTheSameLine) {
    const std::vector<Segment> segments{
        {{900, -5000}, {960, 400}},  {{900, -9000}, {1000, 790}}, {{500, 400}, {520, 6000}},
        {{700, -6000}, {705, 7000}}, {{-6000, 300}, {1000, 500}}, {{1850, 5000}, {1700, -20}},
    };
    const cv::Mat blank(image_height, image_width, CV_8UC1, cv::Scalar(255));
    for (const int k : {2, 3, 10}) {
        for (const Segment& s : segments) {
            SCOPED_TRACE(::testing::Message() << "thickness " << k << ", " << s.a << " to " << s.b);
            cv::Mat direct = blank.clone(), clipped = blank.clone();
            cv::line(direct, s.a, s.b, cv::Scalar(0), k, cv::LINE_AA, 0);
            draw_segment(clipped, s.a, s.b, cv::Scalar(0), k);
            const double ink = cv::norm(direct, blank, cv::NORM_L1);
            ASSERT_GT(ink, 0);
            EXPECT_LT(cv::norm(direct, clipped, cv::NORM_L1), 0.05 * ink);
            EXPECT_LE(cv::norm(direct, clipped, cv::NORM_INF), 32);
        }
    }
}

TEST(LineThickness, OutsideOneToTenIsClamped) {
    EXPECT_EQ(line_thickness(0), 1);
    EXPECT_EQ(line_thickness(-3), 1);
    EXPECT_EQ(line_thickness(7), 7);
    EXPECT_EQ(line_thickness(11), 10);
}

}  // namespace
}  // namespace pellanor

namespace pellanor::plot_geometry {
namespace {

// Streams of lines that repeat blocks of one to three lines many times,
// break off at any point, and end anywhere: the painter that leaves out
// repetitions gives what drawing every line gives.
TEST(LinePainter, LeavesOutOnlyRepetitionsThatChangeNothing) {
    const cv::Scalar colours[] = {{0, 0, 128}, {255, 0, 0}, {0, 128, 0}};
    std::mt19937 random(4711u);
    for (int stream = 0; stream < 300; ++stream) {
        const int thickness = 1 + static_cast<int>(random() % 10);
        const int x_offset = static_cast<int>(random() % 3) * 7;  // the canvas: columns from here
        cv::Mat under(12, 40, CV_8UC3);
        cv::randu(under, cv::Scalar::all(0), cv::Scalar::all(256));
        cv::Mat expected = under.clone();
        cv::Mat painted = under.clone();
        LinePainter painter(painted, x_offset);
        // Lines from a small set: vertical at a few columns, and slanted.
        const auto line_of = [&](unsigned v) {
            const int x = x_offset + 10 + static_cast<int>(v % 4);
            const Segment s = v % 5 == 4 ? Segment{{x - 6, -3}, {x + 5, 20}} : Segment{{x, 0}, {x, 800}};
            return std::pair{s, colours[v % 3]};
        };
        const int length = 1 + static_cast<int>(random() % 120);
        std::vector<unsigned> block;
        for (int i = 0; i < length;) {
            if (block.empty() || random() % 6 == 0) {
                block.assign(1 + random() % 3, 0);
                for (unsigned& v : block) v = static_cast<unsigned>(random() % 20);
            }
            // The block some times over, the last time perhaps in part.
            const int times = 1 + static_cast<int>(random() % 12);
            for (int t = 0; t < times && i < length; ++t) {
                const std::size_t part = random() % 4 == 0 ? random() % block.size() + 1 : block.size();
                for (std::size_t j = 0; j < part && i < length; ++j, ++i) {
                    const auto [s, colour] = line_of(block[j]);
                    cv::line(expected, {s.a.x - x_offset, s.a.y}, {s.b.x - x_offset, s.b.y}, colour, thickness,
                             cv::LINE_AA, 0);
                    painter.line(s, colour, thickness);
                }
            }
        }
        painter.finish();
        ASSERT_EQ(cv::norm(painted, expected, cv::NORM_INF), 0) << "stream " << stream;
    }
}

}  // namespace
}  // namespace pellanor::plot_geometry
