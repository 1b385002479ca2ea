// The one pool of threads of the process: a oneTBB arena of as many
// threads as usable_cpu_count() grants. The batch's records and the
// plot's strips all run in it, so that CPUs a finished record leaves go to
// the strips of the records still drawing, by work stealing.
#pragma once

#include <cstddef>
#include <functional>

namespace pellanor {

// The arena's threads: usable_cpu_count(), counted once.
int arena_threads();

// Runs work in the arena (made on first use) and returns when it has
// ended; parallel work it starts runs on the arena's threads.
void run_in_cpu_arena(const std::function<void()>& work);

// Runs job(0) .. job(count - 1), each once, in the arena; job(i) may run
// on any thread, so it must touch only what is its own. A thread that
// waits for the jobs takes none of the arena's other work meanwhile (it
// stays isolated), so a job never runs inside another that happens to
// wait. The first exception of a job is thrown again once all have
// ended.
void parallel_jobs(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace pellanor
