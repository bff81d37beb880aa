/*
 * Takes a file that may hold several runs or dyes from its path to the cycle-length window, and
 * makes its standards available for the calibration. read_chosen_export lists the choices and
 * either goes straight on or waits for the chooser; both ways end in read_choice. That leaves the
 * file's standards in app.run_files, where use_file_standards finds them when the user asks for
 * them later. build_run_file_windows has to come before any of this, as it creates that shared
 * state.
 */
#include "ui/run_files.hpp"

#include <QFileInfo>
#include <QString>

#include "engine/analyse.hpp"
#include "storage/rdml_file.hpp"
#include "ui/app.hpp"
#include "ui/export_menu.hpp"
#include "ui/file_menu.hpp"
#include "ui/grid_handlers.hpp"
#include "ui/import_dialogs.hpp"

namespace tavrell {

namespace {

std::string name_of(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// The chosen run and dye read and kept for their cycle length, which the window asks for next.
void read_choice(App& app, const InstrumentLayout& layout, const std::string& path,
                 const RdmlChoice& choice, bool new_analysis) {
    // Filled inside the reading step but put into app.run_files only after it succeeded, so a
    // refused file leaves the former standards and their file name in place.
    RdmlStandards standards;
    if (!read_into_analysis(app, layout, path, new_analysis, [&] {
            ExportTraces traces = read_plate_export(layout, path, choice.run_id, choice.dye);
            standards = traces.standards;
            return traces;
        })) {
        app.imports->dropped_exports.clear();  // the loop ends at a refused file
        return;
    }
    app.run_files->standards = standards.pmol;
    app.run_files->standards_file = name_of(path);
    app.show_status(standards_notice(standards));
    open_cycle_length_window(app, layout);
}

}  // namespace

std::string standards_notice(const RdmlStandards& standards) {
    std::string notice;
    if (!standards.pmol.empty())
        notice = "The file holds " + std::to_string(standards.pmol.size()) +
                 " standard wells with known amounts: Easy calibration \u25b8 Use the file's "
                 "standards makes them the calibration.";
    std::string units;
    // Only the first unit goes without a leading comma: units x and y give 'x', 'y'.
    for (const std::string& unit : standards.ignored_units)
        units += (units.empty() ? "'" : ", '") + unit + "'";
    if (!units.empty())
        notice += std::string(notice.empty() ? "" : " ") + "Standards given in " + units +
                  " were not taken: only quantities in nMol convert to pmol.";
    return notice;
}

void build_run_file_windows(App& app) {
    // The RunFiles must exist before the chooser is built, since the chooser is a member of it and
    // its handlers refer to it there. The start window, app.gatc, becomes the chooser's parent and
    // so has to be built already.
    app.run_files = std::make_unique<RunFiles>();
    build_run_chooser(app.run_files->chooser, app.gatc);
}

void read_chosen_export(App& app, const InstrumentLayout& layout, const std::string& path,
                        bool new_analysis) {
    std::vector<RdmlChoice> choices;
    if (!app.run_step([&] { choices = layout.choices(path); })) {
        app.imports->dropped_exports.clear();
        return;
    }
    // A single choice leaves nothing to ask, so it is read without showing the chooser.
    if (choices.size() == 1) {
        read_choice(app, layout, path, choices.front(), new_analysis);
        return;
    }
    std::vector<std::string> lines;
    for (const RdmlChoice& choice : choices)
        lines.push_back(choice_text(choice));
    // Returns before anything is read: the callback runs when the user presses Open. It therefore
    // holds copies of the path and the choices, while the layout is held by reference and must
    // outlive the chooser. The lines were made in the order of choices, so the index fits both.
    show_run_chooser(app.run_files->chooser, lines,
                     [&app, &layout, path, choices, new_analysis](std::size_t index) {
                         // The step that started the import is over by now, so the reading needs a
                         // run_step of its own.
                         app.run_step([&] {
                             read_choice(app, layout, path, choices.at(index), new_analysis);
                         });
                     });
}

void export_RDML(App& app) {
    check_amount_texts(app);  // an amount typed as no number would be written as an older one
    export_to_chosen_file(app, "RDML file (*.rdml);;All Files (*.*)", ".rdml", "RDML",
                          [&app](const std::string& path) {
                              save_rdml_file(path, app.program.state());
                          });
}

void use_file_standards(App& app) {
    const RunFiles& files = *app.run_files;
    // The map is empty until a file with usable standards was read; the exception ends the step
    // before the calibration is touched.
    if (files.standards.empty())
        throw Failure(
            "No standards to use: open an RDML file whose standard samples give their quantity "
            "in nMol first.");
    apply_calibration_layout(app, files.standards);
    app.show_status("Calibration from the standards of " + files.standards_file);
}

}  // namespace tavrell
