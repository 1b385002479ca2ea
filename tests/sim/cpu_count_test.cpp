/*
 * Checks how many CPUs a process may use, from three sides: the arithmetic on a quota text, the
 * search through a group's directories, and the affinity mask of the calling process. The
 * directory tests build a throwaway tree and pass its path as the root, so the machine's own
 * cgroup settings do not enter. The mask test forks, because a mask narrowed in the test process
 * itself would stay narrow for later tests.
 */
#include "sim/cpu_count.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pellanor {
namespace {

// Quota over period, rounded up: 150000 / 100000 = 1.5 gives 2, and 1000 / 100000 = 0.01 still
// gives 1. No limit and an unreadable text both give nullopt.
TEST(CpuCount, ReadsCpuMaxTexts) {
    const struct {
        const char* text;
        std::optional<int> count;
    } cases[] = {
        {"max 100000", std::nullopt},     {"max 100000\n", std::nullopt}, {"200000 100000", 2},
        {"150000 100000", 2},             {"150000 100000\n", 2},         {"100000 100000", 1},
        {"1000 100000", 1},               {"1600000 100000", 16},         {"", std::nullopt},
        {"max", std::nullopt},            {"150000", std::nullopt},       {"x 100000", std::nullopt},
        {"150000 100000 7", std::nullopt}, {"-1 100000", std::nullopt},   {"100000 0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cpu_max_count(c.text), c.count) << '"' << c.text << '"';
    EXPECT_EQ(quota_cpu_count(-1, 100000), std::nullopt) << "cgroup v1: no limit";
    EXPECT_EQ(quota_cpu_count(250000, 100000), 3);
}

// The directory name holds the process id and the test name, so tests running in parallel do not
// share a tree.
class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("pellanor_cgroup_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void write(const std::string& relative, const std::string& text) {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the text is complete before
        // count() reads it.
        std::ofstream(path) << text;
    }
    std::optional<int> count(const std::string& proc_self_cgroup) {
        return cgroup_cpu_count(proc_self_cgroup, root_.string());
    }

    std::filesystem::path root_;
};

TEST_F(CgroupTree, TheTightestQuotaOfTheGroupAndItsParents) {
    EXPECT_EQ(count("0::/job/step\n"), std::nullopt) << "no files";
    write("job/step/cpu.max", "max 100000\n");
    EXPECT_EQ(count("0::/job/step\n"), std::nullopt);
    write("job/cpu.max", "300000 100000\n");
    EXPECT_EQ(count("0::/job/step\n"), 3) << "the parent's quota holds";
    // The parent's quota of 3 stays in place; 1.5 rounds up to 2 and is the tighter one.
    write("unified/job/step/cpu.max", "150000 100000\n");
    EXPECT_EQ(count("0::/job/step\n"), 2) << "v2 under a hybrid mount";
    // cgroup v1, its cpu controller mounted with cpuacct.
    write("cpu,cpuacct/slurm/cpu.cfs_quota_us", "100000\n");
    write("cpu,cpuacct/slurm/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(count("4:memory:/slurm\n2:cpu,cpuacct:/slurm\n0::/job/step\n"), 1);
    // Without a "0::" line the v2 files written above do not count either.
    EXPECT_EQ(count("2:cpuacct,cpu:/elsewhere\n"), std::nullopt) << "another group, no root quota";
    EXPECT_EQ(count("garbage\n:\n1:cpu\n"), std::nullopt);
}

// The count in a child whose CPU mask holds only the first CPU of ours,
// as under taskset -c.
TEST(CpuCount, FollowsTheAffinityMask) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    const int usable = usable_cpu_count();
    EXPECT_GE(usable, 1);
    EXPECT_LE(usable, CPU_COUNT(&mine));
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &mine)) ++first;
    ASSERT_LT(first, CPU_SETSIZE);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(100);
        // _exit skips the exit handlers copied from the parent; the count travels as the exit
        // status.
        _exit(usable_cpu_count());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace pellanor
