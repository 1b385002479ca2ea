/*
 * Tests files that are written in full as temporary files and replace their targets only when
 * committed. A producer feeds write_pending_file, and the result is then committed, alone or as a
 * set, or discarded. Until then a registry knows the temporary file, so that a signal handler can
 * remove it. After failures the tests compare the old targets, the folder listing and often the
 * registry count with the state before. Child processes are used where another user or a signal is
 * needed.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "results/safe_file.h"
#include "tests/results/temp_folder.h"

namespace pellanor {
namespace {

namespace fs = std::filesystem;

using testing::read_all;
using testing::write_all;

// Directory order is unspecified, so the names are sorted for comparing. The list holds every name
// in the folder, so a temporary file left behind shows up.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<PendingFile> pending_set(const std::vector<fs::path>& targets, const std::string& text) {
    std::vector<PendingFile> files;
    for (const fs::path& target : targets) {
        // Each file gets the text followed by its target's name, such as "new a.csv", so contents
        // swapped between targets would be noticed.
        auto file = write_pending_file(target, [&](const ByteSink& sink) { sink(text + target.filename().string()); });
        EXPECT_TRUE(file.ok()) << target;
        // A failed write leaves the list shorter, which is why callers check for the full size
        // before they commit.
        if (file) files.push_back(std::move(*file));
    }
    return files;
}

class FileSet : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty folder path the targets below would be relative to the working directory,
        // so the test stops here.
        ASSERT_FALSE(dir_.empty());
        // Two targets exist, the third is new.
        write_all(dir_ / "a.csv", "old a");
        write_all(dir_ / "b.png", "old b");
        targets_ = {dir_ / "a.csv", dir_ / "b.png", dir_ / "c.png"};
    }
    // The step to fail is kept outside the fixture. Without this reset it would carry over into
    // the next test.
    void TearDown() override { fail_file_set_step_for_testing(0); }
    // The exact listing matters as much as the contents: c.png must not have appeared, and no
    // temporary or backup file may remain.
    void expect_untouched() const {
        EXPECT_EQ(read_all(dir_ / "a.csv"), "old a");
        EXPECT_EQ(read_all(dir_ / "b.png"), "old b");
        EXPECT_EQ(entries(dir_), (std::vector<std::string>{"a.csv", "b.png"}));
        EXPECT_EQ(registered_temporary_count(), 0u);
    }

    // folder_ must be declared before dir_, which refers to its path, because members are
    // initialized in declaration order.
    testing::TempFolder folder_;
    const fs::path& dir_ = folder_.path();
    std::vector<fs::path> targets_;
};

TEST_F(FileSet, AFailureAtAnyStepLeavesEveryTargetAsItWas) {
    // Fails step 1, then step 2 and so on, until a commit gets past all its steps. Each failed
    // round must restore the folder, because the next round starts from it. The bound of 50 only
    // stops an endless loop; if it is reached, the checks of the new contents fail.
    int step = 1;
    for (; step < 50; ++step) {
        SCOPED_TRACE(step);
        std::vector<PendingFile> files = pending_set(targets_, "new ");
        ASSERT_EQ(files.size(), 3u);
        fail_file_set_step_for_testing(step);
        const auto committed = commit_file_set(files);
        // The commit empties the list on success and on failure, so nothing is left for the caller
        // to discard.
        EXPECT_TRUE(files.empty());
        if (committed) break;
        // The Error names one of the targets and the system's reason.
        const Error& error = committed.error();
        EXPECT_NE(std::find(targets_.begin(), targets_.end(), fs::path(error.subject)), targets_.end())
            << error.message();
        EXPECT_EQ(error.code, EIO);
        EXPECT_FALSE(error.reason.empty());
        expect_untouched();
    }
    // Every file needs at least its own rename.
    EXPECT_GT(step, 3);
    EXPECT_EQ(read_all(dir_ / "a.csv"), "new a.csv");
    EXPECT_EQ(read_all(dir_ / "b.png"), "new b.png");
    EXPECT_EQ(read_all(dir_ / "c.png"), "new c.png");
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"a.csv", "b.png", "c.png"}));
    EXPECT_EQ(registered_temporary_count(), 0u);
}

TEST_F(FileSet, ATargetThatBecameADirectoryStopsTheWholeSet) {
    write_all(dir_ / "c.png", "old c");
    std::vector<PendingFile> files = pending_set(targets_, "new ");
    ASSERT_EQ(files.size(), 3u);
    // The directory takes the place of b.png only after the pending files are written, so it is
    // the commit that has to notice it.
    fs::remove(dir_ / "b.png");
    fs::create_directory(dir_ / "b.png");
    const auto committed = commit_file_set(files);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().subject, (dir_ / "b.png").string());
    EXPECT_EQ(committed.error().code, EISDIR);
    // a.csv comes before b.png in the set, and its new content must not stay in place when a later
    // target fails.
    EXPECT_EQ(read_all(dir_ / "a.csv"), "old a");
    EXPECT_TRUE(fs::is_directory(dir_ / "b.png"));
    EXPECT_TRUE(fs::is_empty(dir_ / "b.png"));
    EXPECT_EQ(read_all(dir_ / "c.png"), "old c");
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"a.csv", "b.png", "c.png"}));
    EXPECT_EQ(registered_temporary_count(), 0u);
}

TEST_F(FileSet, WithoutHardLinksTheOldTargetIsMovedAsideAndBack) {
    // Another user's file that this user may write but not read: the
    // kernel refuses a hard link to it, so the backup is the file itself,
    // moved aside.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    // The folder is opened to everyone so that the second user can create and rename files in it.
    // b.png is handed to that user while a.csv stays with root, so one set holds targets of both
    // owners.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir_ / "a.csv").c_str(), 0622), 0);
    ASSERT_EQ(chown((dir_ / "b.png").c_str(), 65534, 65534), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The user id is dropped last, since without root's id the other two calls would be
        // refused. The child reports through exit codes 3 to 8, as a GoogleTest failure recorded
        // in it would not reach the parent, and _exit keeps it from returning into the test
        // runner.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        int step = 1;
        for (; step < 50; ++step) {
            std::vector<PendingFile> files = pending_set(targets_, "new ");
            if (files.size() != 3) _exit(4);
            fail_file_set_step_for_testing(step);
            if (commit_file_set(files)) break;
            // Root's file is back under its name, with its owner.
            struct stat st {};
            if (stat((dir_ / "a.csv").c_str(), &st) != 0 || st.st_uid != 0) _exit(5);
            if (entries(dir_) != std::vector<std::string>{"a.csv", "b.png"}) _exit(6);
            if (registered_temporary_count() != 0) _exit(7);
        }
        // Success needs at least three failed rounds first and then exactly the three targets in
        // the folder.
        _exit(step > 3 && entries(dir_).size() == 3 ? 0 : 8);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(dir_ / "a.csv"), "new a.csv");
    EXPECT_EQ(read_all(dir_ / "c.png"), "new c.png");
}

TEST(PendingFile, ProducerExceptionLeavesNothing) {
    testing::TempFolder folder;
    const fs::path target = folder.path() / "x.csv";
    write_all(target, "old");
    EXPECT_THROW(write_pending_file(target,
                                    [](const ByteSink& sink) {
                                        // Data has already been passed on when the producer
                                        // throws, so a partly written temporary file has to be
                                        // removed as well. The exception itself must still reach
                                        // the caller.
                                        sink(std::string(100000, 'x'));
                                        throw std::bad_alloc();
                                    }),
                 std::bad_alloc);
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"x.csv"});
    EXPECT_EQ(registered_temporary_count(), 0u);
}

TEST(PendingFile, RegisteredUntilCommittedOrDiscarded) {
    testing::TempFolder folder;
    const auto produce = [](const ByteSink& sink) { sink("new"); };
    // More than one chunk of the registry.
    std::vector<PendingFile> files;
    for (int i = 0; i < 70; ++i) {
        auto file = write_pending_file(folder.path() / ("f" + std::to_string(i)), produce);
        ASSERT_TRUE(file);
        files.push_back(*file);
    }
    EXPECT_EQ(registered_temporary_count(), 70u);
    EXPECT_TRUE(commit_pending_file(files[0]));
    discard_pending_file(files[1]);
    // 70 less one committed and one discarded.
    EXPECT_EQ(registered_temporary_count(), 68u);
    // What a signal handler does: every temporary file goes.
    remove_registered_temporaries();
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"f0"});
    // These files are already gone from the folder. Discarding them must still work and bring the
    // count down to zero.
    for (std::size_t i = 2; i < files.size(); ++i) discard_pending_file(files[i]);
    EXPECT_EQ(registered_temporary_count(), 0u);
}

TEST(PendingFile, ASlotTakesALongerPathThanItHeldBefore) {
    testing::TempFolder folder;
    const auto produce = [](const ByteSink& sink) { sink("new"); };
    // Short paths first, then the same slots again for paths in a folder
    // whose name is hundreds of characters long.
    for (int i = 0; i < 10; ++i) {
        auto file = write_pending_file(folder.path() / ("s" + std::to_string(i)), produce);
        ASSERT_TRUE(file);
        discard_pending_file(*file);
    }
    // Two names of 200 characters make the path long, while each name stays below the usual limit
    // of 255 for a single name.
    const fs::path deep = folder.path() / std::string(200, 'd') / std::string(200, 'e');
    fs::create_directories(deep);
    std::vector<PendingFile> files;
    for (int i = 0; i < 10; ++i) {
        auto file = write_pending_file(deep / ("l" + std::to_string(i)), produce);
        ASSERT_TRUE(file);
        files.push_back(*file);
    }
    EXPECT_EQ(registered_temporary_count(), 10u);
    EXPECT_TRUE(commit_pending_file(files[0]));
    EXPECT_EQ(registered_temporary_count(), 9u);
    remove_registered_temporaries();
    EXPECT_EQ(entries(deep), std::vector<std::string>{"l0"});
    for (std::size_t i = 1; i < files.size(); ++i) discard_pending_file(files[i]);
    EXPECT_EQ(registered_temporary_count(), 0u);
}

// ------------------------------------------------------------- signals

// Starts the slow writer on target and waits until its temporary file
// holds data.
pid_t start_writer(const std::vector<std::string>& args) {
    // The writer's standard output becomes a pipe, and one byte on it says that the writer is
    // ready, so no delay has to be guessed.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        // execv wants an array of char pointers that ends in null. Only pointers are stored, so
        // args must stay alive until the call.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(PELLANOR_SLOW_WRITER));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(PELLANOR_SLOW_WRITER, argv.data());
        // Reached only when execv fails. It ends the child, which would otherwise run on as a
        // second copy of the tests.
        _exit(127);
    }
    // The parent must close its own write end, or the read below would wait forever for a writer
    // that ended without sending anything.
    close(pipe_fds[1]);
    char c = 0;
    const bool ready = read(pipe_fds[0], &c, 1) == 1;
    close(pipe_fds[0]);
    // Without the byte the pid comes back negated, and the callers stop at ASSERT_GT(pid, 0).
    return ready ? pid : -pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Death by a signal is moved above the exit codes, which end at 255, so an exit with 130 and a
    // kill by SIGINT, 1002, stay apart.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(CleanupSignals, RemoveTemporaryFilesAndKeepTheOldTargets) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(sig);
        testing::TempFolder folder;
        const fs::path target = folder.path() / "out.csv";
        write_all(target, "old");
        const pid_t pid = start_writer({"signal", target.string(), (folder.path() / "plot.png").string()});
        ASSERT_GT(pid, 0);
        // The writer holds a finished pending file and a growing one.
        EXPECT_EQ(entries(folder.path()).size(), 3u);
        kill(pid, sig);
        // The writer must handle the signal and exit by itself with 128 plus its number, for
        // example 143 for SIGTERM. Waiting for it also means that its cleanup is over before the
        // folder is listed.
        EXPECT_EQ(exit_status(pid), 128 + sig);
        EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"out.csv"});
        EXPECT_EQ(read_all(target), "old");
    }
}

TEST(CleanupSignals, FileSizeLimitIsAWriteError) {
    testing::TempFolder folder;
    const fs::path target = folder.path() / "out.csv";
    write_all(target, "old");
    const pid_t pid = start_writer({"limit", target.string()});
    ASSERT_GT(pid, 0);
    // By default a process that exceeds its file size limit is ended by a signal, which would give
    // more than 1000 here. A result of 1 means that the writer exited by itself.
    EXPECT_EQ(exit_status(pid), 1);
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(read_all(target), "old");
}

}  // namespace
}  // namespace pellanor
