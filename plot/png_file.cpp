#include "plot/png_file.h"

#include <csetjmp>
#include <cstdint>
#include <exception>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace pellanor {

namespace {

// What the libpng callbacks share with encode_png. libpng reports errors
// by longjmp, and nothing may unwind through its C frames: the write
// callback catches what sink throws and keeps it for encode_png.
struct Writer {
    const std::function<void(std::string_view)>* sink = nullptr;
    std::exception_ptr error;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
    try {
        (*writer->sink)(std::string_view(reinterpret_cast<const char*>(data), length));
    } catch (...) {
        writer->error = std::current_exception();
        png_error(png, "the sink failed");
    }
}

void flush_bytes(png_structp) {}

void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// The libpng part, with no C++ object of its own whose destructor a
// longjmp could skip: the rows' pointers are made by the caller.
bool encode_rows(Writer& writer, png_bytepp rows, png_uint_32 width, png_uint_32 height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &writer, write_bytes, flush_bytes);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A plot is mostly runs of one colour: the quickest settings compress
    // it well.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool encode_png(const cv::Mat& image, const std::function<void(std::string_view)>& sink) {
    if (image.empty() || image.type() != CV_8UC3 || image.dims != 2) return false;
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.rows));
    for (int y = 0; y < image.rows; ++y) rows[y] = const_cast<png_bytep>(image.ptr<png_byte>(y));
    Writer writer;
    writer.sink = &sink;
    const bool ok = encode_rows(writer, rows.data(), static_cast<png_uint_32>(image.cols),
                                static_cast<png_uint_32>(image.rows));
    if (writer.error) std::rethrow_exception(writer.error);
    return ok;
}

}  // namespace pellanor
