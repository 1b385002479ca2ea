// The columns of the tidy table, written once: name, type, unit in the
// batch's time unit, whether a cell may be empty ("not reached") and what
// the column holds. The tidy writer, its Table Schema and the readers of
// other languages all take the columns from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/fields.h"
#include "sim/time_unit.h"

namespace pellanor {

// The Table Schema types the columns use.
enum class ColumnType { integer, number, string };
std::string_view column_type_name(ColumnType type);  // "integer", "number", "string"

struct TidyColumn {
    std::string name;              // snake_case, syntactic in R and Python, no reserved word
    ColumnType type = ColumnType::string;
    std::string unit;              // in the batch's time unit ("J/min"); empty: none
    bool may_be_missing = false;   // an empty cell means "not reached"
    std::string description;
    const FieldInfo* field = nullptr;  // the field whose text the column holds; nullptr: not a field
};

// The column name of a field: its short name, else its control name.
std::string tidy_column_name(const FieldInfo& info);

// Every column in order: record, seed, time_unit, one per field of
// field_controls (control names), repeat_no, day, equilibrium_time,
// end_of_day_energy_J, young_fed_time, final_mean_energy_full_precision_J.
std::vector<TidyColumn> tidy_columns(const std::vector<std::string>& field_controls, TimeUnit unit);

// The number of columns after the fields: repeat_no ... the final mean.
constexpr std::size_t tidy_result_columns = 6;

// Whether a cell's text is of the type as a Table Schema reads it:
// integer "[+-]digits", number the decimal form with an optional exponent
// or NaN, INF, -INF (and the lower-case forms the table writes). An empty
// cell is missing and fits every type.
bool cell_fits(ColumnType type, std::string_view cell);

}  // namespace pellanor
