// The one table of instrument export layouts. Everything that offers, tells apart or reads an
// export asks this table: the File menu, dropped and recent files, the batch's --layout and
// its detection, its help text and the fuzz targets. A new layout is one entry here plus its
// reader.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/export_traces.hpp"
#include "engine/readers/rdml.hpp"
#include "engine/values.hpp"

namespace tavrell {

class FitterProgram;
class Workbook;

// How the times of an export's readings are given: one cycle length in seconds, or segments
// of {seconds, cycles} (an interval that changes during the run).
enum class TimingKind { CycleLength, Segments };

struct InstrumentLayout {
    std::string name;                   // on the command line: "cfx"
    std::string title;                  // in messages and window names: "CFX"
    std::string export_name;            // in messages: "a CFX export"
    std::string menu_text;              // its File menu entry: "Open exported &CFX"
    std::string filter;                 // the file dialog's type filter; empty: any file
    std::vector<std::string> suffixes;  // of its files, lower case: "xlsx" (a dropped file)
    std::string option_help;            // in the batch's help: "cfx"

    // Telling the layout from a workbook: whether the workbook shows the layout's sign, the
    // sign as a message names it, and its absence. A layout told last is tried only when no
    // other layout's sign shows (its test decodes a sheet).
    std::function<bool(Workbook&)> shows_in;
    std::string sign;    // "a sheet with \"Amplification Plots\" in A1 (AriaMx)"
    std::string absent;  // "no sheet with \"Amplification Plots\" in A1"
    bool told_last = false;
    // A layout whose files are no workbooks is told from the file itself, before any workbook
    // is opened (RDML, instrument run files); shows_in is then not used.
    std::function<bool(const std::string& path)> file_shows;

    // Reads an export of the layout; the analysis is not touched.
    std::function<ExportTraces(const std::string& path)> read_export;
    TimingKind timing = TimingKind::CycleLength;
    // A further file continues the measurement (another export of the same run, read
    // after it); otherwise an export is a whole run and starts a new analysis.
    bool continues = true;

    // A file that may hold several runs or dyes (RDML): the choices it offers, and the read
    // of one of them (run and dye left out when the file leaves no doubt), whose traces carry
    // the file's standards. Empty for the other layouts, which read with `read_export`.
    std::function<std::vector<RdmlChoice>(const std::string& path)> choices;
    std::function<ExportTraces(const std::string& path, const std::optional<std::string>& run,
                               const std::optional<std::string>& dye)>
        read_chosen;
};

// Every layout, in the order the File menu lists them.
const std::vector<const InstrumentLayout*>& instrument_layouts();
// The layout of that command-line name; null for none.
const InstrumentLayout* find_layout(std::string_view name);
// The layout's names joined as a sentence lists them: "cfx, ariamx or quantstudio".
std::string listed(const std::vector<const InstrumentLayout*>& layouts,
                   std::string InstrumentLayout::*field);
// The file suffixes of every layout, each once, in the table's order: "xls", "xlsx".
std::vector<std::string> export_suffixes();
// The layouts whose times are given the same way.
std::vector<const InstrumentLayout*> layouts_timed_by(TimingKind timing);

// Adds a layout at the end of the table until the guard ends (a test's own layout).
class AddedLayout {
  public:
    explicit AddedLayout(InstrumentLayout layout);
    ~AddedLayout();
    AddedLayout(const AddedLayout&) = delete;
    AddedLayout& operator=(const AddedLayout&) = delete;
    const InstrumentLayout& layout() const { return *layout_; }

  private:
    const InstrumentLayout* layout_;
};

// The workbook was read, but it shows no layout, or two.
struct LayoutUnknown : Failure {
    using Failure::Failure;
};

// The layout of an export, told from the workbook by each layout's sign. Throws a Failure
// when the workbook cannot be read, a LayoutUnknown when the layout cannot be told; the
// latter's message begins in lower case, to follow the name of the export.
const InstrumentLayout& detect_layout(const std::string& path);

}  // namespace tavrell
