// The results buffer: records of several runs, each a parameter header of
// record_header_values (16) values followed by per-repeat, per-day blocks.
#pragma once

#include <array>
#include <cstdint>

#include "sim/culture.h"
#include "sim/field_texts.h"
#include "sim/record_reading.h"
#include "sim/run_arrays.h"

namespace pellanor {

// A record holds 4 * (R * C + 4) doubles: offsets 0..15 the header (slots
// of the table of fields, sim/fields.h), then
// 16 + r * C + d equilibrium times, 16 + (R + r) * C + d chick-fed times,
// 16 + (2R + r) * C + d end-of-day energies, and a spare block of zeros.
struct ResultsBuffer {
    // Geometry the buffer was created with; records keep it for good.
    std::int32_t R = 0;
    std::int32_t C = 0;
    std::int32_t N = 0;  // capacity in records
    CArray<double> values;
    bool exists = false;  // set by the first successful create_results_buffer

    std::int64_t record_size() const;  // 4 * (R * C + 4)
    double* record(std::int32_t k);
    const double* record(std::int32_t k) const;
};

// Values in records, computed without overflow; -1 when below zero or
// too large to represent.
std::int64_t buffer_value_count(std::int32_t N, std::int32_t C, std::int32_t R);

// "Create buffer": reads N, C and R (integer parse, fallback 10) and
// replaces buffer with a zeroed one. On failure (a size below zero, too
// large, or out of memory; also R * C below zero, which would make a
// record smaller than its header) returns false and leaves buffer as it
// was.
bool create_results_buffer(ResultsBuffer& buffer, const FieldTexts& texts, const Culture& culture);

// The counts "Create buffer" reads, read once.
struct BufferGeometry {
    std::int32_t N = 0;  // capacity in records
    std::int32_t C = 0;  // days (Cycles) of a record
    std::int32_t R = 0;  // repeats (Runs) of a record
};
BufferGeometry read_buffer_geometry(const FieldTexts& texts, const Culture& culture);
// The same as create_results_buffer from counts already read.
bool create_results_buffer(ResultsBuffer& buffer, const BufferGeometry& geometry);

struct StoreResult {
    bool stored = false;
    bool full = false;  // the counter has reached the capacity: "Add to buffer" turns gold
};

// "Add to buffer": when counter is below the capacity (the capacity field,
// never more than the buffer was created with), writes the header and
// copies the days and repeats that both the buffer and the run arrays
// have into record `counter` and advances counter. Stores nothing while
// the run arrays are absent.
StoreResult store_results(ResultsBuffer& buffer, std::int32_t& counter, const FieldTexts& texts,
                          const Culture& culture, const RunArrays& arrays);

// The same with a header given: the one read by the run whose arrays are
// stored (RunSession keeps it). texts give only the capacity.
StoreResult store_results(ResultsBuffer& buffer, std::int32_t& counter, const FieldTexts& texts,
                          const Culture& culture, const RunArrays& arrays, const RecordHeader& header);
// The same with the capacity field's value already read.
StoreResult store_results(ResultsBuffer& buffer, std::int32_t& counter, std::int32_t capacity,
                          const RunArrays& arrays, const RecordHeader& header);

}  // namespace pellanor
