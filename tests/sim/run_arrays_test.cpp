/*
 * Checks how the run arrays are sized, filled, replaced and released. A successful call gives R *
 * T * 3 trace entries, (C + 1) * R entries in the per-day arrays and T sigmoid entries. A count
 * out of range must leave the earlier arrays untouched, whereas running out of memory must release
 * them all. The last test forks, so that its address-space limit binds only the child, which
 * reports back through its exit code.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "sim/run_arrays.h"

namespace pellanor {
namespace {

template <typename T>
std::size_t usable_elements(const CArray<T>& array) {
    // The allocator may round a block up, so the result can exceed the count asked for; hence the
    // tests compare with GE.
    return malloc_usable_size(array.get()) / sizeof(T);
}

TEST(RunArrays, DefaultGeometryAndInitialValues) {
    RunArrays arrays;
    EXPECT_FALSE(arrays.present());
    ASSERT_TRUE(allocate_run_arrays(arrays, 10, 10, 864000, 1000).ok);
    ASSERT_TRUE(arrays.present());
    EXPECT_EQ(arrays.R, 10);
    EXPECT_EQ(arrays.C, 10);
    EXPECT_EQ(arrays.T, 864000);
    EXPECT_GE(usable_elements(arrays.foraging_data), 25920000u);
    EXPECT_GE(usable_elements(arrays.foraging_data_results), 110u);
    EXPECT_GE(usable_elements(arrays.foraging_data_results_energy), 110u);
    EXPECT_GE(usable_elements(arrays.foraging_data_results_young), 110u);
    EXPECT_GE(usable_elements(arrays.sigmoid_store), 864000u);

    // Mismatches are counted and reported once, not once per entry. Of the 10 * 864000 * 3 entries
    // only the first third holds start values: the negated 1000 at indices 0, 864000, 1728000 and
    // so on.
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < 25920000; ++i) {
        const double expected = (i % 864000 == 0 && i < 8640000) ? -1000.0 : 0.0;
        if (arrays.foraging_data[i] != expected) ++nonzero;
    }
    EXPECT_EQ(nonzero, 0u);
    for (std::size_t i = 0; i < 110; ++i) {
        EXPECT_EQ(arrays.foraging_data_results[i], 0);
        EXPECT_EQ(arrays.foraging_data_results_energy[i], 0);
        EXPECT_EQ(arrays.foraging_data_results_young[i], 0);
    }
    for (std::size_t i = 0; i < 864000; ++i) ASSERT_EQ(arrays.sigmoid_store[i], 0.0f);
}

TEST(RunArrays, ReallocationStartsAfresh) {
    RunArrays arrays;
    ASSERT_TRUE(allocate_run_arrays(arrays, 3, 4, 10, 5).ok);
    // 3 * 10 * 3 = 90 and (4 + 1) * 3 = 15 fill both arrays to their ends, so a seven left over
    // would show after the second call.
    for (std::size_t i = 0; i < 90; ++i) arrays.foraging_data[i] = 7;
    for (std::size_t i = 0; i < 15; ++i) arrays.foraging_data_results_young[i] = 7;

    // The most negative start value is negated without overflow.
    ASSERT_TRUE(allocate_run_arrays(arrays, 2, 1, 6, std::numeric_limits<std::int32_t>::min()).ok);
    EXPECT_EQ(arrays.R, 2);
    EXPECT_EQ(arrays.C, 1);
    EXPECT_EQ(arrays.T, 6);
    for (std::size_t i = 0; i < 36; ++i)
        EXPECT_EQ(arrays.foraging_data[i], (i == 0 || i == 6) ? 2147483648.0 : 0.0) << i;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(arrays.foraging_data_results_young[i], 0);

    arrays.release();
    EXPECT_FALSE(arrays.present());
    EXPECT_EQ(arrays.T, 0);
}

TEST(RunArrays, CountsOutOfRangeLeaveTheArraysAlone) {
    RunArrays arrays;
    ASSERT_TRUE(allocate_run_arrays(arrays, 1, 1, 4, 5).ok);
    const double* trace = arrays.foraging_data.get();
    // Two negative factors cancel, which decides the array named. For -1, 10, -100 the trace count
    // is +300, but (10 + 1) * -1 = -11 fails. For -1, -3, -100 the per-day count is +2 as well, so
    // only the sigmoid count of -100 is left to fail.
    const struct {
        std::int32_t R, C, T;
        const char* name;
    } cases[] = {
        {-1, 10, 100, "foraging_data"},
        {1000, 1, 2000000, "foraging_data"},
        {-1, 10, -100, "foraging_data_results"},
        {-1, -3, -100, "sigmoid_store"},
    };
    for (const auto& c : cases) {
        const AllocationResult result = allocate_run_arrays(arrays, c.R, c.C, c.T, 0);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failed_array, c.name);
        EXPECT_TRUE(arrays.present());
        EXPECT_EQ(arrays.foraging_data.get(), trace);
        EXPECT_EQ(arrays.foraging_data[0], -5);
        EXPECT_EQ(arrays.T, 4);
    }
    EXPECT_EQ(allocation_failure_message("sigmoid_store"),
              "Please lower the number of events you are trying to load. Memory allocation error:  sigmoid_store");
}

// A real out-of-memory, provoked in a child process under an address-space
// limit: every array is released and the failing one is named.
TEST(RunArrays, OutOfMemoryReleasesEverything) {
#ifdef PELLANOR_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit allows";
#else
    // Both counts, 2100000000 and 2147483647, still fit in 32 signed bits, so it is the allocation
    // that fails. In the second case the trace needs just 6 entries and succeeds first, so it has
    // to be released again.
    const struct {
        std::int32_t R, C, T;
        const char* name;
    } cases[] = {
        {1, 1, 700000000, "foraging_data"},            // 16.8 GB of trace
        {1, 2147483646, 2, "foraging_data_results"},  // 17 GB per-day array
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RunArrays arrays;
            if (!allocate_run_arrays(arrays, 1, 1, 2, 0).ok) _exit(10);
            const rlimit limit{rlim_t{1} << 32, rlim_t{1} << 32};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
            const AllocationResult result = allocate_run_arrays(arrays, c.R, c.C, c.T, 0);
            if (result.ok) _exit(12);
            if (result.failed_array != c.name) _exit(13);
            if (arrays.present() || arrays.foraging_data || arrays.sigmoid_store || arrays.T != 0) _exit(14);
            // Leaving with _exit keeps the child from running the parent's exit handlers or
            // flushing its copied output buffers. Codes 10 to 14 tell which step failed.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
#endif
}

}  // namespace
}  // namespace pellanor
