// The Excel report in two steps, for callers that time or schedule them apart (the batch's
// benchmark); FitterProgram::export_to_Excel runs both. Both steps only read the program, so
// several reports may be made at once on different threads.
#pragma once

#include <QByteArray>
#include <functional>
#include <string>
#include <vector>

#include "engine/core_program.hpp"
#include "render/png_image.hpp"

struct lxw_workbook;

namespace tavrell {

// The report's two chart images as PNG bytes: the calibration chart and the fitted curves of
// every well of double_fitted, each drawn on a figure of its own, so the screen's panels stay
// as they are; PNGs at the zlib level given.
struct ReportImages {
    QByteArray calibration;
    QByteArray curves;
};
ReportImages report_images(const FitterProgram& program, int png_level = kReportPngLevel);

// An export the analysis was read from, with the timing its readings were given.
struct ReportSource {
    std::string file;
    std::string timing;  // "cycle length 30 s", "segments 30 s × 20 cycles, 60 s"
};
// The timing texts of a source: the cycle length as typed ("cycle length 30 s"), or the
// segment rows, each its seconds and, when given, its cycle count.
std::string cycle_length_timing(const std::string& seconds);
std::string segments_timing(const std::vector<std::vector<std::string>>& segments);

// Opens the workbook a report is written into at `path`, the writer keeping its parts in the
// folder `parts` until it zips them (null: the system's temporary folder); null when it cannot.
// The default is libxlsxwriter's own; a test gives one that fails as a full disk does.
using ReportOpener = std::function<lxw_workbook*(const std::string& path, const char* parts)>;

// Writes the workbook with those images to file_name through a temporary file beside it:
// the sheets "Results", "All_parameters" and "Analysis" (program, date, the sources given,
// the calibration line and its wells, the warnings, and each well's amount with its standard
// error and 95 % interval). Throws a SaveFailure when the file cannot be written; a report
// that failed is not written again.
void write_report(const FitterProgram& program, const ReportImages& images,
                  const std::string& file_name, const std::vector<ReportSource>& sources = {},
                  const ReportOpener& open = {});

// The report with its images, as export_to_Excel writes it, naming the sources.
void export_report(const FitterProgram& program, const std::string& file_name,
                   const std::vector<ReportSource>& sources);

}  // namespace tavrell
