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
            Sha256 hash;
            for (std::size_t at = 0; at < c.message.size(); at += piece) {
                hash.update(std::string_view(c.message).substr(at, piece));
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
    const Cell cells[] = {
        {"", ""}, {"0.0025", "0.0025"}, {"1,5", "\"1,5\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}, {" spaced ", " spaced "},
    };
    for (const Cell& c : cells) EXPECT_EQ(csv_cell(c.text), c.cell) << c.text;

    for (double v : {0.1, 1.0 / 3, 1061460.0, -363.23001377326847, 1e-300, 5e-324,
                     std::numeric_limits<double>::max(), -0.0}) {
        const std::string text = shortest_number(v);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
        EXPECT_EQ(std::signbit(back), std::signbit(v)) << text;
    }
    EXPECT_EQ(shortest_number(1061460.0), "1061460");
    EXPECT_EQ(shortest_number(0.1), "0.1");
    EXPECT_EQ(shortest_number(std::nan("")), "nan");
    EXPECT_EQ(shortest_number(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(Tidy, OneRowPerRepeatAndDayWithTheRecordsTexts) {
    // Two repeats of three days; record values tell where they come from.
    FieldTexts texts = testing::texts_for("1", "3", "2");
    ResultsBuffer buffer;
    std::int32_t counter = 0;
    const Culture culture = invariant_culture();
    ASSERT_TRUE(create_results_buffer(buffer, texts, culture));
    const RunArrays arrays = testing::make_arrays(2, 3);
    ASSERT_TRUE(store_results(buffer, counter, texts, culture, arrays).stored);
    texts.foraging_day_tb[0] = "1,5";
    const FinishedRecord record{41, 4294967295u, TimeUnit::minutes, &texts, &buffer, 0, -0.1};

    std::string text;
    const auto sink = [&](std::string_view piece) { text += piece; };
    const std::vector<std::string> names = {"foraging_day1_tb", "foraging_repeats_tb"};
    write_tidy_header(names, sink);
    write_tidy_record(names, record, sink);
    EXPECT_EQ(text,
              "record,seed,time_unit,foraging_day1_tb,foraging_repeats_tb,repeat,day,equilibrium_time,"
              "end_of_day_energy_J,chick_fed_time,final_mean_energy_J\n"
              "41,4294967295,m,\"1,5\",2,1,1,1000,3000,2000,-0.1\n"
              "41,4294967295,m,\"1,5\",2,1,2,1001,3001,2001,-0.1\n"
              "41,4294967295,m,\"1,5\",2,1,3,1002,3002,2002,-0.1\n"
              "41,4294967295,m,\"1,5\",2,2,1,1003,3003,2003,-0.1\n"
              "41,4294967295,m,\"1,5\",2,2,2,1004,3004,2004,-0.1\n"
              "41,4294967295,m,\"1,5\",2,2,3,1005,3005,2005,-0.1\n");
}

}  // namespace
}  // namespace pellanor
