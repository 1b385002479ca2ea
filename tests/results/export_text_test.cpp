/*
 * Tests the CSV export of simulation runs, from stored records to the exact bytes of the text.
 * Most tests build field texts and result arrays, store them with stored_buffer and compare the
 * text of export_text, in whole or in part, with literals. The counter that storing advances is
 * passed on to the export and says how many records to write. The remaining tests check parts on
 * their own: the mean equilibration time, the number format, which must not follow the process
 * locale, and the file path.
 */
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "results/export.h"
#include "tests/results/arrays_fixture.h"

namespace pellanor {
namespace {

using testing::make_arrays;
using testing::texts_for;

// Ends each line, the last one too, with CRLF, so an empty string in the list stands for a blank
// line in the export.
std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The first line of an export, written even when there are no records, so size checks must take
// off its length plus 2 for the CRLF.
const std::string note =
    "Adult and chick values are the number of seconds into their life that they achieved (if > 0) "
    "equilibrium (adult) and chick-fed (chick)";

// A buffer of one record per arrays entry, stored from the given texts.
ResultsBuffer stored_buffer(const FieldTexts& texts, const std::vector<const RunArrays*>& runs,
                            std::int32_t& counter) {
    // The checks here are EXPECT, since GoogleTest's ASSERT macros need a function that returns
    // void. The runs are pointers, so a test can store the same arrays twice by listing them
    // twice.
    ResultsBuffer buffer;
    EXPECT_TRUE(create_results_buffer(buffer, texts, invariant_culture()));
    // store_results moves the counter on with each stored record, so after the loop the caller's
    // counter is the number of records to export.
    counter = 0;
    for (const RunArrays* arrays : runs)
        EXPECT_TRUE(store_results(buffer, counter, texts, invariant_culture(), *arrays).stored);
    return buffer;
}

// One day of one repeat. An equilibrium of zero or less means that the day did not achieve it, and
// the mean leaves it out.
struct DayResult {
    double equilibrium, energy, chick_fed;
};

// Arrays of R x C days with the given results, in repeat-major order.
RunArrays arrays_with(std::int32_t R, std::int32_t C, const std::vector<DayResult>& days) {
    RunArrays arrays = make_arrays(R, C);
    // Day d of repeat r, both from 0, sits at index r * C + d: with C = 2 the third entry is the
    // first day of the second repeat. The list must not be longer than the arrays; entries it does
    // not reach keep what make_arrays put there.
    for (std::size_t i = 0; i < days.size(); ++i) {
        arrays.foraging_data_results[i] = days[i].equilibrium;
        arrays.foraging_data_results_energy[i] = days[i].energy;
        arrays.foraging_data_results_young[i] = days[i].chick_fed;
    }
    return arrays;
}

TEST(ExportText, WorkedExampleByteForByte) {
    // texts_for takes the days before the repeats, the other way round from make_arrays and
    // arrays_with.
    FieldTexts texts = texts_for("100", "2", "2");
    texts.foraging_final_mean_tb = "-312.45";
    const RunArrays arrays = arrays_with(
        2, 2, {{43210, 152.5, 50000}, {90000, -20.25, 0}, {0, -480, 0}, {88000, 35, 0}});
    std::int32_t counter = 0;
    const ResultsBuffer buffer = stored_buffer(texts, {&arrays}, counter);

    // Times run on from the start of the first day, so the days before are taken off: 43210, 90000
    // - 86400 = 3600 and 88000 - 86400 = 1600. The zero day does not count, which gives 48410 / 3
    // = 16136.67, cut to 16136.
    EXPECT_EQ(mean_equilibration_time(buffer, 0, TimeUnit::seconds), 16136);
    // Nine commas put each parameter value in the tenth column. Each repeat has one row, in which
    // the first value of a group follows its comma directly and the others follow a comma and a
    // space. The empty last line closes the record.
    EXPECT_EQ(export_text(buffer, counter, TimeUnit::seconds),
              crlf_lines({
                  note,
                  "Foraging food energy value J,,,,,,,,,120",
                  "Foraging food energy value 2 J,,,,,,,,,8",
                  "Foraging upper energy limit J,,,,,,,,,1200",
                  "Time to reach foraging area,,,,,,,,,10000",
                  "Sigmoid constant,,,,,,,,,10",
                  "Foraging costs of foraging value J/s,,,,,,,,,0.09",
                  "Not foraging overall cost J,,,,,,,,,1000",
                  "Not foraging costs J/s,,,,,,,,,0.07",
                  "Foraging catch probability,,,,,,,,,0.0025",
                  "Foraging catch probability 2,,,,,,,,,0.002",
                  "Upper energy limit J,,,,,,,,,1200",
                  "Final mean energy J,,,,,,,,,-312.45",
                  "Time to ingest food 1,,,,,,,,,200",
                  "Time to ingest food 2,,,,,,,,,200",
                  "Mean time to equilibrate energy each day (for days that achieved - all days / all "
                  "repeats) s,,,,,,,,,16136",
                  ",Day 1,Energy at end of day 1,Day 2,Energy at end of day 2,,,Day 1,Day 2,",
                  "Adult,43210, 152.5, 90000, -20.25, ,Chick,50000, 0, ",
                  "Adult,0, -480, 88000, 35, ,Chick,0, 0, ",
                  "",
              }));
}

// Lines 6, 8 and 15 of every record carry the unit letter, and the mean
// counts days of S steps.
TEST(ExportText, UnitLetterAndDayLength) {
    const FieldTexts texts = texts_for("100", "2", "1");
    // 1296000 has seven digits, so the six-digit format shows it as 1.296e+06 in the row expected
    // below. 1741 belongs to day 2 and loses one day of steps before averaging, which is why the
    // mean depends on the unit.
    const RunArrays arrays = arrays_with(1, 2, {{100, 1296000, 0}, {1741, 0, 0}});
    std::int32_t counter = 0;
    const ResultsBuffer buffer = stored_buffer(texts, {&arrays, &arrays}, counter);

    struct Case {
        TimeUnit unit;
        char letter;
        std::int64_t mean;
    };
    const Case cases[] = {
        {TimeUnit::seconds, 's', -42279},  // (100 + 1741 - 86400) / 2, toward zero
        {TimeUnit::minutes, 'm', 200},     // (100 + 1741 - 1440) / 2
        {TimeUnit::hours, 'h', 908},       // (100 + 1741 - 24) / 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        const std::string text = export_text(buffer, counter, c.unit);
        const std::string l(1, c.letter);
        const std::string mean_line =
            "Mean time to equilibrate energy each day (for days that achieved - all days / all repeats) " + l +
            ",,,,,,,,,";
        // Both records carry the lines.
        for (const std::string& line :
             {"\r\nForaging costs of foraging value J/" + l + ",,,,,,,,,0.09\r\n",
              "\r\nNot foraging costs J/" + l + ",,,,,,,,,0.07\r\n",
              "\r\n" + mean_line + std::to_string(c.mean) + "\r\n",
              std::string("\r\nAdult,100, 1.296e+06, 1741, 0, ,Chick,0, 0, \r\n")}) {
            // Each text starts and ends with CRLF, so only whole lines match. The first search
            // must have succeeded before the second: npos + 1 wraps to 0 and would search from the
            // start again.
            const std::size_t first = text.find(line);
            ASSERT_NE(first, std::string::npos) << line;
            EXPECT_NE(text.find(line, first + 1), std::string::npos) << line;
        }
    }
}

TEST(ExportText, RecordWithoutEquilibriumLeavesTheMeanCellEmpty) {
    const FieldTexts texts = texts_for("100", "1", "2");
    // Zero and negative times both mean no equilibrium, so no day is left to divide by.
    const RunArrays arrays = arrays_with(2, 1, {{0, 1, 0}, {-5, 2, 0}});
    std::int32_t counter = 0;
    const ResultsBuffer buffer = stored_buffer(texts, {&arrays}, counter);
    // The result is nullopt and not 0. In the export the cell stays empty, while the label and its
    // nine commas are still written.
    EXPECT_EQ(mean_equilibration_time(buffer, 0, TimeUnit::seconds), std::nullopt);
    const std::string text = export_text(buffer, counter, TimeUnit::seconds);
    EXPECT_NE(text.find("all repeats) s,,,,,,,,,\r\n,Day 1,Energy at end of day 1,,,Day 1,\r\n"),
              std::string::npos);
}

TEST(ExportText, HeaderOnlyRecords) {
    // The field text asks for 0 repeats although the arrays hold 2 x 2 days. The record then has
    // no Adult rows but keeps its day headings, and with no day to count its mean cell is empty.
    const FieldTexts texts = texts_for("100", "2", "0");
    const RunArrays arrays = make_arrays(2, 2);
    std::int32_t counter = 0;
    const ResultsBuffer buffer = stored_buffer(texts, {&arrays}, counter);
    const std::string text = export_text(buffer, counter, TimeUnit::seconds);
    EXPECT_TRUE(text.ends_with(
        "Time to ingest food 2,,,,,,,,,200\r\n"
        "Mean time to equilibrate energy each day (for days that achieved - all days / all repeats) s,,,,,,,,,\r\n"
        ",Day 1,Energy at end of day 1,Day 2,Energy at end of day 2,,,Day 1,Day 2,\r\n\r\n"))
        << text;
}

TEST(ExportText, RecordsStoredAndNoMore) {
    const FieldTexts texts = texts_for("2", "1", "1");
    const RunArrays arrays = make_arrays(1, 1);
    std::int32_t counter = 0;
    const ResultsBuffer buffer = stored_buffer(texts, {&arrays, &arrays}, counter);
    const std::string one_record = export_text(buffer, 1, TimeUnit::seconds);
    const std::string two_records = export_text(buffer, 2, TimeUnit::seconds);

    // A zero counter, a negative one, or a counter of 5 on an empty buffer leaves the note line
    // alone.
    EXPECT_EQ(export_text(buffer, 0, TimeUnit::seconds), note + "\r\n");
    EXPECT_EQ(export_text(ResultsBuffer{}, 5, TimeUnit::seconds), note + "\r\n");
    EXPECT_EQ(export_text(buffer, -1, TimeUnit::seconds), note + "\r\n");
    // Both records come from the same arrays and have the same length, so the second adds exactly
    // what remains of the one-record text after the note and its CRLF.
    EXPECT_EQ(two_records.size() - one_record.size(), one_record.size() - note.size() - 2);
    EXPECT_EQ(export_text(buffer, 1000, TimeUnit::seconds), two_records) << "only the buffer's records";
}

TEST(ExportText, StreamsLargeRecordsInPieces) {
    const FieldTexts texts = texts_for("3", "400", "50");
    const RunArrays arrays = make_arrays(50, 400);
    std::int32_t counter = 0;
    const ResultsBuffer buffer = stored_buffer(texts, {&arrays, &arrays, &arrays}, counter);
    std::size_t pieces = 0;
    std::size_t largest = 0;
    std::string joined;
    write_export(buffer, counter, TimeUnit::seconds, [&](std::string_view piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        joined += piece;
    });
    EXPECT_EQ(joined, export_text(buffer, counter, TimeUnit::seconds));
    EXPECT_GT(pieces, 10u);
    // The three records are equally long, so each is close to a third of the text. A largest piece
    // below a quarter means that no record was passed on whole.
    EXPECT_LT(largest, joined.size() / 4);
}

// The total is kept in 64 bits: a million days of 1.5 million steps each.
TEST(ExportText, MeanEquilibrationTimeOfManyRepeatsAndDays) {
    const std::int32_t R = 1000, C = 1000;
    const FieldTexts texts = texts_for("1", std::to_string(C), std::to_string(R));
    RunArrays arrays = make_arrays(R, C);
    // Taking off d days of 86400 steps leaves 1500000 in even repeats and 1500001 in odd ones. The
    // million days add up to about 1.5e12, far beyond 32 bits.
    for (std::int32_t r = 0; r < R; ++r)
        for (std::int32_t d = 0; d < C; ++d)
            arrays.foraging_data_results[static_cast<std::int64_t>(r) * C + d] = d * 86400.0 + 1500000.0 + (r % 2);
    std::int32_t counter = 0;
    const ResultsBuffer buffer = stored_buffer(texts, {&arrays}, counter);
    // Half of the days are one step later: 1500000.5 on average, truncated.
    EXPECT_EQ(mean_equilibration_time(buffer, 0, TimeUnit::seconds), 1500000);
    EXPECT_EQ(mean_equilibration_time(buffer, 1, TimeUnit::seconds), std::nullopt) << "no such record";
}

TEST(ExportText, FormatG6IsPrintfGInTheCLocale) {
    struct Case {
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Six significant digits, with an exponent when it is below -4 or at least 6: 0.0001 stays
    // plain and 0.00001 becomes 1e-05. The form is chosen after rounding, so 999999.5 becomes
    // 1e+06. Negative zero keeps its sign.
    const Case cases[] = {
        {120, "120"},          {0.0025, "0.0025"},        {-312.45, "-312.45"},
        {1296000, "1.296e+06"}, {1234567, "1.23457e+06"},  {0.00001, "1e-05"},
        {0.0001, "0.0001"},    {999999.5, "1e+06"},        {-0.0, "-0"},
        {0, "0"},              {1e300, "1e+300"},          {5e-324, "4.94066e-324"},
        {inf, "inf"},          {-inf, "-inf"},             {std::nan(""), "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_g6(c.value), c.text) << c.text;

    // Against the C library on values of every magnitude and bit pattern.
    std::mt19937_64 bits(12345);
    std::mt19937_64 magnitudes(6789);
    char expected[64];
    for (int i = 0; i < 200000; ++i) {
        // Raw 64-bit patterns reach subnormals, infinities and NaNs: about 1 in 2048 has all
        // exponent bits set, some 98 of the 200000.
        const double patterned = std::bit_cast<double>(bits());
        // Whole numbers from -1000000 to 999999 times a power of two from 2^-60 to 2^59. Rounding
        // the product below adds whole values and turns small negative ones into -0.
        const double scaled = std::ldexp(static_cast<double>(magnitudes() % 2000000) - 1e6,
                                         static_cast<int>(magnitudes() % 120) - 60);
        for (const double v : {patterned, scaled, std::round(scaled)}) {
            std::snprintf(expected, sizeof expected, "%g", v);
            // The first mismatch ends the test, and hexfloat prints the value without rounding so
            // that it can be reproduced.
            ASSERT_EQ(format_g6(v), expected) << std::hexfloat << v;
        }
    }
}

// Sets a comma-decimal locale for the whole process: an installed one,
// else one compiled into a temporary folder. False when neither works.
bool set_comma_decimal_locale() {
    // A failed setlocale returns null and leaves the locale as it was, so the names can be tried
    // in turn.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_ALL, name) != nullptr) return true;
    // mkdtemp overwrites the X's in place, so the template must be a writable array.
    char folder[] = "/tmp/pellanor-locale-XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    const std::string command =
        std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    // The exit status is not used: whether the locale can be set below decides the result.
    [[maybe_unused]] const int status = std::system(command.c_str());
    // LOCPATH makes the C library look for locales in the folder. It is needed only while
    // setlocale loads the locale, so the variable and the folder go straight afterwards.
    setenv("LOCPATH", folder, 1);
    const bool set = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
    return set;
}

TEST(ExportText, FormatG6IgnoresTheProcessLocale) {
    if (!set_comma_decimal_locale()) GTEST_SKIP() << "no comma-decimal locale available";
    char local[32];
    // snprintf must give 0,5 here; without this proof the test could pass in a locale that uses a
    // point.
    std::snprintf(local, sizeof local, "%g", 0.5);
    const std::string ours = format_g6(-312.45);
    // Both texts are made before this reset, which gives later tests in the process the C locale
    // again.
    std::setlocale(LC_ALL, "C");
    EXPECT_STREQ(local, "0,5") << "the locale is in force";
    EXPECT_EQ(ours, "-312.45");
}

TEST(ExportPath, Composition) {
    struct Case {
        std::string directory, name;
        std::int32_t suffix;
        std::string path;
    };
    // The parts are joined without any tidying: an empty directory gives a path at the root, a
    // trailing slash is doubled, an empty name leaves two underscores, a negative suffix keeps its
    // sign, and non-ASCII bytes pass through unchanged.
    const Case cases[] = {
        {"", "Filename", 1, "/foraging_Filename_1.csv"},
        {"/home/ann/runs", "Filename", 1, "/home/ann/runs/foraging_Filename_1.csv"},
        {"/home/ann/runs/", "x", 12, "/home/ann/runs//foraging_x_12.csv"},
        {"data", "", -3, "data/foraging__-3.csv"},
        {"/tmp/\xc3\xa9t\xc3\xa9", "m\xc3\xa4h", 2147483647, "/tmp/\xc3\xa9t\xc3\xa9/foraging_m\xc3\xa4h_2147483647.csv"},
    };
    for (const Case& c : cases) EXPECT_EQ(export_path(c.directory, c.name, c.suffix), c.path);
}

}  // namespace
}  // namespace pellanor
