#include "results/results_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "sim/fields.h"
#include "sim/numbers.h"

namespace pellanor {

namespace {

constexpr std::int64_t header_values = record_header_values;

// 4 * (R * C + 4) in 64 bits; false when it does not fit. R * C itself
// always fits: both factors are 32-bit.
bool checked_record_size(std::int32_t R, std::int32_t C, std::int64_t& size) {
    const std::int64_t cells = static_cast<std::int64_t>(R) * C;
    return !__builtin_add_overflow(cells, std::int64_t{4}, &size) &&
           !__builtin_mul_overflow(size, std::int64_t{4}, &size);
}

}  // namespace

std::int64_t ResultsBuffer::record_size() const {
    std::int64_t size = 0;
    return checked_record_size(R, C, size) ? size : -1;
}

double* ResultsBuffer::record(std::int32_t k) {
    return values.get() + static_cast<std::ptrdiff_t>(k) * record_size();
}

const double* ResultsBuffer::record(std::int32_t k) const {
    return values.get() + static_cast<std::ptrdiff_t>(k) * record_size();
}

std::int64_t buffer_value_count(std::int32_t N, std::int32_t C, std::int32_t R) {
    std::int64_t size = 0;
    std::int64_t count = 0;
    if (!checked_record_size(R, C, size) ||
        __builtin_mul_overflow(size, static_cast<std::int64_t>(N), &count) || count < 0)
        return -1;
    return count;
}

BufferGeometry read_buffer_geometry(const FieldTexts& texts, const Culture& culture) {
    return {read_integer(texts, field(&FieldTexts::foraging_buffer_columns_tb), culture),
            read_integer(texts, field(&FieldTexts::foraging_max_time_points_tb), culture),
            read_integer(texts, field(&FieldTexts::foraging_repeats_tb), culture)};
}

bool create_results_buffer(ResultsBuffer& buffer, const FieldTexts& texts, const Culture& culture) {
    return create_results_buffer(buffer, read_buffer_geometry(texts, culture));
}

bool create_results_buffer(ResultsBuffer& buffer, const BufferGeometry& geometry) {
    const std::int32_t N = geometry.N;
    const std::int32_t C = geometry.C;
    const std::int32_t R = geometry.R;

    // A record must at least hold its header: with R * C below zero the
    // blocks would have a negative size, so the geometry is refused even
    // when the product of the three counts comes out positive.
    if (static_cast<std::int64_t>(R) * C < 0) return false;
    const std::int64_t count = buffer_value_count(N, C, R);
    if (count < 0) return false;
    if (static_cast<std::uint64_t>(count) >
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(double))
        return false;

    // The new buffer is allocated before the old one goes, so a failure
    // leaves everything as it was. calloc returns zeroed memory; one
    // element at least, so an empty buffer still gets a distinct block.
    const std::size_t elements = std::max<std::size_t>(static_cast<std::size_t>(count), 1);
    auto* memory = static_cast<double*>(std::calloc(elements, sizeof(double)));
    if (memory == nullptr) return false;

    buffer.values.reset(memory);
    buffer.R = R;
    buffer.C = C;
    buffer.N = N;
    buffer.exists = true;
    return true;
}

StoreResult store_results(ResultsBuffer& buffer, std::int32_t& counter, const FieldTexts& texts,
                          const Culture& culture, const RunArrays& arrays) {
    return store_results(buffer, counter, texts, culture, arrays, read_record_header(texts, culture));
}

StoreResult store_results(ResultsBuffer& buffer, std::int32_t& counter, const FieldTexts& texts,
                          const Culture& culture, const RunArrays& arrays, const RecordHeader& header) {
    return store_results(buffer, counter, read_integer(texts, field(&FieldTexts::foraging_buffer_columns_tb), culture),
                         arrays, header);
}

StoreResult store_results(ResultsBuffer& buffer, std::int32_t& counter, std::int32_t capacity_field,
                          const RunArrays& arrays, const RecordHeader& header) {
    // The capacity field may have been edited since "Create buffer"; the
    // buffer never holds more records than it was made for.
    const std::int32_t capacity = buffer.exists ? std::min(capacity_field, buffer.N) : 0;
    StoreResult result;
    if (!buffer.exists || !arrays.present() || counter < 0 || counter >= capacity) {
        result.full = counter >= capacity;
        return result;
    }

    double* record = buffer.record(counter);
    std::copy(header.begin(), header.end(), record);

    // Records keep the geometry of their buffer. Only the repeats and days
    // that both the buffer and the last run have are copied; the rest of
    // the record stays 0.
    const std::int64_t bR = buffer.R;
    const std::int64_t bC = buffer.C;
    const std::int64_t aC = arrays.C;
    const std::int64_t repeats = std::min<std::int64_t>(bR, arrays.R);
    const std::int64_t days = std::min<std::int64_t>(bC, aC);
    for (std::int64_t r = 0; r < repeats; ++r) {
        for (std::int64_t d = 0; d < days; ++d) {
            const std::int64_t from = r * aC + d;
            record[header_values + r * bC + d] = arrays.foraging_data_results[from];
            record[header_values + (bR + r) * bC + d] = arrays.foraging_data_results_young[from];
            record[header_values + (2 * bR + r) * bC + d] = arrays.foraging_data_results_energy[from];
        }
    }

    counter += 1;
    result.stored = true;
    result.full = counter >= capacity;
    return result;
}

}  // namespace pellanor
