// The progress line the batch tool redraws in place on a terminal:
// records done, time elapsed and left, and the rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>

namespace pellanor::batch {

class ProgressLine {
public:
    // shown: draw at all (a terminal, not --quiet).
    ProgressLine(std::ostream& err, std::int64_t records, bool shown);
    // records_done of the records are written; redrawn at most every 0.2 s
    // but always for the last.
    void done(std::int64_t records_done);
    // Ends the line, so that what follows starts on a line of its own.
    void end();

private:
    std::ostream& err_;
    std::int64_t records_;  // the records of the batch (of its part)
    bool shown_;
    bool drawn_ = false;
    std::size_t width_ = 0;  // characters of the longest line drawn
    std::chrono::steady_clock::time_point start_, last_{};
};

}  // namespace pellanor::batch
