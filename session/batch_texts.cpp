#include "session/batch_texts.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "sim/fields.h"
#include "sim/numbers.h"

namespace pellanor {

namespace {

bool same(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
    return *a == *b && std::signbit(*a) == std::signbit(*b);
}

// The shortest invariant text that the decimal parse reads as value.
std::string invariant_decimal(double value) {
    const Culture invariant = invariant_culture();
    if (std::isnan(value)) return invariant.nan;
    if (std::isinf(value)) return value < 0 ? invariant.negative_infinity : invariant.infinity;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

FieldTexts batch_texts(const FieldTexts& texts, const Culture& culture) {
    const Culture invariant = invariant_culture();
    FieldTexts out = texts;
    for (const FieldInfo& info : field_table()) {
        if (info.reading == Reading::text) continue;
        const std::string& text = text_of(texts, info);
        // The integer reading is the run's or a header slot's (the upper
        // limit and the food energies are read both ways).
        const auto as_integer = [&](const Culture& c) -> std::optional<double> {
            if (const auto v = parse_integer(text, c)) return *v;
            return std::nullopt;
        };
        const std::optional<double> decimal = parse_decimal(text, culture);
        const std::optional<double> integer = as_integer(culture);
        if (same(decimal, parse_decimal(text, invariant)) && same(integer, as_integer(invariant))) continue;
        std::string& written = text_of(out, info);
        if (integer)
            written = std::to_string(static_cast<long long>(*integer));
        else if (decimal)
            written = invariant_decimal(*decimal);
        else
            written = "[" + text + "]";
    }
    return out;
}

}  // namespace pellanor
