#include "plot/plot.h"
#include "plot/trace_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "plot/plot_geometry.h"
#include "sim/cpu_arena.h"
#include "sim/numbers.h"
#include "sim/quote_text.h"

namespace pellanor {

using namespace plot_geometry;

PlotInput plot_input(const RunParameters& params, const RunArrays& arrays, int thickness,
                     bool autoclear) {
    PlotInput in;
    in.R = params.repeats;
    in.C = params.cycles;
    in.HF = params.hours_foraging;
    in.HN = params.hours_not_foraging;
    in.p = params.foraging_hour_fraction;
    in.thickness = thickness;
    in.autoclear = autoclear;
    // The traces are read only from arrays that were allocated for this
    // run's geometry, with every step; anything else would read past their
    // ends.
    const bool fits = params.total_steps >= 0 &&
                      params.total_steps <= std::numeric_limits<std::int32_t>::max();
    in.T = fits ? static_cast<std::int32_t>(params.total_steps) : 0;
    if (fits && arrays.present() && arrays.R == in.R && arrays.T == in.T && arrays.traces == Traces::every_step) {
        in.energy = arrays.foraging_data.get();
        in.sigmoid = arrays.sigmoid_store.get();
    }
    return in;
}

void reset_trace_image(cv::Mat& image) {
    image.create(image_height, image_width, CV_8UC3);
    image.setTo(cv::Scalar(0, 0, 255));
}

cv::Mat new_trace_image() {
    cv::Mat image;
    reset_trace_image(image);
    return image;
}

ScaleRange scan_scale(const PlotInput& in) {
    ScaleRange scale;
    if (in.energy == nullptr || in.R <= 0 || in.T <= 1) return scale;
    // Only finite energies take part: not-a-number passes neither test,
    // and an infinite energy, which has no position and is not drawn,
    // would otherwise stretch the scale to the 32-bit limits and flatten
    // every other trace.
    for (std::int64_t r = 0; r < in.R; ++r) {
        const double* trace = in.energy + r * in.T;
        for (std::int64_t t = 0; t + 1 < in.T; ++t) {
            const double v = trace[t];
            if (!std::isfinite(v)) continue;
            if (v < static_cast<double>(scale.lo)) scale.lo = trunc_to_int32(v);
            if (v > static_cast<double>(scale.hi)) scale.hi = trunc_to_int32(v);
        }
    }
    return scale;
}

namespace {

const cv::Scalar day_colour(0, 0, 128);
const cv::Scalar foraging_colour(255, 0, 0);
const cv::Scalar grid_colour(0, 128, 0);
const cv::Scalar zero_line_colour(0, 150, 0);

// The vertical markers in drawing order: every day's day line and
// foraging-period line, then the 24-hour grid. to(x, colour).
template <typename To>
void for_each_vertical_marker(const PlotInput& in, To to) {
    for (std::int32_t d = 0; d < in.C; ++d) {
        to(day_line_x(in.C, d), day_colour);
        if (const auto xp = foraging_line_x(in.p, in.C, d)) to(*xp, foraging_colour);
    }
    const std::int64_t n = grid_line_count(in.HF, in.HN, in.C);
    for (std::int64_t i = 0; i < n; ++i) to(day_line_x(n, i), grid_colour);
}

std::optional<Segment> vertical_segment(std::int32_t x, int thickness, cv::Size image) {
    return visible_segment({x, 0}, {x, image_height}, thickness, image);
}

// Below this many vertical markers the threads cost more than they save.
constexpr std::int64_t min_parallel_markers = 2000;

}  // namespace

void draw_markers_reference(cv::Mat& image, const PlotInput& in, ScaleRange scale) {
    if (image.empty()) return;
    const int k = line_thickness(in.thickness);
    for_each_vertical_marker(in, [&](std::int32_t x, const cv::Scalar& colour) {
        draw_segment(image, {x, 0}, {x, image_height}, colour, k);
    });
    const std::int32_t y0 = zero_line_y(scale);
    draw_segment(image, {0, y0}, {image_width, y0}, zero_line_colour, k);
}

void draw_markers(cv::Mat& image, const PlotInput& in, ScaleRange scale, int threads) {
    if (image.empty()) return;
    const int k = line_thickness(in.thickness);
    const cv::Size size = image.size();
    const std::int64_t markers =
        std::max<std::int64_t>(in.C, 0) * 2 + std::max<std::int64_t>(grid_line_count(in.HF, in.HN, in.C), 0);
    int n = threads > 0 ? threads : arena_threads();
    if (markers < min_parallel_markers) n = 1;
    n = std::clamp(n, 1, std::max(1, size.width / 64));

    // The image in n strips of columns, each drawn by one thread into its
    // own copy of the columns that the markers touching the strip reach,
    // from the whole stream of markers in order; then only the strips are
    // copied back. Every pixel of a strip gets the markers that reach it,
    // in order, as in the reference.
    const int reach = segment_reach(k) + 2;
    struct Strip {
        int s0 = 0, s1 = 0;  // the image columns the strip owns
        int c0 = 0, c1 = 0;  // the columns of its canvas
        cv::Mat canvas;
    };
    std::vector<Strip> strips(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Strip& s = strips[i];
        s.s0 = static_cast<int>(static_cast<std::int64_t>(size.width) * i / n);
        s.s1 = static_cast<int>(static_cast<std::int64_t>(size.width) * (i + 1) / n);
        s.c0 = n == 1 ? 0 : std::max(0, s.s0 - 2 * reach - 1);
        s.c1 = n == 1 ? size.width : std::min(size.width, s.s1 + 2 * reach + 1);
    }
    parallel_jobs(strips.size(), [&](std::size_t i) {
        Strip& s = strips[i];
        cv::Mat canvas = n == 1 ? image : image.colRange(s.c0, s.c1).clone();
        LinePainter painter(canvas, s.c0);
        for_each_vertical_marker(in, [&](std::int32_t x, const cv::Scalar& colour) {
            const auto segment = vertical_segment(x, k, size);
            if (!segment) return;
            const cv::Rect box = segment_box(segment->a, segment->b, k, size);
            if (box.x >= s.s1 || box.x + box.width <= s.s0) return;
            painter.line(*segment, colour, k);
        });
        painter.finish();
        s.canvas = canvas;
    });
    if (n > 1)
        for (const Strip& s : strips) copy_columns_back(s.canvas, s.c0, s.s0, s.s1, image);

    const std::int32_t y0 = zero_line_y(scale);
    draw_segment(image, {0, y0}, {image_width, y0}, zero_line_colour, k);
}

PlotStatus check_graph_limits(const std::string& graph_top_text, const std::string& graph_bottom_text,
                              const Culture& culture) {
    // The limits must be whole numbers, although the scale does not use them.
    if (!parse_integer(graph_top_text, culture)) return PlotStatus::graph_top_invalid;
    if (!parse_integer(graph_bottom_text, culture)) return PlotStatus::graph_bottom_invalid;
    return PlotStatus::drawn;
}

namespace {

template <typename DrawTraces, typename DrawMarkers>
PlotStatus draw_plot_with(DrawTraces draw_trace_lines, DrawMarkers draw_marker_lines, cv::Mat& image, const PlotInput& in,
                          const std::string& graph_top_text, const std::string& graph_bottom_text,
                          const Culture& culture, const std::function<void()>& update_summary,
                          const DrawingStop& stop) {
    if (stop.requested()) return PlotStatus::cancelled;
    if (in.autoclear) image.setTo(cv::Scalar(255, 255, 255));
    if (const PlotStatus limits = check_graph_limits(graph_top_text, graph_bottom_text, culture);
        limits != PlotStatus::drawn)
        return limits;

    const ScaleRange scale = scan_scale(in);
    draw_trace_lines(image, in, scale, stop);
    if (!stop.requested()) stop.check_in();
    if (stop.requested()) return PlotStatus::cancelled;
    if (update_summary) update_summary();
    draw_marker_lines(image, in, scale);
    return PlotStatus::drawn;
}

}  // namespace

PlotStatus draw_foraging_plot(cv::Mat& image, const PlotInput& in, const std::string& graph_top_text,
                              const std::string& graph_bottom_text, const Culture& culture,
                              const std::function<void()>& update_summary, int threads,
                              const DrawingStop& stop) {
    const auto fast = [threads](cv::Mat& target, const PlotInput& input, ScaleRange scale,
                                const DrawingStop& traces_stop) {
        draw_traces(target, input, scale, threads, traces_stop);
    };
    const auto fast_markers = [threads](cv::Mat& target, const PlotInput& input, ScaleRange scale) {
        draw_markers(target, input, scale, threads);
    };
    return draw_plot_with(fast, fast_markers, image, in, graph_top_text, graph_bottom_text, culture,
                          update_summary, stop);
}

PlotStatus draw_foraging_plot_reference(cv::Mat& image, const PlotInput& in, const std::string& graph_top_text,
                                        const std::string& graph_bottom_text, const Culture& culture,
                                        const std::function<void()>& update_summary,
                                        const DrawingStop& stop) {
    const auto traces = [](cv::Mat& target, const PlotInput& input, ScaleRange scale,
                           const DrawingStop& traces_stop) { draw_traces_reference(target, input, scale, traces_stop); };
    return draw_plot_with(traces, draw_markers_reference, image, in, graph_top_text, graph_bottom_text, culture,
                          update_summary, stop);
}

std::string graph_limit_failure_message(PlotStatus status, const std::string& text) {
    switch (status) {
        case PlotStatus::graph_top_invalid:
            return "Graph top (forage_graph_top_tb) must be a whole number: " + quoted_for_message(text);
        case PlotStatus::graph_bottom_invalid:
            return "Graph bottom (forage_graph_bottom_tb) must be a whole number: " + quoted_for_message(text);
        case PlotStatus::drawn:
        case PlotStatus::cancelled:
            break;
    }
    return {};
}

}  // namespace pellanor
