// Ranges, parts of a batch, merging them, manifests and their replay.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/merge.h"
#include "results/safe_file.h"
#include "session/parameter_file.h"
#include "results/sha256.h"
#include "tests/results/temp_folder.h"

namespace pellanor {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

// Two steps a day (hours, 1 + 1), so a record takes no time.
const std::vector<std::string> small_run = {"--unit", "h", "--set", "hours=1", "--set", "rest_hours=1",
                                            "--set", "reach=1", "--set", "runs=2", "--set", "cycles=3",
                                            "--seed", "7"};

// What a test sees of one run: the exit code and the text for standard error. In the tests below,
// 0 means the work was done, 1 that a replay differed or a file could not be opened or written,
// and 2 that the arguments or an input file were refused.
struct Outcome {
    int code;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder_
// and must first make the files it merges or replays, usually with small().
class Split : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body. Without it, an empty folder path
    // would turn path("x") into a name relative to the working directory.
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
    // Calls the tool's entry point inside the test process, with no program name in args. What
    // goes to standard output is collected but not returned, so tests can compare standard error
    // exactly.
    Outcome batch(std::vector<std::string> args) const {
        std::ostringstream out, err;
        const int code = batch::main(args, out, err);
        return {code, err.str()};
    }
    // The small batch with its sweeps and outputs under a name.
    Outcome small(const std::string& name, std::vector<std::string> extra) const {
        // Makes six records: two values of p1 times three of food1 (100, 120, 140). The last sweep
        // runs fastest, so records 0 to 2 have p1 = 0.2 and records 3 to 5 have 0.5. With seed 7
        // they get the seeds 7 to 12. Plot names count from 1: record 0 of "whole" is drawn in
        // whole_1.png and record 5 in whole_6.png.
        std::vector<std::string> args = small_run;
        args.insert(args.end(), {"--sweep", "p1=0.2,0.5", "--range", "food1=100:140:20", "--plot",
                                 path(name + ".png"), "--out", path(name + ".csv"), "--tidy",
                                 path(name + ".tidy.csv"), "--manifest", path(name + ".json")});
        // The extra arguments come last, after the outputs, so a caller can add "--part" without
        // rebuilding the rest.
        args.insert(args.end(), extra.begin(), extra.end());
        return batch(args);
    }
    // An empty name gives the folder itself with a slash at its end, because that is how
    // std::filesystem joins an empty path. The tests that compare messages about the folder depend
    // on this.
    std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

    testing::TempFolder folder_;
};

// The texts of a sweep's values, in order.
std::vector<std::string> texts_of(const Sweep& sweep) {
    // Asks for the values one at a time by index, the way records do, so it works alike for a
    // listed sweep and for one worked out from a range.
    std::vector<std::string> texts;
    for (std::int64_t i = 0; i < sweep.size(); ++i) texts.push_back(sweep.value(i));
    return texts;
}

TEST(Ranges, ValuesAndRefusals) {
    struct Case {
        std::string range;
        std::vector<std::string> values;
    };
    // The number of steps is (TO - FROM) / STEP rounded to the nearest whole number. 1:2.24:0.5
    // gives 2.48, so 2 steps and three values; 1:2.26:0.5 gives 2.52, so 3 steps and four values.
    // The last value may therefore lie beyond TO: 1200:1e6:1e6 gives 0.9988, which rounds to 1
    // step and ends at 1001200.
    const Case cases[] = {
        {"0:1:0.25", {"0", "0.25", "0.5", "0.75", "1"}},
        {"0.1:0.5:0.1", {"0.1", "0.2", "0.3", "0.4", "0.5"}},  // not 0.30000000000000004
        {"1:2.24:0.5", {"1", "1.5", "2"}},                     // 2.5 lies more than half a step beyond
        {"1:2.26:0.5", {"1", "1.5", "2", "2.5"}},              // within half a step of TO
        {"5:5:1", {"5"}},
        {"3:1:-1", {"3", "2", "1"}},
        {"-1e-3:1e-3:1e-3", {"-0.001", "0", "0.001"}},
        {"1200:1e6:1e6", {"1200", "1001200"}},
    };
    for (const Case& c : cases) {
        // A refused range would leave nothing to dereference below, hence the fatal check on the
        // next line.
        const Expected<SweepRange> r = batch::range_values(c.range);
        ASSERT_TRUE(r.ok()) << c.range << ": " << r.error().message();
        // The sweep gets an empty list of values, so its texts must come from the range. They are
        // compared as text because that is where a rounding residue such as 0.30000000000000004
        // would show.
        EXPECT_EQ(texts_of(Sweep{"", {}, *r}), c.values) << c.range;
    }
    // Covers a missing, zero or wrongly signed step, text that is no number, a trailing colon,
    // nan, a count of steps too large to hold, a decimal comma and empty text. In
    // 1e308:1.79e308:1e307 both ends are valid doubles, but 7.9 steps round to 8 and the last
    // value would be 1.8e308, above the largest double of about 1.797e308.
    for (const char* bad : {"1:2", "1:2:0", "2:1:1", "a:2:1", "1:2:1:", "1:nan:1", "0:1e300:1e-300", "1,5:2:1", "",
                            // Beyond the largest double: by adding steps, and by rounding to 15 digits.
                            "1e308:1.79e308:1e307", "-1e308:-1.79e308:-1e307", "1.7976931348623157e308:1e308:-1e307"})
        EXPECT_FALSE(batch::range_values(bad).ok()) << bad;
}

TEST(Ranges, OptionsKeepTheCommandLineOrderAndRefuseTheGeometry) {
    // The two kinds of option are interleaved on purpose: if ranges and sweeps were gathered
    // separately, food1 would not be found between p1 and day3.
    const auto parsed = batch::parse_arguments(
        {"--range", "p1=0:0.002:0.001", "--sweep", "food1=1,2", "--range", "day3=1:2:1", "--out", "x"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    ASSERT_EQ(parsed.options->sweeps.size(), 3u);
    // The short names of the command line are already turned into full field names by the parser,
    // so sweeps are looked up by those.
    EXPECT_EQ(parsed.options->sweeps[0].field, "foraging_catch_probability_tb");
    EXPECT_EQ(texts_of(parsed.options->sweeps[0]), (std::vector<std::string>{"0", "0.001", "0.002"}));
    EXPECT_EQ(parsed.options->sweeps[2].field, "foraging_day3_tb");
    // The count is the product of the sweep sizes: 3 values of p1, 2 of food1 and 2 of day3 make
    // 12.
    EXPECT_EQ(batch::record_count(*parsed.options), 12);
    // Refused in turn: a range over runs, which sets the number of repeats in a record; a range
    // without a step; one field given to both a range and a sweep; part numbers below 1 or above
    // the number of parts; zero parts; a part without its total; a total one above the largest
    // 32-bit signed integer; and an empty file name.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--range", "runs=1:3:1", "--out", "x"},
          {"--range", "p1=1:3", "--out", "x"},
          {"--range", "p1=1:3:1", "--sweep", "p1=1,2", "--out", "x"},
          {"--part", "0/3", "--out", "x"},
          {"--part", "4/3", "--out", "x"},
          {"--part", "1/0", "--out", "x"},
          {"--part", "1", "--out", "x"},
          {"--part", "1/2147483648", "--out", "x"},
          {"--tidy=", "--out", "x"}}) {
        // A refusal leaves options empty and puts the reason in error. Only the presence of a
        // reason is checked here, not its wording.
        const auto refused = batch::parse_arguments(args);
        EXPECT_FALSE(refused.options) << args[0] << " " << args[1];
        EXPECT_FALSE(refused.error.empty());
    }
}

TEST(Ranges, AreWorkedOutFromTheRecordNumberNotHeld) {
    // A billion values: each record's value from its number alone.
    const auto parsed = batch::parse_arguments({"--range", "p1=0:1:1e-9", "--part", "1/10000000", "--out", "x"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    // The reference points into parsed, which must stay alive while sweep is used.
    const Sweep& sweep = parsed.options->sweeps[0];
    // An empty list shows that the range was not expanded; a billion texts would cost many
    // gigabytes.
    EXPECT_TRUE(sweep.values.empty());
    // Both ends count: 1 / 1e-9 is a billion steps, which makes one value more.
    EXPECT_EQ(sweep.size(), 1000000001);
    // Record n has the value 0 + n * 1e-9, so record 123456789 gives 0.123456789. With a single
    // sweep the record number is also the index of the value.
    EXPECT_EQ(batch::record_texts(*parsed.options, 123456789).foraging_catch_probability_tb, "0.123456789");
    EXPECT_EQ(batch::record_texts(*parsed.options, 1000000000).foraging_catch_probability_tb, "1");
    // Only the number of records limits a range.
    EXPECT_FALSE(batch::range_values("0:1:1e-10").ok());
}

TEST(Parts, APartChecksOnlyItsOwnPlotNames) {
    // 2,147,441,940 records: stating every plot name of the whole batch
    // would take hours; a part states its own few.
    std::string values = "0";
    // The list already holds "0", so the loop brings it to 46341 values. Times the 46340 values of
    // food2 that is 2,147,441,940 records, just below the largest 32-bit signed integer,
    // 2,147,483,647; 46341 squared would exceed it.
    for (int i = 1; i < 46341; ++i) values.append(",").append(std::to_string(i));
    // Taken after the long list is built, so that only parsing and counting are timed. A steady
    // clock is not moved by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    const auto parsed = batch::parse_arguments({"--sweep", "food1=" + values, "--range", "food2=1:46340:1", "--part",
                                                "7/1000000", "--out", "x.csv", "--plot", "p.png"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(batch::record_count(*parsed.options), 2147441940);
    // The limit is generous for a slow machine, yet far below the time that naming two billion
    // plots would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // The part's own plots are still compared with its files.
    const auto [first, end] = batch::part_records(2147441940, 7, 1000000);
    // part_records gives a half-open block of record numbers from 0, while plot names count from
    // 1, so first + 1 names the plot of the part's first record.
    const std::string own = batch::plot_path("p.png", first + 1, 2147441940);
    const auto refused = batch::parse_arguments({"--sweep", "food1=" + values, "--range", "food2=1:46340:1",
                                                 "--part", "7/1000000", "--out", "x.csv", "--plot", "p.png",
                                                 "--tidy", own});
    // The whole message is compared, so the clash must be reported between --tidy and this very
    // plot and not for some other reason.
    EXPECT_EQ(refused.error, "--tidy \"" + own + "\" and --plot \"" + own + "\" name the same file");
    // Guards the test itself: the part must hold at least two records, so the plot name used above
    // does belong to it.
    EXPECT_LT(first + 1, end);
}

// Goes through parse_arguments alone, so the refusal must come before a record is run or a file is
// opened for writing.
TEST(Parts, NoOutputReplacesTheParameterFile) {
    testing::TempFolder folder;
    const std::string params = (folder.path() / "p.json").string();
    ASSERT_TRUE(write_parameter_file(params, parameter_set(FieldTexts{}, 1, std::nullopt)));
    const std::string text = testing::read_all(params);
    for (const char* option : {"--out", "--tidy", "--manifest"}) {
        // For --tidy and --manifest, --out gets a harmless name, so the clash with the parameter
        // file can come only from the option under test.
        std::vector<std::string> args = {"--params", params, "--out", (folder.path() / "o.csv").string(), option,
                                         params};
        // The list above would give --out twice. Here it is built again with --out once, pointing
        // at the parameter file.
        if (std::string(option) == "--out") args = {"--params", params, "--out", params};
        const auto refused = batch::parse_arguments(args);
        EXPECT_FALSE(refused.options) << option;
        EXPECT_NE(refused.error.find(" would replace --params \"" + params + "\""), std::string::npos)
            << refused.error;
    }
    // The parameter file still holds the text it had before the three refusals.
    EXPECT_EQ(testing::read_all(params), text);
}

// Checks the split by itself, without running a batch. The largest count needs 64-bit arithmetic
// as soon as it is multiplied by a part number.
TEST(Parts, ContiguousBlocksCoverTheBatch) {
    for (std::int64_t count : {0, 1, 5, 12, 2147483647}) {
        for (std::int64_t parts : {1, 2, 3, 7, 13}) {
            // The record at which the next part must start. Comparing it with first rules out gaps
            // and overlaps, and comparing it with count after the last part shows that no record
            // is left over.
            std::int64_t next = 0;
            for (std::int64_t k = 1; k <= parts; ++k) {
                const auto [first, end] = batch::part_records(count, k, parts);
                EXPECT_EQ(first, next) << count << " " << k << "/" << parts;
                // Sizes may differ by one: 12 records in 7 parts make blocks of 1 or 2, and 5
                // records in 13 parts make blocks of 0 or 1, so empty parts are allowed. Where the
                // division is exact, as for 12 in 3, the lower bound and the total together force
                // equal blocks of 4.
                EXPECT_LE(end - first, count / parts + 1);
                EXPECT_GE(end - first, count / parts);
                next = end;
            }
            EXPECT_EQ(next, count);
        }
    }
}

TEST_F(Split, MergedPartsEqualTheWholeBatch) {
    ASSERT_EQ(small("whole", {}).code, batch::exit_ok);
    // Four parts of six records, and nine parts, some of them empty.
    for (int parts : {4, 9}) {
        // Adds the number of parts to failure messages, since both rounds run the same checks on
        // files with the same names.
        SCOPED_TRACE(parts);
        // Each list begins with the output and then gathers the inputs in part order, because the
        // arguments of merge are the output followed by its inputs.
        std::vector<std::string> csv = {path("merged.csv")}, tidy = {path("merged.tidy.csv")},
                                 json = {path("merged.json")};
        std::string seeds;
        for (int k = 1; k <= parts; ++k) {
            const std::string name = "part" + std::to_string(k);
            const Outcome o = small(name, {"--part", std::to_string(k) + "/" + std::to_string(parts)});
            ASSERT_EQ(o.code, batch::exit_ok) << o.err;
            // Each part reports the seeds of its own records under their numbers in the whole
            // batch. Joined in part order the reports must read like those of one run, and an
            // empty part adds nothing.
            seeds += o.err;
            csv.push_back(path(name + ".csv"));
            tidy.push_back(path(name + ".tidy.csv"));
            json.push_back(path(name + ".json"));
        }
        EXPECT_EQ(seeds, "record 0: seed 7\nrecord 1: seed 8\nrecord 2: seed 9\nrecord 3: seed 10\n"
                         "record 4: seed 11\nrecord 5: seed 12\n");
        // The plots keep the whole batch's numbers.
        EXPECT_EQ(read_all(path("part" + std::to_string(parts) + "_6.png")), read_all(path("whole_6.png")));
        // The kind of file is not given to merge, which has to tell it from the contents; one call
        // handles one kind.
        for (const auto* files : {&csv, &tidy, &json}) {
            std::vector<std::string> args = {"merge"};
            args.insert(args.end(), files->begin(), files->end());
            const Outcome o = batch(args);
            ASSERT_EQ(o.code, 0) << o.err;
        }
        EXPECT_EQ(read_all(path("merged.csv")), read_all(path("whole.csv")));
        EXPECT_EQ(read_all(path("merged.tidy.csv")), read_all(path("whole.tidy.csv")));
        // The merged manifest holds the whole batch's records and replays.
        // Its records are the whole batch's but for the names of the plots.
        const std::string whole = read_all(path("whole.json")), merged = read_all(path("merged.json"));
        // Cuts out the text from the start of the records to the line that closes them, then
        // renames the plots: "/part4_6.png" becomes "/whole_6.png". The search goes on from the
        // place just changed, which no longer matches, so the loop moves forward and ends.
        const auto records = [](std::string text) {
            text = text.substr(text.find("\"records\": ["), text.find("\n],") - text.find("\"records\": ["));
            for (std::size_t at = text.find("/part"); at != std::string::npos; at = text.find("/part", at))
                text.replace(at, text.find('_', at) - at, "/whole");
            return text;
        };
        EXPECT_EQ(records(merged), records(whole));
        // Once merged, the manifest stands for a complete batch, so it must not keep the part
        // entry of its first input.
        EXPECT_EQ(merged.find("\"part\""), std::string::npos);
        // Replay has to accept a manifest whose plots still carry the names of the different
        // parts.
        EXPECT_EQ(batch({"replay", path("merged.json")}).code, 0);
    }
}

TEST_F(Split, ManifestNamesTheRunAndTheHashesOfItsFiles) {
    ASSERT_EQ(small("whole", {}).code, batch::exit_ok);
    const std::string manifest = read_all(path("whole.json"));
    // Each text holds neighbouring keys, so their order and punctuation are checked along with
    // their values. The seed 12 is 7 + 5, that of record 5, which also has the last food1 value,
    // 140, and the sixth plot. The hashes are worked out here from the files on disk, so the
    // manifest must describe the bytes that were really written.
    for (const std::string& text :
         {std::string("{\n\"format\": \"pellanor-manifest\",\n\"version\": 1,\n\"program\": \"pellanor-batch\",\n"),
          std::string("\"program_version\": \"") + PELLANOR_VERSION_TEXT + "\",\n", std::string("\"time_unit\": \"h\",\n"),
          std::string("\"command_line\": [\"--unit\",\"h\","), std::string("\"seed\":12,"),
          std::string("\"foraging_food_energy_value_J_tb\":\"140\""), std::string("\"plot_file\":\"") + path("whole_6.png"),
          "\"files\": {\"export\":\"" + sha256_hex(read_all(path("whole.csv"))) + "\",\"tidy\":\"" +
              sha256_hex(read_all(path("whole.tidy.csv"))) + "\"}\n}\n",
          "\"plot\":\"" + sha256_hex(read_all(path("whole_1.png"))) + "\""})
        EXPECT_NE(manifest.find(text), std::string::npos) << text;
}

TEST_F(Split, ReplayChecksEveryOutputAndNamesTheFirstDifference) {
    ASSERT_EQ(small("whole", {}).code, batch::exit_ok);
    Outcome o = batch({"replay", path("whole.json")});
    EXPECT_EQ(o.code, 0) << o.err;
    // A replay that agrees is silent, which lets the later tests compare standard error as a
    // whole.
    EXPECT_EQ(o.err, "");

    // The files made again in another folder are the same bytes.
    fs::create_directory(path("again"));
    // Only the file name of an output is kept: whole.csv from the batch's folder is written as
    // again/whole.csv.
    o = batch({"replay", path("whole.json"), "--out-dir", path("again")});
    ASSERT_EQ(o.code, 0) << o.err;
    for (const char* name : {"whole.csv", "whole.tidy.csv", "whole_1.png", "whole_6.png"})
        EXPECT_EQ(read_all(path(std::string("again/") + name)), read_all(path(name))) << name;

    // One field text of record 4 edited: replay fails there, after the
    // first four records were found equal.
    std::string manifest = read_all(path("whole.json"));
    const std::string record4 = "{\"record\":4,";
    // The search starts at the line of record 4 because record 3 also has p1 = 0.5 and would be
    // found first.
    const std::size_t at = manifest.find("\"foraging_catch_probability_tb\":\"0.5\"", manifest.find(record4));
    ASSERT_NE(at, std::string::npos);
    // 37 is the length of the replaced text: 31 characters for the quoted name, 1 for the colon
    // and 5 for "0.5" in quotes.
    manifest.replace(at, 37, "\"foraging_catch_probability_tb\":\"0.6\"");
    write_all(path("edited.json"), manifest);
    o = batch({"replay", path("edited.json")});
    EXPECT_EQ(o.code, 1);
    // The changed field alters the export block of record 4, which no longer agrees with the hash
    // stored for that record. The message names this first difference and nothing after it.
    EXPECT_EQ(o.err, "pellanor-batch: replay: record 4: export file " + path("whole.csv") + " differs\n");

    // With --out-dir every record is made again and written all the same.
    fs::create_directory(path("edited"));
    o = batch({"replay", path("edited.json"), "--out-dir", path("edited")});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("record 4: export file"), std::string::npos);
    EXPECT_NE(read_all(path("edited/whole.csv")), read_all(path("whole.csv")));
    // The plot of record 5, which comes after the difference, exists and is right, so the run did
    // go on to the end.
    EXPECT_EQ(read_all(path("edited/whole_6.png")), read_all(path("whole_6.png")));

    // A changed whole-file hash is found at the end.
    manifest = read_all(path("whole.json"));
    // 20 is the length of the searched text, so the index lands on the first digit of the export
    // file's hash.
    const std::size_t files = manifest.find("\"files\": {\"export\":\"") + 20;
    // Picks a digit that is sure to differ from the present one while the hash stays well formed;
    // otherwise the manifest might be refused instead of found to differ.
    manifest[files] = manifest[files] == '0' ? '1' : '0';
    write_all(path("tail.json"), manifest);
    o = batch({"replay", path("tail.json")});
    EXPECT_EQ(o.code, 1);
    // No record is named, because the hashes of the single records still agree and only the hash
    // over the whole file does not.
    EXPECT_EQ(o.err, "pellanor-batch: replay: export file " + path("whole.csv") + " differs\n");
}

TEST_F(Split, ReplayOutDirNeverReplacesWhatItReadsOrChecks) {
    ASSERT_EQ(small("whole", {}).code, batch::exit_ok);
    fs::create_directory(path("out"));
    fs::create_directory(path("elsewhere"));
    const std::string manifest = read_all(path("whole.json"));
    // Replaces the first occurrence in a copy of the manifest. A lambda that returns a value
    // cannot use ASSERT, so a missing text is reported as a failure and the copy comes back
    // unchanged.
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = manifest;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string plot1 = "\"plot_file\":\"" + path("whole_1.png") + "\"";
    const std::string plot2 = "\"plot_file\":\"" + path("whole_2.png") + "\"";
    struct Case {
        std::string name, text, out_dir, message;
    };
    // Since --out-dir keeps only file names, outputs from different folders can meet: whole.csv
    // and elsewhere/whole.csv would both become out/whole.csv. The other cases are two records
    // with one plot name, a path that ends in "..", a manifest that lies in the output folder
    // under the export file's name, and an output folder that holds the very files to be checked.
    const Case cases[] = {
        {"tidy.json", edited("\"tidy\":\"" + path("whole.tidy.csv"), "\"tidy\":\"" + path("elsewhere/whole.csv")),
         path("out"), "the export file \"" + path("out/whole.csv") + "\" and the tidy table \"" +
                          path("out/whole.csv") + "\" name the same file"},
        {"plot.json", edited(plot2, "\"plot_file\":\"" + path("elsewhere/whole.tidy.csv") + "\""), path("out"),
         "record 1: the tidy table \""},
        {"twice.json", edited(plot2, plot1), path("out"),
         "record 1: the plot file \"" + path("out/whole_1.png") + "\" and the plot file"},
        {"dots.json", edited(plot1, "\"plot_file\":\"" + path("elsewhere/..") + "\""), path("out"),
         "record 0: the plot file \"" + path("elsewhere/..") + "\" has no file name to write into --out-dir"},
        {"out/m.json", edited("\"export\":\"" + path("whole.csv"), "\"export\":\"" + path("elsewhere/m.json")),
         path("out"), "the export file \"" + path("out/m.json") + "\" would replace the manifest \""},
        // The batch's own folder: a replay that differs would replace the
        // files it was to check.
        {"own.json", edited("\"foraging_catch_probability_tb\":\"0.5\"", "\"foraging_catch_probability_tb\":\"0.6\""),
         path(""), "--out-dir \"" + path("") + "\" holds the export file \"" + path("whole.csv") +
                       "\" that the manifest describes: replay into another folder"},
    };
    // Kept from before the refused replays, for comparison after the loop.
    const std::string csv = read_all(path("whole.csv")), png = read_all(path("whole_2.png"));
    for (const Case& c : cases) {
        write_all(path(c.name), c.text);
        const Outcome o = batch({"replay", path(c.name), "--out-dir", c.out_dir});
        // Code 2 and not 1: the replay is refused before anything is compared, even in the last
        // case, whose edited field would otherwise make it differ.
        EXPECT_EQ(o.code, 2) << c.name << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(read_all(path(c.name)), c.text);
    }
    // The manifest of the "out/m.json" case was written there by the loop, so one entry means that
    // no refused replay left an output behind, not even a hidden temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 1) << "only m.json";
    EXPECT_EQ(read_all(path("whole.csv")), csv);
    EXPECT_EQ(read_all(path("whole_2.png")), png);

    // The manifest must be a regular file, opened without waiting.
    ASSERT_EQ(mkfifo(path("fifo.json").c_str(), 0600), 0);
    const Outcome o = batch({"replay", path("fifo.json")});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "pellanor-batch: replay: " + path("fifo.json") + ": not a regular file: a FIFO\n");
}

TEST_F(Split, AManifestOfVersionOneZeroStillReplays) {
    // Version 1.0 wrote no format: "version" was the program's.
    ASSERT_EQ(small("whole", {}).code, batch::exit_ok);
    std::string manifest = read_all(path("whole.json"));
    const std::string head = std::string("{\n\"format\": \"pellanor-manifest\",\n\"version\": 1,\n\"program\": "
                                         "\"pellanor-batch\",\n\"program_version\": \"") +
                             PELLANOR_VERSION_TEXT + "\",\n";
    // The replacement below removes as many characters as head has, so the manifest must really
    // begin with that text.
    ASSERT_TRUE(manifest.starts_with(head));
    // The older head has no format line and gives the program's version as a text, "1.0"; in the
    // newer one "version" is the number 1 of the format. The type of the value and the format line
    // tell them apart.
    manifest.replace(0, head.size(), "{\n\"program\": \"pellanor-batch\",\n\"version\": \"1.0\",\n");
    // Its tidy table had other columns: its hashes cannot agree.
    for (std::size_t at = manifest.find("\"tidy\":\""); at != std::string::npos; at = manifest.find("\"tidy\":\"", at + 1))
        manifest.replace(at + 8, 64, std::string(64, '0'));
    write_all(path("old.json"), manifest);
    Outcome o = batch({"replay", path("old.json")});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "pellanor-batch: replay: " + path("old.json") +
                         " is a manifest of pellanor-batch 1.0: its tidy table is not checked (its columns changed "
                         "in version " PELLANOR_VERSION_TEXT ")\n");
    // Its export file and plots are checked as ever.
    const std::size_t export_hash = manifest.find("\"export\":\"", manifest.find("{\"record\":2,")) + 10;
    manifest[export_hash] = manifest[export_hash] == '0' ? '1' : '0';
    write_all(path("old2.json"), manifest);
    o = batch({"replay", path("old2.json")});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("record 2: export file " + path("whole.csv") + " differs"), std::string::npos) << o.err;
    // Merged, it stays a manifest of 1.0.
    ASSERT_EQ(batch({"merge", path("merged.json"), path("old.json")}).code, 0);
    EXPECT_TRUE(read_all(path("merged.json")).starts_with("{\n\"program\": \"pellanor-batch\",\n\"version\": \"1.0\",\n"));
    // A manifest of 1.0 names no program_version; one with a format must.
    write_all(path("mixed.json"), "{\n\"program\": \"pellanor-batch\",\n\"version\": 1,\n" + manifest.substr(manifest.find("\"command_line\"")));
    o = batch({"replay", path("mixed.json")});
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("mixed.json:8: not a manifest of this tool: \"version\" must be the program's version"),
              std::string::npos)
        << o.err;
}

TEST_F(Split, MergeRefusesFilesUnlikeTheFirst) {
    ASSERT_EQ(small("a", {}).code, batch::exit_ok);
    std::vector<std::string> other = small_run;
    // The value set last wins: runs=3 replaces the runs=2 of small_run, and in the same way the
    // later --unit m replaces h in the next batch.
    other.insert(other.end(), {"--set", "runs=3", "--out", path("runs3.csv")});
    ASSERT_EQ(batch(other).code, 0);
    other = small_run;
    other.insert(other.end(), {"--unit", "m", "--out", path("minutes.csv"), "--tidy", path("minutes.tidy.csv"),
                               "--manifest", path("minutes.json")});
    ASSERT_EQ(batch(other).code, 0);
    // The copies are different files with the same contents, so merge must refuse them for their
    // record or part numbers and not as one file given twice.
    fs::copy_file(path("a.tidy.csv"), path("copy.tidy.csv"));
    fs::copy_file(path("a.json"), path("copy.json"));
    struct Case {
        std::vector<std::string> inputs;
        std::string message;
    };
    // The first input sets the kind, the repeats and days, and the time unit that the others must
    // share. The copied tidy table starts again at record 0 where record 6 would have to follow,
    // and the copied manifest brings a second part 1/1.
    const Case cases[] = {
        {{"a.csv", "runs3.csv"}, "runs3.csv: 3 repeats of 3 days differ from 2 repeats of 3 days of "},
        {{"a.csv", "minutes.csv"}, "minutes.csv: time unit m differs from h of "},
        {{"a.tidy.csv", "minutes.tidy.csv"}, "minutes.tidy.csv: time unit m differs from h of "},
        {{"a.json", "minutes.json"}, "minutes.json: time unit m differs from h of "},
        {{"a.csv", "a.tidy.csv"}, "a.tidy.csv: not the same kind of file as "},
        {{"a.tidy.csv", "copy.tidy.csv"}, "copy.tidy.csv:2: record 0 does not follow record 5"},
        {{"a.json", "copy.json"}, "copy.json: part 1/1 after the last part, 1/1 (give every part once, in order)"},
        {{"a_1.png"}, "a_1.png:1: not an export file, tidy table or manifest of this tool"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"merge", path("out")};
        for (const std::string& input : c.inputs) args.push_back(path(input));
        const Outcome o = batch(args);
        EXPECT_EQ(o.code, 2) << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // A refusal must leave no output, even where the first input was good and the fault shows
        // in the second.
        EXPECT_FALSE(fs::exists(path("out"))) << c.message;
    }
    // A file that cannot be opened or written gives 1, while a call without inputs is a misuse and
    // gives 2.
    EXPECT_EQ(batch({"merge", path("out"), path("missing.csv")}).code, 1);
    EXPECT_EQ(batch({"merge", path("out")}).code, 2);
    EXPECT_EQ(batch({"merge", path("no/such/folder/out"), path("a.csv")}).code, 1);
}

// Three parts of two records: p1 holds records 0 and 1, p2 holds 2 and 3, p3 holds 4 and 5. The
// expected messages below follow from these numbers.
TEST_F(Split, MergeTakesEveryPartOnceAndInOrder) {
    ASSERT_EQ(small("whole", {}).code, batch::exit_ok);
    for (int k = 1; k <= 3; ++k)
        ASSERT_EQ(small("p" + std::to_string(k), {"--part", std::to_string(k) + "/3"}).code, batch::exit_ok);
    for (const char* suffix : {".csv", ".tidy.csv", ".json"})
        fs::copy_file(path(std::string("p1") + suffix), path(std::string("copy") + suffix));
    // A second name for the same file. Comparing path texts would not notice it, so merge has to
    // compare the files themselves.
    fs::create_hard_link(path("p2.csv"), path("link.csv"));
    struct Case {
        std::vector<std::string> args;  // after "merge OUT"; file names in the folder
        int code;
        std::string message;
    };
    const std::vector<std::string> check = {"--check", "p1.json", "p2.json", "p3.json"};
    // Adds "--check" and the three manifests in their right order, so a refusal must come from the
    // inputs put before them.
    const auto with_check = [&](std::vector<std::string> inputs) {
        inputs.insert(inputs.end(), check.begin(), check.end());
        return inputs;
    };
    // Tidy tables and manifests carry record or part numbers, so wrong order, repeats and gaps
    // show without help. Export files carry none; with --check their blocks are compared in turn
    // with the records of the manifests. After p1.csv, block 2 has to be record 2, so p3.csv,
    // which starts with record 4, is refused at its first block. Inputs that stop early are
    // noticed when a manifest still has records left.
    const Case cases[] = {
        // What the files tell by themselves.
        {{"p2.tidy.csv", "p1.tidy.csv"}, 2, "p2.tidy.csv:2: record 2 comes first, not record 0"},
        {{"p1.tidy.csv", "copy.tidy.csv"}, 2, "copy.tidy.csv:2: record 0 does not follow record 1"},
        {{"p1.tidy.csv", "p3.tidy.csv"}, 2, "p3.tidy.csv:2: record 4 does not follow record 1"},
        {{"p2.json", "p1.json", "p3.json"}, 2, "p2.json: part 2/3 where part 1/3 was expected"},
        {{"p1.json", "copy.json"}, 2, "copy.json: part 1/3 where part 2/3 was expected"},
        {{"p1.json", "p3.json"}, 2, "p3.json: part 3/3 where part 2/3 was expected"},
        {{"p1.json", "p2.json"}, 2, "part 3/3 is missing: the parts end with "},
        {{"p1.json", "p2.json", "p3.json", "whole.json"}, 2, "whole.json: part 1/1 is not one of the 3 parts of "},
        // One file given twice, under any name; the output among the inputs.
        {{"p1.csv", "p1.csv", "p2.csv"}, 2, "p1.csv: the same file as "},
        {{"p2.csv", "link.csv"}, 2, "link.csv: the same file as "},
        {{"p1.tidy.csv", "p2.tidy.csv", "--check", "p1.json", "p1.json"}, 2, "p1.json: the same file as "},
        // Export files checked against the parts' manifests.
        {with_check({"p2.csv", "p1.csv", "p3.csv"}), 2,
         "p2.csv:2: the block of a record is not record 0 of "},
        {with_check({"p1.csv", "copy.csv", "p3.csv"}), 2, "copy.csv:2: the block of a record is not record 2 of "},
        {with_check({"p1.csv", "p3.csv"}), 2, "p3.csv:2: the block of a record is not record 2 of "},
        {with_check({"p1.csv", "p2.csv"}), 2, "p3.json: record 4 is not in the merged files"},
        {with_check({"p1.tidy.csv", "p2.tidy.csv"}), 2, "p3.json: record 4 is not in the merged files"},
        {{"p1.csv", "p2.csv", "p3.csv", "--check", "p1.json", "p3.json"}, 2,
         "p3.json: part 3/3 where part 2/3 was expected"},
        {{"p1.csv", "p2.csv", "p3.csv", "--check"}, 2, "--check needs the manifests of the parts"},
        {with_check({"copy.json"}), 2, "--check goes with export files and tidy tables"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"merge", path("out")};
        // Options are passed on as they stand; other arguments are file names and get the folder
        // in front.
        for (const std::string& arg : c.args) args.push_back(arg.starts_with("--") ? arg : path(arg));
        const Outcome o = batch(args);
        EXPECT_EQ(o.code, c.code) << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(path("out"))) << c.message;
    }

    // Checked, the parts merge without a warning; unchecked, export files
    // merge with one.
    Outcome o = batch({"merge", path("out.csv"), path("p1.csv"), path("p2.csv"), path("p3.csv"), "--check",
                       path("p1.json"), path("p2.json"), path("p3.json")});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(read_all(path("out.csv")), read_all(path("whole.csv")));
    o = batch({"merge", path("out.tidy.csv"), path("p1.tidy.csv"), path("p2.tidy.csv"), path("p3.tidy.csv"),
               "--check", path("p1.json"), path("p2.json"), path("p3.json")});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(read_all(path("out.tidy.csv")), read_all(path("whole.tidy.csv")));
    // The parts are in the wrong order, yet the merge succeeds: without numbers or manifests merge
    // cannot tell, and the warning is all the user gets.
    o = batch({"merge", path("out.csv"), path("p2.csv"), path("p1.csv")});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("warning: export files hold no record numbers"), std::string::npos) << o.err;

    // The output is never one of the inputs, by any name.
    const std::string part1 = read_all(path("p1.csv"));
    // link.csv is another name of p2.csv, so the second round checks that the output is compared
    // with the inputs as a file and not by its name.
    for (const char* out : {"p1.csv", "link.csv"}) {
        o = batch({"merge", path(out), path("p1.csv"), path("p2.csv")});
        EXPECT_EQ(o.code, 2) << out;
        EXPECT_NE(o.err.find(": the output is also an input ("), std::string::npos) << o.err;
    }
    EXPECT_EQ(read_all(path("p1.csv")), part1);
}

TEST_F(Split, MergeReadsOnlyRegularFilesAndSaysWhyItCannot) {
    ASSERT_EQ(small("a", {}).code, batch::exit_ok);
    // A FIFO without a writer is refused at once rather than waited on.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("folder"));
    struct Case {
        std::string input;
        int code;
        std::string message;
    };
    // Something that is there but is no regular file is refused with 2; a file that cannot be
    // opened gives 1 and the system's own reason.
    const Case cases[] = {
        {"fifo", 2, "fifo: not a regular file: a FIFO\n"},
        {"folder", 2, "folder: not a regular file: a directory\n"},
        {"missing.csv", 1, "missing.csv: cannot open the file: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        // A good input goes first, so merge has already accepted one file when it meets the bad
        // one, and still must not leave an output.
        const Outcome o = batch({"merge", path("out"), path("a.csv"), path(c.input)});
        EXPECT_EQ(o.code, c.code) << c.input;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(path("out")));
    }
    const Outcome o = batch({"merge", path("no/such/folder/out"), path("a.csv")});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("no/such/folder/out: cannot write the file: No such file or directory"), std::string::npos)
        << o.err;
}

TEST_F(Split, TheNextBatchMergeOrReplayClearsWhatAKilledOneLeft) {
    ASSERT_EQ(small("a", {}).code, batch::exit_ok);
    fs::create_directory(path("again"));
    fs::create_directory(path("batch"));
    for (const std::string& folder : {path(""), path("again"), path("batch")}) {
        // A process that ends without its cleanup (as SIGKILL ends one)
        // leaves its temporary file.
        const pid_t child = fork();
        if (child == 0) {
            const auto file = write_pending_file(folder + "/x.csv", [](const ByteSink& sink) { sink("x"); });
            // _exit runs no destructors and no exit handlers, so the pending file stays on disk
            // and the child does not go on as a second copy of the test program. The code tells
            // the parent whether the file was made.
            _exit(file ? 0 : 1);
        }
        int status = 0;
        // Waiting makes sure that the child has ended before a command looks for what it left;
        // without this the file could still belong to a running process.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    // Counts the entries whose name starts with a dot, as temporary files do here. The comparison
    // gives 0 or 1, which is added to the count.
    const auto hidden = [&](const std::string& folder) {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().filename().string()[0] == '.';
        return count;
    };
    ASSERT_EQ(hidden(path("")), 1);
    // Each command cleans the folder it writes into: merge that of its output, replay its
    // --out-dir, and a batch that of --out. That is why each of the three has its own folder and
    // its own leftover.
    Outcome o = batch({"merge", path("merged.csv"), path("a.csv")});
    EXPECT_EQ(o.code, 0);
    // The message names the folder without a slash at its end, so the one that path("") adds is
    // cut off.
    EXPECT_NE(o.err.find("pellanor-batch: " + path("").substr(0, path("").size() - 1) +
                         ": removed 1 hidden file that ended processes left\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(hidden(path("")), 0);
    o = batch({"replay", path("a.json"), "--out-dir", path("again")});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "pellanor-batch: " + path("again") + ": removed 1 hidden file that ended processes left\n");
    EXPECT_EQ(hidden(path("again")), 0);
    std::vector<std::string> args = small_run;
    // Without --quiet the batch would also report the seeds of its records on standard error, and
    // the exact comparison below would fail.
    args.insert(args.end(), {"--quiet", "--out", path("batch/out.csv")});
    o = batch(args);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "pellanor-batch: " + path("batch") + ": removed 1 hidden file that ended processes left\n");
    EXPECT_EQ(hidden(path("batch")), 0);
}

TEST_F(Split, MalformedFilesAreRefusedAtTheirLine) {
    ASSERT_EQ(small("a", {}).code, batch::exit_ok);
    fs::create_directory(path("replayed"));
    const std::string csv = read_all(path("a.csv")), tidy = read_all(path("a.tidy.csv")),
                      json = read_all(path("a.json"));
    // Gives the offset at which a line starts, counting lines from 1 as the messages do. The line
    // must exist: a failed search gives npos, and npos + 1 wraps round to 0, the start of the
    // text.
    const auto line_start = [](const std::string& text, int line) {
        std::size_t at = 0;
        for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
        return at;
    };
    // Overwrites as many characters as the new text has, at a column counted from 0, so the length
    // and the other lines stay as they were.
    const auto edited = [&](std::string text, int line, std::size_t column, const std::string& with) {
        text.replace(line_start(text, line) + column, with.size(), with);
        return text;
    };
    // The text to replace must be present, since std::string::replace throws for the position
    // npos. Swapping a whole line for nothing moves the later lines up by one.
    const auto swapped = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const auto inserted = [&](std::string text, int line, const std::string& with) {
        return text.insert(line_start(text, line), with + "\n");
    };
    // The first occurrence of from on the line replaced.
    const auto substituted = [&](std::string text, int line, const std::string& from, const std::string& to) {
        return text.replace(text.find(from, line_start(text, line)), from.size(), to);
    };
    // Valid JSON in itself, 100,000 levels deep. A parser that built it by recursion could run out
    // of stack before a check of the finished value had a chance to refuse it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string name, text, message;
    };
    const Case cases[] = {
        {"cut.csv", csv.substr(0, line_start(csv, 30) + 5), "cut.csv:30: not an export file: the last line has no line end"},
        {"cut2.csv", csv.substr(0, line_start(csv, 30)), "cut2.csv:30: not an export file: the file ends early"},
        {"lf.csv", edited(csv, 3, csv.find('\r', line_start(csv, 3)) - line_start(csv, 3), "\n"),
         "lf.csv:3: not an export file: lines must end with CR LF"},
        {"label.csv", edited(csv, 4, 0, "X"), "label.csv:4: not an export file: expected \"Foraging upper energy"},
        {"number.csv", edited(csv, 2, 37, "1x0"), "number.csv:2: not an export file: expected"},
        {"unit.csv", edited(csv, 7, 35, "d"), "unit.csv:7: not an export file: the time unit must be s, m or h"},
        {"day.csv", edited(csv, 17, 1, "Dax"), "day.csv:17: not an export file: expected the day header line"},
        {"repeat.csv", edited(csv, 19, 6, "+"), "repeat.csv:19: not an export file: expected a repeat line of 3 days"},
        {"cells.tidy.csv", edited(tidy, 3, 0, "\"0"), "cells.tidy.csv:3: not a tidy table: expected a row of 43 cells"},
        {"seed.tidy.csv", edited(tidy, 5, 2, "x"), "seed.tidy.csv:5: not a tidy table: a number or unit is malformed"},
        {"cut.tidy.csv", tidy.substr(0, tidy.size() - 1), "cut.tidy.csv:37: not a tidy table: the last line has no line end"},
        {"head.json", inserted(json, 5, "\"x\": 1,"), "head.json:5: not a manifest of this tool: unknown key \"x\""},
        {"field.json", edited(json, 12, 40, "X"), "field.json:12: not a manifest of this tool: "},
        {"cut.json", json.substr(0, line_start(json, 14)), "cut.json:14: not a manifest of this tool: the file ends early"},
        // A format this tool does not know, by name or by version.
        {"version.json", edited(json, 3, 11, "2"),
         "version.json:3: not a manifest of this tool: version 2 of the manifest format is unknown (this "
         "pellanor-batch reads version 1)"},
        {"version2.json", swapped(json, "\"version\": 1,", "\"version\": 1.5,"),
         "version2.json:3: not a manifest of this tool: version 1.5 of the manifest format is unknown"},
        {"format.json", edited(json, 2, 20, "X"), "format.json:2: not a manifest of this tool: \"format\" must be"},
        {"noversion.json", swapped(json, "\"version\": 1,\n", ""),
         "noversion.json:9: not a manifest of this tool: the head must give the version of its format"},
        {"noformat.json", swapped(json, "\"format\": \"pellanor-manifest\",\n", ""),
         "noformat.json:9: not a manifest of this tool: \"version\" must be the program's version"},
        // Nesting is refused while it is parsed, before it can exhaust the
        // stack; a line that is not JSON says why.
        {"deep.json", substituted(json, 6, "[\"--unit\"", deep + ",[\"--unit\""),
         "deep.json:6: not a manifest of this tool: a head line is nested deeper than 16 levels"},
        {"deep2.json", substituted(json, 11, "{\"record\":0,", "{\"record\":0,\"x\":" + deep + ","),
         "deep2.json:11: not a manifest of this tool: a record line is nested deeper than 16 levels"},
        {"huge.json", substituted(json, 11, "\"seed\":7", "\"seed\":1e400"),
         "huge.json:11: not a manifest of this tool: a record line is not JSON: number overflow parsing '1e400'"},
        {"utf8.json", substituted(json, 11, "\"seed\":7,\"fields\":{\"", "\"seed\":7,\"fields\":{\"\xff"),
         "utf8.json:11: not a manifest of this tool: a record line is not JSON at column 33: syntax error while "
         "parsing object key - invalid string: ill-formed UTF-8 byte\n"},
        {"nul.json", substituted(json, 11, "_1.png\"", "_1\\u0000.png\""),
         "nul.json:11: not a manifest of this tool: \"plot_file\" must be a file name"},
    };
    for (const Case& c : cases) {
        write_all(path(c.name), c.text);
        Outcome o = batch({"merge", path("out"), path("a.csv").substr(0, 0) + path(c.name)});
        EXPECT_EQ(o.code, 2) << c.name;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(path("out"))) << c.name;
        // Merge and replay both read manifests, so replay must refuse the same text with the same
        // message. Export files and tidy tables cannot be replayed and are tried with merge alone.
        if (c.name.ends_with(".json")) {
            o = batch({"replay", path(c.name), "--out-dir", path("replayed")});
            EXPECT_EQ(o.code, 2) << c.name;
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        }
    }
    // Checked once after all cases: no malformed manifest, not even one whose fault lies in a
    // record line, let replay write an output first.
    EXPECT_TRUE(fs::is_empty(path("replayed"))) << "replay --out-dir wrote nothing";
}

}  // namespace
}  // namespace pellanor
