// The energy traces and the availability curve: the sequential reference
// and the renderer the program uses, which gives the identical image on
// every core. Both take every segment through visible_segment, in image
// coordinates, so that segments far outside the image are left out or
// clipped alike.
//
// The fast renderer splits the image into vertical strips. Since x(t)
// never decreases, the segments that can colour a strip form one range
// of t, found by binary search. A thread draws those segments, in the
// reference's order (energy trace of repeat r, then the availability
// curve, for every r), into its own copy of the image columns they can
// reach, and then only the strip is copied back. The copy is wide enough
// that no segment touching the strip is clipped at its left or right
// edge (where the image ends, the copy ends too, as the image clips there
// anyway), so every pixel of the strip goes through exactly the blending
// the reference gives it.
//
// Two more savings keep every byte the same:
// - At thickness 1 a polyline draws each of its segments exactly as
//   cv::line draws it alone (no joins or caps to differ), with one call
//   for a whole run of points.
// - Drawing a segment changes each pixel by a function of that pixel's
//   own value only. So once a segment leaves the image unchanged, the
//   same segment drawn again right after it leaves it unchanged too. A
//   trace that stays on one pixel for many steps repeats one point-sized
//   segment; after it has settled, the repeats are skipped.
#include "plot/plot.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "plot/plot_geometry.h"
#include "sim/cpu_count.h"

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
constexpr int min_strip_width = 24;

// Draws one path (a trace or the availability curve) segment by segment
// into a canvas whose column 0 is image column x_offset, each segment as
// the reference draws it into the whole image.
class PathPainter {
public:
    PathPainter(cv::Mat& canvas, int x_offset, cv::Size image, std::vector<cv::Point>& run,
                std::vector<uchar>& saved)
        : canvas_(canvas), x_offset_(x_offset), image_(image), run_(run), saved_(saved) {}

    void start(const cv::Scalar& colour, int thickness) {
        colour_ = colour;
        thickness_ = thickness;
        reach_ = segment_reach(thickness);
        has_last_ = false;
        settled_ = false;
        run_.clear();
    }

    // The segment from a to b (image coordinates); the segments of a path
    // come in order. One left out draws nothing, so the segments on
    // either side of it still follow one another.
    void segment(cv::Point a, cv::Point b) {
        const std::optional<Segment> visible = visible_segment(a, b, thickness_, image_);
        if (!visible) return;
        a = visible->a;
        b = visible->b;
        a.x -= x_offset_;
        b.x -= x_offset_;
        const bool repeated = has_last_ && a == last_a_ && b == last_b_;
        last_a_ = a;
        last_b_ = b;
        has_last_ = true;
        if (repeated) {
            if (!settled_) {
                flush();
                settled_ = draw_and_check(a, b);
            }
            return;
        }
        settled_ = false;
        if (thickness_ == 1) {
            if (run_.empty() || run_.back() != a || run_.size() >= max_run) {
                flush();
                run_.push_back(a);
            }
            run_.push_back(b);
            return;
        }
        draw(a, b);
    }

    // Draws what is still queued; call at the end of the path.
    void flush() {
        if (run_.size() >= 2) {
            const cv::Point* points = run_.data();
            const int count = static_cast<int>(run_.size());
            cv::polylines(canvas_, &points, &count, 1, false, colour_, 1, cv::LINE_AA, 0);
        }
        run_.clear();
    }

private:
    // Points per polyline call: bounds the memory a long trace needs.
    static constexpr std::size_t max_run = 4096;

    void draw(cv::Point a, cv::Point b) { cv::line(canvas_, a, b, colour_, thickness_, cv::LINE_AA, 0); }

    // Draws the segment; true when no pixel changed.
    bool draw_and_check(cv::Point a, cv::Point b) {
        // The box the segment can reach, within the canvas (in 64 bits, so
        // that no position can overflow).
        const auto within = [](std::int64_t v, std::int64_t size) { return std::clamp<std::int64_t>(v, 0, size); };
        const std::int64_t x0 = within(static_cast<std::int64_t>(std::min(a.x, b.x)) - reach_, canvas_.cols);
        const std::int64_t x1 = within(static_cast<std::int64_t>(std::max(a.x, b.x)) + reach_ + 1, canvas_.cols);
        const std::int64_t y0 = within(static_cast<std::int64_t>(std::min(a.y, b.y)) - reach_, canvas_.rows);
        const std::int64_t y1 = within(static_cast<std::int64_t>(std::max(a.y, b.y)) + reach_ + 1, canvas_.rows);
        if (x0 >= x1 || y0 >= y1) return true;  // nothing of it can be seen
        const cv::Rect area(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                            static_cast<int>(y1 - y0));
        const std::size_t row_bytes = static_cast<std::size_t>(area.width) * canvas_.elemSize();
        saved_.resize(row_bytes * static_cast<std::size_t>(area.height));
        for (int y = 0; y < area.height; ++y)
            std::memcpy(&saved_[y * row_bytes], canvas_.ptr(area.y + y, area.x), row_bytes);
        draw(a, b);
        for (int y = 0; y < area.height; ++y)
            if (std::memcmp(&saved_[y * row_bytes], canvas_.ptr(area.y + y, area.x), row_bytes) != 0)
                return false;
        return true;
    }

    cv::Mat& canvas_;
    int x_offset_;
    cv::Size image_;
    std::vector<cv::Point>& run_;
    std::vector<uchar>& saved_;
    cv::Scalar colour_;
    int thickness_ = 1;
    int reach_ = 0;
    cv::Point last_a_, last_b_;
    bool has_last_ = false;
    bool settled_ = false;
};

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

// The segments ta .. tb - 1 of one path, point t at (x(t), y_at(t)).
template <typename YAt>
void paint_path(PathPainter& painter, std::int32_t T, std::int64_t ta, std::int64_t tb, YAt y_at,
                const cv::Scalar& colour, int thickness) {
    painter.start(colour, thickness);
    std::int32_t xa = trace_x(ta, T);
    std::optional<std::int32_t> ya = y_at(ta);
    for (std::int64_t t = ta; t < tb; ++t) {
        const std::int32_t xb = trace_x(t + 1, T);
        const std::optional<std::int32_t> yb = y_at(t + 1);
        if (ya && yb) painter.segment({xa, *ya}, {xb, *yb});
        xa = xb;
        ya = yb;
    }
    painter.flush();
}

// Every repeat's segments ta .. tb - 1, each repeat followed by the same
// segments of the availability curve, in the reference's order.
void draw_segment_range(cv::Mat& canvas, int x_offset, cv::Size image, const PlotInput& in, ScaleRange scale,
                        std::int64_t ta, std::int64_t tb) {
    if (ta >= tb) return;
    std::vector<cv::Point> run;
    std::vector<uchar> saved;
    PathPainter painter(canvas, x_offset, image, run, saved);
    const int k = line_thickness(in.thickness);
    const auto sigmoid_at = [&](std::int64_t t) { return sigmoid_y(in.sigmoid[t]); };
    TraceColour colour;
    for (std::int64_t r = 0; r < in.R; ++r) {
        const double* trace = in.energy + r * in.T;
        const auto energy_at = [&](std::int64_t t) { return trace_y(trace[t], scale); };
        paint_path(painter, in.T, ta, tb, energy_at, colour.scalar(), k);
        colour.advance();
        paint_path(painter, in.T, ta, tb, sigmoid_at, sigmoid_colour, 1);
    }
}

struct Strip {
    int s0 = 0, s1 = 0;           // the image columns the strip owns
    std::int64_t ta = 0, tb = 0;  // the segments that can colour it
    int c0 = 0, c1 = 0;           // the columns of its canvas
    cv::Mat canvas;
};

}  // namespace

void draw_traces_reference(cv::Mat& image, const PlotInput& in, ScaleRange scale) {
    if (!has_traces(in) || image.empty()) return;
    const int k = line_thickness(in.thickness);
    TraceColour colour;
    for (std::int64_t r = 0; r < in.R; ++r) {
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
}

void draw_traces(cv::Mat& image, const PlotInput& in, ScaleRange scale, int threads) {
    if (!has_traces(in) || image.empty()) return;
    int n = threads > 0 ? threads : usable_cpu_count();
    n = std::max(n, 1);
    const std::int64_t segments = in.T - 1;  // per path
    if (n == 1) {
        draw_segment_range(image, 0, image.size(), in, scale, 0, segments);
        return;
    }

    // One strip per thread, of equal width over the plot, the outer two
    // reaching the image edges: the segments spread evenly along x. (More,
    // narrower strips balance better in theory but share more segments.)
    const int strip_count = std::clamp(n, 2, plot_width / min_strip_width);
    n = std::min(n, strip_count);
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
        draw_traces_reference(image, in, scale);
        return;
    }

    // Every canvas is copied from the image before any strip is written
    // back (after all threads have ended), so no thread reads what another
    // has drawn.
    // Threads take the next strip left; should fewer threads start than
    // asked for, those that did draw the rest.
    std::vector<std::exception_ptr> errors(strips.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < strips.size(); i = next++) {
            try {
                Strip& s = strips[i];
                if (s.ta >= s.tb) continue;
                s.canvas = image.colRange(s.c0, s.c1).clone();
                draw_segment_range(s.canvas, s.c0, image.size(), in, scale, s.ta, s.tb);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < n; ++i) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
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
