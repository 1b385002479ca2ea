// Wall-clock timing shared by the benchmarks.
#pragma once

#include <chrono>

namespace pellanor::bench {

// Seconds of wall-clock time since start.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of wall-clock time that f() takes.
template <typename F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return seconds_since(start);
}

}  // namespace pellanor::bench
