// The imports of files that may hold several runs or dyes (RDML), with their chooser; the RDML
// export; and the use of an RDML file's standards as the calibration layout.
#pragma once

#include <string>

#include "engine/layouts.hpp"
#include "engine/readers/rdml.hpp"
#include "ui/run_chooser.hpp"

namespace tavrell {

struct App;

// Owned by App::run_files.
struct RunFiles {
    RunChooser chooser;
    // The known amounts (pmol) of the standards of the RDML file read last, and its name.
    OrderedMap<Number> standards;
    std::string standards_file;
};

// Creates App::run_files with the chooser window hidden.
void build_run_file_windows(App& app);

// Reads an export of a layout with choices: a file of several runs or dyes shows the chooser
// first; the chosen one is read (for a new analysis, as read_into_analysis does) and its
// cycle-length window shown, with a status-bar notice about the file's standards.
void read_chosen_export(App& app, const InstrumentLayout& layout, const std::string& path,
                        bool new_analysis);

// File > "Export RDML".
void export_RDML(App& app);
// Easy calibration > "Use the file's standards".
void use_file_standards(App& app);

// The status-bar notice about an RDML file's standards.
std::string standards_notice(const RdmlStandards& standards);

}  // namespace tavrell
