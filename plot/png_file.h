// PNG encoding of a plot image with libpng, so that writing a plot needs
// no image-codec library beyond it.
#pragma once

#include <functional>
#include <string_view>

#include <opencv2/core.hpp>

namespace pellanor {

// Encodes an 8-bit, three-channel image in blue, green, red order as an
// 8-bit RGB PNG (no interlacing, no metadata) and passes the bytes to
// sink in order, in pieces. False, with nothing more sent, when the image
// is empty, not CV_8UC3, larger than PNG allows, or libpng fails. An
// exception thrown by sink stops the encoding and is passed on.
bool encode_png(const cv::Mat& image, const std::function<void(std::string_view)>& sink);

}  // namespace pellanor
