// The batch tool on several threads: the same files and lines whatever
// the number of jobs, the plan, progress, --quiet, failures of any kind
// and the set of files going in as one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/plan.h"
#include "session/record.h"
#include "results/safe_file.h"
#include "tests/results/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#define PELLANOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLANOR_ASAN 1
#endif
#endif

namespace pellanor {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

// Two steps a day in hours: records that take no time.
const std::vector<std::string> small_run = {
    "--seed", "7", "--unit", "h", "--set", "hours=1", "--set", "rest_hours=1", "--set", "reach=1",
};

struct Outcome {
    int code;
    std::string err;
};

class BatchJobs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    void TearDown() override {
        fail_file_set_step_for_testing(0);
        batch::set_free_space_for_testing({});
    }

    Outcome batch(std::vector<std::string> args, bool terminal = false) const {
        args.insert(args.begin(), small_run.begin(), small_run.end());
        std::ostringstream out, err;
        const int code = batch::main(args, out, err, terminal);
        return {code, err.str()};
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Every file in the folder with its content.
    std::map<std::string, std::string> contents(const fs::path& folder) const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files[entry.path().filename()] = read_all(entry.path());
        return files;
    }
    std::map<std::string, std::string> contents() const { return contents(dir_); }
    // The five kinds of output of a sweep of two records (the tidy table's
    // schema among them), each existing with the text "old".
    std::vector<std::string> old_outputs() const {
        const std::vector<std::string> names = {"o.csv", "t.csv", "t.schema.json", "m.json", "p_1.png", "p_2.png"};
        for (const std::string& name : names) write_all(dir_ / name, "old");
        return {"--sweep", "food1=1,2", "--set", "runs=2", "--set", "cycles=2", "--out", path("o.csv"), "--tidy",
                path("t.csv"), "--manifest", path("m.json"), "--plot", path("p.png")};
    }
    void expect_old_outputs() const {
        const std::map<std::string, std::string> files = contents();
        EXPECT_EQ(files.size(), 6u);
        for (const auto& [name, text] : files) EXPECT_EQ(text, "old") << name;
        EXPECT_EQ(registered_temporary_count(), 0u);
    }

    testing::TempFolder folder_;
    const fs::path& dir_ = folder_.path();
};

TEST_F(BatchJobs, AnyNumberOfJobsGivesTheSameFilesAndLines) {
    std::map<std::string, std::string> first_files;
    std::string first_err;
    for (const char* jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(jobs);
        // Relative names: the manifest repeats them.
        const fs::path folder = dir_ / jobs;
        fs::create_directory(folder);
        const fs::path start = fs::current_path();
        fs::current_path(folder);
        const auto in = [](const char* name) { return std::string(name); };
        const Outcome o = batch({"--set", "runs=3", "--set", "cycles=4", "--sweep", "food1=1,2,3", "--sweep",
                                 "p1=0.1,0.9,0.5", "--out", in("o.csv"), "--plot", in("p.png"), "--tidy",
                                 in("t.csv"), "--manifest", in("m.json"), "--jobs", jobs});
        fs::current_path(start);
        ASSERT_EQ(o.code, batch::exit_ok) << o.err;
        std::map<std::string, std::string> files = contents(folder);
        EXPECT_EQ(files.size(), 13u);
        // The manifest's command line leaves --jobs out: the manifest is
        // the same file too.
        EXPECT_EQ(files["m.json"].find("--jobs"), std::string::npos);
        EXPECT_NE(files["m.json"].find("\"p1=0.1,0.9,0.5\""), std::string::npos);
        if (first_files.empty()) {
            first_files = files;
            first_err = o.err;
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 9);
            EXPECT_TRUE(o.err.starts_with("record 0: seed 7\nrecord 1: seed 8\n")) << o.err;
        } else {
            EXPECT_EQ(o.err, first_err);
            for (const auto& [name, text] : first_files) EXPECT_TRUE(files[name] == text) << name << " differs";
        }
    }
}

TEST_F(BatchJobs, AFailingRecordIsReportedInRecordOrderWhateverTheJobs) {
    // Records 2 and 4 fail; the report names record 2 after the lines of
    // 0 to 2, and no file is left.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const Outcome o = batch({"--sweep", "day1=5,6,x,7,y,8", "--out", path("o.csv"), "--plot", path("p.png"),
                                 "--jobs", jobs});
        EXPECT_EQ(o.code, batch::exit_run_failed);
        EXPECT_TRUE(o.err.starts_with("record 0: seed 7\nrecord 1: seed 8\nrecord 2: seed 9\npellanor-batch: record 2: "))
            << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 4) << o.err;
        EXPECT_TRUE(contents().empty());
        EXPECT_EQ(registered_temporary_count(), 0u);
    }
}

TEST_F(BatchJobs, QuietAndTerminalProgress) {
    const std::vector<std::string> args = {"--sweep", "food1=1,2,3", "--out", path("o.csv")};
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    Outcome o = batch(quiet);
    EXPECT_EQ(o.code, batch::exit_ok);
    EXPECT_EQ(o.err, "");
    o = batch(quiet, true);
    EXPECT_EQ(o.err, "");

    // A failure is still told.
    quiet.insert(quiet.begin(), {"--set", "day1=x"});
    o = batch(quiet);
    EXPECT_EQ(o.code, batch::exit_run_failed);
    EXPECT_TRUE(o.err.starts_with("pellanor-batch: record 0: ")) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;

    // On a terminal: one line redrawn, no seed lines, ended at the end.
    o = batch(args, true);
    EXPECT_EQ(o.code, batch::exit_ok);
    EXPECT_EQ(o.err.find("record 0: seed"), std::string::npos) << o.err;
    EXPECT_TRUE(o.err.starts_with("\r")) << o.err;
    EXPECT_TRUE(o.err.ends_with("\n")) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    const std::string last = o.err.substr(o.err.rfind('\r'));
    for (const char* text : {"3 of 3 records", "elapsed", "left", "records/s"})
        EXPECT_NE(last.find(text), std::string::npos) << text << " in " << last;
}

TEST_F(BatchJobs, ALargeBatchStatesItsPlanAndRuns) {
    const Outcome o = batch({"--set", "runs=1", "--set", "cycles=1", "--range", "food1=1:1000:1", "--tidy",
                             path("t.csv"), "--out", path("o.csv")});
    ASSERT_EQ(o.code, batch::exit_ok) << o.err.substr(0, 200);
    EXPECT_TRUE(o.err.starts_with("pellanor-batch: plan: 1000 records of 2 time steps per repeat, about ")) << o.err.substr(0, 200);
    EXPECT_NE(o.err.find(" of output, "), std::string::npos);
    EXPECT_NE(o.err.find("record 999: seed 1006\n"), std::string::npos);
    const std::string csv = read_all(path("o.csv"));
    std::size_t blocks = 0;
    for (std::size_t at = csv.find("Foraging food energy value J,"); at != std::string::npos;
         at = csv.find("Foraging food energy value J,", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 1000u);
    EXPECT_NE(csv.find(",1000\r\n"), std::string::npos);
}

TEST_F(BatchJobs, OutputsThatCannotFitAreRefusedBeforeAnyRun) {
    const std::vector<std::string> args = old_outputs();
    std::vector<std::string> asked;
    // No room before the first run; and room for the guess but not for
    // what the first record shows (refused after it).
    for (const bool first_fits : {false, true}) {
        SCOPED_TRACE(first_fits);
        int calls = 0;
        batch::set_free_space_for_testing([&](const std::string& folder) -> std::optional<std::int64_t> {
            asked.push_back(folder);
            return first_fits && ++calls == 1 ? std::int64_t{1} << 40 : 0;
        });
        const Outcome o = batch(args);
        EXPECT_EQ(o.code, batch::exit_usage);
        EXPECT_NE(o.err.find("the outputs need about "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(" free\n"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("record 0") != std::string::npos, first_fits) << o.err;
        expect_old_outputs();
    }
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), dir_.string());
}

TEST_F(BatchJobs, AFailedReplacementRestoresEveryTarget) {
    const std::vector<std::string> args = old_outputs();
    // Six files kept aside and six renamed into place: twelve steps, each
    // made to fail once.
    for (int step = 1; step <= 12; ++step) {
        SCOPED_TRACE(step);
        fail_file_set_step_for_testing(step);
        const Outcome o = batch(args);
        EXPECT_EQ(o.code, batch::exit_run_failed);
        EXPECT_NE(o.err.find("pellanor-batch: "), std::string::npos);
        expect_old_outputs();
    }
    fail_file_set_step_for_testing(13);
    EXPECT_EQ(batch(args).code, batch::exit_ok);
    for (const auto& [name, text] : contents()) EXPECT_NE(text, "old") << name;
}

// Runs the batch tool as a process with args (after the small run, but
// under an address-space limit).
pid_t start_tool(const std::vector<std::string>& args, rlim_t address_space = RLIM_INFINITY,
                 int err_fd = -1) {
    std::vector<std::string> all = address_space == RLIM_INFINITY ? small_run : std::vector<std::string>();
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        if (err_fd >= 0) {
            dup2(err_fd, STDERR_FILENO);
        } else {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
        }
        if (address_space != RLIM_INFINITY) {
            const rlimit limit{address_space, address_space};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv = {const_cast<char*>(PELLANOR_BATCH)};
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(PELLANOR_BATCH, argv.data());
        _exit(127);
    }
    return pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(BatchJobs, AnInterruptStopsEveryJobAndLeavesTheOldFiles) {
    write_all(dir_ / "o.csv", "old");
    write_all(dir_ / "p_1.png", "old");
    std::string sweep = "food1=1";
    for (int i = 2; i <= 400; ++i) {
        sweep += ',';
        sweep += std::to_string(i);
    }
    const pid_t pid = start_tool({"--set", "runs=3", "--set", "cycles=20", "--sweep", sweep, "--out", path("o.csv"),
                                  "--plot", path("p.png"), "--jobs", "4"});
    ASSERT_GT(pid, 0);
    // Wait until finished plots wait under temporary names.
    bool pending = false;
    for (int i = 0; i < 20000 && !pending; ++i) {
        for (const auto& entry : fs::directory_iterator(dir_))
            pending = pending || entry.path().filename().string().starts_with(".pellanor-");
        if (!pending) usleep(500);
    }
    EXPECT_TRUE(pending);
    kill(pid, SIGINT);
    EXPECT_EQ(exit_status(pid), 128 + SIGINT);
    const std::map<std::string, std::string> files = contents();
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"o.csv", "old"}, {"p_1.png", "old"}}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(BatchJobs, OutOfMemoryEndsWithAMessageAndNoFile) {
#ifdef PELLANOR_ASAN
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
    write_all(dir_ / "o.csv", "old");
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Four records of the default parameters at once (200 MB of arrays
    // each, and their plots) in 500 MB: the arrays, an image or a PNG
    // cannot be had.
    const pid_t pid = start_tool({"--seed", "1", "--sweep", "food1=1,2,3,4", "--out", path("o.csv"), "--plot",
                                  path("p.png"), "--jobs", "4"},
                                 500'000'000, pipe_fds[1]);
    close(pipe_fds[1]);
    std::string err;
    char piece[4096];
    for (ssize_t n; (n = read(pipe_fds[0], piece, sizeof piece)) > 0;) err.append(piece, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    EXPECT_EQ(exit_status(pid), batch::exit_run_failed) << err;
    EXPECT_NE(err.find("pellanor-batch: record "), std::string::npos) << err;
    EXPECT_EQ(read_all(dir_ / "o.csv"), "old");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"o.csv"});
}

// Without a plot a run keeps only the final energy of each trace: 1,000
// repeats of the default days in seconds (traces of 20.7 GB, three times
// over) run in little memory, and give what a run that holds every trace
// gives. Each repeat takes the generator's draws after the repeats before
// it, so the first three repeats' rows are those of a run of three
// repeats with the same seed, drawn with its plot.
TEST_F(BatchJobs, ManyRunsWithoutAPlotNeedOnlyTheirResults) {
#ifdef PELLANOR_ASAN
    GTEST_SKIP() << "864 million steps, and the sanitizer's own memory, are beyond a sanitized test";
#endif
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        const std::string out = path("many.csv");
        execl(PELLANOR_BATCH, PELLANOR_BATCH, "--seed", "3", "--set", "runs=1000", "--out", out.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), batch::exit_ok);
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "kB at the peak";

    std::ostringstream out, err;
    ASSERT_EQ(batch::main({"--seed", "3", "--set", "runs=3", "--out", path("three.csv"), "--plot", path("p.png")},
                          out, err),
              batch::exit_ok)
        << err.str();
    const auto repeat_rows = [](const std::string& text) {
        std::vector<std::string> rows;
        for (std::size_t at = text.find("\nAdult,"); at != std::string::npos; at = text.find("\nAdult,", at + 1))
            rows.push_back(text.substr(at + 1, text.find('\n', at + 1) - at));
        return rows;
    };
    const std::vector<std::string> many = repeat_rows(read_all(path("many.csv")));
    const std::vector<std::string> three = repeat_rows(read_all(path("three.csv")));
    ASSERT_EQ(many.size(), 1000u);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(many.begin(), many.begin() + 3), three);
}

TEST_F(BatchJobs, TheToolShowsTheProgressLineOnATerminal) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give the tool a terminal";
    std::string command = "/usr/bin/script -qec '" PELLANOR_BATCH;
    for (const std::string& a : small_run) command += " " + a;
    command += " --sweep food1=1,2,3 --out " + path("o.csv") + "' /dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string shown;
    char piece[4096];
    for (std::size_t n; (n = fread(piece, 1, sizeof piece, pipe)) > 0;) shown.append(piece, n);
    EXPECT_EQ(pclose(pipe), 0) << shown;
    EXPECT_NE(shown.find("\r3 of 3 records, "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("record 0: seed"), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(path("o.csv")));
}

TEST(BatchPlan, JobsFitTheFreeMemory) {
    struct Case {
        int cpus;
        std::optional<std::int64_t> free;
        std::int64_t record, records;
        int jobs;
    };
    const Case cases[] = {
        {8, std::nullopt, 100, 1000, 8},     // nothing known about memory
        {8, 16'000, 100, 1000, 8},           // plenty
        {8, 1600, 100, 1000, 6},             // 3/4 of 1600 over 2 x 100
        {8, 100, 100, 1000, 1},              // never fewer than one
        {8, 16'000, 100, 3, 3},              // never more than the records
        {1, 16'000, 100, 1000, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(batch::default_jobs(c.cpus, c.free, c.record, c.records), c.jobs) << c.cpus << " " << c.record;

    EXPECT_EQ(batch::memory_left("max\n", "100\n"), std::nullopt);
    EXPECT_EQ(batch::memory_left("1000\n", "400\n"), 600);
    EXPECT_EQ(batch::memory_left("1000\n", "4000\n"), 0);
    EXPECT_EQ(batch::memory_left("", ""), std::nullopt);
    EXPECT_TRUE(batch::free_memory().has_value());
}

}  // namespace
}  // namespace pellanor
