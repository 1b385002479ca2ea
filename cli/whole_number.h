// The batch tool's one reading of a whole number: plain ASCII digits, no
// sign, within the bounds; used by the options and by the files of
// /proc and /sys the plan reads.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace pellanor::batch {

// A whole number in [low, high] written as plain ASCII digits.
template <typename Int>
std::optional<Int> whole_number(std::string_view text, Int low, Int high) {
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '-' || error != std::errc{} || end != text.data() + text.size() ||
        value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace pellanor::batch
