// Positions and colours of the plot: where every point, marker and line
// lies, with the conversions and the evaluation order the drawing uses.
// Internal to plot/ and its tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "plot/plot.h"
#include "sim/numbers.h"

namespace pellanor::plot_geometry {

// The plot width between the 20-pixel margins: W - 40 = 1860.
constexpr int plot_width = image_width - 40;

// The span hi - lo of the scale, computed in 64 bits; a zero-height
// scale (hi == lo) is taken as 1 so that nothing divides by zero.
inline double scale_span(ScaleRange scale) {
    const std::int64_t span = static_cast<std::int64_t>(scale.hi) - scale.lo;
    return span == 0 ? 1.0 : static_cast<double>(span);
}

// Positions further than this from the image edge saturate here: OpenCV's
// thick lines overflow near the 32-bit limits (a segment ending there
// paints whole columns of the image), and nothing so far can be seen.
constexpr std::int32_t position_limit = 1 << 30;

inline std::int32_t saturate_position(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -position_limit, position_limit));
}

// x(t) = trunc((t / T) * 1860 + 20). Non-decreasing in t, and within
// [20, 1880) for 0 <= t < T.
inline std::int32_t trace_x(std::int64_t t, std::int32_t T) {
    return trunc_to_int32(static_cast<double>(t) / static_cast<double>(T) * plot_width + 20.0);
}

// y(r, t) = H - trunc(((E - lo) / (hi - lo)) * H). No position for an
// energy that is not finite (the segments at that point are not drawn);
// positions beyond +-position_limit saturate.
inline std::optional<std::int32_t> trace_y(double energy, ScaleRange scale) {
    if (!std::isfinite(energy)) return std::nullopt;
    const double product = ((energy - static_cast<double>(scale.lo)) / scale_span(scale)) *
                           static_cast<double>(image_height);
    return saturate_position(image_height - static_cast<std::int64_t>(trunc_to_int32(product)));
}

// ys(t) = H - trunc(S * 790) - 5; no position for S not finite;
// saturating as trace_y.
inline std::optional<std::int32_t> sigmoid_y(float s) {
    if (!std::isfinite(s)) return std::nullopt;
    const double factor = static_cast<double>(static_cast<float>(image_height - 10));
    const double product = static_cast<double>(s) * factor;
    return saturate_position(image_height - static_cast<std::int64_t>(trunc_to_int32(product)) - 5);
}

// x of the day line `index` of `count` equal parts of the plot width
// (also the 24-hour grid): trunc((1860 / count) * index + 20), the three
// operands rounded to single precision first. count > 0.
std::int32_t day_line_x(std::int64_t count, std::int64_t index);

// x of the foraging-period line of day d: f = (p * 24) / C rounded to
// single precision, then trunc(f * 1860 + day term). No position when p
// gives no finite f; saturating as trace_y. C > 0.
std::optional<std::int32_t> foraging_line_x(double p, std::int32_t C, std::int32_t d);

// n = ((HN + HF) * C) / 24 in whole numbers (64 bits, truncating).
std::int64_t grid_line_count(std::int32_t HF, std::int32_t HN, std::int32_t C);

// y0 = trunc(H - ((-lo) / (hi - lo)) * H), within [0, 800].
std::int32_t zero_line_y(ScaleRange scale);

// The colour of the next energy trace, advanced after every repeat.
// The blue channel reaches 256, which the 8-bit image saturates to 255.
struct TraceColour {
    std::int32_t cb = 0;
    std::int32_t cg = 0;
    std::int32_t cr = 0;

    void advance();
    cv::Scalar scalar() const { return cv::Scalar(cb, cg, cr); }
};

// The line thickness drawn: the slider's 1 to 10, other values clamped
// into that range.
int line_thickness(int thickness);

// How far beyond the bounding box of its end points an anti-aliased
// segment of this thickness can colour pixels (with a safety margin).
int segment_reach(int thickness);

// How far outside the image the end points of a thick segment may lie
// and still be drawn with their own coordinates. OpenCV fills a thick
// line row by row from its top end, stepping its edges in fixed point
// through every row above the image as well: about 3 ns a row, seconds
// for an end point a billion pixels above. The stepping also drifts with
// the distance: measured, the rows in the image stay as true as those of
// a short line up to 4096 rows; at 2^15 they are off by up to 0.8 px,
// beyond 2^16 pixels go missing or stray, and a line over 2^31 rows
// stops the program with an arithmetic fault. Nothing of a run within
// the 32-bit scale comes near: every scanned energy lies less than one
// image height beyond the image.
constexpr std::int32_t clip_margin = 1 << 12;

struct Segment {
    cv::Point a, b;
};

// The segment from a to b as it is drawn at this thickness into an image
// of this size, or nothing when it cannot colour any pixel of it.
// - A segment with both end points beyond the same edge by more than
//   segment_reach is left out: cv::line would draw nothing of it either.
// - A thick segment (thickness 2 and more) with an end point more than
//   clip_margin outside the image is first clipped, in double precision,
//   to the image widened by clip_margin on every side; the new end points
//   are rounded to whole pixels. What lies within the image is the same
//   line, give or take that rounding; its far end caps lie outside.
// - Thin lines keep their coordinates at any distance: OpenCV clips
//   them to the image itself, exactly and before stepping along them.
// Every other segment comes back unchanged.
std::optional<Segment> visible_segment(cv::Point a, cv::Point b, int thickness, cv::Size image);

// The pixels of a canvas of this size that drawing the segment at this
// thickness can change: its bounding box widened by segment_reach, within
// the canvas (empty when none).
cv::Rect segment_box(cv::Point a, cv::Point b, int thickness, cv::Size canvas);

// A copy of one area of an image, to tell afterwards whether drawing
// changed any pixel of it.
class AreaSnapshot {
public:
    void take(const cv::Mat& image, cv::Rect area);
    // True when every pixel of the area is as it was when taken.
    bool unchanged(const cv::Mat& image) const;

private:
    cv::Rect area_;
    std::vector<uchar> bytes_;
};

// cv::line (anti-aliased, shift 0) of the visible_segment, if any.
void draw_segment(cv::Mat& image, cv::Point a, cv::Point b, const cv::Scalar& colour, int thickness);

// Copies the image columns s0 .. s1 - 1 from a canvas whose column 0 is
// image column c0 back into the image.
void copy_columns_back(const cv::Mat& canvas, int c0, int s0, int s1, cv::Mat& image);

// Draws a stream of lines into a canvas whose column 0 is image column
// x_offset, leaving out those that cannot change it. Drawing a line
// changes each pixel by a function of that pixel's own value, so a block
// of lines that left the pixels it can reach as they were leaves them so
// again when the same block follows: once the stream repeats a block of
// one to max_period lines (the day line and the foraging-period line of
// days that fall on the same columns, or 24-hour lines on one column) and
// one repetition is seen to change nothing, further whole repetitions are
// skipped. A repetition that breaks off is drawn.
// Measured gain (bench/plot/bench_long_plot --check 20000 1: 20,000 days
// in hours, one thread, identical images): the markers drawn through it
// and the fast traces take 1.4 s against the reference's 2.2 s at
// thickness 1 and 4.0 s against 32 s at thickness 10, the markers being
// most of both.
class LinePainter {
public:
    explicit LinePainter(cv::Mat& canvas, int x_offset) : canvas_(canvas), x_offset_(x_offset) {}

    // A visible segment in image coordinates.
    void line(Segment s, const cv::Scalar& colour, int thickness);
    // Draws what of a repetition is still left out; call at the end of
    // the stream.
    void finish();

private:
    static constexpr std::size_t max_period = 3;

    struct Line {
        cv::Point a, b;
        cv::Scalar colour;
        int thickness = 1;
        bool operator==(const Line& other) const {
            return a == other.a && b == other.b && colour == other.colour && thickness == other.thickness;
        }
    };

    void draw(const Line& l);
    cv::Rect box(const Line& l) const;

    // The line i places back in the stream (1: the last one).
    const Line& back(std::size_t i) const { return recent_[(count_ - i) % recent_.size()]; }
    void remember(const Line& l) {
        recent_[count_ % recent_.size()] = l;
        ++count_;
    }

    cv::Mat& canvas_;
    int x_offset_;
    std::array<Line, max_period> recent_{};
    std::size_t count_ = 0;  // lines of the stream so far
    AreaSnapshot snapshot_;
    std::size_t checking_ = 0;  // the period being checked, or 0
    std::size_t checked_ = 0;   // lines of it drawn so far
    std::size_t period_ = 0;    // the period that changes nothing, or 0
    std::size_t pending_ = 0;   // lines of the current repetition left out
};


}  // namespace pellanor::plot_geometry
