/*
 * Drives the batch tool's command line from arguments to files, and compares exit codes, error
 * lines and what is left in a temporary folder. Most tests call batch::main in this process with
 * string streams in place of the standard ones; the interrupt test starts the real program, since
 * a signal has to end a process. The fixture prepends a tiny run to the arguments and lists the
 * folder, so a file too many shows as well as a missing one. Other tests call the parser, the plot
 * names and the record hashes directly, and one repeats a batch step by step with a RunSession as
 * the reference.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "cli/batch.h"
#include "results/record_outputs.h"
#include "plot/plot.h"
#include "results/export.h"
#include "session/run_session.h"
#include "tests/results/temp_folder.h"

namespace pellanor {
namespace {

namespace fs = std::filesystem;

using testing::read_all;

// Runs of two steps a day (hours, 1 + 1), so a record takes no time.
const std::vector<std::string> small_run = {
    "--unit", "h", "--set", "hours=1", "--set", "rest_hours=1", "--set", "reach=1",
    "--set", "runs=2", "--set", "cycles=3",
};

struct Outcome {
    int code;
    std::string out, err;
};

// Gives each test a fresh folder, so a list of its files can be compared whole.
class Batch : public ::testing::Test {
protected:
    // An empty path would turn the names below into relative ones, in whatever folder the test was
    // started from, so the test stops here first.
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

    // The small run goes in front because the last --set of a field wins: a test that passes
    // cycles=0 overrides the cycles=3 given here. Tests of usage errors pass false, so that only
    // their own arguments can be at fault.
    Outcome batch(std::vector<std::string> args, bool with_small_run = true) const {
        if (with_small_run) args.insert(args.begin(), small_run.begin(), small_run.end());
        std::ostringstream out, err;
        const int code = batch::main(args, out, err);
        return {code, out.str(), err.str()};
    }
    std::string csv() const { return (dir_ / "out.csv").string(); }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared. Hidden names are included, which is how a leftover temporary file would be
    // noticed.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are set up in the order of their declaration, and dir_ is bound from folder_, so
    // folder_ has to come first.
    testing::TempFolder folder_;
    const fs::path& dir_ = folder_.path();
};

TEST_F(Batch, UsageErrorsExitWithTwoAndNameTheProblem) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const std::string out = csv();
    // Numbers are tried just outside their ranges: 4294967296 is 2^32, one more than the largest
    // seed, and 0 and 11 lie on either side of the thicknesses 1 to 10. A field given by its short
    // name is reported by its full one, so runs appears as foraging_repeats_tb, and p1 swept under
    // both names counts as one field swept twice.
    const Case cases[] = {
        {{"--set", "bogus_tb=1", "--out", out}, "bogus_tb"},
        {{"--set", "day16=1", "--out", out}, "day16"},
        {{"--set", "runs", "--out", out}, "NAME=TEXT"},
        {{"--frobnicate", "--out", out}, "--frobnicate"},
        {{"stray", "--out", out}, "stray"},
        {{"--out", out, "--seed"}, "--seed needs a value"},
        {{"--seed", "-1", "--out", out}, "--seed"},
        {{"--seed", "4294967296", "--out", out}, "--seed"},
        {{"--seed", "12x", "--out", out}, "--seed"},
        {{"--unit", "d", "--out", out}, "--unit"},
        {{"--thickness", "0", "--out", out}, "--thickness"},
        {{"--thickness", "11", "--out", out}, "--thickness"},
        {{"--thickness", "1.5", "--out", out}, "--thickness"},
        {{"--sweep", "runs=1,2", "--out", out}, "foraging_repeats_tb"},
        {{"--sweep", "foraging_max_time_points_tb=1,2", "--out", out}, "foraging_max_time_points_tb"},
        {{"--sweep", "p1=0.1", "--sweep", "foraging_catch_probability_tb=0.2", "--out", out},
         "foraging_catch_probability_tb"},
        {{"--sweep", "nope=1,2", "--out", out}, "nope"},
        {{"--set", "p1=0.1"}, "--out"},
        {{"--out="}, "--out"},
        {{"--help=yes"}, "--help"},
        {{"--version=1"}, "--version"},
        // One output at most is standard output, and never the plots;
        // "--" ends the options and the batch takes no operands.
        {{"--out", "-", "--tidy", "-"}, "--out and --tidy cannot both be standard output"},
        {{"--out", "-", "--manifest=-"}, "--out and --manifest cannot both"},
        {{"--out", out, "--tidy", "-", "--manifest", "-"}, "--tidy and --manifest cannot both"},
        {{"--out", out, "--plot", "-"}, "--plot cannot be standard output"},
        {{"--out", out, "--", "extra"}, "\"extra\" after --"},
        {{"--", "--out", out}, "\"--out\" after --"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const Outcome o = batch(c.args, false);
        EXPECT_EQ(o.code, batch::exit_usage);
        EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
        // One line break means one message: the tool stops at the first problem and adds no help
        // text.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
    // Checked once after all cases, as no usage error may create a file, not even where --out
    // itself was good.
    EXPECT_TRUE(files().empty());
}

TEST_F(Batch, UsageMessagesQuoteTheTextEscapedAndCut) {
    const std::string out = csv();
    // Arguments may hold terminal control sequences or be very long. Each case puts such a text
    // where a message would repeat it: an option's value, an option's name, a field name or a
    // sweep without values.
    const std::vector<std::string> cases[] = {
        {"--unit", "\x1b[2J\x1b]0;title\x07", "--out", out},
        {"--seed", std::string(100000, '1'), "--out", out},
        {"--frob\x1b[31m", "--out", out},
        {"--set", "\x1b[31m" + std::string(100000, 'n') + "=1", "--out", out},
        {"--sweep", "runs\r\n", "--out", out},
    };
    for (const auto& args : cases) {
        const Outcome o = batch(args, false);
        EXPECT_EQ(o.code, batch::exit_usage);
        // Escape, bell and carriage return must not reach the terminal as they are. The line feed
        // is left out of this search because the message ends with one, and the count below covers
        // it.
        EXPECT_EQ(o.err.find_first_of("\x1b\x07\r"), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        // Less than 200 bytes for an argument of 100000 characters shows that the quotation is
        // cut.
        EXPECT_LT(o.err.size(), 200u) << o.err;
    }
}

TEST_F(Batch, OutputsThatNameOneFileAreAUsageError) {
    const std::string d = dir_.string();
    // The folder is prepared so that different names lead to one file: link.png points to
    // real.csv, and p_2.png to p_1.png, which makes two plots of the same sweep collide. The
    // listing is taken after this, so it holds just the prepared entries.
    testing::write_all(dir_ / "real.csv", "old");
    fs::create_symlink("real.csv", dir_ / "link.png");
    testing::write_all(dir_ / "p_1.png", "old");
    fs::create_symlink("p_1.png", dir_ / "p_2.png");
    fs::create_directory(dir_ / "folder.png");
    const std::vector<std::string> before = files();
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> named;
    } cases[] = {
        {{"--out", d + "/x.csv", "--plot", d + "/x.csv"}, {"--out", "--plot", "x.csv"}},
        {{"--out", d + "/x_2.png", "--plot", d + "/x.png", "--sweep", "food1=1,2,3"}, {"x_2.png"}},
        {{"--out", d + "/sub/../x.csv", "--plot", d + "//./x.csv"}, {"--out", "--plot"}},
        {{"--out", d + "/real.csv", "--plot", d + "/link.png"}, {"real.csv", "link.png"}},
        {{"--out", d + "/o.csv", "--plot", d + "/p.png", "--sweep", "food1=1,2"}, {"p_1.png", "p_2.png"}},
        {{"--out", d}, {"--out", "directory"}},
        {{"--out", d + "/o.csv", "--plot", d + "/folder.png"}, {"folder.png", "directory"}},
        {{"--out", "x.csv", "--plot", "./x.csv"}, {"--out", "--plot"}},  // from the folder
        // The tidy table, its schema and the manifest are outputs too.
        {{"--out", d + "/x.csv", "--tidy", d + "/x.csv"}, {"--out", "--tidy"}},
        {{"--out", d + "/o.csv", "--tidy", d + "/t.csv", "--manifest", d + "/./t.schema.json"},
         {"--tidy (its schema)", "--manifest", "t.schema.json"}},
        {{"--out", d + "/o.schema.json", "--tidy", d + "/o.csv"}, {"--out", "--tidy (its schema)"}},
        {{"--out", d + "/o.csv", "--manifest", d + "/real.csv", "--plot", d + "/link.png"}, {"--manifest", "link.png"}},
        {{"--out", d + "/o.csv", "--tidy", d + "/t.csv", "--plot", d + "/t.schema.json"}, {"--plot", "schema"}},
    };
    // One case uses relative names, which only mean this folder while it is the current one. The
    // loop uses no ASSERT, because leaving early would skip the way back and leave later tests in
    // a folder that is removed.
    const fs::path start = fs::current_path();
    fs::current_path(dir_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const Outcome o = batch(c.args);
        EXPECT_EQ(o.code, batch::exit_usage) << o.err;
        for (const std::string& name : c.named) EXPECT_NE(o.err.find(name), std::string::npos) << o.err;
        EXPECT_EQ(files(), before);
        // Writing through link.png would change real.csv without changing the list of names, so
        // its content is checked as well.
        EXPECT_EQ(read_all(dir_ / "real.csv"), "old");
    }
    fs::current_path(start);

    // Different files in one folder are fine.
    const Outcome o = batch({"--out", d + "/o.csv", "--plot", d + "/q.png", "--sweep", "food1=1,2", "--seed", "1"});
    EXPECT_EQ(o.code, batch::exit_ok) << o.err;
}

TEST_F(Batch, AnInterruptLeavesNoTemporaryFile) {
    testing::write_all(dir_ / "out.csv", "old");
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        // The signal has to hit a process of its own, as it would end the test program otherwise.
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            // execl gets only pointers, so both strings must live until the call replaces the
            // child.
            const std::string out = csv();
            const std::string plot = (dir_ / "p.png").string();
            // The sweeps make 60 x 10 = 600 records of the default days, each with a plot, so the
            // tool is still busy when the signal arrives.
            execl(PELLANOR_BATCH, PELLANOR_BATCH, "--seed", "1", "--unit", "h", "--sweep",
                  "food1=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
                  "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60",
                  "--sweep", "food2=1,2,3,4,5,6,7,8,9,10", "--out", out.c_str(), "--plot", plot.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // A failed fork gives -1, and kill with -1 would signal every process this user may
        // signal, so the test must end here.
        ASSERT_GT(pid, 0);
        // Wait until finished plots wait under temporary names.
        bool pending = false;
        // Waits in steps of half a millisecond, at least 10 seconds in all, before giving up. A
        // signal sent before a temporary file exists would prove nothing about removing it.
        for (int i = 0; i < 20000 && !pending; ++i) {
            for (const std::string& name : files()) pending = pending || name.starts_with(".pellanor-");
            if (!pending) usleep(500);
        }
        EXPECT_TRUE(pending);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The tool must catch the signal, tidy up and exit by itself with 128 plus its number, 130
        // for SIGINT and 143 for SIGTERM. Death by the signal itself would make WIFEXITED false.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        // Neither temporary names nor finished plots may remain. The second round also relies on
        // this, since a leftover .pellanor- file would end its wait at once.
        EXPECT_EQ(files(), std::vector<std::string>{"out.csv"});
        EXPECT_EQ(read_all(dir_ / "out.csv"), "old");
    }
}

TEST_F(Batch, HelpListsOptionsAndNames) {
    const Outcome o = batch({"--help"}, false);
    EXPECT_EQ(o.code, batch::exit_ok);
    // Help has to show both names of a field, the short and the full one, with numbered fields
    // such as the days given as a range.
    for (const char* text : {"--sweep NAME=V1,V2,...", "--thickness K", "--plot FILE.png", "runs",
                             "foraging_repeats_tb", "day1..day15", "foraging_day15_tb", "textBox1"})
        EXPECT_NE(o.out.find(text), std::string::npos) << text;
}

TEST_F(Batch, VersionIsTheProjectVersionAndNeedsNoOut) {
    const Outcome o = batch({"--version"}, false);
    EXPECT_EQ(o.code, batch::exit_ok);
    // The line break after the version makes sure that it is the whole version and not just the
    // start of a longer one.
    EXPECT_TRUE(o.out.starts_with("pellanor-batch " PELLANOR_VERSION "\n")) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(batch({"--help"}, false).out.find("--version"), std::string::npos);
    EXPECT_TRUE(files().empty());
}

TEST_F(Batch, ArgumentsFillTheFieldTexts) {
    // Both spellings of an option are used, with the value after = or as the next argument.
    // NAME=TEXT is split at its first =, so textBox1=a=b sets the text a=b, and day3 fills index 2
    // because the days count from 1. Texts are stored as typed: 1,5 is not read as a number here.
    const auto parsed = batch::parse_arguments({"--set=day3=5", "--set", "foraging_day4_tb=1,5",
                                                "--set", "textBox1=a=b", "--unit=m", "--seed=0",
                                                "--thickness", "10", "--out", "x.csv", "--set", "day3=6"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const batch::Options& o = *parsed.options;
    EXPECT_EQ(o.texts.foraging_day_tb[2], "6") << "the last --set wins";
    EXPECT_EQ(o.texts.foraging_day_tb[3], "1,5");
    EXPECT_EQ(o.texts.textBox1, "a=b");
    EXPECT_EQ(o.texts.time_unit, TimeUnit::minutes);
    EXPECT_EQ(o.seed, 0u);
    EXPECT_EQ(o.thickness, 10);
    EXPECT_EQ(o.texts.foraging_repeats_tb, "10") << "other fields keep their defaults";
}

TEST_F(Batch, SweepOrderAndSeeds) {
    // The first sweep varies slowest; a sweep beats a --set of its field,
    // and its values are split at every comma. The capacity field does not
    // limit the records.
    const Outcome o = batch({"--set", "p1=0.9", "--set", "foraging_buffer_columns_tb=1", "--sweep", "food1=100,200", "--sweep", "p1=1,250,0.5",
                             "--seed", "4294967294", "--out", csv()});
    // The seed goes up by one for each record and wraps after 4294967295, so record 2 has seed 0.
    ASSERT_EQ(o.code, batch::exit_ok) << o.err;
    EXPECT_EQ(o.err,
              "record 0: seed 4294967294\nrecord 1: seed 4294967295\nrecord 2: seed 0\n"
              "record 3: seed 1\nrecord 4: seed 2\nrecord 5: seed 3\n");

    std::vector<std::string> food, probability;
    std::istringstream lines(read_all(csv()));
    for (std::string line; std::getline(lines, line);) {
        // The value is the last cell of its line. getline removes only the line feed, so the
        // carriage return of the export's line ends stays in the expected texts.
        if (line.starts_with("Foraging food energy value J,")) food.push_back(line.substr(line.rfind(',') + 1));
        if (line.starts_with("Foraging catch probability,"))
            probability.push_back(line.substr(line.rfind(',') + 1));
    }
    EXPECT_EQ(food, (std::vector<std::string>{"100\r", "100\r", "100\r", "200\r", "200\r", "200\r"}));
    EXPECT_EQ(probability, (std::vector<std::string>{"1\r", "250\r", "0.5\r", "1\r", "250\r", "0.5\r"}));

    const auto parsed = batch::parse_arguments({"--sweep", "food1=1,2", "--sweep", "p1=a,b,c", "--out", "x"});
    ASSERT_TRUE(parsed.options);
    // Two values times three give 6 records. Record 5 is 1 x 3 + 2, so it takes index 1 of food1,
    // the text 2, and index 2 of p1, the text c. Sweep values are not read as numbers while
    // parsing, so letters serve here.
    EXPECT_EQ(batch::record_count(*parsed.options), 6);
    EXPECT_EQ(batch::record_texts(*parsed.options, 5).foraging_catch_probability_tb, "c");
    EXPECT_EQ(batch::record_texts(*parsed.options, 5).foraging_food_energy_value_J_tb, "2");
}

TEST_F(Batch, RecordsAreWhatARunSessionGivesByHand) {
    const fs::path plot = dir_ / "plot.png";
    const Outcome o = batch({"--sweep", "p1=0.3,0.6", "--set", "limit=1200.50", "--set", "food1=120.5",
                             "--seed", "42", "--thickness", "3", "--out", csv(), "--plot", plot.string()});
    ASSERT_EQ(o.code, batch::exit_ok) << o.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"out.csv", "plot_1.png", "plot_2.png"}));

    // "Run", the drawing with the summary, "Create buffer" once, then
    // "Add to buffer" after each run, and the export.
    const Culture culture = invariant_culture();
    // One session serves both records because its buffer collects them and the export is made from
    // the whole buffer at the end.
    RunSession session;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        // The texts start afresh for each record: the run writes back into them, and nothing of
        // that may reach the next record.
        FieldTexts texts;
        texts.time_unit = TimeUnit::hours;
        texts.hours_foraging_tb = "1";
        texts.hours_not_foraging_tb = "1";
        texts.time_to_reach_foraging_tb = "1";
        texts.foraging_repeats_tb = "2";
        texts.foraging_max_time_points_tb = "3";
        texts.foraging_upper_energy_limit_J_tb = "1200.50";
        texts.foraging_food_energy_value_J_tb = "120.5";
        texts.foraging_catch_probability_tb = k == 0 ? "0.3" : "0.6";
        // The buffer needs a place for each of the two records, which the batch arranges by
        // itself.
        texts.foraging_buffer_columns_tb = "2";
        // The seeds are 42 and 43, as the batch counts up from its --seed.
        const SessionRun run = session.run(texts, culture, 42 + k);
        ASSERT_EQ(run.status, RunStatus::ok);
        EXPECT_EQ(texts.foraging_upper_energy_limit_J_tb, "1200.5") << "written back by the run";
        cv::Mat image = new_trace_image();
        // The summary enters the texts through the callback while the plot is drawn. Drawing
        // therefore comes before the buffer steps, which are handed the same texts.
        ASSERT_EQ(draw_foraging_plot(image, plot_input(run.reading.params, session.arrays(), 3, true),
                                     texts.forage_graph_top_tb, texts.forage_graph_bottom_tb, culture,
                                     [&] { texts.foraging_final_mean_tb = run.summary_text; }),
                  PlotStatus::drawn);
        // The buffer is made only in the first round, once a run has filled the session, and the
        // second record then joins the first.
        if (k == 0) {
            ASSERT_TRUE(session.create_buffer(texts, culture));
        }
        ASSERT_TRUE(session.add_to_buffer(texts, culture).stored);

        // IMREAD_UNCHANGED keeps the channels and depth of the file. The default would convert the
        // image, and the comparison of types would say nothing about what was written.
        const cv::Mat written = cv::imread((dir_ / ("plot_" + std::to_string(k + 1) + ".png")).string(),
                                           cv::IMREAD_UNCHANGED);
        ASSERT_EQ(written.type(), image.type());
        ASSERT_EQ(written.size(), image.size());
        // cv::norm needs two images of equal size and type, hence the two ASSERTs before it.
        // NORM_INF is the largest difference in any channel of any pixel, so 0 means that the
        // images are identical.
        EXPECT_EQ(cv::norm(written, image, cv::NORM_INF), 0);
    }
    EXPECT_EQ(read_all(csv()), session.export_text(TimeUnit::hours));
    // A fixed piece of text with the sweep's own food value makes sure that the comparison above
    // did not match two exports lacking it.
    EXPECT_NE(read_all(csv()).find("Foraging food energy value J,,,,,,,,,120.5\r\n"), std::string::npos);
}

TEST_F(Batch, FailingRunWritesNoFile) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // These arguments pass the parser and fail only when a record is run, so the exit code differs
    // from that of a usage error. The graph's bounds are read even without --plot, which is why
    // top=1.5 appears both with and without it.
    const Case cases[] = {
        {{"--set", "day2=x"}, "foraging_day2_tb"},
        {{"--set", "top=1.5"}, "forage_graph_top_tb"},
        {{"--set", "bottom="}, "forage_graph_bottom_tb"},
        {{"--set", "top=1.5", "--plot", "p.png"}, "forage_graph_top_tb"},
        {{"--set", "cycles=0"}, "Nothing to simulate"},
        {{"--set", "runs=-1"}, "foraging_data"},
        {{"--set", "runs=2000000000"}, "foraging_data"},
        // The second record fails: the first one's files must not appear.
        {{"--sweep", "day1=5,x", "--plot", "p.png"}, "record 1: "},
    };
    const std::string old = "an earlier export\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Written anew for each case, so one case that damages the file cannot hide or cause a
        // failure in the next.
        testing::write_all(csv(), old);
        // A bare p.png stands for a file in the test's folder. Without the replacement a plot
        // would go to the current folder, where files() does not look.
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "p.png") a = (dir_ / "p.png").string();
        args.insert(args.end(), {"--seed", "5", "--out", csv()});
        const Outcome o = batch(args);
        EXPECT_EQ(o.code, batch::exit_run_failed);
        // The search starts before the final line break, so it finds the one that ends the
        // previous line. With "a\nb\n" it starts at index 2, finds index 1 and leaves "b\n". With
        // a single line rfind gives npos, and adding 1 wraps to 0, which takes the whole text.
        const std::string last_line = o.err.substr(o.err.rfind("\n", o.err.size() - 2) + 1);
        EXPECT_TRUE(last_line.starts_with("pellanor-batch: ")) << o.err;
        EXPECT_NE(last_line.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(read_all(csv()), old);
        // This also rules out temporary files and the plot of record 0, which had succeeded in the
        // last case.
        EXPECT_EQ(files(), std::vector<std::string>{"out.csv"});
    }
}

// A text that does not read is told once for each field and text, with
// the value the runs use; --strict refuses the batch before any run; the
// manifest records each record's fallbacks.
TEST_F(Batch, TextsThatFallBackAreToldOnceAndRefusedWithStrict) {
    const std::string manifest = (dir_ / "m.json").string();
    // The text of sigmoid ends in the letter O, not a zero. The value abc stands twice in the
    // sweep but gives one warning, and --quiet does not silence warnings.
    const std::vector<std::string> args = {"--set", "sigmoid=1O", "--set", "ingest1=2.5", "--sweep", "p1=0.1,abc,abc",
                                           "--seed", "5", "--quiet", "--out", csv(), "--manifest", manifest};
    const std::string told =
        "pellanor-batch: warning: sigmoid_constant_tb: \"1O\" is not a number; the runs use 10\n"
        "pellanor-batch: warning: time_to_ingest_tb: \"2.5\" is not a whole number; the runs use 1\n"
        "pellanor-batch: warning: foraging_catch_probability_tb: \"abc\" is not a number; the runs use 0.1\n";
    const Outcome o = batch(args);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, told);
    const std::string m = read_all(manifest);
    // The closing brace right after the second entry singles out record 0, whose p1=0.1 reads.
    // Records 1 and 2 have the third entry as well.
    EXPECT_NE(m.find("\"fallbacks\":{\"sigmoid_constant_tb\":10.0,\"time_to_ingest_tb\":1.0}"), std::string::npos) << m;
    EXPECT_NE(m.find("\"fallbacks\":{\"sigmoid_constant_tb\":10.0,\"time_to_ingest_tb\":1.0,"
                     "\"foraging_catch_probability_tb\":0.1}"),
              std::string::npos);

    // Both outputs are removed so that the empty folder checked after the strict run shows that it
    // wrote nothing.
    fs::remove(csv());
    fs::remove(manifest);
    std::vector<std::string> strict = args;
    strict.push_back("--strict");
    const Outcome refused = batch(strict);
    EXPECT_EQ(refused.code, batch::exit_usage);
    // The strict run still tells every warning before it refuses, so all the texts can be
    // corrected at once.
    EXPECT_EQ(refused.err, told + "pellanor-batch: --strict: no record was run\n");
    EXPECT_TRUE(files().empty());
    // Every text reads: nothing told, --strict runs.
    EXPECT_EQ(batch({"--strict", "--quiet", "--seed", "5", "--out", csv()}).err, "");
}

TEST_F(Batch, UnwritableExportFileWritesNoPlot) {
    const Outcome o = batch({"--sweep", "p1=0.1,0.2", "--out", (dir_ / "missing" / "out.csv").string(),
                             "--plot", (dir_ / "p.png").string()});
    // The folder for the export does not exist, but the arguments are well formed, so this is a
    // failed run and not a usage error. The plots could have been written, yet none may appear
    // without the export.
    EXPECT_EQ(o.code, batch::exit_run_failed);
    EXPECT_NE(o.err.find("File creation error. Disk full?"), std::string::npos);
    EXPECT_TRUE(files().empty());
}

TEST_F(Batch, PlotFileNames) {
    struct Case {
        std::string plot;
        std::int64_t k, count;
        std::string path;
    };
    // The record index counts from 0 and the file number from 1, and a single record gets no
    // number. The number goes before the last dot of the file name alone: the dot in runs.v2
    // belongs to the folder, so that plot gets its number at the end.
    const Case cases[] = {
        {"plot.png", 0, 1, "plot.png"},
        {"plot.png", 0, 3, "plot_1.png"},
        {"plot.png", 2, 3, "plot_3.png"},
        {"runs.v2/plot", 1, 2, "runs.v2/plot_2"},
        {"a/b.c.png", 9, 10, "a/b.c_10.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(batch::plot_path(c.plot, c.k, c.count), c.path);
}

}  // namespace
}  // namespace pellanor

namespace pellanor {
namespace {

// The outputs are hashed only for a manifest (or a replay): without one a
// record's hashes are empty, with one they are the SHA-256 of its shares.
TEST(RecordOutputsHashes, OnlyWhenAManifestNeedsThem) {
    FieldTexts texts;
    texts.time_unit = TimeUnit::hours;
    texts.foraging_repeats_tb = "2";
    texts.foraging_max_time_points_tb = "3";
    texts.foraging_buffer_columns_tb = "1";
    // A buffer with one stored record is prepared in the order the session needs: run, create the
    // buffer, add to it.
    RunSession session;
    ASSERT_TRUE(session.run(texts, invariant_culture(), 7).ok());
    ASSERT_TRUE(session.create_buffer(texts, invariant_culture()));
    ASSERT_TRUE(session.add_to_buffer(texts, invariant_culture()).stored);
    // The record holds the addresses of the texts and of the session's buffer, so both have to
    // outlive every use of it below.
    const FinishedRecord record{0, 7, TimeUnit::hours, &texts, &session.buffer(), 0, 0.0};
    ManifestHead head;
    head.tidy_file = "t.csv";
    // The same record's texts are made separately, as the reference for the hashes.
    const RecordText text = record_text(record, true);

    RecordOutputs plain(head, KeptFiles{});
    EXPECT_FALSE(plain.hashed());
    const RecordHashes none = plain.add(record);
    // The four hashes are joined so that one comparison shows all of them to be empty.
    EXPECT_EQ(none.export_sha256 + none.tidy_sha256 + plain.export_sha256() + plain.tidy_sha256(), "");

    // The third argument turns hashing on; everything else is the same as for the first object.
    RecordOutputs hashed(head, KeptFiles{}, true);
    const RecordHashes hashes = hashed.add(record);
    EXPECT_EQ(hashes.export_sha256, sha256_hex(text.export_block));
    EXPECT_EQ(hashes.tidy_sha256, sha256_hex(text.tidy_rows));
    // SHA-256 has 32 bytes, which makes 64 hexadecimal digits.
    EXPECT_EQ(hashed.export_sha256().size(), 64u);
    // Equal hashes would mean that the export consists of this one block and nothing else.
    EXPECT_NE(hashed.export_sha256(), hashes.export_sha256) << "the whole file has its note too";
}

}  // namespace
}  // namespace pellanor
