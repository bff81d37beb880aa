// The one context object of the user interface: it owns the engine and every window and
// widget, created once at start. Handlers are free functions over it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core_program.hpp"
#include "render/report.hpp"
#include "ui/dialogs.hpp"
#include "ui/plate_model.hpp"

class QLineEdit;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTextBrowser;
class QWidget;

namespace tavrell {

class ChartCanvas;     // ui/chart_canvas.hpp
struct ImportDialogs;  // ui/import_dialogs.hpp
struct InstrumentLayout;  // engine/layouts.hpp
struct RunFiles;       // ui/run_files.hpp
class UndoHistory;     // ui/undo_history.hpp

// Colours of the plate grid's cells.
inline constexpr const char* kWhite = "white";
inline constexpr const char* kOrange = "#FFA500";
inline constexpr const char* kGrey = "#C0C0C0";
// An amount box whose text does not read as a number.
inline constexpr const char* kInvalid = "#FF8C8C";

struct App {
    explicit App(Dialogs& dialogs);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    FitterProgram program;
    Dialogs& dialogs;

    QWidget* gatc = nullptr;            // start window
    QWidget* program_window = nullptr;  // main window
    QMenuBar* menubar = nullptr;
    ChartCanvas* canvas = nullptr;
    QWidget* ButtonBox = nullptr;  // holds the plate grid

    // The plate grid's state; its widgets below are painted from it.
    PlateModel plate;
    // The plate grid's widgets, [row][column] as in the plate model; sized from its plate
    // format when the grid is built.
    GridTable<QWidget*> boxes;
    GridTable<QPushButton*> button;
    GridTable<QLineEdit*> textboxes;

    std::unique_ptr<ImportDialogs> imports;
    std::unique_ptr<RunFiles> run_files;
    QStatusBar* statusbar = nullptr;
    QWidget* help_window = nullptr;  // Help > Help
    QTextBrowser* help_browser = nullptr;
    QWidget* results_window = nullptr;  // View > Results table

    // Called after every handler that changed the analysis (the engine's state).
    std::vector<std::function<void()>> on_analysis_changed;

    // Undo and redo of the user's steps (Edit menu).
    std::unique_ptr<UndoHistory> history;
    // Names the step under way for Undo and Redo ("Calculate", "Exclude A4"); the first name
    // given in a step holds. Amounts typed into one well one after the other, each named
    // with merges, are undone together.
    void name_step(const std::string& text, bool merges = false);
    // The step under way brings a new analysis (an import, an opened file): nothing before
    // it can be undone. Outside a step, the analysis as it is now starts the history.
    void start_new_history();

    // Renders the engine's figure into the canvas.
    void repaint();
    // A line in the status bar, until the next.
    void show_status(const std::string& text);
    // The modal error dialog; returns when it is closed.
    void show_error(const std::string& title, const std::string& text);
    // Runs step; a failure is shown in the error dialog "Error" over the given window (the
    // main window by default) instead of crossing the event loop. Returns whether the step
    // completed. The outermost step then tells on_analysis_changed when the analysis changed.
    bool run_step(const std::function<void()>& step, QWidget* over = nullptr);
    int failures = 0;  // how many steps failed so far

    // Unsaved work. The analysis counts as changed when it differs from what was last saved
    // or opened (or from the empty analysis after a reset); the window title then carries
    // the modified mark, after the name of the analysis file when there is one.
    // Each save, opening or reset makes a new state object, so two records are the same
    // record when they share it.
    struct Saved {
        std::shared_ptr<const AnalysisState> state;  // as last saved or opened
        std::string file;                             // the analysis file it is, or empty
    };
    Saved saved{std::make_shared<const AnalysisState>(), {}};
    // The export the analysis was read from (the first file of its measurement); empty after
    // a reset or once an analysis file was opened.
    std::string export_file;
    // The exports the loaded traces were read from: their layout (null for the traces of an
    // opened analysis file) and each file with its timing, as the report names them. Empty
    // after a reset, for a new analysis and once an analysis file was opened.
    struct Measurement {
        const InstrumentLayout* layout = nullptr;
        std::vector<ReportSource> sources;
    };
    Measurement measurement;
    // The name a save dialog suggests, the given ending after the stem of the analysis file
    // when there is one, else of the export ("plate" + "-report.xlsx"); empty for neither.
    std::string suggested_name(const std::string& ending) const;
    bool analysis_changed() const;
    // The analysis is now that of the file (empty path: of no file, as after a reset).
    void analysis_is_file(const std::string& path);
    // The window title and its modified mark as `saved` and the analysis are now.
    void show_title();

  private:
    void notice_changes();

    int step_depth_ = 0;
    AnalysisState last_seen_;  // as after the last step
};

// The same analysis: equal, or equal once written as an analysis file (a fit that holds NaN
// is unequal to itself, but written the same).
bool same_analysis(const AnalysisState& a, const AnalysisState& b);

// Start-up: creates the engine, the start window, the three import pop-ups and the main
// window, in that order, and shows the start window alone.
std::unique_ptr<App> build_app(Dialogs& dialogs);

}  // namespace tavrell
