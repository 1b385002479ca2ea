/*
 * Redraws a single progress line in place. done takes the running total, not an increment, and end
 * closes the line with a line feed if one was drawn.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

namespace pellanor::batch {

namespace {

std::string clock_text(double seconds) {
    // Rounds to whole seconds before splitting: 59.6 gives "1:00", 3725 gives "1:02:05".
    const auto whole = static_cast<long long>(std::max(seconds, 0.0) + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& err, std::int64_t records, bool shown)
    : err_(err), records_(records), shown_(shown), start_(std::chrono::steady_clock::now()) {}

void ProgressLine::done(std::int64_t records_done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 200 ms, except that the last record is drawn regardless.
    if (records_done < records_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Resumed records cost no time now and are left out of the rate: 500 done, 400 of them
    // resumed, in 50 s make 2 records/s.
    const double rate = elapsed > 0 ? static_cast<double>(records_done - std::min(resumed_, records_done)) / elapsed : 0;
    std::string line(1, '\r');
    line += std::to_string(records_done) + " of " + std::to_string(records_) + " records, ";
    if (!note_.empty()) line += note_ + ", ";
    line += clock_text(elapsed) + " elapsed, ";
    line += rate > 0 ? clock_text(static_cast<double>(records_ - records_done) / rate) + " left, " : "";
    char per_second[32];
    std::snprintf(per_second, sizeof per_second, rate >= 10 ? "%.0f records/s" : "%.2f records/s", rate);
    line += per_second;
    // Spaces cover the tail of a longer earlier line, which the carriage return alone would leave
    // visible.
    if (line.size() < width_) line.append(width_ - line.size(), ' ');
    width_ = line.size();
    err_ << line << std::flush;
    drawn_ = true;
}

void ProgressLine::end() {
    if (drawn_) err_ << '\n' << std::flush;
    drawn_ = false;
}


}  // namespace pellanor::batch
