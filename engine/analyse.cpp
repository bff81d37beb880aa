/*
 * Loads a plate's exports into the program one by one, fits the traces, then calibrates if there
 * are known amounts. Everything gathers in the one FitterProgram, so the order is fixed: fitting
 * needs the loaded traces and the calculation needs the fits. Reading and fitting errors end the
 * run, while a calculation error becomes text in the outcome.
 */
#include "engine/analyse.hpp"

#include <utility>

#include "engine/calibration_wells.hpp"

namespace tavrell {

ExportRefused::ExportRefused(std::string path, std::exception_ptr reason,
                             const std::string& message)
    : Failure(message), path(std::move(path)), reason(std::move(reason)) {}

ExportTraces read_plate_export(const InstrumentLayout& layout, const std::string& path,
                               const std::optional<std::string>& run,
                               const std::optional<std::string>& dye) {
    // A layout without read_chosen ignores the run and dye.
    return layout.read_chosen ? layout.read_chosen(path, run, dye) : layout.read_export(path);
}

void fit_plate(FitterProgram& program) {
    program.curve_analysis();
    program.double_fitting();
}

void calibrate_plate(FitterProgram& program, const OrderedMap<Number>& amounts) {
    refuse_layout_off_plate(amounts, program.plate_format());
    program.calib_all = amounts;
    // Reads calib_all, and may erase from it a well that has no fit.
    program.calib_calc();
}

namespace {

RdmlStandards read_exports(FitterProgram& program, const PlateExports& plate) {
    RdmlStandards standards;
    for (const TimedExport& file : plate.exports) {
        try {
            // Clearing comes before reading, so a file that fails to read still leaves the program
            // emptied.
            if (!plate.layout->continues)
                program.clear_everything();  // as the import of a whole run starts
            ExportTraces traces = read_plate_export(*plate.layout, file.path, plate.run, plate.dye);
            program.take_export(traces, file.timing);
            standards = std::move(traces.standards);
        } catch (const std::exception& e) {
            // Keeps the original exception, so a caller can rethrow it with its own type.
            throw ExportRefused(file.path, std::current_exception(), e.what());
        }
    }
    return standards;
}

}  // namespace

PlateOutcome analyse_plate(FitterProgram& program, const PlateExports& plate,
                           const PlateAmounts& amounts) {
    PlateOutcome outcome;
    outcome.file_standards = read_exports(program, plate);
    fit_plate(program);
    const OrderedMap<Number>* known = amounts.from_file ? &outcome.file_standards.pmol
                                      : amounts.layout  ? &*amounts.layout
                                                        : nullptr;
    // Empty file standards skip the calculation; an empty layout goes on and ends as a calculation
    // failure.
    if (!known || (amounts.from_file && known->empty()))
        return outcome;
    try {
        calibrate_plate(program, *known);
    } catch (const std::exception& e) {
        outcome.calculation_failure = e.what();
    }
    return outcome;
}

}  // namespace tavrell
