/*
 * Pins down, text for text, what goes into a tidy CSV file and the schema beside it, plus the
 * SHA-256 digest. A stored results buffer and its field texts are gathered into a record, and the
 * header and rows go through a sink that collects the pieces into one string to compare. Columns
 * are checked apart from rows: their names, units and types come from the chosen fields and the
 * time unit, and the schema is then built from those columns. Small helpers for cells, numbers and
 * type checks are tried on tables of cases.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "results/finished_record.h"
#include "results/sha256.h"
#include "results/tidy.h"
#include "tests/results/arrays_fixture.h"

namespace pellanor {
namespace {

TEST(Sha256, StandardVectorsWhateverThePieces) {
    struct Case {
        std::string message;
        std::string digest;
    };
    // The lengths are 0, 3, 56, 112 and 1000000 bytes. SHA-256 pads with at least 9 bytes, so 56
    // bytes no longer fit one 64-byte block with their padding and spill into a second, while 112
    // bytes end 48 bytes into the second block and still fit there.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(sha256_hex(c.message), c.digest);
        // Pieces that straddle the 64-byte blocks, and the digest taken
        // on the way does not disturb the rest.
        for (std::size_t piece : {1u, 7u, 63u, 65u}) {
            // A fresh hash for each piece size. For the empty message the loop below never runs,
            // so this also covers a digest taken without a single update.
            Sha256 hash;
            for (std::size_t at = 0; at < c.message.size(); at += piece) {
                // The view's substr cuts the last piece to what is left: 56 bytes in pieces of 63
                // give one piece of 56.
                hash.update(std::string_view(c.message).substr(at, piece));
                // True just once, after the second piece: "abc" in pieces of 1 is asked for its
                // digest after "ab", and must still end right once "c" is added.
                if (at == piece) (void)hash.hex_digest();
            }
            EXPECT_EQ(hash.hex_digest(), c.digest) << piece;
        }
    }
}

TEST(Tidy, CellsAndNumbers) {
    struct Cell {
        std::string text, cell;
    };
    // Commas, quotes and line breaks, a lone carriage return included, put the cell in quotes, and
    // inner quotes are doubled. Spaces at the ends do not, and are kept.
    const Cell cells[] = {
        {"", ""}, {"0.0025", "0.0025"}, {"1,5", "\"1,5\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}, {" spaced ", " spaced "},
    };
    for (const Cell& c : cells) EXPECT_EQ(csv_cell(c.text), c.cell) << c.text;

    // Values that are hard to write briefly without loss: fractions with no exact binary form, the
    // smallest subnormal, the largest double and negative zero.
    for (double v : {0.1, 1.0 / 3, 1061460.0, -363.23001377326847, 1e-300, 5e-324,
                     std::numeric_limits<double>::max(), -0.0}) {
        const std::string text = shortest_number(v);
        double back = 0;
        // Starting back at 0 makes a failed parse show, since from_chars then leaves it alone. For
        // -0.0 it is the sign check that would catch it.
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
        // 0.0 == -0.0 holds, so the comparison above cannot tell whether the minus sign was kept.
        EXPECT_EQ(std::signbit(back), std::signbit(v)) << text;
    }
    EXPECT_EQ(shortest_number(1061460.0), "1061460");
    EXPECT_EQ(shortest_number(0.1), "0.1");
    // NaN is not equal to itself, so the round trip above cannot test it and the text is compared
    // instead.
    EXPECT_EQ(shortest_number(std::nan("")), "nan");
    EXPECT_EQ(shortest_number(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(Tidy, OneRowPerRepeatAndDayWithTheRecordsTexts) {
    // Two repeats of three days; record values tell where they come from,
    // but the equilibrium of day 2 of repeat 1 and the feeding of day 3 of
    // repeat 2 were not reached (0).
    FieldTexts texts = testing::texts_for("1", "3", "2");
    ResultsBuffer buffer;
    std::int32_t counter = 0;
    const Culture culture = invariant_culture();
    ASSERT_TRUE(create_results_buffer(buffer, texts, culture));
    RunArrays arrays = testing::make_arrays(2, 3);
    // Entries run day by day within a repeat: index (repeat - 1) * 3 + (day - 1). So 1 is repeat
    // 1, day 2, and 5 in the next line is repeat 2, day 3. Both must come out as empty cells, not
    // as 0.
    arrays.foraging_data_results[1] = 0;
    arrays.foraging_data_results_young[5] = 0;
    ASSERT_TRUE(store_results(buffer, counter, texts, culture, arrays).stored);
    // Changed after the results were stored: the day1 column must show the field's text as it
    // stands, quoted for its comma, while the day column still counts 1 to 3.
    texts.foraging_day_tb[0] = "1,5";
    const FinishedRecord record{41, 4294967295u, TimeUnit::minutes, &texts, &buffer, 0, -0.1};

    std::string text;
    // Header and rows are appended to the same string, so the comparison also covers the line
    // break between them.
    const auto sink = [&](std::string_view piece) { text += piece; };
    const std::vector<std::string> names = {"foraging_day1_tb", "foraging_repeats_tb", "textBox1"};
    write_tidy_header(names, sink);
    write_tidy_record(names, record, sink);
    // Short names where a field has one, else the control name.
    EXPECT_EQ(text,
              "record,seed,time_unit,day1,runs,textBox1,repeat_no,day,equilibrium_time,"
              "end_of_day_energy_J,young_fed_time,final_mean_energy_full_precision_J\n"
              "41,4294967295,m,\"1,5\",2,Filename,1,1,1000,3000,2000,-0.1\n"
              "41,4294967295,m,\"1,5\",2,Filename,1,2,,3001,2001,-0.1\n"
              "41,4294967295,m,\"1,5\",2,Filename,1,3,1002,3002,2002,-0.1\n"
              "41,4294967295,m,\"1,5\",2,Filename,2,1,1003,3003,2003,-0.1\n"
              "41,4294967295,m,\"1,5\",2,Filename,2,2,1004,3004,2004,-0.1\n"
              "41,4294967295,m,\"1,5\",2,Filename,2,3,1005,3005,,-0.1\n");
}

TEST(Tidy, ColumnsFollowTheTimeUnitAndTheSchemaDescribesThem) {
    const std::vector<std::string> names = {"foraging_costs_of_foraging_value_Js_tb", "time_to_reach_foraging_tb",
                                            "foraging_catch_probability_tb", "foraging_repeats_tb"};
    const struct {
        TimeUnit unit;
        std::string cost, reach, p1;
    } units[] = {{TimeUnit::seconds, "J/s", "s", "1/s"},
                 {TimeUnit::minutes, "J/min", "min", "1/min"},
                 {TimeUnit::hours, "J/h", "h", "1/h"}};
    for (const auto& u : units) {
        const std::vector<TidyColumn> columns = tidy_columns(names, u.unit);
        ASSERT_EQ(columns.size(), 3 + names.size() + tidy_result_columns);
        // Three columns, record, seed and time_unit, come before the chosen fields, so names[0] is
        // column 3 and names[3] is column 6.
        EXPECT_EQ(columns[3].name, "cost");
        EXPECT_EQ(columns[3].unit, u.cost);
        EXPECT_EQ(columns[4].unit, u.reach);
        EXPECT_EQ(columns[4].type, ColumnType::integer);
        EXPECT_EQ(columns[5].unit, u.p1);
        EXPECT_EQ(columns[5].type, ColumnType::number);
        EXPECT_EQ(columns[6].unit, "") << "a count has no unit";
        for (const TidyColumn& column : columns) {
            // The control name ends in Js, which would be wrong for costs per minute or hour, so
            // it must not reach a column name.
            EXPECT_EQ(column.name.find("Js"), std::string::npos) << column.name;
            // The two result times are blank when the event was not reached; the other columns
            // must hold a value in each row.
            EXPECT_EQ(column.may_be_missing, column.name.ends_with("_time")) << column.name;
        }
        // Fourth from the end is equilibrium_time, followed by the energy, the feeding time and
        // the final mean.
        EXPECT_EQ(columns[columns.size() - 4].unit, u.reach) << "times count steps of the unit";
    }

    const std::vector<TidyColumn> columns = tidy_columns(names, TimeUnit::minutes);
    std::vector<bool> as_text(columns.size());
    // Column 5 is p1, a number by its field. Marking it as text must turn its schema type into
    // string and leave cost, at column 3, a number.
    as_text[5] = true;
    const std::string schema = tidy_schema(columns, as_text);
    EXPECT_NE(schema.find("\"name\": \"cost\",\n      \"type\": \"number\""), std::string::npos) << schema;
    EXPECT_NE(schema.find("\"name\": \"p1\",\n      \"type\": \"string\""), std::string::npos) << schema;
    EXPECT_NE(schema.find("\"unit\": \"J/min\""), std::string::npos);
    EXPECT_NE(schema.find("\"missingValues\": [\n    \"\"\n  ]"), std::string::npos) << schema;
    EXPECT_TRUE(schema.ends_with("}\n"));

    // A .csv ending of the file name is replaced, other endings are kept and added to. A folder's
    // .csv is left alone, and so is a file named just ".csv".
    EXPECT_EQ(tidy_schema_path("out/sweep.csv"), "out/sweep.schema.json");
    EXPECT_EQ(tidy_schema_path("sweep.tidy"), "sweep.tidy.schema.json");
    EXPECT_EQ(tidy_schema_path("dir.csv/x"), "dir.csv/x.schema.json");
    EXPECT_EQ(tidy_schema_path(".csv"), ".csv.schema.json");
}

TEST(Tidy, CellsFitTheirTypeAsATableSchemaReadsThem) {
    // An empty cell fits an integer column because it stands for a missing value. Signs are fine,
    // but spaces and group commas are not. Numbers may lack digits on one side of the point,
    // though not on both, and NaN and INF pass in either case while "Infinity" does not.
    const struct {
        ColumnType type;
        std::string cell;
        bool fits;
    } cases[] = {
        {ColumnType::integer, "12", true},      {ColumnType::integer, "-12", true},
        {ColumnType::integer, "+0", true},      {ColumnType::integer, "", true},
        {ColumnType::integer, " 12", false},    {ColumnType::integer, "1.0", false},
        {ColumnType::integer, "1,000", false},  {ColumnType::integer, "-", false},
        {ColumnType::number, "0.0025", true},   {ColumnType::number, ".5", true},
        {ColumnType::number, "5.", true},       {ColumnType::number, "-1e-3", true},
        {ColumnType::number, "2E+10", true},    {ColumnType::number, "NaN", true},
        {ColumnType::number, "-INF", true},     {ColumnType::number, "nan", true},
        {ColumnType::number, ".", false},       {ColumnType::number, "1e", false},
        {ColumnType::number, "0,09", false},    {ColumnType::number, "Infinity", false},
        {ColumnType::number, "abc", false},     {ColumnType::number, "0x10", false},
        {ColumnType::string, "anything", true},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_fits(c.type, c.cell), c.fits) << c.cell;
}

}  // namespace
}  // namespace pellanor
