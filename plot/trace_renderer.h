// The energy traces and the availability curve: the sequential reference
// and the renderer the program uses, which gives the identical image on
// every core. Both take every segment through visible_segment, in image
// coordinates, so that segments far outside the image are left out or
// clipped alike.
//
// The fast renderer splits the image into vertical strips. Since x(t)
// never decreases, the segments that can colour a strip form one range
// of t, found by binary search. A thread draws those segments, in the
// reference's order (energy trace of repeat r, then the availability
// curve, for every r), into its own copy of the image columns they can
// reach, and then only the strip is copied back. The copy is wide enough
// that no segment touching the strip is clipped at its left or right
// edge (where the image ends, the copy ends too, as the image clips there
// anyway), so every pixel of the strip goes through exactly the blending
// the reference gives it.
//
// Two more savings keep every byte the same:
// - At thickness 1 a polyline draws each of its segments exactly as
//   cv::line draws it alone (no joins or caps to differ), with one call
//   for a whole run of points.
// - Drawing a segment changes each pixel by a function of that pixel's
//   own value only. So once a segment leaves the image unchanged, the
//   same segment drawn again right after it leaves it unchanged too. A
//   trace that stays on one pixel for many steps repeats one point-sized
//   segment; after it has settled, the repeats are skipped.
// - More generally, a segment that left the canvas unchanged leaves it
//   unchanged whenever it is drawn again before any pixel has changed.
//   With many steps to a column (a run of many days), most segments go
//   up and down between a few positions already drawn: each is drawn on
//   its own and checked, and the ones seen to change nothing are skipped
//   until the next change anywhere in the canvas.
// - A segment given again right after it changed the canvas is drawn
//   again (each drawing blends its pixels further), but a thin one is
//   checked only at every so many repeats, and the repeats of a thin
//   point-sized one between checks are drawn as one polyline through
//   the point; after a check that sees no change the rest are skipped.
// - On a dense path, a short segment whose whole reach lies inside the
//   canvas is drawn with its stamp (plot/line_stamp.h): the table of what
//   OpenCV's drawing of that shape, colour and thickness makes of every
//   value of every pixel it reaches, measured once per process. It tells
//   at once whether a drawing changed anything, and a run of repeats is
//   drawn by taking every pixel through its table as often, stopping
//   where the value no longer changes.
//
// Measured gain (bench/plot/bench_plot 1, default parameters: 10
// repeats of 864,000 steps, identical images, on one thread): the fast
// renderer takes 1/12.7 of the reference's time at thickness 1 (3.9 s
// against 0.31 s) and 1/53 at thickness 10 (52 s against 0.98 s); the
// strips divide it further (23 to 30 x at thickness 1 and 140 to 160 x at
// thickness 10 against the reference on 15 CPUs of a shared machine). Most of it is
// the skipping of segments that change nothing (a default trace has about
// 450 steps to a column); the stamp turns the remaining drawings of short
// thick segments into table lookups, which is where thickness 10 gains
// most, and the polyline halves the calls at thickness 1. The reference
// drawing stays in the tests as the definition of the image: every test
// of the renderer compares with it byte for byte.
#pragma once

#include <opencv2/core.hpp>

#include "plot/plot.h"

namespace pellanor {

// The energy traces, each followed by the availability curve, in repeat
// order. The reference draws every segment one after another with
// cv::line; the fast one gives the identical image in `threads` strips
// (0: one per thread of the arena, sim/cpu_arena.h), drawn by whichever
// of the arena's threads are free; a strip's pixels do not depend on the
// thread that drew it. Both stop between traces once stop is requested
// (the image then holds part of the traces) and poll it between groups of
// traces.
void draw_traces_reference(cv::Mat& image, const PlotInput& in, ScaleRange scale, const DrawingStop& stop = {});
void draw_traces(cv::Mat& image, const PlotInput& in, ScaleRange scale, int threads = 0,
                 const DrawingStop& stop = {});

}  // namespace pellanor
