// Batch analysis without a window: many plate exports analysed in one call, each exactly as
// the desktop program analyses it, with one summary table over all plates.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core_program.hpp"
#include "engine/layouts.hpp"

namespace tavrell::batch {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitPlateFailed = 1;
inline constexpr int kExitWrongUsage = 2;

// A layout of the table in engine/layouts.hpp.
using Layout = const InstrumentLayout*;

// The name of a layout as given on the command line: "cfx", "ariamx", "quantstudio".
const char* layout_option_name(Layout layout);

// One export file of a plate; cycle_length is empty when the common --cycle-length applies.
struct PlateFile {
    std::string path;
    std::string cycle_length;
};

// One plate: one export, or a measurement spread over several CFX or AriaMx exports.
struct PlateInput {
    std::vector<PlateFile> files;
    std::string name;  // of the output files: the first export's name without extension
};

// A refused command line; the message says what is wrong.
struct UsageError : Failure {
    using Failure::Failure;
};

// The --summary that means standard output.
inline constexpr const char* kStandardOutput = "-";

struct Options {
    bool help = false;
    bool version = false;
    Layout layout = nullptr;   // none: detected per export
    std::string cycle_length;  // digits only, or empty
    // QuantStudio/StepOne segments as the segment window hands them over: one row per
    // segment, the interval text first and, when the row has one, the cycle-count text.
    std::vector<std::vector<std::string>> segments;
    std::string calibration;  // path of a .calib file, or empty
    // --calibration from-file: the standards of each RDML file are its calibration.
    bool calibration_from_file = false;
    // RDML: the run and the dye to read, where the file holds several.
    std::optional<std::string> run;
    std::optional<std::string> dye;
    bool export_rdml = false;  // NAME.rdml beside the analysis file
    std::string output = ".";
    std::string summary;  // path; empty: summary.csv in the output folder; "-": standard output
    // Plates analysed at once, and the threads that fit one plate's wells: --jobs, or by
    // default as the usable cores allow (batch/jobs.hpp); set by parse_arguments.
    unsigned jobs = 1;
    unsigned fitting_threads = 0;  // 0: one per core
    std::vector<PlateInput> plates;
};

// The text that --help prints.
std::string help_text();

// Reads the arguments that follow the program name. Throws UsageError, also when an output
// would replace an input (an export or the calibration layout, however spelt) or another
// output, and when the summary is a link or no regular file.
Options parse_arguments(const std::vector<std::string>& args);

// Where the outputs go: NAME.dntp and NAME-report.xlsx in the output folder for the plate
// NAME; the summary as given, or summary.csv in the output folder.
std::string output_path(const Options& options, const std::string& file);
std::string analysis_file_path(const Options& options, const PlateInput& plate);
std::string report_path(const Options& options, const PlateInput& plate);
std::string rdml_path(const Options& options, const PlateInput& plate);
std::string summary_path(const Options& options);

// The layout of an export, told from its workbook (engine/layouts.hpp). Throws a Failure
// when the workbook cannot be read or the layout cannot be told, saying that --layout can
// give it.
Layout detect_layout(const std::string& path);

// What came of one plate's analysis (reading, time axis, trimming and fitting, calculation).
struct PlateAnalysis {
    std::unique_ptr<FitterProgram> program;  // null when reading or fitting failed
    Layout layout = nullptr;
    std::string failure;              // why reading or fitting failed; empty otherwise
    std::string calculation_failure;  // why the calculation failed; empty otherwise
    RdmlStandards file_standards;     // the standards an RDML file gives, in pmol
    bool failed() const { return !failure.empty() || !calculation_failure.empty(); }
};

// Analyses one plate on a program of its own; safe to call on several threads at once.
// Every failure is caught and described in the result.
PlateAnalysis analyse_plate(const PlateInput& plate, const Options& options,
                            const std::optional<OrderedMap<Number>>& calibration);

// Header and rows of the summary table for one plate; every field is quoted as CSV needs.
std::string summary_header();
std::string summary_rows(const std::string& plate, const PlateAnalysis& analysis);

// How err shows the progress: one line per plate (for files, pipes and scripts), or one line
// rewritten as the plates finish (plates done / total, rate, time left), for a terminal; a
// plate that failed is then still shown in full above it.
enum class Progress { PlateLines, TerminalLine };

// Runs the batch for the command-line arguments after the program name: help and, with
// --summary -, the summary on out; messages and the progress on err. Returns the exit status.
// Needs a QGuiApplication (the report's chart images use its fonts); the plates are analysed
// and their outputs written on worker threads, options.jobs of them at once.
int run_batch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              Progress progress = Progress::PlateLines);

}  // namespace tavrell::batch
