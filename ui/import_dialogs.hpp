// The import entries of the File menu and their pop-up windows: a cycle-length window for
// every layout timed by one cycle length (CFX, AriaMx), and the segment window for those
// timed by segments (QuantStudio/StepOne).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/layouts.hpp"

class QLineEdit;
class QPushButton;
class QWidget;

namespace tavrell {

class FitterProgram;
struct App;
class AnalysisSnapshot;  // ui/analysis_snapshot.hpp

// The three pop-ups and their bookkeeping; owned by App::imports. The pop-ups are
// application-modal and shown with show(), so the event loop keeps running while they are up.
struct ImportDialogs {
    // One cycle-length window per layout timed by a cycle length, in the table's order.
    struct CycleLengthWindow {
        const InstrumentLayout* layout = nullptr;
        QWidget* window = nullptr;  // named "window_" and the layout's title
        QLineEdit* field = nullptr;
        QPushButton* yes = nullptr;
        QPushButton* no = nullptr;
    };
    std::vector<CycleLengthWindow> cycle_length_windows;

    // The windows of the CFX and AriaMx layouts by their own names.
    QWidget* window_CFX = nullptr;
    QLineEdit* scan_freq_box = nullptr;
    QPushButton* yes_CFX = nullptr;
    QPushButton* no_CFX = nullptr;

    QWidget* window_AriaMx = nullptr;
    QLineEdit* scan_freq_box_Aria = nullptr;
    QPushButton* yes_AriaMx = nullptr;
    QPushButton* no_AriaMx = nullptr;

    // Segment window.
    QWidget* window_QS = nullptr;
    QWidget* scan_box_QS = nullptr;         // the first segment row, never removed
    QLineEdit* scan_freq_box_QS = nullptr;  // its interval field
    QPushButton* plus_button = nullptr;     // "+" of the first row
    QPushButton* submit_button = nullptr;
    std::vector<QWidget*> first_row_count;  // "x", count field, "cycle number" once given

    std::vector<QWidget*> Box_list;                   // segment rows in display order
    std::vector<std::vector<QLineEdit*>> Cycle_list;  // per row: interval field [, count field]
    std::vector<int> deleted_rows_index;  // window grid rows left empty by "-"; lives for the run
    // The layout of the export whose segments the window asks for (the last one read, at
    // first the table's first layout timed by segments).
    const InstrumentLayout* segments_layout = nullptr;

    // The analysis as it was before an export started a new analysis, kept until the export's
    // timing was processed; closing its window before, or a refused processing of a
    // cycle length, puts it back.
    std::unique_ptr<AnalysisSnapshot> before_import;
    // The export read last, until its timing was processed and it joined the sources.
    std::string awaiting_timing;
    // The layout of a first export read without wells loaded: it becomes the measurement's
    // once the export's timing was processed.
    const InstrumentLayout* awaiting_layout = nullptr;
    // The import under way begins a new analysis (a first export, "New analysis", a whole
    // run): its completed fitting starts the undo history afresh. An export added to the
    // measurement is one undoable step instead.
    bool new_history = false;
    // What was read from it, for its cycle length (a whole run's traces are in the analysis).
    std::optional<ExportTraces> export_read;

    // Exports given together (dropped on the window) that the more-files loop opens next, in
    // their order, before it asks for a file.
    std::deque<std::string> dropped_exports;

    ImportDialogs();
    ~ImportDialogs();
};

// Creates the pop-ups hidden, as secondary windows of the start window, in the order:
// segment window, then the cycle-length windows in the order of the table of layouts.
void build_import_windows(App& app);

// The File menu entry of a layout: asks for an export of it and reads it.
void open_file_of(App& app, const InstrumentLayout& layout);

// Opens exports already chosen, all of one layout: the first is read and its pop-up shown;
// further exports of a layout that continues a measurement follow in the more-files loop
// ("Yes"). Several exports of a layout whose export is a whole run are refused. Asks first, as
// the menu entry does, whether they add to the loaded traces or start a new analysis.
void open_exports(App& app, const InstrumentLayout& layout, const std::vector<std::string>& paths);

// Reads an export with the given reader, for the loaded analysis or for a new one that
// replaces the loaded analysis only once the file was read (the loaded one is kept in
// before_import); what was read waits in export_read for its timing, a whole run's traces in
// the analysis. Returns whether the file was read; a refusal has been shown.
bool read_into_analysis(App& app, const InstrumentLayout& layout, const std::string& path,
                        bool new_analysis, const std::function<ExportTraces()>& read);

// Pop-up openers, called after a successful read.
void open_cycle_length_window(App& app, const InstrumentLayout& layout);
void open_QS_window(App& app);

// "+", "-" and "Submit" of the segment window. delete_row_QS takes the "-" button that was
// clicked and removes its segment row.
void add_more_rows_QS(App& app);
void delete_row_QS(App& app, QWidget* clicked);
void submit_calc(App& app);

}  // namespace tavrell
