/*
 * Checks how the results buffer is sized from field texts, filled one record per store, and
 * protected when creation or a store is refused. Each record is a 16-value header followed by four
 * blocks of repeats times days, the last of which stays zero. A test creates a buffer from texts,
 * then passes it to the store together with hand-built run arrays and a counter that the caller
 * owns. The counter carries over from one store to the next and picks the record to fill, so it
 * must start at 0 for a new buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "results/results_buffer.h"
#include "tests/results/arrays_fixture.h"

// A failed calloc must come back as a null pointer under the address
// sanitizer too, so that the out-of-memory path can be tested.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace pellanor {
namespace {

using testing::make_arrays;
using testing::texts_for;

// Goes through the field texts rather than numbers, so parsing and fallbacks are part of what is
// tested. The arguments are capacity, days, repeats, in that order. The check is an EXPECT because
// gtest's ASSERT macros work only in functions that return void.
ResultsBuffer created(const std::string& N, const std::string& C, const std::string& R) {
    ResultsBuffer buffer;
    EXPECT_TRUE(create_results_buffer(buffer, texts_for(N, C, R), invariant_culture()));
    return buffer;
}

// Index 67 shows the layout: record 1 starts at 40, its blocks at 56, the chick-fed block 2 * 3
// values later at 62, and repeat 1, day 2 lies 5 further on.
TEST(ResultsBuffer, RecordLayoutPlacesEachBlockAtItsOffset) {
    ResultsBuffer buffer = created("2", "3", "2");
    // 16 header values plus 4 blocks of 2 * 3 make 40, and two such records make 80.
    ASSERT_EQ(buffer.record_size(), 40);
    ASSERT_EQ(buffer_value_count(2, 3, 2), 80);
    const RunArrays arrays = make_arrays(2, 3);
    std::int32_t counter = 0;
    FieldTexts texts = texts_for("2", "3", "2");
    store_results(buffer, counter, texts, invariant_culture(), arrays);
    store_results(buffer, counter, texts, invariant_culture(), arrays);
    ASSERT_EQ(counter, 2);

    // Chick-fed time of repeat 1, day 2 of record 1.
    EXPECT_EQ(buffer.values[67], 2000.0 + 1 * 3 + 2);
    for (int k = 0; k < 2; ++k) {
        const double* record = buffer.values.get() + 40 * k;
        EXPECT_EQ(record, buffer.record(k));
        EXPECT_EQ(record[0], 120);  // header slot 0: food 1 energy value
        for (int r = 0; r < 2; ++r)
            for (int d = 0; d < 3; ++d) {
                // The fixture's own index. It equals the offset within a block only because run
                // and buffer both have 3 days here.
                const int i = r * 3 + d;
                EXPECT_EQ(record[16 + r * 3 + d], 1000 + i);
                EXPECT_EQ(record[16 + (2 + r) * 3 + d], 2000 + i);
                EXPECT_EQ(record[16 + (4 + r) * 3 + d], 3000 + i);
                EXPECT_EQ(record[16 + (6 + r) * 3 + d], 0) << "spare block";
            }
    }
}

// With either count at zero the four blocks vanish and the 16 header values remain.
TEST(ResultsBuffer, ZeroRepeatsOrDaysGiveHeaderOnlyRecords) {
    EXPECT_EQ(created("5", "0", "3").record_size(), 16);
    EXPECT_EQ(created("5", "7", "0").record_size(), 16);
    // Two negative counts make a positive product: a valid record size.
    ResultsBuffer both_negative = created("2", "-1", "-1");
    // 16 + 4 * (-1 * -1) = 20, although there is no repeat or day to copy.
    EXPECT_EQ(both_negative.record_size(), 20);
    std::int32_t counter = 0;
    const RunArrays arrays = make_arrays(2, 2);
    EXPECT_TRUE(store_results(both_negative, counter, texts_for("2", "-1", "-1"), invariant_culture(),
                              arrays)
                    .stored);
    // Covers the four block values of record 0 (16 to 19) and the whole of record 1 (20 to 39),
    // which no store has reached.
    for (int i = 16; i < 40; ++i) EXPECT_EQ(both_negative.values[i], 0) << i;
}

// "full" describes the state after the press: with capacity 3 the third press is stored and
// already reports full, while the fourth is refused. Capacity text that is no number falls back to
// 10 records, but "0" is a valid number and gives a buffer that is full from the start.
TEST(ResultsBuffer, CapacityAndFullSequence) {
    struct Case {
        std::string capacity;
        std::int32_t records;
        std::vector<bool> stored;  // per press of "Add to buffer"
        std::vector<bool> full;
    };
    const Case cases[] = {
        {"abc", 10, {true}, {false}},
        {"0", 0, {false, false}, {true, true}},
        {"3", 3, {true, true, true, false}, {false, false, true, true}},
    };
    const RunArrays arrays = make_arrays(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        ResultsBuffer buffer = created(c.capacity, "2", "2");
        EXPECT_EQ(buffer.N, c.records);
        std::int32_t counter = 0;
        for (std::size_t press = 0; press < c.stored.size(); ++press) {
            // Snapshot of all records, so that a refused press can be shown to change nothing,
            // header values included.
            const std::vector<double> before(buffer.values.get(),
                                             buffer.values.get() + buffer.N * buffer.record_size());
            const StoreResult result =
                store_results(buffer, counter, texts_for(c.capacity, "2", "2"), invariant_culture(), arrays);
            EXPECT_EQ(result.stored, c.stored[press]) << press;
            EXPECT_EQ(result.full, c.full[press]) << press;
            if (!result.stored) {
                EXPECT_EQ(before, std::vector<double>(buffer.values.get(),
                                                      buffer.values.get() + buffer.N * buffer.record_size()));
            }
        }
        EXPECT_EQ(counter, std::count(c.stored.begin(), c.stored.end(), true));
    }
}

// The same buffer goes through every failing case without being rebuilt, so the old state has to
// survive all of them in a row.
TEST(ResultsBuffer, FailedCreationLeavesTheOldBufferAsItWas) {
    ResultsBuffer buffer = created("3", "2", "2");
    std::int32_t counter = 0;
    store_results(buffer, counter, texts_for("3", "2", "2"), invariant_culture(), make_arrays(2, 2));
    // Kept to compare addresses: a buffer reallocated with equal contents would still fail the
    // test.
    const double* values = buffer.values.get();
    const std::vector<double> contents(values, values + 3 * buffer.record_size());

    struct Case {
        const char* what;
        std::string N, C, R;
    };
    const Case failures[] = {
        {"negative capacity", "-1", "2", "2"},
        {"negative repeats", "3", "2", "-2"},
        {"record smaller than its header, positive total", "-1", "3", "-1"},
        {"size beyond 64 bits", "2147483647", "2147483647", "2147483647"},
        {"size beyond the address space", "134217728", "65536", "65536"},  // 2^61 values
        {"out of memory", "134217728", "32768", "32768"},  // 2^59 values, 2^62 bytes
    };
    for (const Case& f : failures) {
        SCOPED_TRACE(f.what);
        EXPECT_FALSE(create_results_buffer(buffer, texts_for(f.N, f.C, f.R), invariant_culture()));
        EXPECT_EQ(buffer.values.get(), values);
        EXPECT_EQ(buffer.N, 3);
        EXPECT_EQ(buffer.C, 2);
        EXPECT_EQ(buffer.R, 2);
        EXPECT_TRUE(buffer.exists);
        EXPECT_EQ(contents, std::vector<double>(values, values + 3 * buffer.record_size()));
    }
    // An overflowing size and a negative capacity both come back as -1. Multiplied out, the second
    // would be -1 * 32 = -32.
    EXPECT_EQ(buffer_value_count(2147483647, 2147483647, 2147483647), -1);
    EXPECT_EQ(buffer_value_count(-1, 2, 2), -1);

    // A new buffer replaces the old one, zeroed.
    ASSERT_TRUE(create_results_buffer(buffer, texts_for("4", "1", "1"), invariant_culture()));
    EXPECT_EQ(buffer.N, 4);
    for (std::int64_t i = 0; i < 4 * buffer.record_size(); ++i) EXPECT_EQ(buffer.values[i], 0);
}

// The fallback belongs to the slot, not to the field. The upper energy limit feeds two slots:
// "1200.5" is kept in slot 7, but slot 10 takes only whole numbers and falls back to 10.
TEST(ResultsBuffer, HeaderReadsEachFieldWithItsFallback) {
    FieldTexts texts;
    // Slot 13 is the only one set by hand; the other 15 expected values come from the texts a new
    // FieldTexts holds.
    texts.foraging_final_mean_tb = "-312.45";
    const std::array<double, 16> defaults = {120,   0.09, 1000, 0.07,  0.0025, 0,       0,   1200,
                                             0.002, 8,    1200, 10000, 10,     -312.45, 200, 200};
    EXPECT_EQ(read_record_header(texts, invariant_culture()), defaults);

    struct Case {
        std::string FieldTexts::*field;
        std::string text;
        std::vector<std::pair<int, double>> slots;
    };
    const Case cases[] = {
        {&FieldTexts::foraging_food_energy_value_J_tb, "120.5", {{0, 120.5}}},
        {&FieldTexts::foraging_food_energy_value2_J_tb, "8.25", {{9, 8.25}}},
        {&FieldTexts::foraging_food_energy_value_J_tb, "abc", {{0, 10}}},
        {&FieldTexts::foraging_upper_energy_limit_J_tb, "1200.5", {{7, 1200.5}, {10, 10}}},
        {&FieldTexts::foraging_upper_energy_limit_J_tb, "abc", {{7, 0}, {10, 10}}},
        {&FieldTexts::time_to_reach_foraging_tb, "10.5", {{11, 1000}}},
        {&FieldTexts::foraging_overall_costs_not_foraging_value_J_tb, "1000.5", {{2, 10}}},
        {&FieldTexts::foraging_final_mean_tb, "", {{13, 10}}},
        {&FieldTexts::foraging_catch_probability_tb, "x", {{4, 0.1}}},
        {&FieldTexts::foraging_catch_probability2_tb, "x", {{8, 0.1}}},
        {&FieldTexts::foraging_costs_of_foraging_value_Js_tb, "1,200", {{1, 1200}}},
        {&FieldTexts::time_to_ingest_tb, "", {{14, 1}}},
        {&FieldTexts::time_to_ingest2_tb, "2.5", {{15, 1}}},
        {&FieldTexts::sigmoid_constant_tb, "-3", {{12, -3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FieldTexts edited = texts;
        // Member access binds tighter than the pointer-to-member operator, so this reads as
        // edited.*(c.field).
        edited.*c.field = c.text;
        std::array<double, 16> expected = defaults;
        // Only the listed slots differ from the defaults, so the comparison also catches a text
        // that leaks into another slot.
        for (const auto& [slot, value] : c.slots) expected[slot] = value;
        EXPECT_EQ(read_record_header(edited, invariant_culture()), expected);
    }
}

// Source and target use different strides: the run's days for reading, the buffer's 3 days for
// writing. With 5 days in the run, repeat 1, day 2 is read from index 7 and lands at 16 + 5 = 21
// as 1007. Using one stride for both would mix up repeats.
TEST(ResultsBuffer, StoreCopiesOnlyWhatBufferAndRunShare) {
    // The buffer was created for 2 repeats and 3 days; the fields and the
    // last run may say otherwise by the time of the store.
    struct Case {
        const char* what;
        std::int32_t run_R, run_C;
        std::string capacity;
    };
    const Case cases[] = {
        {"same geometry", 2, 3, "2"},
        {"fewer days in the run", 2, 1, "2"},
        {"more days in the run", 2, 5, "2"},
        {"fewer repeats in the run", 1, 3, "2"},
        {"more repeats and days in the run", 4, 6, "2"},
        {"capacity field raised above the buffer", 2, 3, "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResultsBuffer buffer = created("2", "3", "2");
        FieldTexts texts = texts_for(c.capacity, "7", "2");  // cycles edited since the creation
        const RunArrays arrays = make_arrays(c.run_R, c.run_C);
        std::int32_t counter = 0;
        // One press more than the buffer holds, so the limit must come from the buffer even when
        // the capacity field says 1000.
        for (int press = 0; press < 3; ++press)
            store_results(buffer, counter, texts, invariant_culture(), arrays);
        EXPECT_EQ(counter, 2) << "never more records than the buffer holds";
        for (int k = 0; k < 2; ++k) {
            const double* record = buffer.record(k);
            for (int r = 0; r < 2; ++r)
                for (int d = 0; d < 3; ++d) {
                    // Entries that the run lacks stay 0: with 1 day in the run, repeat 1 fills
                    // only its day 0, with 1001 in the first block.
                    const bool shared = r < c.run_R && d < c.run_C;
                    const double i = r * c.run_C + d;
                    EXPECT_EQ(record[16 + r * 3 + d], shared ? 1000 + i : 0);
                    EXPECT_EQ(record[16 + (2 + r) * 3 + d], shared ? 2000 + i : 0);
                    EXPECT_EQ(record[16 + (4 + r) * 3 + d], shared ? 3000 + i : 0);
                    EXPECT_EQ(record[16 + (6 + r) * 3 + d], 0);
                }
        }
    }
}

// Either missing side refuses the store and leaves the counter alone.
TEST(ResultsBuffer, StoreNeedsBufferAndRunArrays) {
    std::int32_t counter = 0;
    ResultsBuffer none;
    EXPECT_FALSE(store_results(none, counter, FieldTexts{}, invariant_culture(), make_arrays(2, 2)).stored);

    ResultsBuffer buffer = created("3", "2", "2");
    const RunArrays absent;
    EXPECT_FALSE(store_results(buffer, counter, FieldTexts{}, invariant_culture(), absent).stored);
    EXPECT_EQ(counter, 0);
    // Starts at index 0, because a refused store must not write even the header.
    for (std::int64_t i = 0; i < 3 * buffer.record_size(); ++i) EXPECT_EQ(buffer.values[i], 0);
}

}  // namespace
}  // namespace pellanor
