#include "sim/run_arrays.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace pellanor {
namespace {

// Large arrays are faulted in by 2 MB pages where the kernel allows it on
// request: 512 times fewer faults than by 4 kB pages. The parts never
// written stay without memory either way.
void advise_huge_pages(void* start, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    if (bytes < 4 * huge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(start) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(huge - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// calloc'd arrays come from fresh pages for large sizes, so entries that
// are never written never become resident.
template <typename T>
bool allocate_zeroed(CArray<T>& array, std::int64_t count) {
    array.reset();
    const std::size_t elements = count > 0 ? static_cast<std::size_t>(count) : 1;
    array.reset(static_cast<T*>(std::calloc(elements, sizeof(T))));
    if (array == nullptr) return false;
    advise_huge_pages(array.get(), elements * sizeof(T));
    return true;
}

bool valid_count(std::int64_t count) { return count >= 0 && count <= std::numeric_limits<std::int32_t>::max(); }

}  // namespace

bool RunArrays::present() const {
    return foraging_data && foraging_data_results && foraging_data_results_energy && foraging_data_results_young &&
           sigmoid_store;
}

void RunArrays::release() {
    foraging_data.reset();
    foraging_data_results.reset();
    foraging_data_results_energy.reset();
    foraging_data_results_young.reset();
    sigmoid_store.reset();
    R = C = T = 0;
    traces = Traces::every_step;
    trace_writes = TraceWrites::none;
}

AllocationResult allocate_run_arrays(RunArrays& arrays, std::int32_t R, std::int32_t C, std::int32_t T,
                                     std::int32_t overall_not_foraging_cost, Traces traces,
                                     KeptTraces kept_traces) {
    // R * T * 3 cannot overflow 64 bits for 32-bit factors.
    const bool every_step = traces == Traces::every_step;
    const std::int64_t trace_count = every_step ? std::int64_t{R} * T * 3 : std::int64_t{R};
    const std::int64_t day_count = (std::int64_t{C} + 1) * R;
    const std::int64_t step_count = T;

    struct Step {
        const char* name;
        std::int64_t count;
        bool (*allocate)(RunArrays&, std::int64_t);
    };
    const Step steps[] = {
        {"foraging_data", trace_count,
         [](RunArrays& a, std::int64_t n) { return allocate_zeroed(a.foraging_data, n); }},
        {"foraging_data_results", day_count,
         [](RunArrays& a, std::int64_t n) { return allocate_zeroed(a.foraging_data_results, n); }},
        {"foraging_data_results_energy", day_count,
         [](RunArrays& a, std::int64_t n) { return allocate_zeroed(a.foraging_data_results_energy, n); }},
        {"foraging_data_results_young", day_count,
         [](RunArrays& a, std::int64_t n) { return allocate_zeroed(a.foraging_data_results_young, n); }},
        {"sigmoid_store", step_count,
         [](RunArrays& a, std::int64_t n) { return allocate_zeroed(a.sigmoid_store, n); }},
    };

    // Counts a caller let through unchecked fail before anything is released.
    for (const Step& step : steps)
        if (!valid_count(step.count)) return AllocationResult{false, step.name};

    RunArrays::TraceWrites writes = RunArrays::TraceWrites::none;
    if (arrays.present() && arrays.R == R && arrays.C == C && arrays.T == T && arrays.traces == traces) {
        // The same geometry again: the arrays are set back to 0 where a run
        // writes them, rather than faulted in afresh. A run writes only the
        // first R * T entries of the traces; the rest are still 0.
        const auto clear = [](auto& array, std::int64_t count) {
            std::memset(array.get(), 0, static_cast<std::size_t>(count) * sizeof(array[0]));
        };
        if (!every_step) {
            clear(arrays.foraging_data, R);
        } else if (arrays.trace_writes != RunArrays::TraceWrites::none) {
            if (kept_traces == KeptTraces::cleared)
                clear(arrays.foraging_data, std::int64_t{R} * T);
            else
                writes = RunArrays::TraceWrites::any;  // still the earlier run's values
        }
        clear(arrays.foraging_data_results, day_count);
        clear(arrays.foraging_data_results_energy, day_count);
        clear(arrays.foraging_data_results_young, day_count);
        clear(arrays.sigmoid_store, step_count);
    } else {
        for (const Step& step : steps) {
            if (!step.allocate(arrays, step.count)) {
                arrays.release();
                return AllocationResult{false, step.name};
            }
        }
    }
    arrays.R = R;
    arrays.C = C;
    arrays.T = T;
    arrays.traces = traces;
    arrays.trace_writes = writes;

    // Negated as a double: the most negative integer has no positive twin.
    const double start_energy = -static_cast<double>(overall_not_foraging_cost);
    const std::int64_t stride = every_step ? T : 1;
    for (std::int64_t r = 0; r < R; ++r) arrays.foraging_data[static_cast<std::size_t>(r * stride)] = start_energy;
    return AllocationResult{};
}

std::string allocation_failure_message(std::string_view array_name) {
    std::string message = "Please lower the number of events you are trying to load. Memory allocation error:  ";
    message += array_name;
    return message;
}

}  // namespace pellanor
