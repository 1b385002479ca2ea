// What one anti-aliased line (cv::line, LINE_AA, shift 0) of a given
// shape, colour and thickness does to every pixel it reaches, measured
// once by OpenCV itself and then applied by table lookup.
//
// Drawing such a line changes each pixel by a function of that pixel's
// own value, channel by channel, and the same line moved by whole pixels
// changes the pixels moved by as much, as long as OpenCV does not clip it
// (which only happens at the canvas edge). So a stamp is measured on a
// small probe canvas filled with every value from 0 to 255 in turn: for
// each pixel of the line's reach and each channel, the table of what the
// drawing makes of every value. A stamp is used only where the whole
// reach of the line lies inside the canvas; elsewhere the line is drawn.
//
// What it saves: cv::line sets up its anti-aliased edge walk for every
// segment, however short; a stamp is a lookup per pixel it reaches, and a
// run of the same segment is one pass that stops where the values settle,
// in place of one drawing per repeat. It also says at once whether a
// drawing changed anything, which the renderer's skipping needs (without
// it, a snapshot and a compare of the reach). Its gain is measured with
// the renderer's (plot/trace_renderer.h): most at thickness 10, where a
// default plot's segments are short and thick, the bulk of the 53 x there
// against 12.7 x at thickness 1.
// Internal to plot/ and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <opencv2/core.hpp>

namespace pellanor::plot_geometry {

// What a drawing does to one channel of one pixel: the new value of
// every old value. Few distinct ones exist (one per weight the line gives
// a pixel and channel value of the colour), so stamps share them.
using ChannelTable = std::array<std::uint8_t, 256>;
using ChannelTables = std::set<ChannelTable>;

// What a drawing of one line makes of every value of every pixel of its
// reach, channel by channel, before its tables are kept.
struct MeasuredLine {
    cv::Rect reach;                                   // relative to the line's start
    std::vector<std::array<ChannelTable, 3>> tables;  // per pixel of the reach, row by row
};

class LineStamp {
public:
    // The segment from a to a + d in this colour and thickness, measured, its tables
    // kept in `tables`, which must outlive it; null when a drawing of it
    // reaches beyond the reach segment_box allows for.
    static std::unique_ptr<LineStamp> measure(cv::Point d, const cv::Scalar& colour, int thickness,
                                              ChannelTables& tables);
    // The measuring alone (256 drawings, nothing shared touched); none
    // when a drawing reaches beyond the reach segment_box allows for.
    static std::optional<MeasuredLine> measure_line(cv::Point d, const cv::Scalar& colour, int thickness);
    // The stamp of a measured line, its tables kept in `tables`.
    static std::unique_ptr<LineStamp> from_measured(const MeasuredLine& measured, ChannelTables& tables);

    // The box of pixels, relative to a, that the line can change.
    cv::Rect reach() const { return reach_; }
    // True when the stamp at a may stand for the line on this canvas:
    // its whole reach lies inside.
    bool fits(const cv::Mat& canvas, cv::Point a) const;

    // Draws the line from a once, as cv::line would; true when a pixel
    // changed.
    bool draw_once(cv::Mat& canvas, cv::Point a) const;
    // Draws it `times` times in a row; true when drawing it once more
    // would change nothing.
    bool draw_repeatedly(cv::Mat& canvas, cv::Point a, std::int64_t times) const;

private:
    struct Pixel {
        int dx = 0, dy = 0;                         // from a
        std::array<const std::uint8_t*, 3> table{};  // channel c's new value of v at table[c][v]
    };
    cv::Rect reach_;
    std::vector<Pixel> pixels_;  // only those the line changes for some value
};

// The stamps of a process, measured the first time each is asked for and
// kept for its life; shared by every thread. Null for a shape it does not
// keep (longer than max_stamp_length in x or y, or beyond the number it
// holds), which is then drawn.
const LineStamp* shared_line_stamp(cv::Point d, const cv::Scalar& colour, int thickness);

constexpr int max_stamp_length = 8;

}  // namespace pellanor::plot_geometry
