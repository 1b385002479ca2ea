// A batch with --resume stopped at any moment (SIGINT, SIGTERM, SIGKILL)
// and carried on gives the files of a batch that was never stopped; a
// journal of another command, or one that fails its check, is refused; a
// torn tail is cut off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "results/sha256.h"
#include "tests/results/temp_folder.h"

namespace pellanor {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

// 16 records of two repeats of two days of two steps, with every output.
const std::vector<std::string> sweep = {
    "--seed", "7", "--unit", "h", "--set", "hours=1", "--set", "rest_hours=1", "--set", "reach=1",
    "--set", "runs=2", "--set", "cycles=2", "--range", "food1=1:16:1", "--jobs", "4",
    "--out", "o.csv", "--tidy", "o.tidy.csv", "--manifest", "o.json", "--plot", "p.png"};
const std::string journal = ".o.csv.pellanor-journal";

// Every file under folder (the journal's too) with the SHA-256 of its
// content.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = sha256_hex(read_all(entry.path()));
    return files;
}

// Starts the tool in folder with args; its stderr goes to folder/../NAME.err.
pid_t start_tool(const fs::path& folder, const std::vector<std::string>& args, const fs::path& err) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        std::vector<std::string> all = args;
        std::vector<char*> argv = {const_cast<char*>(PELLANOR_BATCH)};
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(PELLANOR_BATCH, argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or 128 + the signal that ended the process.
int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
}

class Resume : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    // Runs the tool to its end in folder; its exit status and stderr.
    std::pair<int, std::string> run_in(const fs::path& folder, const std::vector<std::string>& args) const {
        const fs::path err = dir_ / "run.err";
        const int code = exit_status(start_tool(folder, args, err));
        return {code, read_all(err)};
    }

private:
    testing::TempFolder temp_;

protected:
    fs::path dir_ = temp_.path();
};

TEST_F(Resume, StoppedAtAnyMomentAndCarriedOnGivesTheFilesOfARunNeverStopped) {
    const fs::path whole = dir_ / "whole";
    fs::create_directory(whole);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_in(whole, with(sweep, {"--quiet"})).first, 0);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::map<std::string, std::string> expected = contents(whole);
    ASSERT_EQ(expected.size(), 4u + 16u);  // export, tidy, schema, manifest and 16 plots

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("moments drawn with seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    const int signals[] = {SIGINT, SIGTERM, SIGKILL};
    int stopped_with_records = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const int sig = signals[trial % 3];
        const long at = moment(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": signal " + std::to_string(sig) + " after " +
                     std::to_string(at) + " us");
        const fs::path folder = dir_ / ("t" + std::to_string(trial));
        fs::create_directory(folder);
        write_all(folder / "o.csv", "old");
        const fs::path err = dir_ / "stopped.err";
        const pid_t pid = start_tool(folder, with(sweep, {"--resume"}), err);
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(at));
        kill(pid, sig);
        const int code = exit_status(pid);
        if (code != 0) {
            EXPECT_EQ(code, 128 + sig);
            // Stopped before the commit: nothing but the old file and the
            // journal is left. (A signal that strikes once the commit has
            // begun may find every new file in place already.)
            std::map<std::string, std::string> outputs = contents(folder);
            std::erase_if(outputs, [](const auto& file) { return file.first.starts_with(journal + "/"); });
            const bool committed = outputs == expected;
            if (sig != SIGKILL && !committed) {
                EXPECT_EQ(read_all(folder / "o.csv"), "old");
                for (const auto& [name, text] : contents(folder))
                    if (name != "o.csv" && !name.starts_with(journal + "/")) ADD_FAILURE() << name;
            }
            const std::string said = read_all(err);
            if (sig != SIGKILL && fs::exists(folder / journal)) {
                EXPECT_NE(said.find("records are saved in \"" + journal + "\"; the same command with --resume"),
                          std::string::npos)
                    << said;
                stopped_with_records += said.find("stopped: 0 of") == std::string::npos;
            }
        }
        const auto [resumed, said] = run_in(folder, with(sweep, {"--resume"}));
        EXPECT_EQ(resumed, 0) << said;
        std::map<std::string, std::string> after = contents(folder);
        // The temporary files of a process killed by SIGKILL (which nothing
        // catches) are not the journal's to remove.
        if (sig == SIGKILL) std::erase_if(after, [](const auto& file) { return file.first.starts_with(".pellanor-"); });
        EXPECT_EQ(after, expected);
    }
    // Most moments fall while records are being made.
    EXPECT_GT(stopped_with_records, 0);
}

// Batch runs in the test's own process.
class ResumeInProcess : public Resume {
protected:
    std::pair<int, std::string> batch(const std::vector<std::string>& args) const {
        std::vector<std::string> all;
        for (const std::string& a : args) all.push_back(a == "o.csv" || a == "o.tidy.csv" || a == "o.json" || a == "p.png"
                                                            ? (dir_ / a).string()
                                                            : a);
        std::ostringstream out, err;
        const int code = batch::main(all, out, err);
        return {code, err.str()};
    }
    // A journal of the records 0 and 1 of a sweep whose record 2 fails (a
    // daily food that is not a number).
    std::vector<std::string> failing() const {
        std::vector<std::string> args = sweep;
        args[15] = "day1=1,2,x";
        args[14] = "--sweep";
        args.push_back("--resume");
        return args;
    }
    fs::path journal_file(const char* name) const { return dir_ / journal / name; }
};

TEST_F(ResumeInProcess, AFailedRecordKeepsTheJournalAndATornTailIsCutOff) {
    const auto [code, err] = batch(failing());
    EXPECT_EQ(code, batch::exit_run_failed);
    EXPECT_NE(err.find("2 of 3 records are saved in"), std::string::npos) << err;
    const std::string index = read_all(journal_file("index"));
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 2);

    // A third record torn off mid-append: its bytes in part, its index
    // line in part.
    std::ofstream(journal_file("records"), std::ios::app) << "torn";
    std::ofstream(journal_file("index"), std::ios::app) << "2 1450 ab";
    const auto [again, said] = batch(failing());
    EXPECT_EQ(again, batch::exit_run_failed);
    EXPECT_NE(said.find("resumed at record 2 of 3"), std::string::npos) << said;
    EXPECT_EQ(read_all(journal_file("index")), index);
    EXPECT_FALSE(fs::exists(dir_ / "o.csv"));
}

TEST_F(ResumeInProcess, AJournalOfAnotherCommandOrFailingItsCheckIsRefused) {
    struct Case {
        std::string name;
        std::function<void(std::vector<std::string>&)> change;  // of the command or the journal
        std::string said;
    };
    const std::vector<Case> cases = {
        {"another seed", [](std::vector<std::string>& args) { args[1] = "8"; },
         "it belongs to another command: at argument 2 its command line has \"7\", this one has \"8\""},
        {"another option", [](std::vector<std::string>& args) { args.push_back("--thickness"); args.push_back("2"); },
         "its command line ends, this one has \"--thickness\""},
        {"a damaged record", [this](std::vector<std::string>&) {
             std::string records = read_all(journal_file("records"));
             records[10] ^= 1;
             write_all(journal_file("records"), records);
         }, "the export block of record 0 differs from its SHA-256"},
        {"a damaged index", [this](std::vector<std::string>&) {
             std::string index = read_all(journal_file("index"));
             index[index.find(' ')] = 'x';
             write_all(journal_file("index"), index);
         }, "line 1 of the journal's index is damaged"},
        {"another program version", [this](std::vector<std::string>&) {
             std::string head = read_all(journal_file("head"));
             head.replace(head.find(PELLANOR_VERSION_TEXT), std::string(PELLANOR_VERSION_TEXT).size(), "0.9");
             write_all(journal_file("head"), head);
         }, "it was made by version 0.9 of the program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / journal);
        ASSERT_EQ(batch(failing()).first, batch::exit_run_failed);
        write_all(dir_ / "o.csv", "old");
        std::vector<std::string> args = failing();
        c.change(args);
        const std::map<std::string, std::string> before = contents(dir_);
        const auto [code, err] = batch(args);
        EXPECT_EQ(code, batch::exit_usage) << err;
        EXPECT_NE(err.find("cannot carry on from the journal: " + (dir_ / journal).string()), std::string::npos) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_EQ(contents(dir_), before);
    }

    // The command line names a parameter file, whose texts may change.
    fs::remove_all(dir_ / journal);
    const auto parameters = [&](const std::string& sigmoid) {
        write_all(dir_ / "p.json", "{\"format\": \"pellanor-parameters\", \"version\": 1, \"time_unit\": \"h\", "
                                   "\"thickness\": 1, \"fields\": {\"sigmoid_constant_tb\": \"" + sigmoid + "\"}}");
    };
    parameters("10");
    const std::vector<std::string> args = with(failing(), {"--params", (dir_ / "p.json").string()});
    ASSERT_EQ(batch(args).first, batch::exit_run_failed);
    parameters("12");
    const auto [code, err] = batch(args);
    EXPECT_EQ(code, batch::exit_usage) << err;
    EXPECT_NE(err.find("the field texts differ from its own (has the parameter file changed?)"), std::string::npos)
        << err;
}

TEST_F(ResumeInProcess, WithoutResumeAJournalIsToldOfAndLeftAsItIs) {
    ASSERT_EQ(batch(failing()).first, batch::exit_run_failed);
    const std::map<std::string, std::string> journal_before = contents(dir_ / journal);
    std::vector<std::string> args = sweep;
    args[15] = "day1=1,2,3";
    args[14] = "--sweep";
    const auto [code, err] = batch(args);
    EXPECT_EQ(code, batch::exit_ok) << err;
    EXPECT_NE(err.find("holds the journal of a stopped run: the same command with --resume carries on from it"),
              std::string::npos)
        << err;
    EXPECT_EQ(contents(dir_ / journal), journal_before);
}

}  // namespace
}  // namespace pellanor
