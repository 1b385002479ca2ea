/*
 * These tests follow field texts through read_record into the header slots, the list of fallbacks
 * and the food of each day. A test changes one or a few fields, then inspects the reading itself,
 * compares it with a second reading after write-backs, or passes it to carry_out_run. An
 * unreadable ordinary field is replaced by a fallback value and noted, while an unreadable day
 * ends the reading of days and makes the run fail.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "run_fixture.h"
#include "sim/record_reading.h"

namespace pellanor {
namespace {

using testing::english;
using testing::german;

// Equal to the bit: NaN and the sign of zero count.
void expect_same_header(const RecordHeader& a, const RecordHeader& b) {
    // Comparing the 64-bit patterns lets a slot holding NaN match itself, which == on doubles
    // would not.
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "slot " << i;
}

// The header made from the parameters is the one every slot's own reading
// gives for the texts the run leaves behind.
TEST(RecordReading, HeaderIsTheSlotReadingsOfTheTextsTheRunLeaves) {
    // Each row changes one field of a fresh set of texts. Both cultures run over the same rows, so
    // a text such as "1,000.25" is tried both where the comma groups digits and where it is the
    // decimal separator.
    const struct {
        const char* field;
        const char* text;
    } cases[] = {
        {"foraging_food_energy_value_J_tb", "120"},
        {"foraging_food_energy_value_J_tb", "abc"},
        {"foraging_food_energy_value_J_tb", "NaN"},
        {"foraging_food_energy_value2_J_tb", "-0"},
        {"foraging_costs_of_foraging_value_Js_tb", "-Infinity"},
        {"foraging_overall_costs_not_foraging_value_J_tb", "1000.5"},
        {"foraging_overall_costs_not_foraging_value_J_tb", "-2147483648"},
        {"foraging_catch_probability_tb", "1,000.25"},
        {"time_to_ingest_tb", "x"},
        {"time_to_reach_foraging_tb", "2147483648"},
        {"foraging_upper_energy_limit_J_tb", "1200.0"},
        {"foraging_upper_energy_limit_J_tb", "1200.50"},
        {"foraging_upper_energy_limit_J_tb", "0.1234567890123456789"},
        {"foraging_upper_energy_limit_J_tb", "abc"},
        {"foraging_final_mean_tb", "12.5"},
        {"foraging_mean_time_to_feed_chics_tb", "7"},
    };
    for (const Culture& culture : {english(), german()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.field << " = " << c.text << " in " << culture.decimal_separator);
            FieldTexts texts(culture);
            *field_text(texts, c.field) = c.text;
            const RecordReading reading = read_record(texts, culture);
            ASSERT_TRUE(reading.ok());
            // Write-backs go to a copy. The first header comes from the texts as typed and the
            // second from the texts as rewritten, so a value that changes when rewritten must
            // already be in its changed form in the first header.
            FieldTexts left = texts;
            apply_write_backs(reading, left);
            expect_same_header(reading.header, read_record_header(left, culture));
        }
    }

    // The upper limit's slots read its write-back: "1200.0" becomes "1200",
    // a whole number for slot 10; 19 digits become 15 for slot 7.
    FieldTexts texts;
    texts.foraging_upper_energy_limit_J_tb = "1200.0";
    EXPECT_EQ(read_record(texts, english()).header[10], 1200);
    texts.foraging_upper_energy_limit_J_tb = "0.1234567890123456789";
    EXPECT_EQ(read_record(texts, english()).header[7], 0.123456789012346);
}

TEST(RecordReading, TheFinalMeanSlotTakesTheSummary) {
    RecordHeader header = read_record(FieldTexts{}, english()).header;
    // The culture passed must be the one the summary was written in: "-1234.57" in English and
    // "-1234,57" in German have to land in slot 13 as the same number.
    set_final_mean(header, "-1234.57", english());
    EXPECT_EQ(header[13], -1234.57);
    set_final_mean(header, "-1234,57", german());
    EXPECT_EQ(header[13], -1234.57);
    set_final_mean(header, "", english());  // the field's fallback
    EXPECT_EQ(header[13], 10);
}

TEST(RecordReading, EachFallbackSaysWhichFieldWhatTextWhatValueAndWhy) {
    // A text that reads as a number but has a fraction, like "10.5", is reported as not whole. A
    // text the field cannot read at all is reported as not a number, and that includes 3000000000,
    // which is beyond the 32-bit limit of 2147483647.
    const struct {
        const char* field;
        const char* text;
        double value;
        FallbackReason why;
    } cases[] = {
        {"foraging_max_time_points_tb", "10.5", 10, FallbackReason::not_a_whole_number},
        {"foraging_repeats_tb", "-0.5", 10, FallbackReason::not_a_whole_number},
        {"time_to_reach_foraging_tb", "abc", 1000, FallbackReason::not_a_number},
        {"hours_foraging_tb", "1e1", 12, FallbackReason::not_a_number},  // a whole number, not an integer text
        {"time_to_ingest_tb", "3000000000", 1, FallbackReason::not_a_number},
        {"foraging_catch_probability_tb", "", 0.1, FallbackReason::not_a_number},
        {"foraging_upper_energy_limit_J_tb", "12 J", 0, FallbackReason::not_a_number},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.field << " = " << c.text);
        FieldTexts texts;
        *field_text(texts, c.field) = c.text;
        const RecordReading reading = read_record(texts, english());
        // Exactly one entry also proves that the untouched fields read without fallback. It has to
        // be an assertion, since the lines below index the first entry.
        ASSERT_EQ(reading.fallbacks.size(), 1u);
        EXPECT_EQ(reading.fallbacks[0].control, c.field);
        EXPECT_EQ(reading.fallbacks[0].text, c.text);
        EXPECT_EQ(reading.fallbacks[0].value, c.value);
        EXPECT_EQ(reading.fallbacks[0].why, c.why);
    }
}

TEST(RecordReading, AFailingDayLeavesTheLaterDaysOfTheRunArrays) {
    // Both runs use the same arrays on purpose. The first fills every day, so whatever the failed
    // second run leaves alone can be recognised by its old value.
    RunArrays arrays;
    FieldTexts texts = testing::every_step_catches();
    ASSERT_EQ(carry_out_run(texts, english(), 1, arrays).status, RunStatus::ok);
    texts.foraging_day_tb[0] = "1";
    texts.foraging_day_tb[1] = "2";
    texts.foraging_day_tb[2] = "x";
    texts.foraging_day_tb[3] = "4";
    const RecordReading reading = read_record(texts, english());
    // The failed day is counted from one, so index 2 is reported as day 3.
    EXPECT_EQ(reading.failed_day, 3);
    EXPECT_EQ(reading.days_read(), 2u);
    // The days before the bad one are stored even though the run is refused.
    EXPECT_EQ(carry_out_run(texts, reading, 1, arrays).status, RunStatus::day_food_invalid);
    EXPECT_EQ(arrays.foraging_day_food[0], 1);
    EXPECT_EQ(arrays.foraging_day_food[1], 2);
    // Day index 3 holds a readable "4" but keeps its old 230, because reading stopped at the day
    // before it.
    for (std::size_t d = 2; d < days_with_food; ++d) EXPECT_EQ(arrays.foraging_day_food[d], 200 + 10.0 * d) << d;
}

}  // namespace
}  // namespace pellanor
