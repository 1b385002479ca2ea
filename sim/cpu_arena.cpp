#include "sim/cpu_arena.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "sim/cpu_count.h"

namespace pellanor {

namespace {

// The threads an address-space limit (ulimit -v) leaves room for: each
// takes its stack and, on its first allocation, a heap of the C library
// reserving up to 128 MB of address space. Without a limit, no bound.
int address_space_threads() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<int>::max();
    long long used = 0;  // bytes of address space the process holds now
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) used = std::atoll(line.c_str() + 7) * 1024;
    const long long room = static_cast<long long>(limit.rlim_cur) - used;
    constexpr long long per_thread = 128LL << 20;
    return static_cast<int>(std::clamp<long long>(room / per_thread, 1, std::numeric_limits<int>::max()));
}

// Has every thread of the arena start now and wait for the others, up to
// a second in all. oneTBB starts its threads when work first needs them
// and ends the process when one cannot be started; under an address-space
// limit (ulimit -v) they are started at once, so that they never meet a
// process whose records have taken the room a thread's stack needs.
void start_threads(tbb::task_arena& arena, int threads) {
    std::atomic<int> arrived{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    arena.execute([&] {
        tbb::parallel_for(
            0, threads,
            [&](int) {
                ++arrived;
                while (arrived.load() < threads && std::chrono::steady_clock::now() < until)
                    sched_yield();
            },
            tbb::static_partitioner());
    });
}

tbb::task_arena& arena() {
    // Never destroyed, so that no thread still working at exit finds it gone.
    static tbb::task_arena* const the_arena = [] {
        auto* made = new tbb::task_arena(arena_threads());
        if (address_space_threads() != std::numeric_limits<int>::max()) start_threads(*made, arena_threads());
        return made;
    }();
    return *the_arena;
}

}  // namespace

int arena_threads() {
    static const int threads = std::min(usable_cpu_count(), address_space_threads());
    return threads;
}

void run_in_cpu_arena(const std::function<void()>& work) { arena().execute([&] { work(); }); }

void parallel_jobs(std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    if (count == 1) {
        job(0);
        return;
    }
    arena().execute([&] {
        tbb::this_task_arena::isolate([&] {
            // One task per job: the jobs are few and of uneven size.
            tbb::parallel_for(
                tbb::blocked_range<std::size_t>(0, count, 1),
                [&](const tbb::blocked_range<std::size_t>& range) {
                    for (std::size_t i = range.begin(); i != range.end(); ++i) job(i);
                },
                tbb::simple_partitioner());
        });
    });
}

}  // namespace pellanor
