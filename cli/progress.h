// The progress line the batch tool redraws in place on a terminal:
// records done, time elapsed and left, and the rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace pellanor::batch {

class ProgressLine {
public:
    // shown: draw at all (a terminal, not --quiet).
    ProgressLine(std::ostream& err, std::int64_t records, bool shown);
    // records_done of the records are written; redrawn at most every 0.2 s
    // but always for the last.
    void done(std::int64_t records_done);
    // The first records_done were written by an earlier run: the line
    // says note ("resumed at record K of N"), and the rate and the time
    // left count the others.
    void resumed_at(std::int64_t records_done, std::string note) {
        resumed_ = records_done;
        note_ = std::move(note);
    }
    // Ends the line, so that what follows starts on a line of its own.
    void end();

private:
    std::ostream& err_;
    std::int64_t records_;  // the records of the batch (of its part)
    std::int64_t resumed_ = 0;  // of them written by an earlier run
    std::string note_;
    bool shown_;
    bool drawn_ = false;
    std::size_t width_ = 0;  // characters of the longest line drawn
    std::chrono::steady_clock::time_point start_, last_{};
};

}  // namespace pellanor::batch
