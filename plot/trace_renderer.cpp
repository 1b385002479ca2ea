// The energy traces and the availability curve: the reference drawing
// and the fast renderer (plot/trace_renderer.h says what it saves).
#include "plot/trace_renderer.h"

#include "plot/plot.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "plot/line_stamp.h"
#include "plot/path_painter.h"
#include "plot/plot_geometry.h"
#include "sim/cpu_arena.h"

namespace pellanor {

using namespace plot_geometry;

namespace {

using path_painting::PathPainter;
using path_painting::SettledSegments;

const cv::Scalar sigmoid_colour(0, 0, 255);

bool has_traces(const PlotInput& in) {
    return in.energy != nullptr && in.sigmoid != nullptr && in.R > 0 && in.T > 1;
}

// Below this many segments in all, threads cost more than they save.
constexpr std::int64_t min_parallel_segments = 1000;
// Strips narrower than this share too many segments with their neighbours.
constexpr int min_strip_width = 24;
// From this many segments to a column of the plot on, most segments
// repeat one drawn a little earlier in the same column.
constexpr std::int64_t dense_segments_per_column = 8;


// The first t in [lo, hi) with x(t) >= x, or hi.
std::int64_t first_step_reaching(std::int64_t lo, std::int64_t hi, std::int64_t x, std::int32_t T) {
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (trace_x(mid, T) >= x)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Calls segment(a, b) for the segments ta .. tb - 1 of one path, point t
// at (x(t), y_at(t)), leaving out those with an end that has no position.
template <typename YAt, typename Segment>
void walk_path(std::int32_t T, std::int64_t ta, std::int64_t tb, YAt y_at, Segment segment) {
    std::int32_t xa = trace_x(ta, T);
    std::optional<std::int32_t> ya = y_at(ta);
    for (std::int64_t t = ta; t < tb; ++t) {
        const std::int32_t xb = trace_x(t + 1, T);
        const std::optional<std::int32_t> yb = y_at(t + 1);
        if (ya && yb) segment(cv::Point(xa, *ya), cv::Point(xb, *yb));
        xa = xb;
        ya = yb;
    }
}

template <typename YAt>
void paint_path(PathPainter& painter, std::int32_t T, std::int64_t ta, std::int64_t tb, YAt y_at,
                const cv::Scalar& colour, int thickness) {
    painter.start(colour, thickness);
    walk_path(T, ta, tb, y_at, [&](cv::Point a, cv::Point b) { painter.segment(a, b); });
    painter.flush();
}

// A path's segments as the painter is given them, with every run of
// one segment given again and again kept as one entry and its length.
struct RepeatedSegment {
    cv::Point a, b;
    std::int64_t count = 0;
};

template <typename YAt>
std::vector<RepeatedSegment> repeated_segments(std::int32_t T, std::int64_t ta, std::int64_t tb, YAt y_at) {
    std::vector<RepeatedSegment> path;
    walk_path(T, ta, tb, y_at, [&](cv::Point a, cv::Point b) {
        if (!path.empty() && path.back().a == a && path.back().b == b)
            ++path.back().count;
        else
            path.push_back({a, b, 1});
    });
    return path;
}

// The segments ta .. tb - 1 of every path: what one strip (or the whole
// image) draws.
struct SegmentRange {
    std::int64_t ta = 0, tb = 0;
    bool dense = false;  // many segments to a column
    // On a dense path, the availability curve's segments, worked out once:
    // the curve is the same after every repeat and repeats most of them.
    std::vector<RepeatedSegment> sigmoid_path;
};

SegmentRange segment_range(const PlotInput& in, std::int64_t ta, std::int64_t tb) {
    SegmentRange range{ta, tb, in.T - 1 >= dense_segments_per_column * static_cast<std::int64_t>(plot_width), {}};
    if (range.dense && ta < tb)
        range.sigmoid_path = repeated_segments(in.T, ta, tb, [&](std::int64_t t) { return sigmoid_y(in.sigmoid[t]); });
    return range;
}

// The segments of the range of repeats r0 .. r1 - 1, each repeat followed
// by the same segments of the availability curve, in the reference's
// order; stops between repeats once stop is requested.
void draw_segment_range(cv::Mat& canvas, int x_offset, cv::Size image, const PlotInput& in, ScaleRange scale,
                        const SegmentRange& range, std::int64_t r0, std::int64_t r1, const DrawingStop& stop) {
    const std::int64_t ta = range.ta, tb = range.tb;
    if (ta >= tb) return;
    std::vector<cv::Point> run;
    AreaSnapshot snapshot;
    SettledSegments settled;
    PathPainter painter(canvas, x_offset, image, range.dense, run, snapshot, settled);
    const int k = line_thickness(in.thickness);
    const auto sigmoid_at = [&](std::int64_t t) { return sigmoid_y(in.sigmoid[t]); };
    TraceColour colour;
    for (std::int64_t r = 0; r < r0; ++r) colour.advance();
    for (std::int64_t r = r0; r < r1 && !stop.requested(); ++r) {
        const double* trace = in.energy + r * in.T;
        const auto energy_at = [&](std::int64_t t) { return trace_y(trace[t], scale); };
        paint_path(painter, in.T, ta, tb, energy_at, colour.scalar(), k);
        colour.advance();
        if (range.dense) {
            painter.start(sigmoid_colour, 1);
            for (const RepeatedSegment& s : range.sigmoid_path) painter.repeated_segment(s.a, s.b, s.count);
            painter.flush();
        } else {
            paint_path(painter, in.T, ta, tb, sigmoid_at, sigmoid_colour, 1);
        }
    }
}

// draw(r0, r1) for the groups of repeats in order, with the stop polled
// between them; none after a stop is requested.
template <typename Draw>
void for_each_repeat_group(const PlotInput& in, const DrawingStop& stop, Draw draw) {
    // A drawing that cannot be stopped draws all its traces in one group.
    const bool stoppable = stop.flag != nullptr || stop.poll;
    const std::int64_t per_group =
        stoppable ? std::max<std::int64_t>(1, stop.segments_between_polls / (2 * std::max<std::int64_t>(in.T - 1, 1)))
                  : std::max<std::int64_t>(in.R, 1);
    for (std::int64_t r0 = 0; r0 < in.R; r0 += per_group) {
        if (r0 > 0) stop.check_in();
        if (stop.requested()) return;
        draw(r0, std::min<std::int64_t>(in.R, r0 + per_group));
    }
}

struct Strip {
    int s0 = 0, s1 = 0;           // the image columns the strip owns
    std::int64_t ta = 0, tb = 0;  // the segments that can colour it
    int c0 = 0, c1 = 0;           // the columns of its canvas
    cv::Mat canvas;
    std::optional<SegmentRange> range;  // made with the canvas, by the strip's first job
};

}  // namespace

void draw_traces_reference(cv::Mat& image, const PlotInput& in, ScaleRange scale, const DrawingStop& stop) {
    if (!has_traces(in) || image.empty()) return;
    const int k = line_thickness(in.thickness);
    TraceColour colour;
    for_each_repeat_group(in, stop, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t r = r0; r < r1 && !stop.requested(); ++r) {
            const double* trace = in.energy + r * in.T;
            for (std::int64_t t = 0; t + 1 < in.T; ++t) {
                const auto y0 = trace_y(trace[t], scale);
                const auto y1 = trace_y(trace[t + 1], scale);
                if (y0 && y1)
                    draw_segment(image, {trace_x(t, in.T), *y0}, {trace_x(t + 1, in.T), *y1}, colour.scalar(), k);
            }
            colour.advance();
            for (std::int64_t t = 0; t + 1 < in.T; ++t) {
                const auto y0 = sigmoid_y(in.sigmoid[t]);
                const auto y1 = sigmoid_y(in.sigmoid[t + 1]);
                if (y0 && y1)
                    draw_segment(image, {trace_x(t, in.T), *y0}, {trace_x(t + 1, in.T), *y1}, sigmoid_colour, 1);
            }
        }
    });
}

void draw_traces(cv::Mat& image, const PlotInput& in, ScaleRange scale, int threads, const DrawingStop& stop) {
    if (!has_traces(in) || image.empty()) return;
    int n = threads > 0 ? threads : arena_threads();
    n = std::max(n, 1);
    const std::int64_t segments = in.T - 1;  // per path
    if (n == 1) {
        const SegmentRange range = segment_range(in, 0, segments);
        for_each_repeat_group(in, stop, [&](std::int64_t r0, std::int64_t r1) {
            draw_segment_range(image, 0, image.size(), in, scale, range, r0, r1, stop);
        });
        return;
    }

    // One strip per thread, of equal width over the plot, the outer two
    // reaching the image edges: the segments spread evenly along x. (More,
    // narrower strips balance better in theory but share more segments.)
    const int strip_count = std::clamp(n, 2, plot_width / min_strip_width);
    const int reach = segment_reach(line_thickness(in.thickness));
    std::vector<Strip> strips(static_cast<std::size_t>(strip_count));
    std::int64_t largest = 0;
    for (int i = 0; i < strip_count; ++i) {
        Strip& s = strips[i];
        s.s0 = i == 0 ? 0 : std::clamp(20 + plot_width * i / strip_count, 0, image.cols);
        s.s1 = i == strip_count - 1 ? image.cols
                                    : std::clamp(20 + plot_width * (i + 1) / strip_count, 0, image.cols);
        // From the first segment whose right end reaches the strip up to
        // the first whose left end lies beyond it.
        s.ta = std::max<std::int64_t>(first_step_reaching(1, in.T, s.s0 - reach, in.T) - 1, 0);
        s.tb = first_step_reaching(0, segments, static_cast<std::int64_t>(s.s1) + reach, in.T);
        if (s.ta < s.tb && s.s0 < s.s1) {
            s.c0 = std::clamp(std::min(s.s0, trace_x(s.ta, in.T) - reach), 0, image.cols);
            s.c1 = std::clamp(std::max(s.s1, trace_x(s.tb, in.T) + reach + 1), 0, image.cols);
            largest = std::max(largest, s.tb - s.ta);
        } else {
            s.ta = s.tb = 0;
        }
    }
    // Few segments, or segments so long that every strip holds most of
    // them: the sequential drawing is as fast.
    if (2 * in.R * segments < min_parallel_segments || 3 * largest > 2 * segments) {
        draw_traces_reference(image, in, scale, stop);
        return;
    }

    // Every canvas is copied from the image before any strip is written
    // back (after all threads have ended), so no thread reads what another
    // has drawn.
    // The arena's threads take the strips as they come free, one group of
    // repeats after another; each strip goes on drawing into its canvas.
    for_each_repeat_group(in, stop, [&](std::int64_t r0, std::int64_t r1) {
        parallel_jobs(strips.size(), [&](std::size_t i) {
            Strip& s = strips[i];
            if (s.ta >= s.tb) return;
            if (!s.range) {
                s.canvas = image.colRange(s.c0, s.c1).clone();
                s.range = segment_range(in, s.ta, s.tb);
            }
            draw_segment_range(s.canvas, s.c0, image.size(), in, scale, *s.range, r0, r1, stop);
        });
    });
    for (const Strip& s : strips)
        if (!s.canvas.empty()) copy_columns_back(s.canvas, s.c0, s.s0, s.s1, image);
}

}  // namespace pellanor
