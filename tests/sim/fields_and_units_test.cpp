/*
 * Checks what lies behind the input fields: the labels and step counts of each time unit, the
 * choice of unit from three flags, access to a field's text by its name, and the default texts
 * under different number formats. The lookup and default tests loop over the program's own lists
 * of fields, so a new field is covered without a new case, though the expected number of names is
 * fixed and must be raised with it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/field_texts.h"
#include "sim/fields.h"
#include "sim/numbers.h"
#include "sim/time_unit.h"
#include "test_cultures.h"

namespace pellanor {
namespace {

TEST(TimeUnits, LabelsAndStepCounts) {
    const UnitLabels minutes = unit_labels(TimeUnit::minutes);
    EXPECT_EQ(minutes.label657, "The costs of foraging, J/m");
    EXPECT_EQ(minutes.label659, "The costs of not foraging, J/m");
    EXPECT_EQ(minutes.time_to_reach_foraging_label, "Time to reach foraging area, m");
    EXPECT_EQ(minutes.time_to_ingest_label, "Time to ingest, m ( integer value only )");
    EXPECT_EQ(unit_labels(TimeUnit::seconds).label657, "The costs of foraging, J/s");
    EXPECT_EQ(unit_labels(TimeUnit::hours).time_to_ingest_label, "Time to ingest, h ( integer value only )");

    EXPECT_EQ(unit_letter(TimeUnit::hours), 'h');
    EXPECT_EQ(steps_per_hour(TimeUnit::seconds), 3600);
    EXPECT_EQ(steps_per_hour(TimeUnit::minutes), 60);
    EXPECT_EQ(steps_per_hour(TimeUnit::hours), 1);
    EXPECT_EQ(steps_per_24h_day(TimeUnit::seconds), 86400);
    EXPECT_EQ(steps_per_24h_day(TimeUnit::minutes), 1440);
    EXPECT_EQ(steps_per_24h_day(TimeUnit::hours), 24);
}

// The flags stand for seconds, minutes and hours in that order, and the earliest one set wins.
// With none set the unit is seconds.
TEST(TimeUnits, FirstCheckedBoxDecides) {
    EXPECT_EQ(selected_unit(false, false, false), TimeUnit::seconds);
    EXPECT_EQ(selected_unit(true, true, true), TimeUnit::seconds);
    EXPECT_EQ(selected_unit(false, true, true), TimeUnit::minutes);
    EXPECT_EQ(selected_unit(false, false, true), TimeUnit::hours);
}

TEST(FieldTextsLookup, EveryNameReachesItsOwnMember) {
    FieldTexts texts;
    const auto names = field_names();
    EXPECT_EQ(names.size(), 42u);
    // A set drops duplicates, so equal sizes mean that no name is listed twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    // Write each field's own name into it, then every name must read back
    // its own text: two names on one member would show here.
    for (const auto& name : names) {
        std::string* text = field_text(texts, name);
        ASSERT_NE(text, nullptr) << name;
        *text = name;
    }
    // Reading through a const reference checks that the lookup also works on texts that may not be
    // changed.
    const FieldTexts& view = texts;
    for (const auto& name : names) EXPECT_EQ(*field_text(view, name), name);

    // Names count days from 1 and the array from 0, so day 15 is at index 14.
    EXPECT_EQ(texts.foraging_day_tb[0], "foraging_day1_tb");
    EXPECT_EQ(texts.foraging_day_tb[14], "foraging_day15_tb");
    EXPECT_EQ(texts.hours_foraging_tb, "hours_foraging_tb");
    EXPECT_EQ(texts.textBox3, "textBox3");
    EXPECT_EQ(names.front(), "textBox1");
    EXPECT_EQ(names.back(), "foraging_hours_tb");
}

// A name must match exactly: day numbers outside 1 to 15, a leading zero, a missing number or
// another capital find nothing. time_unit is a member, but it holds no text.
TEST(FieldTextsLookup, UnknownNames) {
    FieldTexts texts;
    for (const char* name : {"", "foraging_day0_tb", "foraging_day16_tb", "foraging_day03_tb",
                             "foraging_day_tb", "foraging_dayx_tb", "Hours_foraging_tb", "time_unit"})
        EXPECT_EQ(field_text(texts, name), nullptr) << name;
    EXPECT_EQ(*field_text(texts, "foraging_day3_tb"), "220");
}

TEST(DefaultTexts, MeanTheSameValueInEveryCulture) {
    const Culture swiss{.decimal_separator = ".", .group_separator = "\xE2\x80\x99"};
    const struct {
        const char* what;
        Culture culture;
        const char* cost;     // the default of the costs of foraging
        // In the last case the minus is three UTF-8 bytes. Its literal is split before 5000
        // because a hex escape would otherwise take those digits in too.
        const char* bottom;   // the default of "Graph bottom"
    } cases[] = {
        {"English", testing::english(), "0.09", "-5000"},
        {"German", testing::german(), "0,09", "-5000"},
        {"Swiss German", swiss, "0.09", "-5000"},
        {"typographic minus", testing::nordic(), "0,09", "\xE2\x88\x92" "5000"},
    };
    // The table's default texts are read in this culture to get the reference values.
    const Culture invariant = invariant_culture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FieldTexts texts(c.culture);
        EXPECT_EQ(texts.foraging_costs_of_foraging_value_Js_tb, c.cost);
        EXPECT_EQ(texts.forage_graph_bottom_tb, c.bottom);
        for (const FieldInfo& info : field_table()) {
            SCOPED_TRACE(std::string(info.control));
            const std::string& text = text_of(texts, info);
            switch (info.reading) {
                case Reading::integer:
                case Reading::strict_integer:
                    // A default that is no integer has no value to compare, so it is passed over
                    // here.
                    if (parse_integer(info.default_text, invariant)) {
                        // Values are compared, not texts: "-5000" and the same number with a
                        // typographic minus differ as strings but must parse alike.
                        EXPECT_EQ(parse_integer(text, c.culture), parse_integer(info.default_text, invariant));
                    }
                    break;
                case Reading::decimal:
                case Reading::strict_decimal:
                    if (parse_decimal(info.default_text, invariant)) {
                        EXPECT_EQ(parse_decimal(text, c.culture), parse_decimal(info.default_text, invariant));
                    } else {
                        EXPECT_EQ(text, info.default_text);  // the empty "Final mean"
                    }
                    break;
                case Reading::text:
                    // Plain text holds no number to convert, so it must come through unchanged in
                    // every culture.
                    EXPECT_EQ(text, info.default_text);
                    break;
            }
        }
    }
}

}  // namespace
}  // namespace pellanor
