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

// The shortest text in culture that the decimal parse reads as value;
// it holds a decimal separator or an exponent, so that it never reads as
// a whole number.
std::string shortest_decimal(double value, const Culture& culture) {
    if (std::isnan(value)) return culture.nan;
    if (std::isinf(value)) return value < 0 ? culture.negative_infinity : culture.infinity;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string plain(buffer, ec == std::errc() ? end : buffer);
    std::string text;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const bool exponent_sign = i > 0 && plain[i - 1] == 'e';
        if (plain[i] == '.')
            text += culture.decimal_separator;
        else if (plain[i] == '-' && !exponent_sign)
            text += culture.negative_sign;
        else
            text += plain[i];
    }
    if (plain.find_first_of(".e") == std::string::npos) text += culture.decimal_separator + "0";
    return text;
}

}  // namespace

FieldTexts batch_texts(const FieldTexts& texts, const Culture& culture) {
    return texts_in_culture(texts, culture, invariant_culture());
}

FieldTexts texts_in_culture(const FieldTexts& texts, const Culture& culture, const Culture& invariant) {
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
            written = format_integer(static_cast<std::int64_t>(*integer), invariant);
        else if (decimal)
            written = shortest_decimal(*decimal, invariant);
        else
            written = "[" + text + "]";
    }
    return out;
}

}  // namespace pellanor
