/*
 * Round-trips images through encode_png and reads the result back with libpng's own simplified
 * reader, so the encoder is checked against an independent decoder. A helper gathers the pieces
 * the encoder hands to its sink into one string, and a second turns that string into a BGR matrix
 * for comparison. The remaining tests cover input that must be refused and a sink that throws.
 */
#include "plot/png_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <optional>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

#include "plot/plot.h"

namespace pellanor {
namespace {

// Decodes PNG bytes with libpng into a BGR image; nothing when they are
// not a PNG.
std::optional<cv::Mat> decode_bgr(const std::string& bytes) {
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, bytes.data(), bytes.size())) return std::nullopt;
    // Set between the two read calls: libpng then converts to 8-bit blue, green, red, the channel
    // order of CV_8UC3.
    info.format = PNG_FORMAT_BGR;
    cv::Mat image(static_cast<int>(info.height), static_cast<int>(info.width), CV_8UC3);
    if (!png_image_finish_read(&info, nullptr, image.data, static_cast<png_int_32>(image.step), nullptr)) {
        png_image_free(&info);
        return std::nullopt;
    }
    return image;
}

// Pieces are joined in the order they arrive; on failure any bytes gathered are dropped.
std::optional<std::string> encoded(const cv::Mat& image) {
    std::string bytes;
    if (!encode_png(image, [&](std::string_view piece) { bytes.append(piece); })) return std::nullopt;
    return bytes;
}

TEST(PngFile, DecodesToTheSamePixels) {
    // A drawn plot, a region of it (rows with gaps between them), noise
    // in every channel, and one pixel.
    cv::Mat plot = new_trace_image();
    plot.setTo(cv::Scalar(255, 255, 255));
    cv::line(plot, {20, 700}, {1800, 30}, cv::Scalar(0, 64, 128), 3, cv::LINE_AA);
    cv::circle(plot, {900, 400}, 200, cv::Scalar(255, 0, 0), 10, cv::LINE_AA);
    cv::Mat noise(37, 53, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    const cv::Mat one(1, 1, CV_8UC3, cv::Scalar(1, 2, 3));
    // The region still shares the plot's pixels: a row holds 700 * 3 = 2100 bytes, but the next
    // starts a whole plot row later.
    for (const cv::Mat& image : {plot, cv::Mat(plot(cv::Rect(101, 33, 700, 250))), noise, one}) {
        const auto bytes = encoded(image);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        const auto back = decode_bgr(*bytes);
        ASSERT_TRUE(back);
        // Checked first, as cv::norm throws on matrices of different sizes.
        ASSERT_EQ(back->size(), image.size());
        EXPECT_EQ(cv::norm(*back, image, cv::NORM_INF), 0);
    }
}

TEST(PngFile, RefusesWhatItCannotEncode) {
    // The last image has the right type and is refused for its width of 2,000,000 alone.
    for (const cv::Mat& image : {cv::Mat(), cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), cv::Mat(4, 4, CV_8UC4),
                                 cv::Mat(4, 4, CV_16UC3), cv::Mat(1, 2'000'000, CV_8UC3)}) {
        // Stays false only if refusal comes before the sink gets its first piece.
        bool sent = false;
        EXPECT_FALSE(encode_png(image, [&](std::string_view) { sent = true; })) << image.size;
        EXPECT_FALSE(sent) << image.size;
    }
}

TEST(PngFile, PassesOnWhatTheSinkThrows) {
    const cv::Mat image(8, 8, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_THROW(encode_png(image, [](std::string_view) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    // The encoder is left in no broken state.
    EXPECT_TRUE(encoded(image));
}

}  // namespace
}  // namespace pellanor
