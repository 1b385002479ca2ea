// The energy traces and the availability curve: the sequential reference
// and the renderer the program uses, which gives the identical image on
// every core.
//
// The fast renderer splits the image into vertical strips, one per
// thread. Since x(t) never decreases, the segments that can colour a
// strip form one range of t, found by binary search. Each thread draws
// those segments, in the reference's order (energy trace of repeat r,
// then the availability curve, for every r), into its own copy of the
// image columns they can reach, and then only its strip is copied back.
// The copy is wide enough that no segment touching the strip is clipped
// at its left or right edge (where the image ends, the copy ends too, as
// the image clips there anyway), so every pixel of the strip goes through
// exactly the blending the reference gives it.
#include "plot/plot.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "plot/plot_geometry.h"

namespace pellanor {

using namespace plot_geometry;

namespace {

const cv::Scalar sigmoid_colour(0, 0, 255);

bool has_traces(const PlotInput& in) {
    return in.energy != nullptr && in.sigmoid != nullptr && in.R > 0 && in.T > 1;
}

// Below this many segments in all, threads cost more than they save.
constexpr std::int64_t min_parallel_segments = 1000;
// Strips narrower than this share too many segments with their neighbours.
constexpr int min_strip_width = 16;

// Draws the segments t = ta .. tb - 1 of one path (point t at (xs[t],
// y_at(t))) into canvas, whose column 0 is image column x_offset. A
// segment with an end point without a position is left out.
template <typename YAt>
void draw_path(cv::Mat& canvas, int x_offset, const std::vector<std::int32_t>& xs, YAt y_at,
               std::int64_t ta, std::int64_t tb, const cv::Scalar& colour, int thickness,
               std::vector<cv::Point>& run) {
    if (ta >= tb) return;
    if (thickness == 1) {
        // At thickness 1 a polyline draws each of its segments exactly as
        // cv::line draws it alone (there are no joins or caps to differ),
        // with one call for a whole run of drawable points.
        run.clear();
        const auto flush = [&] {
            if (run.size() >= 2) {
                const cv::Point* points = run.data();
                const int count = static_cast<int>(run.size());
                cv::polylines(canvas, &points, &count, 1, false, colour, 1, cv::LINE_AA, 0);
            }
            run.clear();
        };
        for (std::int64_t t = ta; t <= tb; ++t) {
            const std::optional<std::int32_t> y = y_at(t);
            if (!y) {
                flush();
                continue;
            }
            run.emplace_back(xs[t] - x_offset, *y);
        }
        flush();
        return;
    }

    // Thick segments wholly above or below the canvas colour nothing; they
    // are skipped, as their caps are costly even when clipped away.
    const std::int64_t reach = segment_reach(thickness);
    const std::int64_t top = -reach;
    const std::int64_t bottom = canvas.rows - 1 + reach;
    std::optional<std::int32_t> y0 = y_at(ta);
    for (std::int64_t t = ta; t < tb; ++t) {
        const std::optional<std::int32_t> y1 = y_at(t + 1);
        if (y0 && y1 && !(*y0 < top && *y1 < top) && !(*y0 > bottom && *y1 > bottom)) {
            cv::line(canvas, cv::Point(xs[t] - x_offset, *y0), cv::Point(xs[t + 1] - x_offset, *y1),
                     colour, thickness, cv::LINE_AA, 0);
        }
        y0 = y1;
    }
}

struct TraceTables {
    std::vector<std::int32_t> x;                       // x(t)
    std::vector<std::optional<std::int32_t>> sigmoid;  // ys(t)
};

TraceTables trace_tables(const PlotInput& in) {
    TraceTables tables;
    tables.x.resize(static_cast<std::size_t>(in.T));
    tables.sigmoid.resize(static_cast<std::size_t>(in.T));
    for (std::int64_t t = 0; t < in.T; ++t) {
        tables.x[t] = trace_x(t, in.T);
        tables.sigmoid[t] = sigmoid_y(in.sigmoid[t]);
    }
    return tables;
}

// Every repeat's segments ta .. tb - 1, each followed by the same
// segments of the availability curve.
void draw_segment_range(cv::Mat& canvas, int x_offset, const PlotInput& in, ScaleRange scale,
                        const TraceTables& tables, std::int64_t ta, std::int64_t tb) {
    const int k = line_thickness(in.thickness);
    const auto sigmoid_at = [&](std::int64_t t) { return tables.sigmoid[t]; };
    std::vector<cv::Point> run;
    TraceColour colour;
    for (std::int64_t r = 0; r < in.R; ++r) {
        const double* trace = in.energy + r * in.T;
        const auto energy_at = [&](std::int64_t t) { return trace_y(trace[t], scale); };
        draw_path(canvas, x_offset, tables.x, energy_at, ta, tb, colour.scalar(), k, run);
        colour.advance();
        draw_path(canvas, x_offset, tables.x, sigmoid_at, ta, tb, sigmoid_colour, 1, run);
    }
}

struct Strip {
    int s0 = 0, s1 = 0;             // the image columns the strip owns
    std::int64_t ta = 0, tb = 0;    // the segments that can colour it
    int c0 = 0, c1 = 0;             // the columns of its canvas
    cv::Mat canvas;
};

}  // namespace

void draw_traces_reference(cv::Mat& image, const PlotInput& in, ScaleRange scale) {
    if (!has_traces(in)) return;
    const int k = line_thickness(in.thickness);
    TraceColour colour;
    for (std::int64_t r = 0; r < in.R; ++r) {
        const double* trace = in.energy + r * in.T;
        for (std::int64_t t = 0; t + 1 < in.T; ++t) {
            const auto y0 = trace_y(trace[t], scale);
            const auto y1 = trace_y(trace[t + 1], scale);
            if (y0 && y1) {
                cv::line(image, cv::Point(trace_x(t, in.T), *y0), cv::Point(trace_x(t + 1, in.T), *y1),
                         colour.scalar(), k, cv::LINE_AA, 0);
            }
        }
        colour.advance();
        for (std::int64_t t = 0; t + 1 < in.T; ++t) {
            const auto y0 = sigmoid_y(in.sigmoid[t]);
            const auto y1 = sigmoid_y(in.sigmoid[t + 1]);
            if (y0 && y1) {
                cv::line(image, cv::Point(trace_x(t, in.T), *y0), cv::Point(trace_x(t + 1, in.T), *y1),
                         sigmoid_colour, 1, cv::LINE_AA, 0);
            }
        }
    }
}

void draw_traces(cv::Mat& image, const PlotInput& in, ScaleRange scale, int threads) {
    if (!has_traces(in) || image.empty()) return;
    int n = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    n = std::clamp(n, 1, std::max(1, image.cols / min_strip_width));

    const TraceTables tables = trace_tables(in);
    const std::int64_t segments = in.T - 1;  // per path
    if (n == 1) {
        draw_segment_range(image, 0, in, scale, tables, 0, segments);
        return;
    }

    // Strips of equal width over the plot, the outer two reaching the
    // image edges: the segments spread evenly along x.
    const int reach = segment_reach(line_thickness(in.thickness));
    const auto& xs = tables.x;
    std::vector<Strip> strips(static_cast<std::size_t>(n));
    std::int64_t largest = 0;
    for (int i = 0; i < n; ++i) {
        Strip& s = strips[i];
        s.s0 = i == 0 ? 0 : std::clamp(20 + plot_width * i / n, 0, image.cols);
        s.s1 = i == n - 1 ? image.cols : std::clamp(20 + plot_width * (i + 1) / n, 0, image.cols);
        // First segment whose right end reaches the strip, and the first
        // after it whose left end lies beyond it.
        s.ta = std::lower_bound(xs.begin() + 1, xs.end(), s.s0 - reach) - (xs.begin() + 1);
        s.tb = std::upper_bound(xs.begin(), xs.end() - 1, s.s1 - 1 + reach) - xs.begin();
        if (s.ta < s.tb && s.s0 < s.s1) {
            s.c0 = std::clamp(std::min(s.s0, xs[s.ta] - reach), 0, image.cols);
            s.c1 = std::clamp(std::max(s.s1, xs[s.tb] + reach + 1), 0, image.cols);
            largest = std::max(largest, s.tb - s.ta);
        } else {
            s.ta = s.tb = 0;
        }
    }
    // Few segments, or segments so long that every thread would draw most
    // of them: the sequential drawing is as fast.
    if (2 * in.R * segments < min_parallel_segments || 3 * largest > 2 * segments) {
        draw_traces_reference(image, in, scale);
        return;
    }

    std::vector<std::exception_ptr> errors(strips.size());
    const auto work = [&](std::size_t i) {
        try {
            Strip& s = strips[i];
            if (s.ta >= s.tb) return;
            s.canvas = image.colRange(s.c0, s.c1).clone();
            draw_segment_range(s.canvas, s.c0, in, scale, tables, s.ta, s.tb);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    // Every canvas is copied from the image before any strip is written
    // back, so no thread reads what another has drawn.
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < strips.size(); ++i) {
        try {
            pool.emplace_back(work, i);
        } catch (const std::system_error&) {
            work(i);  // no thread to be had: draw this strip here
        }
    }
    work(0);
    for (std::thread& thread : pool) thread.join();
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);

    for (const Strip& s : strips) {
        if (s.canvas.empty()) continue;
        const cv::Rect own(s.s0 - s.c0, 0, s.s1 - s.s0, image.rows);
        s.canvas(own).copyTo(image(cv::Rect(s.s0, 0, s.s1 - s.s0, image.rows)));
    }
}

}  // namespace pellanor
