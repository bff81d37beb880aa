// PNG encoding of the chart images, tuned for them: no row filter (the images are mostly flat
// areas, which filters do not shrink further) and a chosen zlib level.
#pragma once

#include <QByteArray>
#include <QImage>

namespace tavrell {

// zlib level of the report's images, chosen on the whole report (bench/bench_batch,
// BM_ReportAtPngLevel): the workbook's zip deflates the images once more, so fewer PNG bytes
// also save time there. Levels 1 to 3 make the report fastest, within a millisecond of each
// other; 2 makes 5 % fewer bytes than 1. Level 4 and above cost more time than they save
// (level 6 about 45 % more, level 9 about three times as much) for at most a fifth fewer bytes.
inline constexpr int kReportPngLevel = 2;

// The image as 8-bit RGB PNG bytes at a zlib level (0-9), without a physical resolution chunk:
// a spreadsheet program then shows it pixel for pixel. Safe on any thread. Throws
// std::runtime_error when the encoder fails.
QByteArray png_bytes(const QImage& image, int level = kReportPngLevel);

}  // namespace tavrell
