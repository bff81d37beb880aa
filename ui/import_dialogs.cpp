#include "ui/import_dialogs.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/analyse.hpp"
#include "engine/number_text.hpp"
#include "engine/timing.hpp"
#include "render/report.hpp"
#include "ui/analysis_snapshot.hpp"
#include "ui/app.hpp"
#include "ui/file_menu.hpp"
#include "ui/plate_grid.hpp"
#include "ui/recent_files.hpp"
#include "ui/run_files.hpp"
#include "ui/wait_cursor.hpp"
#include "ui/widget_helpers.hpp"

namespace tavrell {

namespace {

// ---- shared pieces ----

// Lag trimming and fitting of every loaded trace; the wait cursor is gone before any error
// dialog shows.
bool fitting_run(App& app, QWidget* over) {
    QElapsedTimer clock;
    clock.start();
    const bool fitted = app.run_step(
        [&app] {
            WaitCursor wait;
            fit_plate(app.program);
        },
        over);
    if (fitted && std::exchange(app.imports->new_history, false))
        app.start_new_history();  // what came before the new analysis cannot be undone
    if (fitted)
        app.show_status(std::to_string(app.program.double_fitted.size()) + " wells fitted in " +
                        fixed_text(static_cast<double>(clock.elapsed()) / 1000.0, 2) + " s");
    return fitted;
}

// A grid layout without margins, its cells the given spacing apart.
QGridLayout* tight_grid(QWidget* widget, int spacing = 0) {
    auto* grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(spacing);
    return grid;
}

// Fields and their texts in one row, a little apart.
constexpr int kRowSpacing = 4;

QWidget* spacer(QWidget* parent, int width, int height) {
    auto* box = new QWidget(parent);
    box->setFixedSize(width, height);
    return box;
}

// A secondary window of the start window, modal for the user while shown.
QWidget* popup_window(App& app, const char* name) {
    auto* window = new QWidget(app.gatc, Qt::Window);
    window->setObjectName(name);
    window->setWindowTitle("Opened successfully");
    window->resize(400, 300);
    window->setWindowModality(Qt::ApplicationModal);
    make_white(*window);
    try_set_window_icon(*window);
    return window;
}

// Shows a pop-up in front; it is modal for the user, and the event loop goes on.
void show_popup(QWidget* window) {
    show_in_front(*window);
}

// Rows 0 to 2, shared by all three pop-ups.
void add_heading(QGridLayout& grid) {
    QWidget* window = grid.parentWidget();
    grid.addWidget(new QLabel("Opened successfully!", window), 0, 0, Qt::AlignCenter);
    grid.addWidget(spacer(window, 400, 30), 1, 0);
    grid.addWidget(new QLabel("Please give the cycle length for the opened file", window), 2, 0,
                   Qt::AlignCenter);
}

// The pop-up's grid, without margins so that the 400-wide spacers fill its width exactly.
QGridLayout* popup_grid(QWidget* window) {
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(0, 0, 0, 0);
    add_heading(*grid);
    return grid;
}

// The keys of a pop-up as of a dialog: Return presses the focused button, or the window's main
// button while a field has the focus; Escape closes the window like its close control.
void bind_keys(QWidget* window, QPushButton* main_button) {
    on_event(*window, [window, main_button](QEvent* event) {
        if (event->type() != QEvent::KeyPress)
            return;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            window->close();
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            auto* focused = qobject_cast<QPushButton*>(window->focusWidget());
            (focused ? focused : main_button)->click();
        }
    });
}

// Connects a button to a handler that runs at the user-interface boundary.
void on_click(App& app, QPushButton* button, void (*handler)(App&)) {
    QObject::connect(button, &QPushButton::clicked,
                     [&app, handler] { app.run_step([&] { handler(app); }); });
}

// ---- cycle-length windows (CFX, AriaMx) ----

using CycleLengthWindow = ImportDialogs::CycleLengthWindow;

// The cycle-length window of a layout timed by a cycle length.
CycleLengthWindow& window_of(App& app, const InstrumentLayout& layout) {
    for (CycleLengthWindow& w : app.imports->cycle_length_windows)
        if (w.layout == &layout)
            return w;
    throw Failure("No cycle-length window for " + layout.export_name + ".");
}

QWidget* cycle_length_row(QWidget* window, QLineEdit*& field) {
    auto* row = new QWidget(window);
    QGridLayout* grid = tight_grid(row, kRowSpacing);
    field = new QLineEdit(row);
    grid->addWidget(field, 0, 0);
    grid->addWidget(new QLabel("sec", row), 0, 1);
    return row;
}

QPushButton* button_in_box(QWidget* parent, QGridLayout& grid, int column, const char* text) {
    QWidget* box = spacer(parent, 50, 50);
    auto* button = new QPushButton(text, box);
    tight_grid(box)->addWidget(button, 0, 0);
    grid.addWidget(box, 0, column);
    return button;
}

QWidget* yes_no_row(QWidget* window, QPushButton*& yes, QPushButton*& no) {
    auto* row = new QWidget(window);
    QGridLayout* grid = tight_grid(row);
    yes = button_in_box(row, *grid, 0, "Yes");
    grid->addWidget(spacer(row, 50, 50), 0, 1);
    no = button_in_box(row, *grid, 2, "No");
    return row;
}

QWidget* build_cycle_length_window(App& app, const std::string& name, QLineEdit*& field,
                                   QPushButton*& yes, QPushButton*& no) {
    QWidget* window = popup_window(app, name.c_str());
    QGridLayout* grid = popup_grid(window);
    grid->addWidget(cycle_length_row(window, field), 3, 0, Qt::AlignCenter);
    grid->addWidget(spacer(window, 400, 30), 4, 0);
    grid->addWidget(new QLabel("Do you want to open more files?", window), 5, 0, Qt::AlignCenter);
    auto* note = new QLabel(
        "Select Yes, if you have a measurement with different\ntime intervals of plate reading.",
        window);
    note->setFont(font_of_size(10));
    note->setAlignment(Qt::AlignCenter);
    grid->addWidget(note, 6, 0, Qt::AlignCenter);
    grid->addWidget(spacer(window, 400, 20), 7, 0);
    grid->addWidget(yes_no_row(window, yes, no), 8, 0, Qt::AlignCenter);
    return window;
}

// Reads an export of a cycle-length layout and asks for its cycle length.
void read_export(App& app, const InstrumentLayout& layout, const std::string& path,
                 bool new_analysis) {
    if (layout.choices) {
        read_chosen_export(app, layout, path, new_analysis);  // may ask which run and dye first
        return;
    }
    if (read_into_analysis(app, layout, path, new_analysis,
                           [&] { return read_plate_export(layout, path); }))
        open_cycle_length_window(app, layout);
    else
        app.imports->dropped_exports.clear();  // the loop ends at a refused file
}

// The next file of the more-files loop: one dropped with the others, or one chosen.
std::string next_export(App& app, const InstrumentLayout& layout) {
    std::deque<std::string>& dropped = app.imports->dropped_exports;
    if (dropped.empty())
        return app.dialogs.open_file(app.program_window, layout.filter);
    std::string path = dropped.front();
    dropped.pop_front();
    return path;
}

// The next file of the measurement; a cancelled file dialog fits the traces loaded.
void open_file(App& app, const InstrumentLayout& layout) {
    const std::string path = next_export(app, layout);
    if (!path.empty()) {
        read_export(app, layout, path, false);
    } else if (!app.program.raw.empty()) {
        fitting_run(app, app.program_window);
        app.repaint();
    }
}

// ---- the question before an export adds to the loaded traces ----

using ImportAnswer = Dialogs::ImportAnswer;

// Whether readings of an export of the layout may continue the loaded traces: those of an
// export of the same layout, or those of an opened analysis file timed by one cycle length
// (its layout is not recorded; traces timed by segments keep their cycle numbers).
bool may_continue(const App& app, const InstrumentLayout& layout) {
    if (app.measurement.layout)
        return app.measurement.layout == &layout;
    return layout.timing == TimingKind::CycleLength && !app.program.raw.contains(kCycleKey);
}

std::string import_question(const InstrumentLayout& layout, bool may_add) {
    if (may_add)
        return "Traces are loaded. Add the readings of " + layout.export_name +
               " to this measurement, where they continue its time axis, or start a new "
               "analysis with it?";
    return "The loaded wells come from another kind of export or are timed by segments: this " +
           layout.export_name + " cannot continue them. Start a new analysis with it?";
}

// Before an export of a layout that continues a measurement is opened: with traces loaded,
// asks whether it adds to them or starts a new analysis, which first passes the unsaved-work
// question. Without traces the export adds to what is there (a calibration layout), after
// that question.
ImportAnswer ask_before_import(App& app, const InstrumentLayout& layout) {
    if (!app.program.holds_wells())
        return save_changes_first(app) ? ImportAnswer::Add : ImportAnswer::Cancel;
    const bool may_add = may_continue(app, layout);
    const ImportAnswer answer =
        app.dialogs.ask_import(app.program_window, import_question(layout, may_add), may_add);
    if (answer == ImportAnswer::Add && !may_add)
        return ImportAnswer::Cancel;
    if (answer == ImportAnswer::New && !save_changes_first(app))
        return ImportAnswer::Cancel;
    if (answer == ImportAnswer::Add)
        app.name_step("Add to this measurement");  // one undoable step, once its pop-up is done
    return answer;
}

// An import that cannot complete: a new analysis it began makes way for the analysis as it
// was, and the undo history goes on as before.
void put_back_analysis(App& app) {
    app.imports->new_history = false;
    const std::unique_ptr<AnalysisSnapshot> before = std::move(app.imports->before_import);
    if (before)
        before->restore(app);
}

// The export awaiting its timing joins the measurement's sources; a measurement begun with
// an opened analysis file has none recorded and gets none.
void record_source(App& app, const std::string& timing) {
    ImportDialogs& imports = *app.imports;
    if (const InstrumentLayout* first = std::exchange(imports.awaiting_layout, nullptr)) {
        app.export_file = imports.awaiting_timing;
        app.measurement = {first, {}};
    }
    if (app.measurement.layout && !imports.awaiting_timing.empty())
        app.measurement.sources.push_back({imports.awaiting_timing, timing});
    imports.awaiting_timing.clear();
    imports.before_import.reset();  // the import is complete
}

// Steps shared by "Yes" and "No": the input test, the processing, hiding the window. Returns
// false when the cycle length was refused and the window stays open.
bool take_cycle_length(App& app, const InstrumentLayout& layout) {
    const CycleLengthWindow& w = window_of(app, layout);
    const QString text = w.field->text();
    const auto seconds = read_cycle_length(text.toStdString());
    if (const auto* refusal = std::get_if<TimingRefusal>(&seconds)) {
        app.dialogs.error(w.window, refusal->title, refusal->text);
        return false;
    }
    // Without a read export nothing is added, as for an export without wells.
    const ExportTraces traces = app.imports->export_read.value_or(ExportTraces{});
    const bool processed = app.run_step(
        [&] { app.program.take_export(traces, typed_cycle_length(text.toStdString())); },
        w.window);
    w.window->hide();
    if (!processed) {  // the loop ends here, as at an unreadable file: nothing is refitted
        put_back_analysis(app);
        app.imports->awaiting_timing.clear();
        app.imports->awaiting_layout = nullptr;
        app.imports->dropped_exports.clear();
        return false;
    }
    record_source(app, cycle_length_timing(text.toStdString()));
    return true;
}

void yes_button(App& app, const InstrumentLayout& layout) {
    if (take_cycle_length(app, layout))
        open_file(app, layout);
}

void no_button(App& app, const InstrumentLayout& layout) {
    if (!take_cycle_length(app, layout))
        return;
    app.imports->dropped_exports.clear();  // the measurement ends with this file
    fitting_run(app, app.program_window);
    app.repaint();
}

// ---- segment window (QuantStudio/StepOne) ----

// The grid row of a widget placed directly in the layout; -1 when it is not there.
int grid_row_of(QGridLayout& grid, QWidget* widget) {
    const int index = grid.indexOf(widget);
    if (index < 0)
        return -1;
    int row = 0, column = 0, row_span = 0, column_span = 0;
    grid.getItemPosition(index, &row, &column, &row_span, &column_span);
    return row;
}

QGridLayout& window_grid(const ImportDialogs& imports) {
    return *static_cast<QGridLayout*>(imports.window_QS->layout());
}

constexpr int kFirstSubmitRow = 7;

void place_submit(const ImportDialogs& imports, int row) {
    QGridLayout& grid = window_grid(imports);
    grid.removeWidget(imports.submit_button);
    grid.addWidget(imports.submit_button, row, 0, Qt::AlignCenter);
}

// Takes a widget off the window now and destroys it once its own events are done.
void destroy_widget(QWidget* widget) {
    if (QWidget* parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

// "+" and "-": two characters wide, one line high, no inner margins.
QPushButton* row_button(QWidget* parent, const char* text) {
    auto* button = new QPushButton(text, parent);
    const QFontMetrics metrics = button->fontMetrics();
    button->setFixedSize(2 * metrics.averageCharWidth() + 4, metrics.height() + 2);
    button->setStyleSheet("QPushButton { padding: 0px; }");
    return button;
}

QLineEdit* segment_field(QWidget* row) {
    return new QLineEdit(row);
}

// Columns 2 to 4 of a segment row: "x", the cycle-count field, "cycle number".
std::vector<QWidget*> add_count_cells(QWidget* row, QLineEdit*& count) {
    auto& grid = *static_cast<QGridLayout*>(row->layout());
    auto* times = new QLabel("x", row);
    count = segment_field(row);
    auto* unit = new QLabel("cycle number", row);
    grid.addWidget(times, 0, 2);
    grid.addWidget(count, 0, 3);
    grid.addWidget(unit, 0, 4);
    for (QWidget* cell :
         {static_cast<QWidget*>(times), static_cast<QWidget*>(count), static_cast<QWidget*>(unit)})
        cell->show();
    return {times, count, unit};
}

// A segment row box with its interval field and "sec" in columns 0 and 1.
QWidget* segment_row(QWidget* window, QLineEdit*& interval) {
    auto* row = new QWidget(window);
    QGridLayout* grid = tight_grid(row, kRowSpacing);
    interval = segment_field(row);
    grid->addWidget(interval, 0, 0);
    grid->addWidget(new QLabel("sec", row), 0, 1);
    return row;
}

// Places a new row right under the last one and moves "Submit" below it.
void add_segment_row(App& app) {
    ImportDialogs& imports = *app.imports;
    QGridLayout& grid = window_grid(imports);
    const int y = grid_row_of(grid, imports.Box_list.back());
    QLineEdit* interval = nullptr;
    QLineEdit* count = nullptr;
    QWidget* row = segment_row(imports.window_QS, interval);
    add_count_cells(row, count);
    QPushButton* minus = row_button(row, "-");
    static_cast<QGridLayout*>(row->layout())->addWidget(minus, 0, 5);
    QObject::connect(minus, &QPushButton::clicked,
                     [&app, minus] { app.run_step([&] { delete_row_QS(app, minus); }); });
    grid.addWidget(row, y + 1, 0, Qt::AlignCenter);
    row->show();
    imports.Box_list.push_back(row);
    imports.Cycle_list.push_back({interval, count});
    place_submit(imports, y + 4);
}

void build_segment_window(App& app) {
    ImportDialogs& imports = *app.imports;
    imports.window_QS = popup_window(app, "window_QS");
    QGridLayout* grid = popup_grid(imports.window_QS);
    imports.scan_box_QS = segment_row(imports.window_QS, imports.scan_freq_box_QS);
    imports.plus_button = row_button(imports.scan_box_QS, "+");
    static_cast<QGridLayout*>(imports.scan_box_QS->layout())->addWidget(imports.plus_button, 0, 5);
    on_click(app, imports.plus_button, add_more_rows_QS);
    grid->addWidget(imports.scan_box_QS, 3, 0, Qt::AlignCenter);
    imports.submit_button = new QPushButton("Submit", imports.window_QS);
    on_click(app, imports.submit_button, submit_calc);
    bind_keys(imports.window_QS, imports.submit_button);
    grid->addWidget(imports.submit_button, kFirstSubmitRow, 0, Qt::AlignCenter);
    imports.Box_list = {imports.scan_box_QS};
    imports.Cycle_list = {{imports.scan_freq_box_QS}};
}

std::vector<std::vector<std::string>> segment_texts(const ImportDialogs& imports) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& fields : imports.Cycle_list) {
        std::vector<std::string>& row = rows.emplace_back();
        for (const QLineEdit* field : fields)
            row.push_back(field->text().toStdString());
    }
    return rows;
}

// Connects a button of a layout's window to a handler that runs at the user-interface boundary.
void on_click(App& app, QPushButton* button, const InstrumentLayout& layout,
              void (*handler)(App&, const InstrumentLayout&)) {
    QObject::connect(button, &QPushButton::clicked,
                     [&app, &layout, handler] { app.run_step([&] { handler(app, layout); }); });
}

void build_cycle_length_windows(App& app) {
    ImportDialogs& imports = *app.imports;
    for (const InstrumentLayout* layout : layouts_timed_by(TimingKind::CycleLength)) {
        CycleLengthWindow& w = imports.cycle_length_windows.emplace_back();
        w.layout = layout;
        w.window = build_cycle_length_window(app, "window_" + layout->title, w.field, w.yes, w.no);
        on_click(app, w.yes, *layout, yes_button);
        on_click(app, w.no, *layout, no_button);
        bind_keys(w.window, w.no);
    }
    for (const CycleLengthWindow& w : imports.cycle_length_windows) {
        if (w.layout->name == "cfx") {
            imports.window_CFX = w.window;
            imports.scan_freq_box = w.field;
            imports.yes_CFX = w.yes;
            imports.no_CFX = w.no;
        } else if (w.layout->name == "ariamx") {
            imports.window_AriaMx = w.window;
            imports.scan_freq_box_Aria = w.field;
            imports.yes_AriaMx = w.yes;
            imports.no_AriaMx = w.no;
        }
    }
}

// The import of an export that is a whole run: always a new analysis, in the segment window.
void read_whole_run_export(App& app, const InstrumentLayout& layout, const std::string& path) {
    if (!read_into_analysis(app, layout, path, true,
                            [&] { return read_plate_export(layout, path); }))
        return;
    app.imports->segments_layout = &layout;
    open_QS_window(app);
}

// Closing an import's window before its timing was processed abandons a new analysis.
void abandon_import_when_closed(App& app, QWidget& window) {
    on_event(window, [&app](QEvent* event) {
        if (event->type() != QEvent::Close || !app.imports->before_import)
            return;
        // As a step, so that what follows the analysis (the results table) follows it back.
        app.run_step([&] { put_back_analysis(app); });
    });
}

// The loaded analysis makes way for a new one read from the export.
void start_new_analysis(App& app, const InstrumentLayout& layout, const std::string& path,
                        FitterProgram& fresh) {
    app.imports->before_import = std::make_unique<AnalysisSnapshot>(app);
    app.program.clear_everything();
    app.analysis_is_file("");  // a new analysis
    app.export_file = path;
    app.measurement = {&layout, {}};
    app.program.state() = std::move(fresh.state());
    app.repaint();
    reset_grid(app);
}

}  // namespace

ImportDialogs::ImportDialogs() = default;
ImportDialogs::~ImportDialogs() = default;

void build_import_windows(App& app) {
    app.imports = std::make_unique<ImportDialogs>();
    ImportDialogs& imports = *app.imports;
    build_segment_window(app);
    build_cycle_length_windows(app);
    abandon_import_when_closed(app, *imports.window_QS);
    for (const CycleLengthWindow& w : imports.cycle_length_windows)
        abandon_import_when_closed(app, *w.window);
    const auto segment_layouts = layouts_timed_by(TimingKind::Segments);
    imports.segments_layout = segment_layouts.empty() ? nullptr : segment_layouts.front();
}

void open_file_of(App& app, const InstrumentLayout& layout) {
    app.imports->dropped_exports.clear();
    if (!layout.continues) {
        if (!save_changes_first(app))
            return;
        const std::string path = app.dialogs.open_file(app.program_window, layout.filter);
        if (!path.empty())
            read_whole_run_export(app, layout, path);
        return;
    }
    switch (ask_before_import(app, layout)) {
        case ImportAnswer::Add:
            open_file(app, layout);
            return;
        case ImportAnswer::New:
            if (const std::string path = app.dialogs.open_file(app.program_window, layout.filter);
                !path.empty())
                read_export(app, layout, path, true);
            return;
        case ImportAnswer::Cancel:
            return;
    }
}

void open_exports(App& app, const InstrumentLayout& layout, const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    if (!layout.continues) {
        if (paths.size() > 1)
            throw Failure("A " + layout.title +
                          " run is one export: open its files one at a time, and give "
                          "interval changes as segments.");
        if (save_changes_first(app))
            read_whole_run_export(app, layout, paths.front());
        return;
    }
    const ImportAnswer answer = ask_before_import(app, layout);
    if (answer == ImportAnswer::Cancel)
        return;
    app.imports->dropped_exports.assign(paths.begin() + 1, paths.end());
    read_export(app, layout, paths.front(), answer == ImportAnswer::New);
}

bool read_into_analysis(App& app, const InstrumentLayout& layout, const std::string& path,
                        bool new_analysis, const std::function<ExportTraces()>& read) {
    ExportTraces traces;
    if (!app.run_step([&] { traces = read(); }))
        return false;
    if (new_analysis) {
        FitterProgram fresh;
        fresh.clear_everything();
        if (layout.timing == TimingKind::Segments)
            fresh.take_whole_run(traces);
        start_new_analysis(app, layout, path, fresh);
    }
    if (new_analysis || !app.program.holds_wells())
        app.imports->new_history = true;
    // A first export names the analysis once its timing was processed.
    app.imports->awaiting_layout = new_analysis || app.program.holds_wells() ? nullptr : &layout;
    app.imports->export_read = std::move(traces);
    remember_file(path);
    app.imports->awaiting_timing = path;
    return true;
}

void open_cycle_length_window(App& app, const InstrumentLayout& layout) {
    const CycleLengthWindow& w = window_of(app, layout);
    w.field->clear();
    show_popup(w.window);
}

void open_QS_window(App& app) {
    ImportDialogs& imports = *app.imports;
    imports.scan_freq_box_QS->clear();
    for (size_t i = 1; i < imports.Box_list.size(); ++i)
        destroy_widget(imports.Box_list[i]);
    for (QWidget* cell : imports.first_row_count)
        destroy_widget(cell);
    imports.first_row_count.clear();
    imports.Box_list = {imports.scan_box_QS};
    imports.Cycle_list = {{imports.scan_freq_box_QS}};
    place_submit(imports, kFirstSubmitRow);
    show_popup(imports.window_QS);
}

void add_more_rows_QS(App& app) {
    ImportDialogs& imports = *app.imports;
    if (app.program.split_j == 0) {
        QLineEdit* count = nullptr;
        imports.first_row_count = add_count_cells(imports.scan_box_QS, count);
        imports.Cycle_list.front().push_back(count);
        app.program.split_j = 1;
    } else {
        const int last = grid_row_of(window_grid(imports), imports.Box_list.back());
        std::erase_if(imports.deleted_rows_index, [last](int row) { return row >= last; });
    }
    add_segment_row(app);
}

void delete_row_QS(App& app, QWidget* clicked) {
    ImportDialogs& imports = *app.imports;
    QWidget* row = clicked->parentWidget();
    const int j = grid_row_of(window_grid(imports), row);
    const auto d = std::count_if(imports.deleted_rows_index.begin(),
                                 imports.deleted_rows_index.end(), [j](int r) { return r < j; });
    const auto place = static_cast<std::ptrdiff_t>(j - 3 - d);
    if (j < 0 || place < 1 || place >= static_cast<std::ptrdiff_t>(imports.Box_list.size()))
        return;  // not a removable segment row
    imports.deleted_rows_index.push_back(j);
    destroy_widget(row);
    imports.Box_list.erase(imports.Box_list.begin() + place);
    imports.Cycle_list.erase(imports.Cycle_list.begin() + place);
}

void submit_calc(App& app) {
    ImportDialogs& imports = *app.imports;
    QWidget* window = imports.window_QS;
    const auto segments = segment_texts(imports);
    const auto parsed = read_segments(segments);
    if (const auto* refusal = std::get_if<TimingRefusal>(&parsed)) {
        app.dialogs.error(window, refusal->title, refusal->text);
        return;
    }
    const InstrumentLayout* layout = imports.segments_layout;
    if (!app.run_step(
            [&] {
                if (!layout)
                    throw Failure("No export was read for these segments.");
                app.program.process_data_QS(segments);
            },
            window))
        return;
    if (!fitting_run(app, window))
        return;
    record_source(app, segments_timing(segments));
    app.repaint();
    window->hide();
}

}  // namespace tavrell
