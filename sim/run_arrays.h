// The arrays one run produces: energy traces, per-day results and the
// availability curve, with the daily food of the young.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace pellanor {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using CArray = std::unique_ptr<T[], FreeDeleter>;

// Arrays are zero-filled by calloc, so the never-used two thirds of
// foraging_data cost no resident memory.
struct RunArrays {
    // Geometry of the run that allocated the arrays; all 0 while absent.
    std::int32_t R = 0;  // repeats
    std::int32_t C = 0;  // cycles (days)
    std::int32_t T = 0;  // time steps per repeat

    CArray<double> foraging_data;                 // R * T * 3, entry r * T + t
    CArray<double> foraging_data_results;         // (C + 1) * R, entry r * C + d
    CArray<double> foraging_data_results_energy;  // (C + 1) * R
    CArray<double> foraging_data_results_young;   // (C + 1) * R
    CArray<float> sigmoid_store;                  // T

    // Daily food of the young, days 1 to 15; lives for the whole window
    // and is refilled by every run.
    std::array<double, 15> foraging_day_food{};

    // True when all five run arrays exist (after a successful allocation).
    bool present() const;
    // Releases the five run arrays (not foraging_day_food).
    void release();
};

struct AllocationResult {
    bool ok = true;
    std::string failed_array;  // the array whose allocation failed
};

// Releases and re-allocates the five run arrays in order, each released
// just before its replacement is allocated, sets them to 0 and puts
// -overall_not_foraging_cost at the start of every repeat's trace.
// The counts must have passed check_run_counts. On a real out-of-memory
// every run array is released (present() is false) and the failing
// array is named.
AllocationResult allocate_run_arrays(RunArrays& arrays, std::int32_t R, std::int32_t C,
                                     std::int32_t T, std::int32_t overall_not_foraging_cost);

// "Please lower the number of events you are trying to load. Memory
// allocation error:  " followed by the array name.
std::string allocation_failure_message(std::string_view array_name);

}  // namespace pellanor
