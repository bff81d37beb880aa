// "Analyse a plate": its exports read one after another onto one time axis, the traces trimmed
// and fitted, and the calibration calculated when known amounts are given. The batch runs it
// whole; the desktop's import windows run its steps as the user gives each file's timing:
// read_plate_export, FitterProgram::take_export (or process_data_QS), fit_plate.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "engine/core_program.hpp"
#include "engine/export_traces.hpp"
#include "engine/layouts.hpp"
#include "engine/timing.hpp"

namespace tavrell {

// One export of a plate and the timing of its readings.
struct TimedExport {
    std::string path;
    Timing timing;
};

// The exports of one plate, all of one layout, in reading order; the run and the dye to read
// where a file holds several (RDML).
struct PlateExports {
    const InstrumentLayout* layout = nullptr;
    std::vector<TimedExport> exports;
    std::optional<std::string> run;
    std::optional<std::string> dye;
};

// Where the known amounts of the calibration wells come from: none (nothing is calculated), a
// calibration layout, or the standards that the exports name (RDML).
struct PlateAmounts {
    std::optional<OrderedMap<Number>> layout;
    bool from_file = false;
};

// An export that could not be read or put on the time axis: its path and what was thrown,
// whose message it keeps.
struct ExportRefused : Failure {
    ExportRefused(std::string path, std::exception_ptr reason, const std::string& message);
    std::string path;
    std::exception_ptr reason;
};

// What came of the analysis besides the program's state.
struct PlateOutcome {
    RdmlStandards file_standards;     // the standards the last export named, in pmol
    std::string calculation_failure;  // why the calculation failed; empty otherwise
};

// Reads one export of the layout: the chosen run and dye where the layout offers choices.
ExportTraces read_plate_export(const InstrumentLayout& layout, const std::string& path,
                               const std::optional<std::string>& run = std::nullopt,
                               const std::optional<std::string>& dye = std::nullopt);

// Lag trimming and the fits of every loaded trace.
void fit_plate(FitterProgram& program);

// The calculation with these known amounts; a well that is not on the analysis's plate is
// refused before anything changes.
void calibrate_plate(FitterProgram& program, const OrderedMap<Number>& amounts);

// The whole use case on a program of its own. An export of a layout whose export is a whole
// run starts a new analysis. An export's failure is thrown as ExportRefused, a failure of the
// fitting as it comes; a failed calculation leaves the fits and is told in the outcome.
PlateOutcome analyse_plate(FitterProgram& program, const PlateExports& plate,
                           const PlateAmounts& amounts);

}  // namespace tavrell
