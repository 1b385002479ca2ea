#include "plot/plot.h"

#include <cmath>
#include <limits>

#include "plot/plot_geometry.h"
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
    // run's geometry; anything else would read past their ends.
    const bool fits = params.total_steps >= 0 &&
                      params.total_steps <= std::numeric_limits<std::int32_t>::max();
    in.T = fits ? static_cast<std::int32_t>(params.total_steps) : 0;
    if (fits && arrays.present() && arrays.R == in.R && arrays.T == in.T) {
        in.energy = arrays.foraging_data.get();
        in.sigmoid = arrays.sigmoid_store.get();
    }
    return in;
}

cv::Mat new_trace_image() {
    cv::Mat image = cv::Mat::zeros(image_height, image_width, CV_8UC3);
    image.setTo(cv::Scalar(0, 0, 255));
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

void vertical_line(cv::Mat& image, std::int32_t x, const cv::Scalar& colour, int thickness) {
    draw_segment(image, {x, 0}, {x, image_height}, colour, thickness);
}

}  // namespace

void draw_markers(cv::Mat& image, const PlotInput& in, ScaleRange scale) {
    if (image.empty()) return;
    const int k = line_thickness(in.thickness);
    if (in.C > 0) {
        for (std::int32_t d = 0; d < in.C; ++d) {
            vertical_line(image, day_line_x(in.C, d), cv::Scalar(0, 0, 128), k);
            if (const auto xp = foraging_line_x(in.p, in.C, d))
                vertical_line(image, *xp, cv::Scalar(255, 0, 0), k);
        }
    }
    const std::int64_t n = grid_line_count(in.HF, in.HN, in.C);
    for (std::int64_t i = 0; i < n; ++i) vertical_line(image, day_line_x(n, i), cv::Scalar(0, 128, 0), k);

    const std::int32_t y0 = zero_line_y(scale);
    draw_segment(image, {0, y0}, {image_width, y0}, cv::Scalar(0, 150, 0), k);
}

PlotStatus check_graph_limits(const std::string& graph_top_text, const std::string& graph_bottom_text,
                              const Culture& culture) {
    // The limits must be whole numbers, although the scale does not use them.
    if (!parse_integer(graph_top_text, culture)) return PlotStatus::graph_top_invalid;
    if (!parse_integer(graph_bottom_text, culture)) return PlotStatus::graph_bottom_invalid;
    return PlotStatus::drawn;
}

namespace {

template <typename DrawTraces>
PlotStatus draw_plot_with(DrawTraces draw_trace_lines, cv::Mat& image, const PlotInput& in,
                          const std::string& graph_top_text, const std::string& graph_bottom_text,
                          const Culture& culture, const std::function<void()>& update_summary) {
    if (in.autoclear) image.setTo(cv::Scalar(255, 255, 255));
    if (const PlotStatus limits = check_graph_limits(graph_top_text, graph_bottom_text, culture);
        limits != PlotStatus::drawn)
        return limits;

    const ScaleRange scale = scan_scale(in);
    draw_trace_lines(image, in, scale);
    if (update_summary) update_summary();
    draw_markers(image, in, scale);
    return PlotStatus::drawn;
}

}  // namespace

PlotStatus draw_foraging_plot(cv::Mat& image, const PlotInput& in, const std::string& graph_top_text,
                              const std::string& graph_bottom_text, const Culture& culture,
                              const std::function<void()>& update_summary, int threads) {
    const auto fast = [threads](cv::Mat& target, const PlotInput& input, ScaleRange scale) {
        draw_traces(target, input, scale, threads);
    };
    return draw_plot_with(fast, image, in, graph_top_text, graph_bottom_text, culture, update_summary);
}

PlotStatus draw_foraging_plot_reference(cv::Mat& image, const PlotInput& in, const std::string& graph_top_text,
                                        const std::string& graph_bottom_text, const Culture& culture,
                                        const std::function<void()>& update_summary) {
    return draw_plot_with(draw_traces_reference, image, in, graph_top_text, graph_bottom_text, culture,
                          update_summary);
}

std::string graph_limit_failure_message(PlotStatus status, const std::string& text) {
    switch (status) {
        case PlotStatus::graph_top_invalid:
            return "Graph top (forage_graph_top_tb) must be a whole number: " + quoted_for_message(text);
        case PlotStatus::graph_bottom_invalid:
            return "Graph bottom (forage_graph_bottom_tb) must be a whole number: " + quoted_for_message(text);
        case PlotStatus::drawn:
            break;
    }
    return {};
}

}  // namespace pellanor
