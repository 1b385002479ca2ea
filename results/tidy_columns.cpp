/*
 * Builds the column list of the tidy table and checks single cells against a column's type.
 * tidy_columns joins three fixed leading columns, one column per requested field and the fixed
 * results, turning each field's unit and reading into a unit symbol and a type. The header and row
 * writers in results/tidy.cpp rely on this order, so a column added or moved here needs the same
 * change in write_tidy_record.
 */
#include "results/tidy_columns.h"

#include <cctype>
#include <stdexcept>

namespace pellanor {

namespace {

// "s", "min", "h": the symbol of one time step.
std::string step_symbol(TimeUnit unit) {
    // Without a default, a compiler can warn about a unit left out; the return below covers values
    // outside the enumeration. These are unit symbols, not the letters of the time_unit column:
    // minutes are min here and m there.
    switch (unit) {
        case TimeUnit::seconds: return "s";
        case TimeUnit::minutes: return "min";
        case TimeUnit::hours: return "h";
    }
    return "s";
}

// A unit of the table of fields in the batch's time unit: "steps" are the
// step symbol, "J/step" joules per step, a probability per step is one
// per step; counts have none.
std::string field_unit(std::string_view unit, TimeUnit time_unit) {
    // With minutes, J/step becomes J/min and probability per step becomes 1/min.
    const std::string step = step_symbol(time_unit);
    if (unit == "steps") return step;
    if (unit == "J/step") return "J/" + step;
    if (unit == "probability per step") return "1/" + step;
    if (unit == "days") return "d";
    // A fraction gets the unit 1, while the counts below get an empty unit, which tidy_schema
    // leaves out. Units not listed pass through unchanged.
    if (unit == "fraction of an hour") return "1";
    if (unit == "repeats" || unit == "records") return {};
    return std::string(unit);
}

// Strict and plain readings share a type. Where a field's texts turn out not to be numbers, the
// as_text argument of tidy_schema overrides the type given here.
ColumnType field_type(Reading reading) {
    switch (reading) {
        case Reading::integer:
        case Reading::strict_integer: return ColumnType::integer;
        case Reading::decimal:
        case Reading::strict_decimal: return ColumnType::number;
        case Reading::text: break;
    }
    return ColumnType::string;
}

bool digits(std::string_view text) {
    // cell_fits relies on empty text failing: a lone sign or an exponent mark with nothing after
    // it leaves an empty string here.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string_view column_type_name(ColumnType type) {
    switch (type) {
        case ColumnType::integer: return "integer";
        case ColumnType::number: return "number";
        case ColumnType::string: return "string";
    }
    return "string";
}

std::string tidy_column_name(const FieldInfo& info) {
    return std::string(info.short_name.empty() ? info.control : info.short_name);
}

std::vector<TidyColumn> tidy_columns(const std::vector<std::string>& field_controls, TimeUnit unit) {
    using T = ColumnType;
    const std::string step = step_symbol(unit);
    std::vector<TidyColumn> columns = {
        {"record", T::integer, "", false, "number of the record in the whole batch, from 0 (as on stderr)", nullptr},
        {"seed", T::integer, "", false, "seed of the record's run, 0 to 4294967295", nullptr},
        {"time_unit", T::string, "", false, "time step of the run: s (second), m (minute) or h (hour)", nullptr},
    };
    for (const std::string& control : field_controls) {
        const FieldInfo* found = find_field(control);
        // An unknown control name is a programming error, so callers must check names that come
        // from users first.
        if (found == nullptr) throw std::logic_error("no field named " + control);
        const FieldInfo& info = *found;
        std::string unit_text = field_unit(info.unit, unit);
        // The column keeps a pointer to the entry find_field returned, not a copy, so that entry
        // must outlive the column. A non-null pointer is also how tidy_schema recognises a field
        // column.
        columns.push_back({tidy_column_name(info), field_type(info.reading), unit_text, false,
                           "text of the field " + std::string(info.control) + " as the run read it" +
                               (unit_text.empty() ? std::string() : ", in " + unit_text),
                           &info});
    }
    // The number of entries must equal tidy_result_columns in the header. Times take the step
    // symbol of the batch, energies are in joules whatever the step.
    const std::vector<TidyColumn> results = {
        {"repeat_no", T::integer, "", false, "the repeat (simulated animal), from 1", nullptr},
        {"day", T::integer, "", false, "the day, from 1", nullptr},
        {"equilibrium_time", T::integer, step, true,
         "first time step of the day whose energy ends above 0, counted from the start of the animal's life; "
         "empty when the energy stayed at or below 0 all day",
         nullptr},
        {"end_of_day_energy_J", T::number, "J", false,
         "energy after the last foraging step of the day (0 when the day had no foraging step)", nullptr},
        {"young_fed_time", T::integer, step, true,
         "time step at which the young were fed that day, counted from the start of the animal's life; "
         "empty when they were not fed",
         nullptr},
        {"final_mean_energy_full_precision_J", T::number, "J", false,
         "mean final energy of the record's repeats at full precision (the export file and the window show it "
         "truncated to two decimals)",
         nullptr},
    };
    columns.insert(columns.end(), results.begin(), results.end());
    return columns;
}

bool cell_fits(ColumnType type, std::string_view cell) {
    // From here on cell has at least one character, so front() may be called on it.
    if (cell.empty() || type == ColumnType::string) return true;
    std::string_view body = cell;
    // body may be empty after this, as for a lone sign, so nothing below calls front() on it.
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    if (type == ColumnType::integer) return digits(body);
    // So nan, inf and -inf fit, but +inf does not.
    if (body == "NaN" || body == "nan" || body == "INF" || body == "inf") return cell.front() != '+';
    const std::size_t e = body.find_first_of("eE");
    // Without an exponent e is npos and the mantissa is the whole body. For -2.5e-3 the body is
    // 2.5e-3, the mantissa 2.5 and the exponent -3, whose sign is dropped before its digits are
    // tested.
    const std::string_view mantissa = body.substr(0, e);
    if (e != std::string_view::npos) {
        std::string_view exponent = body.substr(e + 1);
        if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
        if (!digits(exponent)) return false;
    }
    const std::size_t dot = mantissa.find('.');
    if (dot == std::string_view::npos) return digits(mantissa);
    const std::string_view whole = mantissa.substr(0, dot), fraction = mantissa.substr(dot + 1);
    // Either side of the point may be empty, but not both: .5 and 5. fit, a lone point does not.
    // In 1.2.3 the fraction is 2.3, which fails as digits.
    return (digits(whole) || whole.empty()) && (digits(fraction) || fraction.empty()) &&
           !(whole.empty() && fraction.empty());
}

}  // namespace pellanor
