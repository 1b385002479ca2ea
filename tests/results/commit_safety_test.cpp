// A set commit against what ends or stops a process midway: a cleanup
// signal at every point of the commit, SIGKILL at every point (and the
// next run's clearing of what it left), and a second writer of the same
// folder while the first is stopped mid-commit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "results/safe_file.h"
#include "tests/results/temp_folder.h"

namespace pellanor {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

constexpr int files_in_set = 3;

// Starts the helper writer with args.
pid_t spawn_writer(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(PELLANOR_SLOW_WRITER));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(PELLANOR_SLOW_WRITER, argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or 1000 + the signal that ended it.
int wait_for(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

int commit_in(const fs::path& folder, const std::string& text, int sig, int point, bool thread) {
    return wait_for(spawn_writer({"commit", folder.string(), text, std::to_string(files_in_set), std::to_string(sig),
                                  std::to_string(point), thread ? "1" : "0"}));
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The folder holds the set, every file with text, and nothing else.
void expect_set(const fs::path& folder, const std::string& text) {
    std::vector<std::string> names;
    for (int i = 0; i < files_in_set; ++i) {
        names.push_back("file" + std::to_string(i));
        EXPECT_EQ(read_all(folder / names.back()), text) << names.back();
    }
    EXPECT_EQ(entries(folder), names);
}

TEST(CommitAgainstSignals, ASignalBeforeTheLastRenameRollsBackAndOneAfterItLetsTheCommitFinish) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        for (const bool thread : {false, true}) {
            bool finished = false;
            for (int point = 1; point < 40 && !finished; ++point) {
                SCOPED_TRACE(::testing::Message() << "signal " << sig << (thread ? " to another thread" : "")
                                                << " at point " << point);
                testing::TempFolder folder;
                for (int i = 0; i < files_in_set; ++i) write_all(folder.path() / ("file" + std::to_string(i)), "old");
                const int status = commit_in(folder.path(), "new", sig, point, thread);
                // Either the process ended as interrupted with every file
                // old, or the commit went through and the tool ended as it
                // would have: never "interrupted" over new files.
                if (status == 128 + sig) {
                    expect_set(folder.path(), "old");
                } else {
                    EXPECT_EQ(status, 0);
                    expect_set(folder.path(), "new");
                }
                finished = status == 0;
            }
            EXPECT_TRUE(finished);
        }
    }
}

TEST(CommitAgainstSigkill, TheNextRunRollsBackOrFinishesWhatADeadCommitLeft) {
    bool finished = false;
    int rolled_back = 0, found_done = 0;
    for (int point = 1; point < 40 && !finished; ++point) {
        SCOPED_TRACE(point);
        testing::TempFolder folder;
        // Two of the targets exist, one is new.
        for (int i = 0; i < files_in_set - 1; ++i) write_all(folder.path() / ("file" + std::to_string(i)), "old");
        const int status = commit_in(folder.path(), "new", SIGKILL, point, false);
        finished = status == 0;
        if (!finished) {
            EXPECT_EQ(status, 1000 + SIGKILL);
        }
        const LeftoverReport report = clear_leftovers_in(folder.path().string());
        rolled_back += report.rolled_back;
        found_done += report.finished;
        const std::string line = report.line(folder.path().string());
        if (finished) {
            EXPECT_EQ(line, "");
        }
        const std::vector<std::string> left = entries(folder.path());
        if (read_all(folder.path() / "file0") == "new") {
            expect_set(folder.path(), "new");
        } else {
            EXPECT_EQ(left, (std::vector<std::string>{"file0", "file1"})) << line;
            EXPECT_EQ(read_all(folder.path() / "file0"), "old");
            EXPECT_EQ(read_all(folder.path() / "file1"), "old");
        }
        // A second clearing finds nothing more.
        EXPECT_EQ(clear_leftovers_in(folder.path().string()).line(folder.path().string()), "");
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(rolled_back, 0);
    EXPECT_GT(found_done, 0);
}

TEST(CommitAgainstSigkill, TheTemporaryFilesOfADeadRunAreRemovedAndALiveOnesKept) {
    testing::TempFolder folder;
    const fs::path target = folder.path() / "out.csv";
    write_all(target, "old");
    // A live writer's temporary file is never taken.
    auto live = write_pending_file((folder.path() / "live.csv").string(), [](const ByteSink& sink) { sink("x"); });
    ASSERT_TRUE(live);
    const pid_t pid = spawn_writer({"commit", folder.path().string(), "new", "3", std::to_string(SIGKILL), "1", "0"});
    ASSERT_EQ(wait_for(pid), 1000 + SIGKILL);
    // Killed after its journal was written: three temporary files, the
    // journal and the lock file are left.
    EXPECT_EQ(entries(folder.path()).size(), 7u);
    const LeftoverReport report = clear_leftovers_in(folder.path().string());
    EXPECT_EQ(report.rolled_back, 1);
    EXPECT_EQ(report.line(folder.path().string()),
              folder.path().string() + ": rolled back the commit of process " + std::to_string(pid) +
                  ", which ended in it; removed 4 hidden files that ended processes left");
    EXPECT_EQ(entries(folder.path()).size(), 2u);  // out.csv and the live temporary file
    EXPECT_TRUE(commit_pending_file(*live));
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"live.csv", "out.csv"}));
}

TEST(CommitLock, ASecondWriterWaitsForTheFirstSoTheSetsNeverMix) {
    testing::TempFolder folder;
    for (int i = 0; i < files_in_set; ++i) write_all(folder.path() / ("file" + std::to_string(i)), "old");
    // The first writer stops itself between its renames.
    const pid_t first = spawn_writer({"commit", folder.path().string(), "first", std::to_string(files_in_set),
                                      std::to_string(SIGSTOP), "6", "0"});
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status));
    const pid_t second = spawn_writer({"commit", folder.path().string(), "second", std::to_string(files_in_set), "0",
                                       "0", "0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(second, &status, WNOHANG), 0) << "the second writer did not wait";
    kill(first, SIGCONT);
    EXPECT_EQ(wait_for(first), 0);
    EXPECT_EQ(wait_for(second), 0);
    expect_set(folder.path(), "second");
}

}  // namespace
}  // namespace pellanor
