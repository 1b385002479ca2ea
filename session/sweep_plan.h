// The records of a batch: the field texts with every set text and the
// unit applied, crossed with the sweeps (the first varying slowest), and
// record k's texts and seed computed from k alone, so that no list of
// records is ever made. Plain values in, so that the batch tool and the R
// and Python front ends enumerate the same records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/error.h"
#include "sim/field_texts.h"
#include "sim/time_unit.h"

namespace pellanor {

// A range's values, worked out from their number alone, so that a range
// of a billion values takes no memory: value i is from + i × step.
struct SweepRange {
    double from = 0;         // the first value, in the field's unit
    double step = 0;         // between two values, in the field's unit
    std::int64_t count = 0;  // the number of values
};
// A range value as a field text: its shortest form of at most 15
// significant digits ("0.3", not "0.30000000000000004"), never "-0".
std::string range_value_text(double value);

struct Sweep {
    Sweep() = default;
    Sweep(std::string field_name, std::vector<std::string> texts, std::optional<SweepRange> value_range = std::nullopt)
        : field(std::move(field_name)), values(std::move(texts)), range(value_range) {}

    std::string field;                // control name
    std::vector<std::string> values;  // the texts, in order; a range keeps none
    std::optional<SweepRange> range;  // a range's values, worked out when asked for

    std::int64_t size() const;
    std::string value(std::int64_t i) const;  // the text of value i, 0 <= i < size()
};

// A field's text given as NAME=TEXT: its name (a control name or a short
// name, see sim/fields.h) and the text.
struct FieldSet {
    std::string name;
    std::string text;
};

// The number of records of the sweeps: the product of their value counts
// (1 without sweeps), at most the largest std::int64_t.
std::int64_t record_count(const std::vector<Sweep>& sweeps);
// The texts with the sweep values of record k.
FieldTexts record_texts(const FieldTexts& texts, const std::vector<Sweep>& sweeps, std::int64_t k);
// (first + k) mod 2^32.
std::uint32_t record_seed(std::uint32_t first, std::int64_t k);

struct SweepPlan {
    FieldTexts texts;           // the defaults with every set and the unit applied
    std::vector<Sweep> sweeps;  // first varies slowest
    std::uint32_t seed = 0;     // seed of record 0; record k has (seed + k) mod 2^32
    int thickness = 1;          // plot line thickness, 1 to 10

    std::int64_t record_count() const { return pellanor::record_count(sweeps); }
    FieldTexts record_texts(std::int64_t k) const { return pellanor::record_texts(texts, sweeps, k); }
    std::uint32_t record_seed(std::int64_t k) const { return pellanor::record_seed(seed, k); }
};

// The control name of a control name or short name; the error "unknown
// field name NAME" (NAME quoted) otherwise.
Expected<std::string> control_name(std::string_view name);

// The control name of a field that may be swept after the sweeps before:
// errors "unknown field name NAME", "cannot sweep FIELD: one file has one
// number of runs and cycles" (Runs and Cycles) and "FIELD is swept twice".
Expected<std::string> sweepable_field(std::string_view name, const std::vector<Sweep>& before);

// The plan of the sets (applied in order), the sweeps (by any field name;
// checked as sweepable_field does; each with at least one value), the unit, the first seed and the
// thickness; the first error otherwise.
Expected<SweepPlan> make_sweep_plan(const std::vector<FieldSet>& sets, const std::vector<Sweep>& sweeps,
                                    TimeUnit unit, std::uint32_t seed, int thickness);

}  // namespace pellanor
