// The texts of the main window's fields, named after their controls, with
// the defaults the window starts with. The core reads parameters from
// this plain struct, so a run can be carried out without a window.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sim/time_unit.h"

namespace pellanor {

struct FieldTexts {
    // File row.
    std::string textBox1 = "Filename";  // export file name
    std::string textBox3;               // working directory
    std::string split_suffix_tb = "1";  // incremental suffix

    // Model parameters.
    std::string foraging_food_energy_value_J_tb = "120";
    std::string foraging_food_energy_value2_J_tb = "8";
    std::string time_to_ingest_tb = "200";
    std::string time_to_ingest2_tb = "200";
    std::string time_to_reach_foraging_tb = "10000";
    std::string sigmoid_constant_tb = "10";
    std::string foraging_costs_of_foraging_value_Js_tb = "0.09";
    std::string foraging_overall_costs_not_foraging_value_J_tb = "1000";
    std::string foraging_costs_not_foraging_value_Js_tb = "0.07";
    std::string foraging_catch_probability_tb = "0.0025";
    std::string foraging_catch_probability2_tb = "0.002";
    std::string foraging_upper_energy_limit_J_tb = "1200";
    std::string hours_foraging_tb = "12";
    std::string hours_not_foraging_tb = "12";

    // Daily food of the young: foraging_day1_tb .. foraging_day15_tb.
    std::array<std::string, 15> foraging_day_tb = {"200", "210", "220", "230", "240",
                                                   "250", "260", "270", "280", "290",
                                                   "300", "310", "320", "330", "340"};

    // Run.
    std::string foraging_max_time_points_tb = "10";  // Cycles
    std::string foraging_repeats_tb = "10";          // Runs

    // Results buffer.
    std::string foraging_buffer_columns_tb = "100";  // capacity in records
    std::string foraging_store_counter_tb = "0";

    // Plot settings.
    std::string forage_graph_top_tb = "1300";
    std::string forage_graph_bottom_tb = "-5000";

    // Run summary and run outputs.
    std::string foraging_final_mean_tb;
    std::string foraging_mean_time_to_equilibrate_energy_tb = "0";
    std::string foraging_mean_time_to_feed_chics_tb = "0";

    // Hidden: "Percentage of hour foraging (0.0-1.0)".
    std::string foraging_hours_tb = "1";

    // The checked time-unit box.
    TimeUnit time_unit = TimeUnit::seconds;
};

// The text of the field with the given control name ("foraging_day3_tb",
// "hours_foraging_tb", ...), or nullptr for an unknown name.
std::string* field_text(FieldTexts& texts, std::string_view control_name);
const std::string* field_text(const FieldTexts& texts, std::string_view control_name);

// Every control name field_text knows, in the order of the struct.
std::vector<std::string> field_names();

}  // namespace pellanor
