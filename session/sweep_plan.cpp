/*
 * Turns the set texts and sweeps of a batch into a checked plan, then derives any one record from
 * its number. make_sweep_plan resolves names to control names first, because field_text, which
 * record_texts uses to place each value, knows no short names. A record number is read like a
 * number of mixed digits, one digit per sweep.
 */
#include "session/sweep_plan.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "sim/fields.h"
#include "sim/quote_text.h"

namespace pellanor {

namespace {

// One file has one geometry: these fields cannot be swept.
const FieldMember geometry_fields[] = {&FieldTexts::foraging_repeats_tb, &FieldTexts::foraging_max_time_points_tb};

}  // namespace

std::string range_value_text(double value) {
    if (value == 0) value = 0;  // no "-0"
    char text[64];
    // With 15 digits, the sign, point and exponent bring the text to at most 22 characters, so the
    // buffer holds it.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

std::int64_t Sweep::size() const { return range ? range->count : static_cast<std::int64_t>(values.size()); }

std::string Sweep::value(std::int64_t i) const {
    if (range) return range_value_text(range->from + static_cast<double>(i) * range->step);
    return values[static_cast<std::size_t>(i)];
}

std::int64_t record_count(const std::vector<Sweep>& sweeps) {
    std::int64_t count = 1;
    for (const Sweep& sweep : sweeps) {
        const std::int64_t size = sweep.size();
        if (size == 0) return 0;
        // Tested by division before multiplying, because a signed product that overflows is
        // undefined; the zero return above keeps the divisor from being 0.
        if (count > std::numeric_limits<std::int64_t>::max() / size) return std::numeric_limits<std::int64_t>::max();
        count *= size;
    }
    return count;
}

FieldTexts record_texts(const FieldTexts& base, const std::vector<Sweep>& sweeps, std::int64_t k) {
    FieldTexts texts = base;
    // From the last sweep to the first, so that the last varies fastest. With sweeps of 2 and 3
    // values, record 4 takes value 4 % 3 = 1 of the second, then k = 1 gives value 1 of the first.
    for (auto sweep = sweeps.rbegin(); sweep != sweeps.rend(); ++sweep) {
        const std::int64_t size = sweep->size();
        *field_text(texts, sweep->field) = sweep->value(k % size);
        k /= size;
    }
    return texts;
}

std::uint32_t record_seed(std::uint32_t first, std::int64_t k) {
    // Unsigned addition wraps: first 4294967295 and k = 1 give seed 0.
    return first + static_cast<std::uint32_t>(static_cast<std::uint64_t>(k));
}

Expected<std::string> control_name(std::string_view name) {
    const FieldInfo* info = find_field(name);
    if (info == nullptr) return Error{"unknown field name " + quoted_for_message(name), {}, {}};
    return std::string(info->control);
}

Expected<std::string> sweepable_field(std::string_view name, const std::vector<Sweep>& before) {
    Expected<std::string> field = control_name(name);
    if (!field) return field;
    if (std::any_of(std::begin(geometry_fields), std::end(geometry_fields),
                    [&](FieldMember member) { return pellanor::field(member).control == *field; }))
        return Error{"cannot sweep " + *field + ": one file has one number of runs and cycles", {}, {}};
    for (const Sweep& sweep : before)
        if (sweep.field == *field) return Error{*field + " is swept twice", {}, {}};
    return field;
}

Expected<SweepPlan> make_sweep_plan(const std::vector<FieldSet>& sets, const std::vector<Sweep>& sweeps,
                                    TimeUnit unit, std::uint32_t seed, int thickness) {
    SweepPlan plan;
    plan.texts.time_unit = unit;
    plan.seed = seed;
    plan.thickness = thickness;
    for (const FieldSet& set : sets) {
        const Expected<std::string> field = control_name(set.name);
        if (!field) return field.error();
        *field_text(plan.texts, *field) = set.text;
    }
    for (const Sweep& sweep : sweeps) {
        Expected<std::string> field = sweepable_field(sweep.field, plan.sweeps);
        if (!field) return field.error();
        if (sweep.size() == 0) return Error{*field + " has no values to sweep", {}, {}};
        // Stored under the control name, which the check for a second sweep of the field compares.
        plan.sweeps.push_back({std::move(*field), sweep.values, sweep.range});
    }
    return plan;
}

}  // namespace pellanor
