/*
 * Holds the constant table that describes the fields of FieldTexts, and answers lookups, readings
 * and formatting from it. The table is built on first use and completed with the window's labels;
 * the header slots and export lines are then derived from it, so a changed row carries through to
 * them. Readers reach a text through text_of, parse it in the caller's culture and fall back to
 * the row's value when it does not parse. A wrong table entry or internal name throws, while an
 * unknown name given to find_field is an ordinary result.
 */
#include "sim/fields.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "sim/numbers.h"
#include "sim/quote_text.h"

namespace pellanor {
namespace {

using R = Reading;
using W = WriteBack;
using F = FieldTexts;

// The daily food field of day n (1 to 15).
FieldInfo day_row(std::string_view control, std::string_view short_name, std::string_view default_text, int day) {
    // No member is given, so text_of finds the text through the day: day 3 is element 2 of
    // foraging_day_tb.
    return {.control = control,
            .short_name = short_name,
            .label = "Cycle n (food the young need on day n), J",
            .default_text = default_text,
            .reading = R::strict_decimal,
            .unit = "J",
            .day = day};
}

// Every label of the main window with its start-up text, in the window's
// order. The window builds its labels from here, and a field's listing
// label is the text of the label beside it.
constexpr WindowLabel labels[] = {
    {"label1", "Incremental suffix"},
    {"label1086", "Time unit:"},
    {"label996", "Food 1"},
    {"label997", "Food 2"},
    {"label656", "Energy value of food items, J"},
    {"time_to_ingest_label", "Time to ingest, s ( integer value only )"},
    {"time_to_reach_foraging_label", "Time to reach foraging area, s"},
    {"sigmoid_constant_label", "Sigmoid constant"},
    {"label657", "The costs of foraging, J/s"},
    {"label658", "The overall costs of not foraging, J"},
    {"label659", "The costs of not foraging, J/s"},
    {"label663", "Probability (0.0 -> 1.0)"},
    {"label1090", "Max upper energy limit allowed, J"},
    {"label5", "Hours foraging"},
    {"label6", "Hours NOT foraging"},
    {"label998", "Cycle 1"},
    {"label999", "Cycle 8"},
    {"label1000", "Cycle 9"},
    {"label1001", "Cycle 15"},
    {"label660", "Cycles"},
    {"label661", "Runs"},
    {"seed_label", "Seed"},
    {"label1087", "Final mean"},
    {"label673", "Mean time to equilibrate energy"},
    {"label987", "Mean time to feed chic's"},
    {"label989", "Line thickness"},
    {"label990", "Graph top"},
    {"label991", "Graph bottom"},
    {"label1002", "Percentage of hour foraging (0.0-1.0)"},
};

// The listing label of every row that has a window label: its text, and
// where two fields share it (Food 1 and Food 2) the column in brackets.
void name_from_labels(std::vector<FieldInfo>& rows) {
    // Needs the complete table, because whether a label is shared shows only when all rows are
    // there.
    for (FieldInfo& info : rows) {
        // Rows without a window label, such as the daily foods and the results buffer, keep the
        // label written in the table.
        if (info.label_control.empty()) continue;
        const auto same_label = [&](const FieldInfo& other) { return other.label_control == info.label_control; };
        info.label = std::string(window_label(info.label_control));
        // The count includes the row itself, so 1 means that the label is its own and needs no
        // addition.
        if (std::count_if(rows.begin(), rows.end(), same_label) < 2) continue;
        // The first row with the label, in table order, is taken as Food 1 and any later one as
        // Food 2, so the order of the rows matters. food1 and food2 share label656 and become
        // "Energy value of food items, J (Food 1)" and "Energy value of food items, J (Food 2)".
        const bool food1 = &*std::find_if(rows.begin(), rows.end(), same_label) == &info;
        info.label += " (" + std::string(window_label(food1 ? "label996" : "label997")) + ")";
    }
}

// Makes the rows in the order in which field_names lists them. A row reaches its text by a member
// or, for the daily foods, by its day. The slots of all rows together must cover 0 to
// record_header_values - 1 once each, which build_header checks; a new slot therefore also needs a
// larger record_header_values.
std::vector<FieldInfo> build_table() {
    // A header slot: its number, its export line (0: not exported), its
    // export label and whether the label ends in the unit letter.
    const auto slot = [](int number, int line, std::string_view label, bool unit_letter = false) {
        // The reading stays unset, so build_header takes the field's own reading and fallback for
        // the slot.
        return HeaderUse{.slot = number, .export_label = label, .unit_letter = unit_letter, .export_line = line};
    };
    std::vector<FieldInfo> rows = {
        // File row.
        {.control = "textBox1", .label = "(export file name)", .default_text = "Filename", .member = &F::textBox1},
        {.control = "textBox3", .label = "(working directory)", .default_text = "", .member = &F::textBox3},
        {.control = "split_suffix_tb", .label_control = "label1", .default_text = "1",
         .reading = R::integer, .fallback = 1, .member = &F::split_suffix_tb},

        // Model parameters.
        {.control = "foraging_food_energy_value_J_tb", .short_name = "food1",
         .label_control = "label656", .default_text = "120", .reading = R::decimal,
         .fallback = 10, .unit = "J", .header = slot(0, 1, "Foraging food energy value J"),
         .member = &F::foraging_food_energy_value_J_tb},
        {.control = "foraging_food_energy_value2_J_tb", .short_name = "food2",
         .label_control = "label656", .default_text = "8", .reading = R::decimal,
         .fallback = 10, .unit = "J", .header = slot(9, 2, "Foraging food energy value 2 J"),
         .member = &F::foraging_food_energy_value2_J_tb},
        {.control = "time_to_ingest_tb", .short_name = "ingest1",
         .label_control = "time_to_ingest_label", .default_text = "200", .reading = R::integer,
         .fallback = 1, .unit = "steps", .header = slot(14, 13, "Time to ingest food 1"),
         .member = &F::time_to_ingest_tb},
        {.control = "time_to_ingest2_tb", .short_name = "ingest2",
         .label_control = "time_to_ingest_label", .default_text = "200", .reading = R::integer,
         .fallback = 1, .unit = "steps", .header = slot(15, 14, "Time to ingest food 2"),
         .member = &F::time_to_ingest2_tb},
        {.control = "time_to_reach_foraging_tb", .short_name = "reach", .label_control = "time_to_reach_foraging_label",
         .default_text = "10000", .reading = R::integer, .fallback = 1000, .unit = "steps",
         .header = slot(11, 4, "Time to reach foraging area"), .member = &F::time_to_reach_foraging_tb},
        {.control = "sigmoid_constant_tb", .short_name = "sigmoid", .label_control = "sigmoid_constant_label",
         .default_text = "10", .reading = R::integer, .fallback = 10, .unit = "1",
         .header = slot(12, 5, "Sigmoid constant"), .member = &F::sigmoid_constant_tb},
        {.control = "foraging_costs_of_foraging_value_Js_tb", .short_name = "cost",
         .label_control = "label657", .default_text = "0.09", .reading = R::decimal, .fallback = 10,
         .unit = "J/step", .header = slot(1, 6, "Foraging costs of foraging value J/", true),
         .member = &F::foraging_costs_of_foraging_value_Js_tb},
        {.control = "foraging_overall_costs_not_foraging_value_J_tb", .short_name = "deficit",
         .label_control = "label658", .default_text = "1000", .reading = R::integer,
         .fallback = 10, .unit = "J", .header = slot(2, 7, "Not foraging overall cost J"),
         .member = &F::foraging_overall_costs_not_foraging_value_J_tb},
        {.control = "foraging_costs_not_foraging_value_Js_tb", .short_name = "rest_cost",
         .label_control = "label659", .default_text = "0.07", .reading = R::decimal, .fallback = 10,
         .unit = "J/step", .header = slot(3, 8, "Not foraging costs J/", true),
         .member = &F::foraging_costs_not_foraging_value_Js_tb},
        {.control = "foraging_catch_probability_tb", .short_name = "p1",
         .label_control = "label663", .default_text = "0.0025", .reading = R::decimal,
         .fallback = 0.1, .unit = "probability per step", .header = slot(4, 9, "Foraging catch probability"),
         .member = &F::foraging_catch_probability_tb},
        {.control = "foraging_catch_probability2_tb", .short_name = "p2",
         .label_control = "label663", .default_text = "0.002", .reading = R::decimal,
         .fallback = 0.1, .unit = "probability per step", .header = slot(8, 10, "Foraging catch probability 2"),
         .member = &F::foraging_catch_probability2_tb},
        // Read by decimal parse for the run and slot 7, and once more by
        // integer parse (fallback 10) for slot 10.
        {.control = "foraging_upper_energy_limit_J_tb", .short_name = "limit",
         .label_control = "label1090", .default_text = "1200", .reading = R::decimal,
         .fallback = 0, .write_back = W::general, .unit = "J", .header = slot(7, 11, "Upper energy limit J"),
         .second_header = {.slot = 10, .export_label = "Foraging upper energy limit J", .export_line = 3,
                           .reading = R::integer, .fallback = 10},
         .member = &F::foraging_upper_energy_limit_J_tb},
        {.control = "hours_foraging_tb", .short_name = "hours", .label_control = "label5", .default_text = "12",
         .reading = R::integer, .fallback = 12, .write_back = W::integer, .unit = "h",
         .member = &F::hours_foraging_tb},
        {.control = "hours_not_foraging_tb", .short_name = "rest_hours", .label_control = "label6",
         .default_text = "12", .reading = R::integer, .fallback = 12, .write_back = W::integer, .unit = "h",
         .member = &F::hours_not_foraging_tb},

        // Daily food of the young.
        day_row("foraging_day1_tb", "day1", "200", 1),
        day_row("foraging_day2_tb", "day2", "210", 2),
        day_row("foraging_day3_tb", "day3", "220", 3),
        day_row("foraging_day4_tb", "day4", "230", 4),
        day_row("foraging_day5_tb", "day5", "240", 5),
        day_row("foraging_day6_tb", "day6", "250", 6),
        day_row("foraging_day7_tb", "day7", "260", 7),
        day_row("foraging_day8_tb", "day8", "270", 8),
        day_row("foraging_day9_tb", "day9", "280", 9),
        day_row("foraging_day10_tb", "day10", "290", 10),
        day_row("foraging_day11_tb", "day11", "300", 11),
        day_row("foraging_day12_tb", "day12", "310", 12),
        day_row("foraging_day13_tb", "day13", "320", 13),
        day_row("foraging_day14_tb", "day14", "330", 14),
        day_row("foraging_day15_tb", "day15", "340", 15),

        // Run.
        {.control = "foraging_max_time_points_tb", .short_name = "cycles", .label_control = "label660", .default_text = "10",
         .reading = R::integer, .fallback = 10, .unit = "days", .member = &F::foraging_max_time_points_tb},
        {.control = "foraging_repeats_tb", .short_name = "runs", .label_control = "label661", .default_text = "10",
         .reading = R::integer, .fallback = 10, .unit = "repeats", .member = &F::foraging_repeats_tb},

        // Results buffer.
        {.control = "foraging_buffer_columns_tb", .label = "(capacity, beside \"Create buffer\")",
         .default_text = "100", .reading = R::integer, .fallback = 10, .unit = "records",
         .member = &F::foraging_buffer_columns_tb},
        {.control = "foraging_store_counter_tb", .label = "(records stored, beside \"Add to buffer\")",
         .default_text = "0", .unit = "records", .member = &F::foraging_store_counter_tb},

        // Plot settings.
        {.control = "forage_graph_top_tb", .short_name = "top", .label_control = "label990", .default_text = "1300",
         .reading = R::strict_integer, .unit = "J", .member = &F::forage_graph_top_tb},
        {.control = "forage_graph_bottom_tb", .short_name = "bottom", .label_control = "label991",
         .default_text = "-5000", .reading = R::strict_integer, .unit = "J", .member = &F::forage_graph_bottom_tb},

        // Run summary and run outputs (read-only; nothing writes the two
        // mean times, so their slots hold 0).
        {.control = "foraging_final_mean_tb", .label_control = "label1087", .default_text = "", .reading = R::decimal,
         .fallback = 10, .unit = "J", .header = slot(13, 12, "Final mean energy J"),
         .member = &F::foraging_final_mean_tb},
        {.control = "foraging_mean_time_to_equilibrate_energy_tb", .label_control = "label673",
         .default_text = "0", .reading = R::integer, .fallback = 0, .unit = "steps", .header = slot(5, 0, ""),
         .member = &F::foraging_mean_time_to_equilibrate_energy_tb},
        {.control = "foraging_mean_time_to_feed_chics_tb", .label_control = "label987", .default_text = "0",
         .reading = R::integer, .fallback = 0, .unit = "steps", .header = slot(6, 0, ""),
         .member = &F::foraging_mean_time_to_feed_chics_tb},

        // Hidden.
        {.control = "foraging_hours_tb", .short_name = "fraction", .label_control = "label1002",
         .default_text = "1", .reading = R::decimal, .fallback = 0.5, .unit = "fraction of an hour",
         .member = &F::foraging_hours_tb},
    };
    // Comes after the last row, since it compares each row with all the others.
    name_from_labels(rows);
    return rows;
}

// The vector is not changed after it is built, so the pointers to rows that find_field and the
// header slots hand out stay valid. The static is initialised once even when several threads make
// the first call.
const std::vector<FieldInfo>& table() {
    // Built once, never changed: a constant, not state.
    static const std::vector<FieldInfo> rows = build_table();
    return rows;
}

// slots is indexed by slot number, while lines holds only the slots that are exported, in the
// order of their export lines.
struct Header {
    std::array<HeaderSlot, record_header_values> slots{};
    std::vector<const HeaderSlot*> lines;
};

// Inverts the table: rows name their slots, and here each slot learns its row. The first pass
// places the uses and refuses a slot claimed twice, the second refuses a gap and collects the
// exported slots. A mistake in the table thus shows on the first use of the header rather than as
// a wrong value in a record.
Header build_header() {
    Header header;
    for (const FieldInfo& info : table()) {
        for (const HeaderUse* use : {&info.header, &info.second_header}) {
            // A negative slot marks a use that is not there; most rows have no second one.
            if (use->slot < 0) continue;
            // at() throws for a slot number of record_header_values or more.
            HeaderSlot& slot = header.slots.at(static_cast<std::size_t>(use->slot));
            if (slot.field != nullptr) throw std::logic_error("two fields claim one header slot");
            // A use with its own reading also brings its own fallback; otherwise both come from
            // the field. The upper energy limit fills slot 7 as a decimal with fallback 0, and
            // slot 10 as an integer with fallback 10.
            slot = {&info, use, use->reading.value_or(info.reading), use->reading ? use->fallback : info.fallback};
        }
    }
    for (const HeaderSlot& slot : header.slots) {
        if (slot.field == nullptr) throw std::logic_error("a header slot without a field");
        if (slot.use->export_line > 0) header.lines.push_back(&slot);
    }
    std::sort(header.lines.begin(), header.lines.end(),
              [](const HeaderSlot* a, const HeaderSlot* b) { return a->use->export_line < b->use->export_line; });
    return header;
}

const Header& header() {
    // If build_header throws, the static stays unbuilt, so the next call tries again and throws
    // again.
    static const Header built = build_header();
    return built;
}

}  // namespace

std::string_view reading_name(Reading reading) {
    switch (reading) {
        case Reading::integer: return "integer";
        case Reading::decimal: return "decimal";
        case Reading::strict_decimal: return "strict decimal";
        case Reading::strict_integer: return "strict integer";
        case Reading::text: return "text";
    }
    // Reached only by a value that is none of the cases above; without a default case, a compiler
    // can warn when a new reading is not handled.
    return "?";
}

std::string_view write_back_name(WriteBack write_back) {
    switch (write_back) {
        case WriteBack::none: return "none";
        case WriteBack::integer: return "integer";
        case WriteBack::general: return "general";
    }
    return "?";
}

std::span<const FieldInfo> field_table() { return table(); }

std::span<const WindowLabel> window_labels() { return labels; }

std::string_view window_label(std::string_view control) {
    for (const WindowLabel& label : labels)
        if (label.control == control) return label.text;
    // The names come from the code, not from a user, so an unknown one is a programming error. A
    // misspelt label_control in a row is caught here while the table is built.
    throw std::logic_error("no label named " + std::string(control));
}

const FieldInfo* find_field(std::string_view name) {
    // The test for an empty short name is needed because some rows have none: without it, an empty
    // name would match the first of them.
    for (const FieldInfo& info : table())
        if (info.control == name || (!info.short_name.empty() && info.short_name == name)) return &info;
    // No throw here, as the name may be one that a user typed; make_sweep_plan turns nullptr into
    // an error message.
    return nullptr;
}

// Takes control names only, not short names, and throws where find_field would return nullptr: it
// is for names fixed in the code.
const FieldInfo& field(std::string_view control) {
    for (const FieldInfo& info : table())
        if (info.control == control) return info;
    throw std::logic_error("no field named " + std::string(control));
}

// Finds the row by the member it describes, so a caller such as the sweep check need not spell the
// control name. The daily foods cannot be told apart this way, since they have no member.
const FieldInfo& field(FieldMember member) {
    for (const FieldInfo& info : table())
        if (info.member == member) return info;
    throw std::logic_error("no field of that member");
}

// The one place that knows where a row's text lives. The reference points into texts and lasts no
// longer than it; a row without a member must have a day from 1 to 15, or at() throws.
std::string& text_of(FieldTexts& texts, const FieldInfo& info) {
    return info.member != nullptr ? texts.*info.member : texts.foraging_day_tb.at(static_cast<std::size_t>(info.day - 1));
}

const std::string& text_of(const FieldTexts& texts, const FieldInfo& info) {
    return info.member != nullptr ? texts.*info.member : texts.foraging_day_tb.at(static_cast<std::size_t>(info.day - 1));
}

namespace {

// The note of a field whose text did not read. A field that the run writes
// back loses the typed text, so its note keeps it.
FieldFallback fallback_of(const FieldInfo& info, const std::string& text, bool whole_number_expected,
                          const std::string& value_used) {
    std::string note = whole_number_expected ? "Not a whole number" : "Not a number";
    if (info.write_back != WriteBack::none) note += " (" + quoted_for_message(text) + ")";
    note += ": this run used " + value_used;
    return {info.control, info.fallback, std::move(note), text};
}

}  // namespace

// Does not fail: a text that does not parse gives the row's fallback, and the caller learns of it
// only through fallbacks. With a null fallbacks the note is not made and the value is the same.
std::int32_t read_integer(const FieldTexts& texts, const FieldInfo& info, const Culture& culture,
                          std::vector<FieldFallback>* fallbacks) {
    const std::string& text = text_of(texts, info);
    const auto value = parse_integer(text, culture);
    if (value) return *value;
    // The fallback is a double because decimal rows share the field, with values such as 0.1.
    // Integer rows hold whole ones, so the cast loses nothing.
    const auto fallback = static_cast<std::int32_t>(info.fallback);
    if (fallbacks != nullptr) {
        // A decimal with a fraction is a number, but not a whole one.
        const auto decimal = parse_decimal(text, culture);
        // If "12.5" is typed for the hours of foraging, 12.5 differs from its whole part 12, and
        // the note says "Not a whole number". The isfinite test keeps out NaN, which is unequal
        // even to itself and would pass as a fraction.
        const bool fraction = decimal && std::isfinite(*decimal) && *decimal != std::trunc(*decimal);
        fallbacks->push_back(fallback_of(info, text, fraction, format_integer(fallback, culture)));
    }
    return fallback;
}

// Works as read_integer does, but without the second parse: a number with a fraction is accepted
// here, so a failure is noted as "Not a number". Text that does not parse in
// foraging_catch_probability_tb gives 0.1.
double read_decimal(const FieldTexts& texts, const FieldInfo& info, const Culture& culture,
                    std::vector<FieldFallback>* fallbacks) {
    const std::string& text = text_of(texts, info);
    const auto value = parse_decimal(text, culture);
    if (value) return *value;
    if (fallbacks != nullptr)
        fallbacks->push_back(fallback_of(info, text, false, format_general(info.fallback, culture)));
    return info.fallback;
}

// The table writes its numbers in the invariant culture, so they are parsed in that one and
// formatted in the wanted one. Formatting the table's text directly would leave its "." in place
// where the culture has another separator.
std::string default_text(const FieldInfo& info, const Culture& culture) {
    const Culture invariant = invariant_culture();
    switch (info.reading) {
        case Reading::integer:
        case Reading::strict_integer:
            // A default that does not parse leaves the switch and is returned as the table has it.
            if (const auto value = parse_integer(info.default_text, invariant)) return format_integer(*value, culture);
            break;
        case Reading::decimal:
        case Reading::strict_decimal:
            if (const auto value = parse_decimal(info.default_text, invariant)) return format_general(*value, culture);
            break;
        case Reading::text:
            break;
    }
    // Text fields end here too, so a point in a file name is not taken for a decimal separator.
    return std::string(info.default_text);
}

std::string write_back_text(const FieldInfo& info, double value, const Culture& culture) {
    switch (info.write_back) {
        case WriteBack::integer:
            // The cast drops the fraction towards zero, so 12.9 is written as 12. The value must
            // be finite and fit std::int64_t, because the cast is undefined otherwise.
            return format_integer(static_cast<std::int64_t>(value), culture);
        case WriteBack::general:
            return format_general(value, culture);
        case WriteBack::none:
            break;
    }
    // Only the two hours fields and the upper energy limit have a write-back; asking for any other
    // row is a programming error.
    throw std::logic_error("the field " + std::string(info.control) + " is not written back");
}

// The first call builds the table and the header if nothing has yet, so an inconsistent table
// throws from here.
const std::array<HeaderSlot, record_header_values>& header_slots() { return header().slots; }

std::span<const HeaderSlot* const> export_lines() { return header().lines; }

}  // namespace pellanor
