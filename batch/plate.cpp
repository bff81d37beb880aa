// One plate's analysis: the engine's use case "analyse a plate" (engine/analyse.hpp) on the
// exports and timings the command line gives.
#include <algorithm>
#include <exception>
#include <thread>

#include "batch/batch.hpp"
#include "engine/analyse.hpp"

namespace tavrell::batch {

namespace {

// A failure of one export, named by its path.
[[noreturn]] void fail_in(const std::string& path, const std::exception& e) {
    throw Failure(path + ": " + e.what());
}

Layout layout_of(const PlateFile& file, const Options& options) {
    try {
        return options.layout ? options.layout : detect_layout(file.path);
    } catch (const std::exception& e) {
        fail_in(file.path, e);
    }
}

// The layout every export of the plate shares.
Layout plate_layout(const PlateInput& plate, const Options& options) {
    Layout layout = layout_of(plate.files.front(), options);
    for (std::size_t i = 1; i < plate.files.size(); ++i)
        if (layout_of(plate.files[i], options) != layout)
            throw Failure(plate.files[i].path +
                          ": the exports of one plate must have the same layout, and " +
                          plate.files.front().path + " is " + layout_option_name(layout));
    bool own_cycle_lengths = !plate.files.front().cycle_length.empty();
    if (!layout->continues && own_cycle_lengths)
        throw Failure(plate.files.front().path + ": a " + layout->title +
                      " run is one export; give its interval changes "
                      "with --segments, not --plate");
    return layout;
}

// The segment rows for a QuantStudio/StepOne export: --segments, or --cycle-length as the
// one segment.
std::vector<std::vector<std::string>> segment_rows(const Options& o) {
    if (!o.segments.empty())
        return o.segments;
    if (o.cycle_length.empty())
        throw Failure("a " +
                      listed(layouts_timed_by(TimingKind::Segments), &InstrumentLayout::title) +
                      " export needs --segments or --cycle-length");
    return {{o.cycle_length}};
}

std::string cycle_length_of(const PlateFile& file, const Options& o) {
    std::string seconds = file.cycle_length.empty() ? o.cycle_length : file.cycle_length;
    if (seconds.empty())
        throw Failure(
            "a " + listed(layouts_timed_by(TimingKind::CycleLength), &InstrumentLayout::title) +
            " export needs --cycle-length (--segments is for " +
            listed(layouts_timed_by(TimingKind::Segments), &InstrumentLayout::title) + " exports)");
    return seconds;
}

// The timing of one export, as the pop-ups take it from the texts given.
Timing timing_of(Layout layout, const PlateFile& file, const Options& o) {
    try {
        if (layout->timing == TimingKind::CycleLength)
            return typed_cycle_length(cycle_length_of(file, o));
        return typed_segments(segment_rows(o));  // as the segment window hands them over
    } catch (const std::exception& e) {
        fail_in(file.path, e);
    }
}

PlateExports exports_of(const PlateInput& plate, Layout layout, const Options& o) {
    PlateExports exports{layout, {}, o.run, o.dye};
    for (const PlateFile& file : plate.files)
        exports.exports.push_back({file.path, timing_of(layout, file, o)});
    return exports;
}

// A refused export, named by its path; a file of several runs or dyes says how to choose.
[[noreturn]] void refused(const ExportRefused& refusal) {
    try {
        std::rethrow_exception(refusal.reason);
    } catch (const RdmlChoiceNeeded& e) {
        throw Failure(refusal.path + ": " + e.what() + " Give them with --run ID and --dye ID.");
    } catch (const std::exception& e) {
        fail_in(refusal.path, e);
    }
}

// --calibration from-file when the file names no standards: the reason.
std::string no_file_standards(const RdmlStandards& standards) {
    std::string units;
    for (const std::string& unit : standards.ignored_units)
        units += (units.empty() ? " (standards in " : ", ") + unit;
    return "--calibration from-file: the file holds no standards with a quantity in nMol" +
           (units.empty() ? std::string() : units + ")");
}

void analyse(PlateAnalysis& a, const PlateInput& plate, const Options& options,
             const std::optional<OrderedMap<Number>>& calibration) {
    a.layout = plate_layout(plate, options);
    const PlateExports exports = exports_of(plate, a.layout, options);
    auto program = std::make_unique<FitterProgram>();
    program->fitting_threads = options.fitting_threads;
    PlateOutcome outcome;
    try {
        outcome =
            tavrell::analyse_plate(*program, exports, {calibration, options.calibration_from_file});
    } catch (const ExportRefused& refusal) {
        refused(refusal);
    }
    // The batch shows no chart: the curves the fitting drew for a window are let go before
    // the outputs are written (the report draws its own), a plate's readings once more.
    program->ax.clear();
    program->ax2.clear();
    a.program = std::move(program);
    a.file_standards = std::move(outcome.file_standards);
    a.calculation_failure = std::move(outcome.calculation_failure);
    if (options.calibration_from_file && a.file_standards.pmol.empty())
        a.calculation_failure = no_file_standards(a.file_standards);
}

}  // namespace

Layout detect_layout(const std::string& path) {
    try {
        return &tavrell::detect_layout(path);
    } catch (const LayoutUnknown& e) {
        throw Failure(std::string(e.what()) + "; give the layout with --layout");
    }
}

PlateAnalysis analyse_plate(const PlateInput& plate, const Options& options,
                            const std::optional<OrderedMap<Number>>& calibration) {
    PlateAnalysis analysis;
    try {
        analyse(analysis, plate, options, calibration);
    } catch (const std::exception& e) {
        analysis.program.reset();
        analysis.failure = e.what();
    } catch (...) {
        analysis.program.reset();
        analysis.failure = "the analysis stopped with an unexpected failure";
    }
    return analysis;
}

}  // namespace tavrell::batch
