#include "plot/plot_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/numbers.h"

namespace pellanor::plot_geometry {
namespace {

std::int32_t saturate_position(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -position_limit, position_limit));
}

// A whole number rounded to single precision and widened back.
double as_single(std::int64_t v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

double scale_span(ScaleRange scale) {
    const std::int64_t span = static_cast<std::int64_t>(scale.hi) - scale.lo;
    return span == 0 ? 1.0 : static_cast<double>(span);
}

std::int32_t trace_x(std::int64_t t, std::int32_t T) {
    return trunc_to_int32(static_cast<double>(t) / static_cast<double>(T) * plot_width + 20.0);
}

std::optional<std::int32_t> trace_y(double energy, ScaleRange scale) {
    if (!std::isfinite(energy)) return std::nullopt;
    const double product = ((energy - static_cast<double>(scale.lo)) / scale_span(scale)) *
                           static_cast<double>(image_height);
    return saturate_position(image_height - static_cast<std::int64_t>(trunc_to_int32(product)));
}

std::optional<std::int32_t> sigmoid_y(float s) {
    if (!std::isfinite(s)) return std::nullopt;
    const double factor = static_cast<double>(static_cast<float>(image_height - 10));
    const double product = static_cast<double>(s) * factor;
    return saturate_position(image_height - static_cast<std::int64_t>(trunc_to_int32(product)) - 5);
}

std::int32_t day_line_x(std::int64_t count, std::int64_t index) {
    const double step = as_single(plot_width) / as_single(count);
    return trunc_to_int32(step * as_single(index) + 20.0);
}

std::optional<std::int32_t> foraging_line_x(double p, std::int32_t C, std::int32_t d) {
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

std::int64_t grid_line_count(std::int32_t HF, std::int32_t HN, std::int32_t C) {
    // |HN + HF| < 2^32 and |C| <= 2^31, so the product fits 64 bits.
    return ((static_cast<std::int64_t>(HN) + HF) * C) / 24;
}

std::int32_t zero_line_y(ScaleRange scale) {
    const double minus_lo = static_cast<double>(-static_cast<std::int64_t>(scale.lo));
    return trunc_to_int32(static_cast<double>(image_height) -
                          (minus_lo / scale_span(scale)) * static_cast<double>(image_height));
}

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

int segment_reach(int thickness) {
    // Measured: an anti-aliased line of thickness k colours at most
    // (k + 1) / 2 + 1 pixels beyond its end points; one more for safety.
    return (thickness + 1) / 2 + 2;
}

}  // namespace pellanor::plot_geometry
