// Run arrays and field texts built by hand, so the buffer and the export
// can be tested without a run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/field_texts.h"
#include "sim/run_arrays.h"

namespace pellanor::testing {

template <typename T>
CArray<T> zeroed(std::int64_t count) {
    return CArray<T>(static_cast<T*>(std::calloc(static_cast<std::size_t>(count > 0 ? count : 1), sizeof(T))));
}

// Default texts with the capacity, Cycles and Runs fields set.
inline FieldTexts texts_for(const std::string& N, const std::string& C, const std::string& R) {
    FieldTexts texts;
    texts.foraging_buffer_columns_tb = N;
    texts.foraging_max_time_points_tb = C;
    texts.foraging_repeats_tb = R;
    return texts;
}

// Arrays of R repeats and C days with the sizes a run allocates; the
// per-day entries r * C + d hold 1000 + i (equilibrium), 2000 + i
// (chick fed) and 3000 + i (energy) for i = r * C + d, so every copied
// value tells where it came from.
inline RunArrays make_arrays(std::int32_t R, std::int32_t C, std::int32_t T = 2) {
    RunArrays arrays;
    arrays.R = R;
    arrays.C = C;
    arrays.T = T;
    const std::int64_t per_day = (static_cast<std::int64_t>(C) + 1) * R;
    arrays.foraging_data = zeroed<double>(static_cast<std::int64_t>(R) * T * 3);
    arrays.foraging_data_results = zeroed<double>(per_day);
    arrays.foraging_data_results_energy = zeroed<double>(per_day);
    arrays.foraging_data_results_young = zeroed<double>(per_day);
    arrays.sigmoid_store = zeroed<float>(T);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(R) * C; ++i) {
        arrays.foraging_data_results[i] = 1000.0 + static_cast<double>(i);
        arrays.foraging_data_results_young[i] = 2000.0 + static_cast<double>(i);
        arrays.foraging_data_results_energy[i] = 3000.0 + static_cast<double>(i);
    }
    return arrays;
}

}  // namespace pellanor::testing
