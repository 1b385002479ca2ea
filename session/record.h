// One record carried out as the batch tool, its replay and the R and
// Python front ends do it: the run through a session, the graph limits
// (and the plot, when asked for, encoded as PNG), the summary and the
// store into the session's results buffer as a buffer of one record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "session/run_session.h"
#include "sim/field_texts.h"
#include "sim/fields.h"
#include "sim/model.h"

namespace pellanor {

struct RecordPlot {
    bool draw = false;           // draw the plot and encode it
    int thickness = 1;           // line thickness, 1 to 10
    int strips = 0;              // the drawing's strips; 0: one per thread of the arena
    cv::Mat* image = nullptr;    // an image to draw into again (any size); none: a new one
};

struct RecordOutcome {
    std::string error;        // for the user; empty when the record was made
    double final_mean = 0;    // J, the mean final energy at full precision
    std::string png;          // the plot as PNG, when drawn
    // The fields whose text did not read, with the fallback the run used
    // (also when the record failed later).
    std::vector<FieldFallback> fallbacks;
};

// texts are the record's field texts; the run writes some of them back,
// and the summary. progress may cancel the run between repeats. On
// success the session's buffer holds the record as its record 0. Throws
// what the model, the drawing or the encoder throw (std::bad_alloc, a
// cv::Exception).
RecordOutcome carry_out_record(RunSession& session, FieldTexts& texts, std::uint32_t seed, const RecordPlot& plot,
                               const RepeatProgress& progress = {});

}  // namespace pellanor
