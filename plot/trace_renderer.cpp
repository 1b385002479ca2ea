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
#include "plot/plot_geometry.h"
#include "sim/cpu_arena.h"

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
// From this many segments to a column of the plot on, most segments
// repeat one drawn a little earlier in the same column.
constexpr std::int64_t dense_segments_per_column = 8;

// The segments already drawn, since the canvas last changed, that left
// it unchanged: drawing one of them again changes nothing either, as long
// as no pixel has changed since. A table of fixed size that forgets
// everything at once; when it fills up it forgets too, which costs only
// time.
class SettledSegments {
public:
    SettledSegments() : slots_(capacity) {}

    bool contains(cv::Point a, cv::Point b) const {
        const Key key = key_of(a, b);
        for (std::size_t i = slot_of(key);; i = (i + 1) & (capacity - 1)) {
            const Slot& slot = slots_[i];
            if (slot.generation != generation_) return false;
            if (slot.key == key) return true;
        }
    }

    void insert(cv::Point a, cv::Point b) {
        if (2 * size_ >= capacity) clear();
        const Key key = key_of(a, b);
        for (std::size_t i = slot_of(key);; i = (i + 1) & (capacity - 1)) {
            Slot& slot = slots_[i];
            if (slot.generation != generation_) {
                slot = {key, generation_};
                ++size_;
                return;
            }
            if (slot.key == key) return;
        }
    }

    void clear() {
        size_ = 0;
        if (++generation_ == 0) {  // wrapped: no slot may look current
            std::fill(slots_.begin(), slots_.end(), Slot{});
            generation_ = 1;
        }
    }

private:
    static constexpr std::size_t capacity = 1 << 13;
    struct Key {
        std::uint64_t a = 0, b = 0;
        bool operator==(const Key&) const = default;
    };
    struct Slot {
        Key key;
        std::uint32_t generation = 0;
    };
    static std::uint64_t packed(cv::Point p) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32 | static_cast<std::uint32_t>(p.y);
    }
    static Key key_of(cv::Point a, cv::Point b) { return {packed(a), packed(b)}; }
    static std::size_t slot_of(const Key& key) {
        const std::uint64_t h = (key.a * 0x9E3779B97F4A7C15ull) ^ (key.b * 0xC2B2AE3D27D4EB4Full);
        return static_cast<std::size_t>(h >> 51) & (capacity - 1);
    }

    std::vector<Slot> slots_;
    std::uint32_t generation_ = 1;
    std::size_t size_ = 0;
};

// Draws one path (a trace or the availability curve) segment by segment
// into a canvas whose column 0 is image column x_offset, each segment as
// the reference draws it into the whole image.
class PathPainter {
public:
    // dense: the path has many segments to a column, so that most of them
    // repeat one drawn shortly before.
    PathPainter(cv::Mat& canvas, int x_offset, cv::Size image, bool dense, std::vector<cv::Point>& run,
                AreaSnapshot& snapshot, SettledSegments& settled)
        : canvas_(canvas),
          x_offset_(x_offset),
          image_(image),
          dense_(dense),
          run_(run),
          snapshot_(snapshot),
          settled_set_(settled) {}

    void start(const cv::Scalar& colour, int thickness) {
        colour_ = colour;
        thickness_ = thickness;
        has_last_ = false;
        settled_ = false;
        has_given_ = false;
        repeat_changes_nothing_ = false;
        run_.clear();
        settled_set_.clear();
        stamp_ = nullptr;
        stamp_repeats_ = 0;
        stamps_.fill(nullptr);
        stamps_known_.fill(false);
    }

    // The segment from a to b (image coordinates); the segments of a path
    // come in order. One left out draws nothing, so the segments on
    // either side of it still follow one another.
    void segment(cv::Point a, cv::Point b) {
        if (dense_) {
            // Most segments repeat the one before them. When that one was
            // left out or seen to change nothing, nothing has changed
            // since, and this one is left out as well.
            if (has_given_ && a == given_a_ && b == given_b_) {
                if (!repeat_changes_nothing_) repeat_changing_segment();
                return;
            }
            draw_pending_repeats();
            given_a_ = a;
            given_b_ = b;
            has_given_ = true;
            repeats_ = 0;
            repeat_changes_nothing_ = dense_segment(a, b);
            return;
        }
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

    // The segment from a to b given count times in a row.
    void repeated_segment(cv::Point a, cv::Point b, std::int64_t count) {
        if (count <= 0) return;
        segment(a, b);
        if (dense_ && stamp_ != nullptr && !repeat_changes_nothing_) {
            stamp_repeats_ += count - 1;  // all drawn at once, when the next segment comes
            return;
        }
        for (std::int64_t i = 1; i < count; ++i) {
            if (dense_ && repeat_changes_nothing_) return;  // so would the others be
            segment(a, b);
        }
    }

    // Draws what is still queued; call at the end of the path.
    void flush() {
        draw_pending_repeats();
        flush_run();
    }

private:
    // Draws the queued run of points as one thin polyline.
    void flush_run() {
        if (run_.size() >= 2) {
            const cv::Point* points = run_.data();
            const int count = static_cast<int>(run_.size());
            cv::polylines(canvas_, &points, &count, 1, false, colour_, 1, cv::LINE_AA, 0);
        }
        run_.clear();
    }

    // Points per polyline call: bounds the memory a long trace needs.
    static constexpr std::size_t max_run = 4096;
    // Repeats of a segment that changed the canvas drawn to each check:
    // a thin line costs more to call than to draw or check, a thick one
    // costs as much to draw as to check, so every drawing too many costs.
    static constexpr int thin_check_interval = 16;

    // Every segment of a dense path is drawn on its own (as a polyline
    // would draw it) and checked, unless it is known to change nothing.
    // True when the canvas is as it was before.
    bool dense_segment(cv::Point a, cv::Point b) {
        stamp_ = nullptr;
        const std::optional<Segment> visible = visible_segment(a, b, thickness_, image_);
        if (!visible) return true;
        a = visible->a;
        b = visible->b;
        a.x -= x_offset_;
        b.x -= x_offset_;
        if (settled_set_.contains(a, b)) return true;
        const LineStamp* stamp = stamp_for(a, b);
        if (stamp != nullptr && !stamp->fits(canvas_, a)) stamp = nullptr;
        if (stamp != nullptr ? !stamp->draw_once(canvas_, a) : draw_and_check(a, b)) {
            settled_set_.insert(a, b);
            return true;
        }
        settled_set_.clear();
        stamp_ = stamp;
        stamp_repeats_ = 0;
        drawn_a_ = a;
        drawn_b_ = b;
        return false;
    }

    // The segment drawn last (drawn_a_ to drawn_b_) again, right after
    // it changed the canvas. Drawing it again and again blends its pixels
    // a little further towards its colour each time until they stop
    // changing: every one of these drawings is made, but at thickness 1
    // only every thin_check_interval-th is checked, and once one is seen
    // to change nothing the repeats that follow are left out.
    void repeat_changing_segment() {
        if (stamp_ != nullptr) {
            ++stamp_repeats_;  // drawn with the others, when the next segment comes
            return;
        }
        if (thickness_ == 1 && ++repeats_ % thin_check_interval != 0) {
            if (drawn_a_ == drawn_b_)
                ++pending_repeats_;
            else
                draw(drawn_a_, drawn_b_);
            return;
        }
        draw_pending_repeats();
        if (draw_and_check(drawn_a_, drawn_b_)) {
            settled_set_.insert(drawn_a_, drawn_b_);
            repeat_changes_nothing_ = true;
        }
    }

    // The repeats of a thin point-sized segment not drawn yet, with one
    // call: a polyline through the point, once more than the repeats.
    void draw_pending_repeats() {
        if (stamp_ != nullptr) {
            if (stamp_repeats_ > 0 && stamp_->draw_repeatedly(canvas_, drawn_a_, stamp_repeats_))
                settled_set_.insert(drawn_a_, drawn_b_);
            stamp_repeats_ = 0;
            return;
        }
        if (pending_repeats_ == 0) return;
        run_.assign(static_cast<std::size_t>(pending_repeats_) + 1, drawn_a_);
        pending_repeats_ = 0;
        flush_run();
    }

    // The stamp of the segment from a to b in the path's colour and
    // thickness, if there is one; looked up once per path. (Its ends may
    // lie further apart than an int reaches.)
    const LineStamp* stamp_for(cv::Point a, cv::Point b) {
        const std::int64_t dx = std::int64_t{b.x} - a.x, dy = std::int64_t{b.y} - a.y;
        if (std::abs(dx) > max_stamp_length || std::abs(dy) > max_stamp_length) return nullptr;
        const cv::Point d(static_cast<int>(dx), static_cast<int>(dy));
        const std::size_t i = static_cast<std::size_t>((d.x + max_stamp_length) * stamp_side + d.y + max_stamp_length);
        if (!stamps_known_[i]) {
            stamps_[i] = shared_line_stamp(d, colour_, thickness_);
            stamps_known_[i] = true;
        }
        return stamps_[i];
    }

    void draw(cv::Point a, cv::Point b) { cv::line(canvas_, a, b, colour_, thickness_, cv::LINE_AA, 0); }

    // Draws the segment; true when no pixel changed.
    bool draw_and_check(cv::Point a, cv::Point b) {
        const cv::Rect area = segment_box(a, b, thickness_, canvas_.size());
        if (area.empty()) return true;  // nothing of it can be seen
        snapshot_.take(canvas_, area);
        draw(a, b);
        return snapshot_.unchanged(canvas_);
    }

    cv::Mat& canvas_;
    int x_offset_;
    cv::Size image_;
    bool dense_;
    std::vector<cv::Point>& run_;
    AreaSnapshot& snapshot_;
    SettledSegments& settled_set_;
    cv::Scalar colour_;
    int thickness_ = 1;
    cv::Point last_a_, last_b_;
    bool has_last_ = false;
    bool settled_ = false;
    cv::Point given_a_, given_b_;  // the last segment of a dense path, as given
    bool has_given_ = false;
    bool repeat_changes_nothing_ = false;  // drawing it again now would change nothing
    cv::Point drawn_a_, drawn_b_;  // it in canvas coordinates, when it changed the canvas
    int repeats_ = 0;               // its repeats since
    int pending_repeats_ = 0;       // of those, drawings still to make
    // When the segment that changed the canvas last (at drawn_a_) has a
    // stamp: it, and its repeats not drawn yet.
    const LineStamp* stamp_ = nullptr;
    std::int64_t stamp_repeats_ = 0;
    static constexpr int stamp_side = 2 * max_stamp_length + 1;
    std::array<const LineStamp*, stamp_side * stamp_side> stamps_{};
    std::array<bool, stamp_side * stamp_side> stamps_known_{};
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
