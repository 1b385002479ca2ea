// One record carried out as the batch tool does it: the run, the graph
// limits (and the plot, when asked for), the summary and the store into
// a results buffer of one record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/results_buffer.h"
#include "sim/field_texts.h"
#include "sim/run_arrays.h"

namespace pellanor::batch {

struct RecordOutcome {
    std::string error;              // for the user; empty when the record was made
    double final_mean = 0;          // J, the mean final energy at full precision
    std::vector<unsigned char> png; // the plot as PNG, when drawn
};

// texts are the record's field texts; the run writes some of them back.
// On success buffer holds the record as its record 0.
RecordOutcome carry_out_record(FieldTexts& texts, std::uint32_t seed, bool draw_plot, int thickness,
                               RunArrays& arrays, ResultsBuffer& buffer);

}  // namespace pellanor::batch
