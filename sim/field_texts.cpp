#include "sim/field_texts.h"

#include <cstddef>

namespace pellanor {
namespace {

struct NamedField {
    std::string_view name;
    std::string FieldTexts::*member;
};

// The plain text fields in the order of the struct; the daily food fields
// sit between hours_not_foraging_tb and foraging_max_time_points_tb.
constexpr NamedField fields_before_days[] = {
    {"textBox1", &FieldTexts::textBox1},
    {"textBox3", &FieldTexts::textBox3},
    {"split_suffix_tb", &FieldTexts::split_suffix_tb},
    {"foraging_food_energy_value_J_tb", &FieldTexts::foraging_food_energy_value_J_tb},
    {"foraging_food_energy_value2_J_tb", &FieldTexts::foraging_food_energy_value2_J_tb},
    {"time_to_ingest_tb", &FieldTexts::time_to_ingest_tb},
    {"time_to_ingest2_tb", &FieldTexts::time_to_ingest2_tb},
    {"time_to_reach_foraging_tb", &FieldTexts::time_to_reach_foraging_tb},
    {"sigmoid_constant_tb", &FieldTexts::sigmoid_constant_tb},
    {"foraging_costs_of_foraging_value_Js_tb", &FieldTexts::foraging_costs_of_foraging_value_Js_tb},
    {"foraging_overall_costs_not_foraging_value_J_tb",
     &FieldTexts::foraging_overall_costs_not_foraging_value_J_tb},
    {"foraging_costs_not_foraging_value_Js_tb", &FieldTexts::foraging_costs_not_foraging_value_Js_tb},
    {"foraging_catch_probability_tb", &FieldTexts::foraging_catch_probability_tb},
    {"foraging_catch_probability2_tb", &FieldTexts::foraging_catch_probability2_tb},
    {"foraging_upper_energy_limit_J_tb", &FieldTexts::foraging_upper_energy_limit_J_tb},
    {"hours_foraging_tb", &FieldTexts::hours_foraging_tb},
    {"hours_not_foraging_tb", &FieldTexts::hours_not_foraging_tb},
};

constexpr NamedField fields_after_days[] = {
    {"foraging_max_time_points_tb", &FieldTexts::foraging_max_time_points_tb},
    {"foraging_repeats_tb", &FieldTexts::foraging_repeats_tb},
    {"foraging_buffer_columns_tb", &FieldTexts::foraging_buffer_columns_tb},
    {"foraging_store_counter_tb", &FieldTexts::foraging_store_counter_tb},
    {"forage_graph_top_tb", &FieldTexts::forage_graph_top_tb},
    {"forage_graph_bottom_tb", &FieldTexts::forage_graph_bottom_tb},
    {"foraging_final_mean_tb", &FieldTexts::foraging_final_mean_tb},
    {"foraging_mean_time_to_equilibrate_energy_tb", &FieldTexts::foraging_mean_time_to_equilibrate_energy_tb},
    {"foraging_mean_time_to_feed_chics_tb", &FieldTexts::foraging_mean_time_to_feed_chics_tb},
    {"foraging_hours_tb", &FieldTexts::foraging_hours_tb},
};

std::string day_field_name(std::size_t day) { return "foraging_day" + std::to_string(day) + "_tb"; }

// The 0-based index of a daily food field name "foraging_dayN_tb" (N from
// 1 to 15, no leading zero), or -1.
int day_index(std::string_view name) {
    constexpr std::string_view prefix = "foraging_day";
    constexpr std::string_view suffix = "_tb";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return -1;
    const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (number.empty() || number.size() > 2 || number.front() == '0') return -1;
    int day = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return -1;
        day = day * 10 + (c - '0');
    }
    return day <= 15 ? day - 1 : -1;
}

template <typename Texts>
auto* find_field(Texts& texts, std::string_view name) {
    for (const auto& field : fields_before_days)
        if (field.name == name) return &(texts.*field.member);
    for (const auto& field : fields_after_days)
        if (field.name == name) return &(texts.*field.member);
    const int day = day_index(name);
    return day >= 0 ? &texts.foraging_day_tb[static_cast<std::size_t>(day)] : nullptr;
}

}  // namespace

std::string* field_text(FieldTexts& texts, std::string_view control_name) {
    return find_field(texts, control_name);
}

const std::string* field_text(const FieldTexts& texts, std::string_view control_name) {
    return find_field(texts, control_name);
}

std::vector<std::string> field_names() {
    std::vector<std::string> names;
    for (const auto& field : fields_before_days) names.emplace_back(field.name);
    for (std::size_t day = 1; day <= 15; ++day) names.push_back(day_field_name(day));
    for (const auto& field : fields_after_days) names.emplace_back(field.name);
    return names;
}

}  // namespace pellanor
