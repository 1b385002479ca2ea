// The arrays one run produces: energy traces, per-day results and the
// availability curve, with the daily food of the young.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "sim/field_texts.h"

namespace pellanor {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using CArray = std::unique_ptr<T[], FreeDeleter>;

// What a run keeps of each repeat's energy trace in foraging_data: every
// step's energy, or only the final one, when nothing but the final mean
// will read the traces (no plot). The other results are the same.
enum class Traces { every_step, final_only };

// What one run produces, with the daily food of the young. Arrays are
// zero-filled by calloc, so the never-used two thirds of foraging_data
// cost no resident memory. r is a repeat (0 to R - 1), d a day (0 to
// C - 1), t a time step from the start of the repeat (0 to T - 1).
struct RunArrays {
    // Geometry of the run that allocated the arrays; all 0 while absent.
    std::int32_t R = 0;  // repeats (simulated animals)
    std::int32_t C = 0;  // cycles, days per repeat
    std::int32_t T = 0;  // time steps per repeat, steps

    // What foraging_data holds (see there).
    Traces traces = Traces::every_step;
    // every_step: energy of repeat r at the start of time step t, entry
    // r * T + t, J; R * T * 3 entries, those from R * T on stay 0.
    // final_only: R entries; entry r holds repeat r's start energy until
    // the repeat is simulated, then its final energy (at step T - 1), J.
    CArray<double> foraging_data;
    // First time step of day d (counted from the start of the repeat)
    // whose resulting energy is above 0, entry r * C + d, steps; 0: none.
    // (C + 1) * R entries; those from R * C on stay 0 (also below).
    CArray<double> foraging_data_results;
    // Energy at the end of the last foraging step of day d, entry
    // r * C + d, J.
    CArray<double> foraging_data_results_energy;
    // Time step (from the start of the repeat) at which the young were fed
    // on day d, entry r * C + d, steps; 0: not fed that day.
    CArray<double> foraging_data_results_young;
    // Availability of food at time step t, shared by all repeats (the last
    // repeat to write an entry leaves it), 0 to 1, scaling the catch
    // probabilities per step. T entries.
    CArray<float> sigmoid_store;

    // Food the young need on day d + 1, J (the fields foraging_day1_tb to
    // foraging_day15_tb); lives as long as its owner and is refilled by
    // every run. Later days need no food.
    std::array<double, days_with_food> foraging_day_food{};

    // Whether any entry of the every-step traces has been written since they
    // were last set to their initial values: a reset for the same geometry
    // then needs to clear them.
    enum class TraceWrites { none, any };
    TraceWrites trace_writes = TraceWrites::none;

    // True when all five run arrays exist (after a successful allocation).
    bool present() const;
    // The energy of repeat r at its last time step (0 <= r < R; the arrays
    // present), J.
    double final_energy(std::int32_t r) const {
        const std::size_t at = traces == Traces::every_step
                                   ? static_cast<std::size_t>(r) * static_cast<std::size_t>(T) + (T - 1)
                                   : static_cast<std::size_t>(r);
        return foraging_data[at];
    }
    // Releases the five run arrays (not foraging_day_food).
    void release();
};

struct AllocationResult {
    bool ok = true;
    std::string failed_array;  // the array whose allocation failed
};

// Releases and re-allocates the five run arrays in order, each released
// just before its replacement is allocated (arrays of the geometry and
// traces already present are kept and set back to 0 instead, which gives
// the same contents without faulting in fresh pages), sets them to 0 and
// puts -overall_not_foraging_cost at the start of every repeat's trace
// (final_only: R entries of foraging_data, each the start energy).
// The counts must have passed check_run_counts. On a real out-of-memory
// every run array is released (present() is false) and the failing
// array is named.
// kept_traces: overwritten when the caller simulates every repeat right
// away, which writes every entry of the every-step traces but their first:
// traces kept from an earlier run are then not cleared (their entries
// hold that run's values until the model writes them; a cancelled
// simulation sets the repeats it did not reach back to their initial
// values).
enum class KeptTraces { cleared, overwritten };
AllocationResult allocate_run_arrays(RunArrays& arrays, std::int32_t R, std::int32_t C,
                                     std::int32_t T, std::int32_t overall_not_foraging_cost,
                                     Traces traces = Traces::every_step,
                                     KeptTraces kept_traces = KeptTraces::cleared);

// "Please lower the number of events you are trying to load. Memory
// allocation error:  " followed by the array name.
std::string allocation_failure_message(std::string_view array_name);

}  // namespace pellanor
