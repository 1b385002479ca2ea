/*
 * Turns plot quantities into pixel positions, decides which line segments can touch the image and
 * draws them anti-aliased. A segment first goes through visible_segment, in image coordinates, and
 * then either straight to OpenCV through draw_segment or to a LinePainter, which shifts it onto a
 * strip's canvas. The painter leaves out repetitions that an AreaSnapshot has shown to change no
 * pixel, so finish must follow the last line. segment_reach sets the margin that both the culling
 * and the boxes rely on.
 */
#include "plot/plot_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "sim/numbers.h"

namespace pellanor::plot_geometry {
namespace {

// A whole number rounded to single precision and widened back.
double as_single(std::int64_t v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

// Count must not be zero; the marker loops ensure this by calling only for indices below the
// count. The single-precision rounding is part of the result: counts above 2^24 may lose their low
// digits before the division.
std::int32_t day_line_x(std::int64_t count, std::int64_t index) {
    const double step = as_single(plot_width) / as_single(count);
    return trunc_to_int32(step * as_single(index) + 20.0);
}

std::optional<std::int32_t> foraging_line_x(double p, std::int32_t C, std::int32_t d) {
    // A zero C makes this infinite or not-a-number, which the next test turns into no line.
    const double quotient = (p * 24.0) / static_cast<double>(C);
    // Beyond the single-precision range the value has no float to round
    // to (and the line would lie far outside the image anyway).
    if (!std::isfinite(quotient) || std::fabs(quotient) > std::numeric_limits<float>::max())
        return std::nullopt;
    const double f = static_cast<double>(static_cast<float>(quotient));
    const double day_term = as_single(plot_width) / as_single(C) * as_single(d) + 20.0;
    const double x = f * plot_width + day_term;
    if (!std::isfinite(x)) return std::nullopt;
    return saturate_position(trunc_to_int32(x));
}

// The division drops a part day: 12 + 12 hours over 10 cycles give 240 / 24 = 10 lines, 25 hours
// in all give 1. A negative result makes the caller's loop draw none.
std::int64_t grid_line_count(std::int32_t HF, std::int32_t HN, std::int32_t C) {
    // |HN + HF| < 2^32 and |C| <= 2^31, so the product fits 64 bits.
    return ((static_cast<std::int64_t>(HN) + HF) * C) / 24;
}

std::int32_t zero_line_y(ScaleRange scale) {
    // Negated in 64 bits because the lowest 32-bit value has no 32-bit negative. With lo -50 and a
    // span of 200, the line lies at 800 - 0.25 * 800 = 600.
    const double minus_lo = static_cast<double>(-static_cast<std::int64_t>(scale.lo));
    return trunc_to_int32(static_cast<double>(image_height) -
                          (minus_lo / scale_span(scale)) * static_cast<double>(image_height));
}

// Counts like an odometer: cr steps through 0, 64, 128 and 192, then returns to 0 and carries into
// cg, which carries into cb likewise. So cr 192, cg 0 is followed by cr 0, cg 64.
void TraceColour::advance() {
    cr += 64;
    if (cr > 192) {
        cr = 0;
        cg += 64;
    }
    if (cg > 192) {
        cg = 0;
        cb += 64;
    }
    if (cb > 256) cb = 0;
}

int line_thickness(int thickness) { return thickness < 1 ? 1 : (thickness > 10 ? 10 : thickness); }

// Integer division: thickness 1 gives 3, thickness 10 gives 7. Too small a value would cull lines
// that still colour edge pixels and let snapshots miss changes.
int segment_reach(int thickness) {
    // Measured: an anti-aliased line of thickness k colours at most
    // (k + 1) / 2 + 1 pixels beyond its end points; one more for safety.
    return (thickness + 1) / 2 + 2;
}

namespace {

// Only rejects when both ends lie past the same edge by more than the reach. A segment passing
// diagonally outside a corner is kept, which costs a drawing but loses no pixel.
bool beyond_one_edge(cv::Point a, cv::Point b, int reach, cv::Size image) {
    const auto both_beyond = [reach](int u, int v, int size) {
        return (u < -reach && v < -reach) || (u > size - 1 + reach && v > size - 1 + reach);
    };
    return both_beyond(a.x, b.x, image.width) || both_beyond(a.y, b.y, image.height);
}

bool within_margin(cv::Point p, cv::Size image) {
    return p.x >= -clip_margin && p.x <= image.width + clip_margin && p.y >= -clip_margin &&
           p.y <= image.height + clip_margin;
}

// Liang-Barsky: the part of the segment within the image widened by
// clip_margin, or nothing when it misses that rectangle.
std::optional<Segment> clip_to_margin(cv::Point a, cv::Point b, cv::Size image) {
    const double ax = a.x, ay = a.y;
    const double dx = static_cast<double>(b.x) - ax, dy = static_cast<double>(b.y) - ay;
    double t0 = 0, t1 = 1;
    // Keeps the t with p * t <= q.
    const auto keep = [&](double p, double q) {
        // Parallel to this edge: the segment is wholly inside it or wholly outside.
        if (p == 0) return q >= 0;
        const double t = q / p;
        // A negative p means entering across the edge, which raises t0; a positive one means
        // leaving, which lowers t1. Starting 100 left of x0 with dx 400, keep(-400, -100) gives t0
        // = 0.25.
        if (p < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    const double x0 = -clip_margin, x1 = static_cast<double>(image.width) + clip_margin;
    const double y0 = -clip_margin, y1 = static_cast<double>(image.height) + clip_margin;
    if (!keep(-dx, ax - x0) || !keep(dx, x1 - ax) || !keep(-dy, ay - y0) || !keep(dy, y1 - ay)) return std::nullopt;
    // Within the rectangle, so the rounded values fit and stay in it.
    const auto at = [&](double t) {
        return cv::Point(static_cast<int>(std::clamp(std::round(ax + t * dx), x0, x1)),
                         static_cast<int>(std::clamp(std::round(ay + t * dy), y0, y1)));
    };
    // An end that was not cut is returned exactly as given, without rounding.
    return Segment{t0 > 0 ? at(t0) : a, t1 < 1 ? at(t1) : b};
}

}  // namespace

// The image size must be that of the whole image even when drawing into a strip, so that all
// strips cut a segment at the same points. At thickness 1 the ends are never moved.
std::optional<Segment> visible_segment(cv::Point a, cv::Point b, int thickness, cv::Size image) {
    Segment s{a, b};
    if (thickness > 1 && !(within_margin(a, image) && within_margin(b, image))) {
        const auto clipped = clip_to_margin(a, b, image);
        if (!clipped) return std::nullopt;
        s = *clipped;
    }
    if (beyond_one_edge(s.a, s.b, segment_reach(thickness), image)) return std::nullopt;
    return s;
}

// The far sides are exclusive, hence the + 1: from (10, 5) to (14, 5) at thickness 1, x runs from
// 7 up to but not including 18, a width of 11.
cv::Rect segment_box(cv::Point a, cv::Point b, int thickness, cv::Size canvas) {
    // In 64 bits, so that no position can overflow.
    const std::int64_t reach = segment_reach(thickness);
    const auto within = [](std::int64_t v, std::int64_t size) { return std::clamp<std::int64_t>(v, 0, size); };
    const std::int64_t x0 = within(static_cast<std::int64_t>(std::min(a.x, b.x)) - reach, canvas.width);
    const std::int64_t x1 = within(static_cast<std::int64_t>(std::max(a.x, b.x)) + reach + 1, canvas.width);
    const std::int64_t y0 = within(static_cast<std::int64_t>(std::min(a.y, b.y)) - reach, canvas.height);
    const std::int64_t y1 = within(static_cast<std::int64_t>(std::max(a.y, b.y)) + reach + 1, canvas.height);
    if (x0 >= x1 || y0 >= y1) return {};
    return cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
}

// The area must lie inside the image, as boxes from segment_box do. Rows are copied one by one
// because a Mat's rows need not be adjacent in memory.
void AreaSnapshot::take(const cv::Mat& image, cv::Rect area) {
    area_ = area;
    const std::size_t row_bytes = static_cast<std::size_t>(area.width) * image.elemSize();
    bytes_.resize(row_bytes * static_cast<std::size_t>(area.height));
    for (int y = 0; y < area.height; ++y)
        std::memcpy(&bytes_[y * row_bytes], image.ptr(area.y + y, area.x), row_bytes);
}

bool AreaSnapshot::unchanged(const cv::Mat& image) const {
    const std::size_t row_bytes = static_cast<std::size_t>(area_.width) * image.elemSize();
    for (int y = 0; y < area_.height; ++y)
        if (std::memcmp(&bytes_[y * row_bytes], image.ptr(area_.y + y, area_.x), row_bytes) != 0) return false;
    return true;
}

void draw_segment(cv::Mat& image, cv::Point a, cv::Point b, const cv::Scalar& colour, int thickness) {
    if (const auto s = visible_segment(a, b, thickness, image.size()))
        cv::line(image, s->a, s->b, colour, thickness, cv::LINE_AA, 0);
}

// Only the owned columns are copied, since the extra ones lack markers that do not touch the
// strip. With c0 90, s0 100 and s1 200, canvas columns 10 to 109 go to image columns 100 to 199.
void copy_columns_back(const cv::Mat& canvas, int c0, int s0, int s1, cv::Mat& image) {
    const cv::Rect own(s0 - c0, 0, s1 - s0, image.rows);
    canvas(own).copyTo(image(cv::Rect(s0, 0, s1 - s0, image.rows)));
}

// For lines A B A B A B, the third line matches the one two back, so a snapshot is taken and A B
// is drawn again. If no pixel changed, period_ becomes 2 and further matching lines are only
// remembered and counted.
void LinePainter::line(Segment s, const cv::Scalar& colour, int thickness) {
    s.a.x -= x_offset_;
    s.b.x -= x_offset_;
    const Line next{s.a, s.b, colour, thickness};
    if (period_ > 0) {
        if (next == back(period_)) {
            remember(next);
            if (++pending_ == period_) pending_ = 0;  // a whole repetition: changes nothing
            return;
        }
        // The repetition breaks off: draw what of it was left out.
        finish();
    }
    // A mismatch just drops the check: lines under check were really drawn, so nothing is owed.
    if (checking_ > 0 && next != back(checking_)) checking_ = 0;
    if (checking_ == 0) {
        // The start of a repetition of the last p lines: check it.
        for (std::size_t p = 1; p <= std::min(max_period, count_); ++p) {
            // The shortest matching period wins. The snapshot must precede the drawing of next,
            // which is the first line of the repetition being checked.
            if (next != back(p)) continue;
            cv::Rect area;
            for (std::size_t i = 1; i <= p; ++i) area |= box(back(i));
            snapshot_.take(canvas_, area);
            checking_ = p;
            checked_ = 0;
            break;
        }
    }
    draw(next);
    remember(next);
    if (checking_ > 0 && ++checked_ == checking_) {
        if (snapshot_.unchanged(canvas_)) period_ = checking_;
        checking_ = 0;
    }
}

// Draws the skipped lines of an unfinished repetition, oldest first, because overlapping lines
// depend on order. The remembered lines stay, so a later line can still start a new check against
// them.
void LinePainter::finish() {
    for (std::size_t i = pending_; i > 0; --i) draw(back(i));
    period_ = 0;
    pending_ = 0;
    checking_ = 0;
}

// Does no culling or cutting itself; callers pass segments that visible_segment has returned.
void LinePainter::draw(const Line& l) { cv::line(canvas_, l.a, l.b, l.colour, l.thickness, cv::LINE_AA, 0); }

cv::Rect LinePainter::box(const Line& l) const { return segment_box(l.a, l.b, l.thickness, canvas_.size()); }

}  // namespace pellanor::plot_geometry
