// Drawing a run's plot into the 800 x 1900 trace image: the energy trace
// of every repeat, the availability curve, day, foraging-period and
// 24-hour markers, and the zero line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "sim/culture.h"
#include "sim/run_arrays.h"
#include "sim/run_parameters.h"

namespace pellanor {

constexpr int image_height = 800;
constexpr int image_width = 1900;

// What one drawing reads; all fixed while it draws.
struct PlotInput {
    std::int32_t R = 0;  // repeats
    std::int32_t T = 0;  // total time steps of one repeat
    std::int32_t C = 0;  // cycles
    std::int32_t HF = 0; // hours foraging
    std::int32_t HN = 0; // hours not foraging
    double p = 1;        // foraging_hour_fraction
    const double* energy = nullptr;  // foraging_data, entry r * T + t
    const float* sigmoid = nullptr;  // sigmoid_store, entry t
    int thickness = 1;               // 1 to 10
    bool autoclear = true;           // fill white before drawing
};

PlotInput plot_input(const RunParameters& params, const RunArrays& arrays, int thickness,
                     bool autoclear);

// A new 800 x 1900 CV_8UC3 image filled red (0, 0, 255).
cv::Mat new_trace_image();
// Makes image what new_trace_image() gives, keeping its memory when it
// already has that size and type.
void reset_trace_image(cv::Mat& image);

struct ScaleRange {
    std::int32_t lo = 0;
    std::int32_t hi = 0;
};

// The scale scan over every repeat and every time step but the last.
// Only finite energies take part (the others are not drawn either).
ScaleRange scan_scale(const PlotInput& in);

// Day and foraging-period lines, the 24-hour grid, then the zero line.
// The reference draws every line with cv::line; the fast one gives the
// identical image in `threads` strips (0: one per thread of the arena).
void draw_markers_reference(cv::Mat& image, const PlotInput& in, ScaleRange scale);
void draw_markers(cv::Mat& image, const PlotInput& in, ScaleRange scale, int threads = 0);

enum class PlotStatus { drawn, graph_top_invalid, graph_bottom_invalid, cancelled };

// Ending a drawing before its end. When flag is set (by any thread), the
// drawing stops at its next check: strips and the sequential drawing check
// it between traces, the drawing between its traces and the summary. poll
// is called on the drawing's own thread between groups of traces and once
// after the traces (the window processes its events there, which may set
// flag). A drawing that is not stopped gives the same image, byte for
// byte, whether or not it could have been.
struct DrawingStop {
    const std::atomic<bool>* flag = nullptr;
    std::function<void()> poll;
    // The traces of a group hold about this many segments (at least one
    // trace): some tens of milliseconds of drawing.
    std::int64_t segments_between_polls = 8'000'000;
    bool requested() const { return flag != nullptr && flag->load(std::memory_order_relaxed); }
    void check_in() const {
        if (poll) poll();
    }
};

// The "Graph top" / "Graph bottom" reading of the drawing on its own: both
// must be whole numbers (top read first); drawn when they are.
PlotStatus check_graph_limits(const std::string& graph_top_text, const std::string& graph_bottom_text,
                              const Culture& culture);

// The whole drawing after the window's event processing: autoclear, the
// "Graph top" / "Graph bottom" reading (whole numbers; on failure nothing
// more is drawn), the scan, the traces, update_summary (the run summary's
// place in the order; may be empty), the markers and the zero line.
// cancelled, before the summary, when stop was requested.
PlotStatus draw_foraging_plot(cv::Mat& image, const PlotInput& in, const std::string& graph_top_text,
                              const std::string& graph_bottom_text, const Culture& culture,
                              const std::function<void()>& update_summary, int threads = 0,
                              const DrawingStop& stop = {});

// The same drawing with the traces and markers drawn by the references.
PlotStatus draw_foraging_plot_reference(cv::Mat& image, const PlotInput& in, const std::string& graph_top_text,
                                        const std::string& graph_bottom_text, const Culture& culture,
                                        const std::function<void()>& update_summary,
                                        const DrawingStop& stop = {});

// The message for a graph limit text that is not a whole number.
std::string graph_limit_failure_message(PlotStatus status, const std::string& text);

}  // namespace pellanor
