// --range values and --part blocks.
#include <charconv>
#include <cmath>
#include <limits>

#include "cli/batch.h"
#include "sim/quote_text.h"

namespace pellanor::batch {

namespace {

std::optional<double> finite_number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

Expected<SweepRange> range_values(std::string_view range) {
    const std::size_t first_colon = range.find(':');
    const std::size_t second_colon = first_colon == std::string_view::npos ? first_colon : range.find(':', first_colon + 1);
    if (second_colon == std::string_view::npos) {
        return Error{"a range is FROM:TO:STEP, got " + quoted_for_message(range), {}, {}};
    }
    const auto from = finite_number(range.substr(0, first_colon));
    const auto to = finite_number(range.substr(first_colon + 1, second_colon - first_colon - 1));
    const auto step = finite_number(range.substr(second_colon + 1));
    if (!from || !to || !step) {
        return Error{"FROM, TO and STEP of a range must be finite numbers with \".\" as decimal point, got " +
                         quoted_for_message(range),
                     {}, {}};
    }
    const double steps = (*to - *from) / *step;
    if (*step == 0 || !std::isfinite(steps) || steps < -0.5) {
        return Error{"STEP of a range must lead from FROM to TO, got " + quoted_for_message(range), {}, {}};
    }
    // Its values are worked out when needed, so only the number of
    // records limits a range.
    const double count = std::floor(steps + 0.5) + 1;
    if (!(count <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        return Error{"a range gives at most 2147483647 values, got " + quoted_for_message(range), {}, {}};
    }
    // The values run from the first to the last, so those two are the
    // largest in size: each must be written as a number that reads back
    // as a finite one (FROM + k STEP may overflow, and 15 digits may round
    // the largest double up beyond it), or the field would read it as its
    // fallback.
    const auto last = static_cast<std::int64_t>(count) - 1;
    for (const std::int64_t i : {std::int64_t{0}, last}) {
        if (!finite_number(range_value_text(*from + static_cast<double>(i) * *step))) {
            return Error{"value " + std::to_string(i + 1) + " of the range is beyond the largest number, got " +
                             quoted_for_message(range),
                         {}, {}};
        }
    }
    return SweepRange{*from, *step, last + 1};
}

std::pair<std::int64_t, std::int64_t> part_records(std::int64_t count, std::int64_t part, std::int64_t parts) {
    // count and parts are below 2^31, so the products fit.
    return {(part - 1) * count / parts, part * count / parts};
}

}  // namespace pellanor::batch
