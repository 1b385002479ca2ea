// The table of fields, the record header and the export agree slot by
// slot: a record stored from sixteen distinct field values shows each
// under its own label.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arrays_fixture.h"
#include "results/export.h"
#include "results/results_buffer.h"
#include "sim/fields.h"

namespace pellanor {
namespace {

// The parameter lines of one exported record, label -> value text.
std::vector<std::pair<std::string, std::string>> parameter_lines(const std::string& text) {
    // The text before the run of nine commas becomes the label and the text after it the value.
    // The limit of fifteen lines covers the fourteen parameters and the mean.
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the note line
    while (std::getline(in, line) && lines.size() < 15) {
        // getline splits at the line feed, so the carriage return is still there and would become
        // part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t filler = line.find(",,,,,,,,,");
        // A line without the filler, such as the day headings, ends the parameter part, so a
        // record with too few lines gives a shorter list and not wrong pairs.
        if (filler == std::string::npos) break;
        lines.emplace_back(line.substr(0, filler), line.substr(filler + 9));
    }
    return lines;
}

TEST(FieldTable, EveryHeaderSlotIsExportedUnderItsOwnLabel) {
    FieldTexts texts = testing::texts_for("1", "1", "1");
    texts.time_unit = TimeUnit::minutes;
    texts.foraging_food_energy_value_J_tb = "101";
    texts.foraging_costs_of_foraging_value_Js_tb = "102";
    texts.foraging_overall_costs_not_foraging_value_J_tb = "103";
    texts.foraging_costs_not_foraging_value_Js_tb = "104";
    texts.foraging_catch_probability_tb = "105";
    texts.foraging_mean_time_to_equilibrate_energy_tb = "106";
    texts.foraging_mean_time_to_feed_chics_tb = "107";
    // This one text feeds two slots, counted from 0: slot 7 takes 108.5 as it is, while slot 10
    // wants a whole number. That is why no field is set to 111.
    texts.foraging_upper_energy_limit_J_tb = "108.5";  // no whole number: slot 10 falls back to 10
    texts.foraging_catch_probability2_tb = "109";
    texts.foraging_food_energy_value2_J_tb = "110";
    texts.time_to_reach_foraging_tb = "112";
    texts.sigmoid_constant_tb = "113";
    texts.foraging_final_mean_tb = "114";
    texts.time_to_ingest_tb = "115";
    texts.time_to_ingest2_tb = "116";

    const RecordHeader header = read_record_header(texts, invariant_culture());
    EXPECT_EQ(header, (RecordHeader{101, 102, 103, 104, 105, 106, 107, 108.5, 109, 110, 10, 112, 113, 114, 115,
                                    116}));
    // Two equal values would hide a swap of their slots, so the sixteen must all differ for the
    // comparisons to prove anything.
    EXPECT_EQ(std::set<double>(header.begin(), header.end()).size(), header.size());

    ResultsBuffer buffer;
    ASSERT_TRUE(create_results_buffer(buffer, texts, invariant_culture()));
    std::int32_t counter = 0;
    ASSERT_TRUE(store_results(buffer, counter, texts, invariant_culture(), testing::make_arrays(1, 1)).stored);
    const auto lines = parameter_lines(export_text(buffer, counter, TimeUnit::minutes));

    // The export has its own order and leaves out two slots: 106 and 107 are in the header but
    // have no line. The mean of 1000 comes from the stored arrays, not from the field set to 106.
    // The letter m follows the unit passed to export_text.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Foraging food energy value J", "101"},
        {"Foraging food energy value 2 J", "110"},
        {"Foraging upper energy limit J", "10"},
        {"Time to reach foraging area", "112"},
        {"Sigmoid constant", "113"},
        {"Foraging costs of foraging value J/m", "102"},
        {"Not foraging overall cost J", "103"},
        {"Not foraging costs J/m", "104"},
        {"Foraging catch probability", "105"},
        {"Foraging catch probability 2", "109"},
        {"Upper energy limit J", "108.5"},
        {"Final mean energy J", "114"},
        {"Time to ingest food 1", "115"},
        {"Time to ingest food 2", "116"},
        {"Mean time to equilibrate energy each day (for days that achieved - all days / all repeats) m",
         "1000"},
    };
    EXPECT_EQ(lines, expected);
}

TEST(FieldTable, EachSlotHasOneFieldAndEveryNameIsKnownOnce) {
    // Sets drop duplicates, so reaching the full size shows that each slot and each export line is
    // covered by an entry of its own.
    std::set<int> slots;
    std::set<int> export_lines_seen;
    for (const HeaderSlot& slot : header_slots()) {
        ASSERT_NE(slot.field, nullptr);
        slots.insert(slot.use->slot);
        // Zero or less marks a slot that has no line in the export.
        if (slot.use->export_line > 0) export_lines_seen.insert(slot.use->export_line);
    }
    EXPECT_EQ(slots.size(), record_header_values);
    EXPECT_EQ(export_lines().size(), 14u);
    EXPECT_EQ(export_lines_seen.size(), 14u);

    std::set<std::string_view> names;
    const FieldTexts defaults;
    for (const FieldInfo& info : field_table()) {
        // Control names and short names go into one set, so a short name must also differ from
        // every control name. Otherwise a lookup by that name could mean two fields.
        EXPECT_TRUE(names.insert(info.control).second) << info.control;
        if (!info.short_name.empty()) {
            EXPECT_TRUE(names.insert(info.short_name).second) << info.short_name;
        }
        // Comparing addresses checks that the lookup returns the table's own entry and not another
        // one with the same content.
        EXPECT_EQ(find_field(info.control), &info);
        // A FieldTexts made without arguments must hold the table's default text for each field.
        EXPECT_EQ(text_of(defaults, info), info.default_text);
        EXPECT_FALSE(info.label.empty()) << info.control;
    }
    // A short name leads to the entry of its control name, and an unknown name gives null.
    EXPECT_EQ(find_field("day15")->control, "foraging_day15_tb");
    EXPECT_EQ(find_field("nonsense"), nullptr);
}

}  // namespace
}  // namespace pellanor
