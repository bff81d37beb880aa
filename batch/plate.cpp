// One plate's analysis: the engine's operations in the order the desktop program runs them.
#include <algorithm>
#include <exception>
#include <thread>

#include "batch/batch.hpp"
#include "storage/calibration_file.hpp"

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

// A file of several runs or dyes (RDML) read with --run and --dye; its standards returned.
RdmlStandards read_chosen(FitterProgram& p, Layout layout, const std::string& path,
                          const Options& o) {
    try {
        return layout->read_chosen(p, path, o.run, o.dye);
    } catch (const RdmlChoiceNeeded& e) {
        throw Failure(std::string(e.what()) + " Give them with --run ID and --dye ID.");
    }
}

// Reading and the time axis, file by file, as the import dialogs run them.
void read_file(FitterProgram& p, PlateAnalysis& a, Layout layout, const PlateFile& file,
               const Options& o) {
    try {
        if (!layout->continues)
            p.clear_everything();  // as the import of a whole run starts
        if (layout->read_chosen)
            a.file_standards = read_chosen(p, layout, file.path, o);
        else
            layout->read(p, file.path);
        if (layout->timing == TimingKind::CycleLength)
            layout->process_cycle_length(p, cycle_length_of(file, o));
        else
            layout->process_segments(p, segment_rows(o));  // as the segment window hands them over
    } catch (const std::exception& e) {
        fail_in(file.path, e);
    }
}

void read_and_fit(PlateAnalysis& a, const PlateInput& plate, const Options& options) {
    a.layout = plate_layout(plate, options);
    auto program = std::make_unique<FitterProgram>();
    program->fitting_threads = options.fitting_threads;
    for (const PlateFile& file : plate.files)
        read_file(*program, a, a.layout, file, options);
    program->curve_analysis();
    program->double_fitting();
    a.program = std::move(program);
}

// As importing the calibration layout and then choosing Calculate.
void calculate(PlateAnalysis& a, const OrderedMap<Number>& calibration) {
    try {
        refuse_layout_off_plate(calibration, a.program->plate_format());
        a.program->calib_all = calibration;
        a.program->calib_calc();
    } catch (const std::exception& e) {
        a.calculation_failure = e.what();
    }
}

// --calibration from-file: the file's own standards, or the reason there are none.
void calculate_from_file(PlateAnalysis& a) {
    const RdmlStandards& standards = a.file_standards;
    if (!standards.pmol.empty())
        return calculate(a, standards.pmol);
    std::string units;
    for (const std::string& unit : standards.ignored_units)
        units += (units.empty() ? " (standards in " : ", ") + unit;
    a.calculation_failure =
        "--calibration from-file: the file holds no standards with a quantity "
        "in nMol" +
        (units.empty() ? std::string() : units + ")");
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
        read_and_fit(analysis, plate, options);
    } catch (const std::exception& e) {
        analysis.program.reset();
        analysis.failure = e.what();
        return analysis;
    } catch (...) {
        analysis.program.reset();
        analysis.failure = "the analysis stopped with an unexpected failure";
        return analysis;
    }
    if (options.calibration_from_file)
        calculate_from_file(analysis);
    else if (calibration)
        calculate(analysis, *calibration);
    return analysis;
}

}  // namespace tavrell::batch
