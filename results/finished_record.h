// One finished record of a batch, as the writers of the tidy table and
// the manifest take it: in record order, one at a time.
#pragma once

#include <cstdint>

#include "results/results_buffer.h"
#include "sim/field_texts.h"
#include "sim/record_reading.h"
#include "sim/time_unit.h"

namespace pellanor {

struct FinishedRecord {
    std::int64_t number = 0;  // the record's number in the whole batch, from 0
    std::uint32_t seed = 0;   // the seed of the record's run
    TimeUnit unit = TimeUnit::seconds;  // the time step of the run
    const FieldTexts* texts = nullptr;  // the texts the record was run from
    const ResultsBuffer* buffer = nullptr;  // holds the record's values ...
    std::int32_t slot = 0;                  // ... as its record number slot
    double final_mean = 0;  // J: the mean final energy at full precision
    // What texts read as: the parameters, the header and the fields whose
    // text did not read (their fallbacks); none when not at hand.
    const RecordReading* reading = nullptr;
};

}  // namespace pellanor
