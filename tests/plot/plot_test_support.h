// Hand-made runs for the plot tests.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "plot/plot.h"

namespace pellanor::testing {

// The arrays of one run, owned here, and the drawing input over them.
struct HandRun {
    std::int32_t R = 1;
    std::int32_t T = 0;
    std::vector<double> energy;  // r * T + t
    std::vector<float> sigmoid;  // t

    // One repeat with the given energies and a flat availability curve.
    static HandRun single(std::vector<double> energies) {
        HandRun run;
        run.T = static_cast<std::int32_t>(energies.size());
        run.energy = std::move(energies);
        run.sigmoid.assign(run.energy.size(), 0.0f);
        return run;
    }

    PlotInput input(int thickness = 1, bool autoclear = true) const {
        PlotInput in;
        in.R = R;
        in.T = T;
        in.C = 1;
        in.HF = 12;
        in.HN = 12;
        in.p = 1;
        in.energy = energy.data();
        in.sigmoid = sigmoid.data();
        in.thickness = thickness;
        in.autoclear = autoclear;
        return in;
    }
};

inline cv::Vec3b bgr(int b, int g, int r) {
    return cv::Vec3b(static_cast<uchar>(b), static_cast<uchar>(g), static_cast<uchar>(r));
}

inline cv::Vec3b pixel(const cv::Mat& image, int x, int y) { return image.at<cv::Vec3b>(y, x); }

}  // namespace pellanor::testing
