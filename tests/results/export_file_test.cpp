#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "results/export.h"
#include "tests/results/arrays_fixture.h"
#include "tests/results/temp_folder.h"

namespace pellanor {
namespace {

namespace fs = std::filesystem;

using testing::read_all;
using testing::write_all;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Runs fn in a child process and returns its answer: 1 for true, 0 for
// false, -1 when the child did not finish normally. The child can run as
// the unprivileged user "nobody" (permission bits do not stop root) and
// with a limit on the size of the files it writes.
struct ChildSetup {
    bool unprivileged = false;
    rlim_t file_size_limit = RLIM_INFINITY;
};
int in_child(const ChildSetup& setup, const std::function<bool()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setup.unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        }
        if (setup.file_size_limit != RLIM_INFINITY) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{setup.file_size_limit, setup.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        }
        _exit(fn() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    const int code = WEXITSTATUS(status);
    return code <= 1 ? code : -1;
}

class ExportFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        // Open to every user, so an unprivileged child meets only the
        // permissions a case sets up.
        fs::permissions(dir_, fs::perms::all);

        const FieldTexts texts = testing::texts_for("100", "100", "20");
        ASSERT_TRUE(create_results_buffer(buffer_, texts, invariant_culture()));
        const RunArrays arrays = testing::make_arrays(20, 100);
        for (int k = 0; k < 8; ++k) store_results(buffer_, counter_, texts, invariant_culture(), arrays);
        text_ = export_text(buffer_, counter_, TimeUnit::seconds);
    }
    bool export_to(const fs::path& path) const {
        return write_export_file(path.string(), buffer_, counter_, TimeUnit::seconds).ok();
    }
    // Everything in the folder but the named entries: a temporary file
    // left behind shows up here.
    std::vector<std::string> others(const fs::path& folder, std::vector<std::string> expected) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
        }
        return found;
    }

    testing::TempFolder folder_;
    const fs::path& dir_ = folder_.path();
    ResultsBuffer buffer_;
    std::int32_t counter_ = 0;
    std::string text_;
    const std::string old_ = "old contents\r\n";
};

TEST_F(ExportFile, WritesANewFileWithTheUsualMode) {
    const fs::path target = dir_ / "foraging_Filename_1.csv";
    EXPECT_FALSE(export_target_exists(target));
    const mode_t mask = umask(022);
    EXPECT_TRUE(export_to(target));
    umask(mask);
    EXPECT_EQ(read_all(target), text_);
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_TRUE(export_target_exists(target));
    EXPECT_TRUE(others(dir_, {"foraging_Filename_1.csv"}).empty());
}

TEST_F(ExportFile, RewriteKeepsModeAndFollowsLinks) {
    const fs::path target = dir_ / "data.csv";
    write_all(target, old_);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(export_to(target));
    EXPECT_EQ(read_all(target), text_);
    EXPECT_EQ(mode_of(target), 0640u);

    // A link is followed: the file it names is rewritten, the link stays.
    fs::create_directory(dir_ / "real");
    write_all(dir_ / "real" / "file.csv", old_);
    fs::create_symlink("real/file.csv", dir_ / "link.csv");
    EXPECT_TRUE(export_to(dir_ / "link.csv"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
    EXPECT_EQ(read_all(dir_ / "real" / "file.csv"), text_);
    EXPECT_TRUE(others(dir_ / "real", {"file.csv"}).empty());

    // A dangling link creates the file it names.
    fs::create_symlink("real/new.csv", dir_ / "dangling.csv");
    EXPECT_TRUE(export_to(dir_ / "dangling.csv"));
    EXPECT_EQ(read_all(dir_ / "real" / "new.csv"), text_);
}

TEST_F(ExportFile, TargetsThatCannotBeWritten) {
    // A missing folder, and a directory in the target's place.
    EXPECT_FALSE(export_to(dir_ / "missing" / "x.csv"));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    fs::create_directory(dir_ / "x.csv");
    EXPECT_FALSE(export_target_exists(dir_ / "x.csv"));
    EXPECT_FALSE(export_to(dir_ / "x.csv"));
    EXPECT_TRUE(fs::is_directory(dir_ / "x.csv"));
    EXPECT_TRUE(fs::is_empty(dir_ / "x.csv"));
    EXPECT_TRUE(others(dir_, {"x.csv"}).empty());
}

TEST_F(ExportFile, TheErrorNamesThePathAsGivenAndTheSystemsReason) {
    fs::create_directory(dir_ / "folder");
    fs::create_symlink(dir_ / "folder", dir_ / "link.csv");
    const struct {
        fs::path path;
        int code;
    } cases[] = {
        {dir_ / "missing" / "x.csv", ENOENT},
        {dir_ / "folder", EISDIR},
        {dir_ / "link.csv", EISDIR},  // named as given, not as the link leads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Expected<void> written = write_export_file(c.path.string(), buffer_, counter_, TimeUnit::seconds);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().subject, c.path.string());
        EXPECT_EQ(written.error().code, c.code);
        EXPECT_EQ(export_failure_message(written.error()),
                  "File creation error. Disk full?\n\"" + c.path.string() + "\": " + std::strerror(c.code));
    }
    EXPECT_TRUE(others(dir_, {"folder", "link.csv"}).empty());
}

TEST_F(ExportFile, ReadOnlyTargetInAWritableFolderIsLeftAlone) {
    const fs::path target = dir_ / "data.csv";
    write_all(target, old_);
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(in_child({.unprivileged = true}, [&] { return export_target_exists(target); }), 1);
    // The folder would let the rename through: the target's own
    // permission has to stop it.
    EXPECT_EQ(in_child({.unprivileged = true}, [&] { return export_to(target); }), 0);
    EXPECT_EQ(read_all(target), old_);
    EXPECT_TRUE(others(dir_, {"data.csv"}).empty());
}

TEST_F(ExportFile, FolderThatCannotBeWritten) {
    const fs::path folder = dir_ / "locked";
    fs::create_directory(folder);
    write_all(folder / "data.csv", old_);
    fs::permissions(folder / "data.csv", fs::perms::all);
    write_all(folder / "read_only.csv", old_);
    fs::permissions(folder / "read_only.csv", fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // No new file can be made there, nor a file rewritten that cannot be
    // opened for writing.
    EXPECT_EQ(in_child({.unprivileged = true}, [&] { return export_to(folder / "new.csv"); }), 0);
    EXPECT_FALSE(fs::exists(folder / "new.csv"));
    EXPECT_EQ(in_child({.unprivileged = true}, [&] { return export_to(folder / "read_only.csv"); }), 0);
    EXPECT_EQ(read_all(folder / "read_only.csv"), old_);
    // A file that can be written is rewritten in place, keeping its mode.
    EXPECT_EQ(in_child({.unprivileged = true}, [&] { return export_to(folder / "data.csv"); }), 1);
    EXPECT_TRUE(read_all(folder / "data.csv") == text_);
    EXPECT_EQ(mode_of(folder / "data.csv"), 0777u);
    EXPECT_TRUE(others(folder, {"data.csv", "read_only.csv"}).empty());

    // A shorter export in place leaves nothing of the longer old file.
    const std::string longer = text_ + text_;
    write_all(folder / "data.csv", longer);
    EXPECT_EQ(in_child({.unprivileged = true}, [&] { return export_to(folder / "data.csv"); }), 1);
    EXPECT_TRUE(read_all(folder / "data.csv") == text_);

    // A write error in place is reported, with the system's reason.
    EXPECT_EQ(in_child({.unprivileged = true, .file_size_limit = 100000},
                       [&] { return export_to(folder / "data.csv"); }),
              0);
    EXPECT_EQ(in_child({.unprivileged = true, .file_size_limit = 100000},
                       [&] {
                           const std::string path = (folder / "data.csv").string();
                           const Expected<void> written = write_export_file(path, buffer_, counter_, TimeUnit::seconds);
                           return !written && written.error().code == EFBIG && written.error().subject == path;
                       }),
              1);
}

TEST_F(ExportFile, RewriteNeverGivesSetIdOrStickyBits) {
    struct Case {
        mode_t before;
        mode_t after;
        bool unprivileged;
    };
    const Case cases[] = {
        {04755, 0755, false}, {02750, 0750, false}, {07777, 0777, false},
        {04755, 0755, true},  {06775, 0775, true},  {01644, 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.before << (c.unprivileged ? " as nobody" : " as root"));
        const fs::path target = dir_ / "data.csv";
        fs::remove(target);
        write_all(target, old_);
        if (c.unprivileged) {
            ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(target.c_str(), c.before), 0);
        ASSERT_EQ(mode_of(target), c.before);
        EXPECT_EQ(in_child({.unprivileged = c.unprivileged}, [&] { return export_to(target); }), 1);
        EXPECT_TRUE(read_all(target) == text_);
        EXPECT_EQ(mode_of(target), c.after);
    }
}

TEST_F(ExportFile, LinkInAStickyFolderIsFollowedOnlyWhereTheKernelWould) {
    // A root-only file, and a link to it that another user planted in a
    // sticky folder open to everyone.
    const fs::path secret_folder = dir_ / "private";
    fs::create_directory(secret_folder);
    fs::permissions(secret_folder, fs::perms::owner_all);
    const fs::path secret = secret_folder / "secret.csv";
    write_all(secret, old_);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const fs::path link = shared / "export.csv";
    ASSERT_EQ(in_child({.unprivileged = true}, [&] { return symlink(secret.c_str(), link.c_str()) == 0; }), 1);

    // The kernel refuses this open where fs.protected_symlinks is on.
    const int fd = open(link.c_str(), O_WRONLY | O_NONBLOCK);
    const bool kernel_follows = fd >= 0;
    if (fd >= 0) close(fd);
    if (kernel_follows) {
        std::cout << "[ note ] fs.protected_symlinks is off: the kernel follows the planted link\n";
    }

    EXPECT_EQ(export_to(link), kernel_follows);
    EXPECT_TRUE(read_all(secret) == (kernel_follows ? text_ : old_));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(others(shared, {"export.csv"}).empty());
    EXPECT_TRUE(others(secret_folder, {"secret.csv"}).empty());

    // The planted link's own user may follow it only to what that user may
    // write.
    write_all(secret, old_);
    EXPECT_EQ(in_child({.unprivileged = true}, [&] { return export_to(link); }), 0);
    EXPECT_EQ(read_all(secret), old_);
}

TEST_F(ExportFile, UnreadableFileDoesNotCountAsExisting) {
    const fs::path target = dir_ / "data.csv";
    write_all(target, old_);
    fs::permissions(target, fs::perms::owner_write);
    EXPECT_EQ(in_child({.unprivileged = true}, [&] { return export_target_exists(target); }), 0);
}

TEST_F(ExportFile, DiskFullDuringTheWrite) {
    ASSERT_GT(text_.size(), 200000u);
    const ChildSetup small_disk{.file_size_limit = 100000};

    // A new file: nothing is left under any name.
    EXPECT_EQ(in_child(small_disk, [&] { return export_to(dir_ / "new.csv"); }), 0);
    EXPECT_TRUE(others(dir_, {}).empty());

    // A rewrite that fails midway keeps the old file byte for byte.
    const fs::path target = dir_ / "data.csv";
    write_all(target, old_);
    EXPECT_EQ(in_child(small_disk, [&] { return export_to(target); }), 0);
    EXPECT_EQ(read_all(target), old_);
    EXPECT_TRUE(others(dir_, {"data.csv"}).empty());

    // Only the last byte fails: the error shows at the final flush.
    EXPECT_EQ(in_child({.file_size_limit = text_.size() - 1}, [&] { return export_to(target); }), 0);
    EXPECT_EQ(read_all(target), old_);
    EXPECT_TRUE(others(dir_, {"data.csv"}).empty());

    // The same export fits when the limit allows it.
    EXPECT_EQ(in_child({.file_size_limit = text_.size()}, [&] { return export_to(target); }), 1);
    EXPECT_EQ(read_all(target), text_);
}

TEST_F(ExportFile, PendingFilesAppearOnlyWhenCommitted) {
    const fs::path first = dir_ / "a.csv";
    const fs::path second = dir_ / "b.csv";
    write_all(second, old_);
    const auto produce = [](const ByteSink& sink) { sink("new\r\n"); };
    const auto a = write_pending_file(first, produce);
    const auto b = write_pending_file(second, produce);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(read_all(second), old_);
    EXPECT_TRUE(commit_pending_file(*a));
    discard_pending_file(*b);
    EXPECT_EQ(read_all(first), "new\r\n");
    EXPECT_EQ(read_all(second), old_);
    EXPECT_TRUE(others(dir_, {"a.csv", "b.csv"}).empty());
}

}  // namespace
}  // namespace pellanor
