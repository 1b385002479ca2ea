// The command-line conventions of pellanor-batch: "-" as standard output
// and input, "--", the subcommands' --help, and --version with the
// licence. The cases with real pipes run the program itself.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "tests/results/temp_folder.h"

namespace pellanor {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

// Two records of two steps a day (hours, 1 + 1), so they take no time.
const std::vector<std::string> small_batch = {
    "--unit", "h",       "--set", "hours=1",        "--set", "rest_hours=1", "--set", "reach=1",
    "--set",  "runs=2",  "--set", "cycles=3",       "--seed", "3",           "--sweep", "p1=0.2,0.5",
};

struct Outcome {
    int code;
    std::string out, err;
};

// The lines of text but those that name the outputs or the command line
// (which differ when one output is "-").
std::string without_names(const std::string& manifest) {
    std::istringstream in(manifest);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("\"command_line\"") && !line.starts_with("\"outputs\"")) kept += line + '\n';
    return kept;
}

class Conventions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

    Outcome batch(std::vector<std::string> args, bool with_small_batch = true) const {
        if (with_small_batch) args.insert(args.begin(), small_batch.begin(), small_batch.end());
        std::ostringstream out, err;
        const int code = batch::main(args, out, err);
        return {code, out.str(), err.str()};
    }
    // Runs a bash script in the folder with $B the program; its exit code
    // and standard output (stderr goes to err.txt).
    Outcome shell(const std::string& script) const {
        write_all(dir_ / "script.sh", "cd '" + dir_.string() + "' && B='" PELLANOR_BATCH "' && " + script);
        FILE* pipe = popen(("bash '" + (dir_ / "script.sh").string() + "' 2>'" + (dir_ / "err.txt").string() + "'").c_str(), "r");
        std::string out;
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        const int status = pclose(pipe);
        std::string err = read_all(dir_ / "err.txt");
        fs::remove(dir_ / "script.sh");
        fs::remove(dir_ / "err.txt");
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempFolder folder_;
    const fs::path& dir_ = folder_.path();
};

TEST_F(Conventions, AnOutputOnStandardOutputIsTheFileItWouldBe) {
    const std::vector<std::string> outputs = {"--out", path("a.csv"), "--tidy", path("t.csv"),
                                              "--manifest", path("m.json")};
    ASSERT_EQ(batch(outputs).code, batch::exit_ok);
    const std::string files_export = read_all(path("a.csv")), files_tidy = read_all(path("t.csv")),
                      files_manifest = read_all(path("m.json"));
    for (const std::string option : {"--out", "--tidy", "--manifest"}) {
        SCOPED_TRACE(option);
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
        std::vector<std::string> args = outputs;
        const auto value = std::find(args.begin(), args.end(), option) + 1;
        const std::string file = *value;
        *value = "-";
        const Outcome o = batch(args);
        ASSERT_EQ(o.code, batch::exit_ok) << o.err;
        EXPECT_EQ(o.err, "record 0: seed 3\nrecord 1: seed 4\n");
        const std::string streamed = option == "--manifest" ? without_names(o.out) : o.out;
        EXPECT_EQ(streamed, option == "--out"    ? files_export
                            : option == "--tidy" ? files_tidy
                                                 : without_names(files_manifest));
        // The other files as ever; no file named "-", and a tidy table on
        // standard output has no schema.
        std::vector<std::string> expected = {"a.csv", "m.json", "t.csv", "t.schema.json"};
        std::erase(expected, fs::path(file).filename().string());
        if (option == "--tidy") std::erase(expected, "t.schema.json");
        EXPECT_EQ(files(), expected);
        if (option != "--out") {
            EXPECT_EQ(read_all(path("a.csv")), files_export);
        }
        if (option != "--tidy") {
            EXPECT_EQ(read_all(path("t.csv")), files_tidy);
        }
        if (option != "--manifest") {
            EXPECT_EQ(without_names(read_all(path("m.json"))), without_names(files_manifest));
            // The manifest names what the batch was given.
            EXPECT_NE(read_all(path("m.json")).find(option == "--out" ? "\"export\":\"-\"" : "\"tidy\":\"-\""),
                      std::string::npos);
        }
    }
}

TEST_F(Conventions, AFailedBatchWritesNothingToStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> tmpdir;  // TMPDIR for the spool
        std::string message;
    };
    const Case cases[] = {
        {{"--sweep", "day1=5,x", "--tidy", path("t.csv")}, {}, "record 1: "},
        {{"--tidy", path("missing/t.csv")}, {}, "missing/t"},
        {{"--tidy", path("t.csv")}, path("missing"), "cannot write a temporary file for standard output in " + path("missing")},
    };
    const char* tmpdir = std::getenv("TMPDIR");
    const std::optional<std::string> saved = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.tmpdir) setenv("TMPDIR", c.tmpdir->c_str(), 1);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", "-"});
        const Outcome o = batch(args);
        if (saved)
            setenv("TMPDIR", saved->c_str(), 1);
        else
            unsetenv("TMPDIR");
        EXPECT_EQ(o.code, batch::exit_run_failed);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(Conventions, AClosedOrFullStandardOutputLeavesEveryFileAsItWas) {
    // More than a pipe holds, so that the reader's end is closed midway.
    const std::string batch = "\"$B\" --unit h --set hours=1 --set rest_hours=1 --set reach=1 --set runs=1000 "
                              "--set cycles=15 --seed 1 --quiet --tidy t.csv --out - ";
    write_all(path("t.csv"), "old");
    struct Case {
        std::string script;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {batch + "| head -c 10 >/dev/null; exit ${PIPESTATUS[0]}", 128 + SIGPIPE, ""},
        // Redirected into another output, it would be lost under that output.
        {batch + "1<>t.csv", batch::exit_usage,
         "pellanor-batch: standard output and --tidy \"t.csv\" name the same file (see --help)\n"},
        {"\"$B\" --out - --plot t.csv 1<>t.csv", batch::exit_usage,
         "pellanor-batch: standard output and --plot \"t.csv\" name the same file (see --help)\n"},
        {batch + "> /dev/full", batch::exit_run_failed,
         "pellanor-batch: cannot write standard output: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome o = shell(c.script);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.err, c.message);
        EXPECT_EQ(files(), std::vector<std::string>{"t.csv"});
        EXPECT_EQ(read_all(path("t.csv")), "old");
    }
}

TEST_F(Conventions, ReplayAndMergeReadStandardInputFromAPipeOrAFile) {
    const std::vector<std::string> whole = {"--out", path("w.csv"), "--manifest", path("w.json")};
    ASSERT_EQ(batch(whole).code, batch::exit_ok);
    for (const std::string k : {"1", "2"})
        ASSERT_EQ(batch({"--part", k + "/2", "--out", path("p" + k + ".csv")}).code, batch::exit_ok);
    struct Case {
        std::string script;
        int code;
        std::string out;  // the expected standard output: a file's name, or the text
    };
    const Case cases[] = {
        {"\"$B\" replay - < w.json", 0, ""},
        {"cat w.json | \"$B\" replay -", 0, ""},
        {"\"$B\" replay -- - < w.json", 0, ""},
        {"cat p2.csv | \"$B\" merge m.csv p1.csv - && cat m.csv", 0, "w.csv"},
        {"\"$B\" merge - p1.csv - < p2.csv", 0, "w.csv"},
        {"\"$B\" merge - - p2.csv < p1.csv", 0, "w.csv"},
        // Standard input is read once; a part that is not one is refused
        // with nothing written.
        {"\"$B\" merge - - - < p1.csv", batch::exit_usage, ""},
        {"\"$B\" merge - p1.csv - < w.json", batch::exit_usage, ""},
        {"sed 's/\"seed\":3/\"seed\":9/' w.json | \"$B\" replay -", batch::exit_run_failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome o = shell(c.script);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.out, c.out.ends_with(".csv") ? read_all(path(c.out)) : c.out);
        fs::remove(path("m.csv"));
    }
    const Outcome named = shell("sed 's/\"seed\":3/\"seed\":9/' w.json | \"$B\" replay -");
    EXPECT_EQ(named.err, "pellanor-batch: replay: record 0: export file " + path("w.csv") + " differs\n");
    const Outcome malformed = shell("printf '{\\n' | \"$B\" replay -");
    EXPECT_EQ(malformed.code, batch::exit_usage);
    EXPECT_TRUE(malformed.err.starts_with("pellanor-batch: replay: standard input:")) << malformed.err;
}

TEST_F(Conventions, ReplayMakesAnOutputOfStandardOutputThereAgain) {
    ASSERT_EQ(batch({"--out", "-", "--tidy", path("t.csv"), "--manifest", path("m.json")}).code, batch::exit_ok);
    const std::string exported = batch({"--out", "-"}).out;
    fs::create_directory(dir_ / "again");
    const Outcome o = batch({"replay", path("m.json"), "--out-dir", path("again")}, false);
    EXPECT_EQ(o.code, batch::exit_ok) << o.err;
    EXPECT_EQ(o.out, exported);
    EXPECT_EQ(read_all(dir_ / "again" / "t.csv"), read_all(path("t.csv")));
    EXPECT_FALSE(fs::exists(dir_ / "again" / "-"));
}

TEST_F(Conventions, DoubleDashEndsTheOptions) {
    ASSERT_EQ(batch({"--out", path("-w.csv"), "--manifest", path("-w.json")}).code, batch::exit_ok);
    for (const std::string k : {"1", "2"})
        ASSERT_EQ(batch({"--part", k + "/2", "--out", path("-p" + k + ".csv")}).code, batch::exit_ok);
    const fs::path was = fs::current_path();
    fs::current_path(dir_);
    const Outcome merged = batch({"merge", "--", "-m.csv", "-p1.csv", "-p2.csv"}, false);
    EXPECT_EQ(merged.code, batch::exit_ok) << merged.err;
    EXPECT_EQ(read_all(path("-m.csv")), read_all(path("-w.csv")));
    const Outcome replayed = batch({"replay", "--", "-w.json"}, false);
    EXPECT_EQ(replayed.code, batch::exit_ok) << replayed.err;
    // Without "--" such names are options the subcommand does not know.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"merge", "-m.csv", "-p1.csv"}, {"replay", "-w.json"}}) {
        const Outcome o = batch(args, false);
        EXPECT_EQ(o.code, batch::exit_usage);
        EXPECT_NE(o.err.find(args[1]), std::string::npos) << o.err;
    }
    EXPECT_EQ(batch({"--out", path("x.csv"), "--"}).code, batch::exit_ok);
    fs::current_path(was);
}

TEST_F(Conventions, SubcommandsTellTheirUsage) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"merge", "--help"}, {"merge", "out.csv", "-h"}, {"replay", "--help"},
          {"replay", "m.json", "-h"}}) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const Outcome o = batch(args, false);
        EXPECT_EQ(o.code, batch::exit_ok);
        EXPECT_TRUE(o.out.starts_with("Usage: pellanor-batch " + args[0] + " ")) << o.out;
        EXPECT_NE(o.out.find("Exit status:"), std::string::npos);
        EXPECT_EQ(o.err, "");
    }
    // After "--" it is a file name.
    EXPECT_EQ(batch({"merge", "out.csv", "--", "--help"}, false).code, batch::exit_run_failed);
    EXPECT_TRUE(files().empty());
}

TEST_F(Conventions, VersionGivesTheCopyrightAndLicenceOfTheLicenseFile) {
    const Outcome o = batch({"--version"}, false);
    EXPECT_EQ(o.code, batch::exit_ok);
    std::istringstream lines(o.out), license(read_all(fs::path(PELLANOR_SOURCE_DIR) / "LICENSE"));
    std::string version, copyright, licence, licence_name, license_copyright;
    std::getline(lines, version);
    std::getline(lines, copyright);
    std::getline(lines, licence);
    std::getline(license, licence_name);
    std::getline(license, license_copyright);  // empty
    std::getline(license, license_copyright);
    EXPECT_EQ(version, "pellanor-batch " PELLANOR_VERSION);
    ASSERT_TRUE(license_copyright.starts_with("Copyright (c) ")) << license_copyright;
    EXPECT_EQ(copyright, "Copyright (C) " + license_copyright.substr(14));
    EXPECT_EQ(licence_name, "MIT License");
    EXPECT_TRUE(licence.starts_with("License MIT: ")) << licence;
}

}  // namespace
}  // namespace pellanor
