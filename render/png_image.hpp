// PNG encoding of the chart images, tuned for them: no row filter (the images are mostly flat
// areas, which filters do not shrink further) and a chosen zlib level.
#pragma once

#include <QByteArray>
#include <QImage>

namespace tavrell {

// zlib level of the report's images. Measured on the report's charts (bench/bench_batch,
// BM_PngLevel): level 1 takes a third of the time of level 6 for 30 % more bytes, and the
// workbook stays a few hundred KB.
inline constexpr int kReportPngLevel = 1;

// The image as 8-bit RGB PNG bytes at a zlib level (0-9), without a physical resolution chunk:
// a spreadsheet program then shows it pixel for pixel. Safe on any thread. Throws
// std::runtime_error when the encoder fails.
QByteArray png_bytes(const QImage& image, int level = kReportPngLevel);

}  // namespace tavrell
