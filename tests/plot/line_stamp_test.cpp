// Stamps against the lines OpenCV draws, on images of random pixels: every
// pixel of every channel holds its own value, so a drawing whose effect
// depended on anything but a pixel's own channel value, or on where the
// line lies, would show.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "plot/line_stamp.h"
#include "plot/plot.h"

namespace pellanor::plot_geometry {
namespace {

cv::Mat random_image(std::mt19937& random, cv::Size size = {image_width, image_height}) {
    cv::Mat image(size, CV_8UC3);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < image.rows; ++y)
        for (std::uint8_t *p = image.ptr<std::uint8_t>(y), *end = p + 3 * image.cols; p != end; ++p)
            *p = static_cast<std::uint8_t>(byte(random));
    return image;
}

bool identical(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }

struct StampCase {
    int thickness;
    cv::Scalar colour;
};

// The trace colours at their extremes (blue 256 saturates), the
// availability curve's red, and a grey with every channel in between.
const StampCase stamp_cases[] = {
    {1, {0, 0, 255}},   {1, {256, 192, 64}}, {1, {128, 64, 0}},  {2, {0, 0, 255}},
    {3, {256, 0, 192}}, {5, {64, 128, 128}}, {10, {0, 0, 255}}, {10, {256, 192, 192}},
};

const cv::Point shapes[] = {{0, 0},  {0, 1},  {0, -1}, {1, 0},  {1, 1},  {1, -1}, {1, 3},
                            {1, -8}, {0, 8},  {2, 5},  {-1, 2}, {-8, -8}, {8, 8}, {3, -2}};

TEST(LineStamp, DrawsWhatCvLineDrawsAnywhereItFits) {
    std::mt19937 random(7);
    // Drawn by OpenCV and by the stamps, kept alike, each place starting
    // from pixels drawn on before.
    cv::Mat drawn = random_image(random);
    cv::Mat stamped = drawn.clone();
    const cv::Rect whole(0, 0, image_width, image_height);
    for (const StampCase& c : stamp_cases) {
        for (const cv::Point d : shapes) {
            ChannelTables tables;
            const auto stamp = LineStamp::measure(d, c.colour, c.thickness, tables);
            ASSERT_NE(stamp, nullptr) << c.thickness << " " << d;
            const cv::Rect reach = stamp->reach();
            // Random places, and the corners where the reach just fits.
            std::vector<cv::Point> places = {{-reach.x, -reach.y},
                                             {image_width - reach.x - reach.width, image_height - reach.y - reach.height}};
            std::uniform_int_distribution<int> x(-reach.x, image_width - reach.x - reach.width);
            std::uniform_int_distribution<int> y(-reach.y, image_height - reach.y - reach.height);
            for (int i = 0; i < 6; ++i) places.push_back({x(random), y(random)});
            for (const cv::Point a : places) {
                ASSERT_TRUE(stamp->fits(drawn, a));
                // Around the reach, wide enough to see a pixel drawn beyond it.
                const cv::Rect around = (reach + a + cv::Size(16, 16) - cv::Point(8, 8)) & whole;
                const cv::Mat before = drawn(around).clone();
                cv::line(drawn, a, a + d, c.colour, c.thickness, cv::LINE_AA, 0);
                const bool changed = stamp->draw_once(stamped, a);
                ASSERT_TRUE(identical(drawn(around), stamped(around)))
                    << "thickness " << c.thickness << " shape " << d << " at " << a;
                EXPECT_EQ(changed, !identical(before, drawn(around)));
            }
            EXPECT_FALSE(stamp->fits(drawn, {-reach.x - 1, -reach.y}));
            EXPECT_FALSE(stamp->fits(drawn, {-reach.x, image_height - reach.y - reach.height + 1}));
        }
    }
    EXPECT_TRUE(identical(drawn, stamped));
}

TEST(LineStamp, RepeatedDrawingIsDrawingAgainAndAgainUntilNothingChanges) {
    std::mt19937 random(11);
    const cv::Mat image = random_image(random, {60, 60});
    for (const StampCase& c : stamp_cases) {
        for (const cv::Point d : {cv::Point(0, 0), cv::Point(1, 1), cv::Point(0, -3)}) {
            ChannelTables tables;
            const auto stamp = LineStamp::measure(d, c.colour, c.thickness, tables);
            ASSERT_NE(stamp, nullptr);
            const cv::Point a(30, 30);
            for (const std::int64_t times : {1, 2, 7, 40, 300}) {
                cv::Mat drawn = image.clone();
                for (std::int64_t i = 0; i < times; ++i) cv::line(drawn, a, a + d, c.colour, c.thickness, cv::LINE_AA, 0);
                cv::Mat stamped = image.clone();
                const bool settled = stamp->draw_repeatedly(stamped, a, times);
                ASSERT_TRUE(identical(drawn, stamped)) << "thickness " << c.thickness << " shape " << d << " x" << times;
                cv::Mat once_more = drawn.clone();
                cv::line(once_more, a, a + d, c.colour, c.thickness, cv::LINE_AA, 0);
                EXPECT_EQ(settled, identical(once_more, drawn)) << times;
            }
        }
    }
}

TEST(LineStamp, SharedStampsAreKeptAndLongShapesHaveNone) {
    const cv::Scalar red(0, 0, 255);
    const LineStamp* first = shared_line_stamp({1, 2}, red, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shared_line_stamp({1, 2}, red, 1), first);
    EXPECT_NE(shared_line_stamp({1, 2}, red, 2), first);
    EXPECT_NE(shared_line_stamp({1, 2}, cv::Scalar(0, 0, 254), 1), first);
    EXPECT_EQ(shared_line_stamp({max_stamp_length + 1, 0}, red, 1), nullptr);
    EXPECT_EQ(shared_line_stamp({0, -max_stamp_length - 1}, red, 1), nullptr);
}

}  // namespace
}  // namespace pellanor::plot_geometry
