// The texts of the main window's fields, named after their controls. A
// new FieldTexts holds the defaults the window starts with, taken from the
// table of fields (sim/fields.h). The core reads parameters from this
// plain struct, so a run can be carried out without a window.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sim/culture.h"
#include "sim/time_unit.h"

namespace pellanor {

// The days whose food the young need has a field of its own
// (foraging_day1_tb .. foraging_day15_tb); later days need none.
inline constexpr std::size_t days_with_food = 15;

// The parameter values at the start of every results record.
inline constexpr std::size_t record_header_values = 16;

struct FieldTexts {
    // Every text at its default (field_table()), seconds as the unit.
    FieldTexts();
    // The same with the number defaults in the culture's notation
    // (default_text in sim/fields.h): "0.09" becomes "0,09" where ","
    // is the decimal separator.
    explicit FieldTexts(const Culture& culture);

    // File row.
    std::string textBox1;         // export file name
    std::string textBox3;         // working directory
    std::string split_suffix_tb;  // incremental suffix

    // Model parameters.
    std::string foraging_food_energy_value_J_tb;
    std::string foraging_food_energy_value2_J_tb;
    std::string time_to_ingest_tb;
    std::string time_to_ingest2_tb;
    std::string time_to_reach_foraging_tb;
    std::string sigmoid_constant_tb;
    std::string foraging_costs_of_foraging_value_Js_tb;
    std::string foraging_overall_costs_not_foraging_value_J_tb;
    std::string foraging_costs_not_foraging_value_Js_tb;
    std::string foraging_catch_probability_tb;
    std::string foraging_catch_probability2_tb;
    std::string foraging_upper_energy_limit_J_tb;
    std::string hours_foraging_tb;
    std::string hours_not_foraging_tb;

    // Daily food of the young: foraging_day1_tb .. foraging_day15_tb.
    std::array<std::string, days_with_food> foraging_day_tb;

    // Run.
    std::string foraging_max_time_points_tb;  // Cycles
    std::string foraging_repeats_tb;          // Runs

    // Results buffer.
    std::string foraging_buffer_columns_tb;  // capacity in records
    std::string foraging_store_counter_tb;

    // Plot settings.
    std::string forage_graph_top_tb;
    std::string forage_graph_bottom_tb;

    // Run summary and run outputs.
    std::string foraging_final_mean_tb;
    std::string foraging_mean_time_to_equilibrate_energy_tb;
    std::string foraging_mean_time_to_feed_chics_tb;

    // Hidden: "Percentage of hour foraging (0.0-1.0)".
    std::string foraging_hours_tb;

    // The checked time-unit box.
    TimeUnit time_unit = TimeUnit::seconds;
};

// The text of the field with the given control name ("foraging_day3_tb",
// "hours_foraging_tb", ...), or nullptr for an unknown name (short names
// are not taken here: find_field in sim/fields.h knows them).
std::string* field_text(FieldTexts& texts, std::string_view control_name);
const std::string* field_text(const FieldTexts& texts, std::string_view control_name);

// Every control name field_text knows, in the order of the table of fields.
std::vector<std::string> field_names();

}  // namespace pellanor
