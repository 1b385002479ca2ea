#include "session/sweep_plan.h"

#include <algorithm>
#include <limits>

#include "sim/fields.h"
#include "sim/quote_text.h"

namespace pellanor {

namespace {

// One file has one geometry: these fields cannot be swept.
const FieldMember geometry_fields[] = {&FieldTexts::foraging_repeats_tb, &FieldTexts::foraging_max_time_points_tb};

}  // namespace

std::int64_t record_count(const std::vector<Sweep>& sweeps) {
    std::int64_t count = 1;
    for (const Sweep& sweep : sweeps) {
        const auto size = static_cast<std::int64_t>(sweep.values.size());
        if (size == 0) return 0;
        if (count > std::numeric_limits<std::int64_t>::max() / size) return std::numeric_limits<std::int64_t>::max();
        count *= size;
    }
    return count;
}

FieldTexts record_texts(const FieldTexts& base, const std::vector<Sweep>& sweeps, std::int64_t k) {
    FieldTexts texts = base;
    for (auto sweep = sweeps.rbegin(); sweep != sweeps.rend(); ++sweep) {
        const auto size = static_cast<std::int64_t>(sweep->values.size());
        *field_text(texts, sweep->field) = sweep->values[static_cast<std::size_t>(k % size)];
        k /= size;
    }
    return texts;
}

std::uint32_t record_seed(std::uint32_t first, std::int64_t k) {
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
        if (sweep.values.empty()) return Error{*field + " has no values to sweep", {}, {}};
        plan.sweeps.push_back({std::move(*field), sweep.values});
    }
    return plan;
}

}  // namespace pellanor
