#include "render/png_image.hpp"

#include <png.h>
#include <csetjmp>
#include <stdexcept>
#include <string>

namespace tavrell {

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

void no_flush(png_structp) {}

void no_warning(png_structp, png_const_charp) {}

// The encoder's errors return to the setjmp of encode(), the way libpng expects.
[[noreturn]] void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Writes the image; false when the encoder failed. Holds nothing that needs destroying, as
// an error leaves it by longjmp.
bool encode(png_structp png, png_infop info, const QImage& rgb32, int level) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgb32.width()),
                 static_cast<png_uint_32>(rgb32.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    // A pixel of Format_RGB32 is the word 0xffRRGGBB: its bytes in memory are B G R ff on a
    // little-endian machine, ff R G B on a big-endian one.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
    png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
    for (int y = 0; y < rgb32.height(); ++y)
        png_write_row(png, rgb32.constScanLine(y));
    png_write_end(png, info);
    return true;
}

}  // namespace

QByteArray png_bytes(const QImage& image, int level) {
    const QImage rgb32 = image.format() == QImage::Format_RGB32
                             ? image
                             : image.convertToFormat(QImage::Format_RGB32);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, no_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info) {
        png_set_write_fn(png, &out, append, no_flush);
        written = encode(png, info, rgb32, level);
    }
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw std::runtime_error("The chart image could not be encoded as PNG");
    return out;
}

}  // namespace tavrell
