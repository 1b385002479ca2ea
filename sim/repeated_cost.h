// The energy after n steps that each cost the same: e - cost, rounded,
// n times over, with every step's result when asked for. The same doubles
// as the step-by-step subtraction, without its chain of dependent
// subtractions where the rounding is known in advance.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pellanor {

// Within one binade [2^b, 2^(b+1)) of |e| the doubles are the multiples of
// one unit u, so while every exact e - cost stays inside it, each rounded
// step takes away the same whole number of units: cost / u rounded to
// nearest (unless cost / u lies exactly halfway, where the rounding goes
// by the parity of e). Then the k-th result is (M - k m) u exactly, with
// M = e / u and m that number, and no step depends on the one before:
// e - k (m u) computes it without rounding.
// Elsewhere (a binade's edge, zero, tiny, infinite or not-a-number
// values, halfway costs) one step is subtracted as usual.
// out: when not null, out[k] receives the result of step k (1 to n).
inline double subtract_repeatedly(double e, double cost, std::int64_t n, double* out) {
    std::int64_t k = 0;  // steps done
    while (k < n) {
        if (std::isfinite(e) && std::isfinite(cost) && std::fabs(e) >= 0x1p-900) {
            int exponent = 0;
            (void)std::frexp(e, &exponent);  // |e| in [2^(exponent-1), 2^exponent)
            const double unit = std::ldexp(1.0, exponent - 53);
            const double units = std::ldexp(cost, 53 - exponent);  // cost / unit, exact
            if (std::fabs(units) < 0x1p52 && units - std::floor(units) != 0.5) {
                const auto m = static_cast<std::int64_t>(std::nearbyint(units));
                const auto start = static_cast<std::int64_t>(std::ldexp(e, 53 - exponent));  // exact, |start| in [2^52, 2^53)
                // The steps whose exact results stay a unit inside the binade.
                const std::int64_t magnitude = start < 0 ? -start : start;
                const std::int64_t shrink = start < 0 ? -m : m;  // units |e| loses per step
                const std::int64_t low = (std::int64_t{1} << 52) + 1, high = (std::int64_t{1} << 53) - 1;
                std::int64_t steps = n - k;
                if (shrink > 0) steps = std::min(steps, (magnitude - low) / shrink);
                if (shrink < 0) steps = std::min(steps, (high - magnitude) / -shrink);
                steps = std::min<std::int64_t>(steps, std::numeric_limits<std::int32_t>::max());
                if (steps > 0) {
                    // (start - j m) unit = e - j (m unit): j m unit is exact
                    // (|j m| < 2^53), and so is the difference, a double.
                    const double per_step = static_cast<double>(m) * unit;
                    if (out != nullptr) {
                        double* const at = out + k;
                        for (std::int32_t j = 1; j <= static_cast<std::int32_t>(steps); ++j)
                            at[j] = e - static_cast<double>(j) * per_step;
                    }
                    e = static_cast<double>(start - steps * m) * unit;
                    k += steps;
                    continue;
                }
            }
        }
        e -= cost;
        ++k;
        if (out != nullptr) out[k] = e;
    }
    return e;
}

}  // namespace pellanor
