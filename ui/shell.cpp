/*
 * Builds the program's two top-level windows, the licence window shown first and the main window
 * with its menus, charts, plate grid and status bar. Both are built before agreement() swaps one
 * for the other. A click in a menu runs the entry's handler inside run_step under the entry's
 * name; the labels in the status bar and the title follow through callbacks in
 * on_analysis_changed. The widgets are shared through fields of the App, so build_main_window must
 * fill program_window, menubar and statusbar before the helpers that use them run.
 */
#include "ui/shell.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

#include "engine/calibration_line.hpp"
#include "tavrell_version.hpp"
#include "ui/app.hpp"
#include "ui/chart_canvas.hpp"
#include "ui/export_menu.hpp"
#include "ui/file_drop.hpp"
#include "ui/file_menu.hpp"
#include "ui/grid_handlers.hpp"
#include "ui/help_window.hpp"
#include "ui/import_dialogs.hpp"
#include "ui/keyboard_access.hpp"
#include "ui/plate_grid.hpp"
#include "ui/recent_files.hpp"
#include "ui/run_files.hpp"
#include "ui/results_table.hpp"
#include "ui/undo_history.hpp"
#include "ui/well_inspector.hpp"

namespace tavrell {

namespace {

// Closing the main window ends the program once unsaved work was saved or let go; a Cancel
// keeps the window open.
class CloseGuard : public QObject {
  public:
    CloseGuard(App& app, QObject* parent) : QObject(parent), app_(app) {}

  protected:
    // Sees the events of the window it is installed on before the window does. Returning true
    // keeps an event from the window, returning false lets it through.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close)
            return false;
        bool may_close = true;
        app_.run_step([&] { may_close = save_changes_first(app_); });
        if (!may_close) {
            // Ignoring the event tells Qt that the close was refused, and returning true keeps the
            // window from handling it after all.
            event->ignore();
            return true;
        }
        // Ends the event loop explicitly, since the program has further windows that are hidden
        // rather than closed.
        QCoreApplication::quit();
        return false;
    }

  private:
    App& app_;
};

// Closing the window ends the event loop, so no hidden window keeps the program alive.
void quit_when_closed(QWidget& window) {
    on_event(window, [](QEvent* event) {
        if (event->type() == QEvent::Close)
            QCoreApplication::quit();
    });
}

// The object name lets findChild and style sheets reach the box; the fixed size keeps its place in
// the layout even when it holds nothing.
QWidget* fixed_box(QWidget* parent, const char* name, int width, int height) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    box->setFixedSize(width, height);
    return box;
}

// Installs the layout on the widget at once, which add_text and the other column helpers need:
// they take the widget as parent from the column.
QVBoxLayout* tight_column(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// ---- start window ----

constexpr const char* kNotice =
    "Copyright (c) the Tavrell developers.\n"
    "Tavrell is free software under an open licence.\n"
    "For the licence and updates, visit the web page:";

constexpr const char* kArticle =
    "The Tavrell developers.\n"
    "Tavrell: quantifying cellular dNTP levels.\n"
    "Reference: see the project's web page.";

QLabel* add_text(QVBoxLayout& column, const char* name, const QString& text, int points = 0) {
    auto* label = new QLabel(text, column.parentWidget());
    label->setObjectName(name);
    // 0 points leaves the label in the default font.
    if (points > 0)
        label->setFont(font_of_size(points));
    label->setAlignment(Qt::AlignCenter);
    column.addWidget(label, 0, Qt::AlignHCenter);
    return label;
}

void add_logo(QVBoxLayout& column) {
    QWidget* picture_box = fixed_box(column.parentWidget(), "Picture_box", 300, 200);
    auto* logo = new QLabel(picture_box);
    logo->setObjectName("logo_picture");
    logo->setAlignment(Qt::AlignCenter);
    tight_column(picture_box)->addWidget(logo);
    QImageReader reader(kLogoFile);
    // Scales while reading, to exactly 296 x 180 whatever the picture's own proportions, which
    // fits the box of 300 x 200.
    reader.setScaledSize(QSize(296, 180));
    const QImage image = reader.read();
    // Without a readable picture the label stays empty, and the box still takes its space, so the
    // rest of the window does not move.
    if (!image.isNull())
        logo->setPixmap(QPixmap::fromImage(image));
    column.addWidget(picture_box, 0, Qt::AlignHCenter);
}

void add_web_address(QVBoxLayout& column) {
    QLabel* address = add_text(column, "web_address", kProjectUrl, 10);
    address->setStyleSheet("color: blue; text-decoration: underline;");
    address->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the press itself is caught; the cast to QMouseEvent is
    // valid only after the check of the type.
    on_event(*address, [](QEvent* event) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            callback(kProjectUrl);
    });
}

void add_agree_button(App& app, QVBoxLayout& column) {
    auto* agree = new QPushButton("I Agree License terms and Conditions", column.parentWidget());
    agree->setObjectName("license_agreement_button");
    agree->setStyleSheet("QPushButton { background-color: #7CFC00; padding: 0px; }");
    QObject::connect(agree, &QPushButton::clicked, [&app] { agreement(app); });
    column.addWidget(agree, 0, Qt::AlignHCenter);
}

// ---- main window ----

// A menu entry: its text with the mnemonic marked by "&", its handler, and its shortcut, a
// standard key of the platform or a portable key text ("F5"), or none. An entry without a
// handler opens a submenu, which fill_submenu builds. An entry that follows some state of the
// program (enabled or not) is bound to it by follow.
struct MenuEntry {
    const char* menu;
    const char* text;
    void (*handler)(App&);
    QKeySequence::StandardKey standard_key = QKeySequence::UnknownKey;
    const char* keys = nullptr;
    void (*fill_submenu)(App&, QMenu&) = nullptr;
    void (*follow)(App&, QAction&) = nullptr;
};

// Goes through the window's close event instead of ending the event loop directly, so CloseGuard
// asks about unsaved work here as well.
void quit(App& app) {
    app.program_window->close();
}

std::string wells(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " well" : " wells");
}

// "93 wells quantified, 3 wells could not be quantified".
std::string quantification(const AnalysisState& state) {
    // Counts the failure marks and takes the rest as quantified: five results with one mark give
    // "4 wells quantified, 1 well could not be quantified". Without a mark the second part is left
    // out.
    std::size_t marked = 0;
    for (const auto& entry : state.result)
        marked += entry.second.is_mark() ? 1 : 0;
    std::string text = wells(state.result.size() - marked) + " quantified";
    if (marked > 0)
        text += ", " + wells(marked) + " could not be quantified";
    return text;
}

// "Calculate", with what came of it in the status bar.
void calculate(App& app) {
    // Success is told by app.failures staying the same over the call: 2 before and 3 after means
    // that this calculation failed. Comparing with the earlier count, not with zero, keeps former
    // failures from counting against it.
    const int failures = app.failures;
    recalc(app);
    if (app.failures != failures) {
        app.show_status("The calculation failed");
        return;
    }
    app.show_status("Calculated: " + quantification(app.program));
}

// What the analysis now holds, kept at the right of the status bar after every change:
// "96 wells fitted; 93 wells quantified, 3 wells could not be quantified".
void show_analysis_summary(App& app) {
    auto* summary = new QLabel(app.statusbar);
    summary->setObjectName("analysis_summary");
    app.statusbar->addPermanentWidget(summary);
    // The label is a child of the status bar and the callback keeps a plain pointer to it, so the
    // callback must not run after the status bar is gone.
    app.on_analysis_changed.push_back([&app, summary] {
        const FitterProgram& p = app.program;
        std::string text;
        if (!p.double_fitted.empty())
            text = wells(p.double_fitted.size()) + " fitted";
        // The quantified wells are left out while the calibration is not ready, even if results
        // are still held.
        if (p.is_calibration_ready && !p.result.empty())
            text += "; " + quantification(p);
        summary->setText(QString::fromStdString(text));
    });
}

// The warnings about the calibration as it stands (too few wells, a poor line, most wells
// rejected, one amount level), in the status bar beside the summary while they hold.
void show_calibration_warnings(App& app) {
    auto* warnings = new QLabel(app.statusbar);
    warnings->setObjectName("calibration_warnings");
    warnings->setStyleSheet("QLabel { color: #B00000; }");
    app.statusbar->addPermanentWidget(warnings);
    // The texts are worked out anew at each change, so a warning that no longer holds disappears;
    // with none left, label and tooltip become empty. The label puts the warnings on one line, the
    // tooltip gives each a line of its own.
    app.on_analysis_changed.push_back([&app, warnings] {
        QStringList texts;
        for (const std::string& w : calibration_warnings(app.program))
            texts << QString::fromStdString(w);
        warnings->setText(texts.join(' '));
        warnings->setToolTip(texts.join('\n'));
    });
}

// Entries of one menu must stand together, because build_menu_bar starts a new menu whenever the
// title differs from that of the entry before. The File entries come first, so they continue the
// menu that build_file_menu began. The order here is the order on screen.
const MenuEntry kMenuEntries[] = {
    {"&File", "&Reset everything", reset},
    {"&File", "&Save dntp result", save_file, QKeySequence::Save},
    {"&File", "&Open dntp file", open_dntp, QKeySequence::Open},
    {"&File", "Ope&n recent", nullptr, QKeySequence::UnknownKey, nullptr, build_recent_menu},
    {"&File", "&Export Results", export_, QKeySequence::UnknownKey, "Ctrl+E"},
    {"&File", "E&xport RDML", export_RDML},
    {"&File", "Q&uit", quit, QKeySequence::Quit},
    {"&Edit", "&Undo", undo, QKeySequence::Undo, nullptr, nullptr, follow_undo_stack},
    {"&Edit", "&Redo", redo, QKeySequence::UnknownKey, "Ctrl+Shift+Z", nullptr, follow_redo_stack},
    {"E&asy calibration", "&Save calibration setup", save_cal},
    {"E&asy calibration", "&Import calibration setup", import_cal},
    {"E&asy calibration", "&Use the file's standards", use_file_standards},
    {"&Calculate", "&Calculate", calculate, QKeySequence::UnknownKey, "F5"},
    {"&View", "&Results table", show_results},
    {"&View", "&Inspect well", inspect_well, QKeySequence::UnknownKey, "Ctrl+I"},
    {"&Help", "&Help", show_help, QKeySequence::HelpContents},
};

void set_shortcut(QAction& action, const MenuEntry& entry) {
    // A standard key brings the bindings the platform has for it, possibly several, and goes
    // before a key text. With neither, the action gets no shortcut.
    if (entry.standard_key != QKeySequence::UnknownKey)
        action.setShortcuts(entry.standard_key);
    else if (entry.keys)
        action.setShortcut(QKeySequence(entry.keys));
}

// The File menu opens with one entry per instrument layout, in the table's order.
QMenu* build_file_menu(App& app) {
    // The title must match the one in kMenuEntries to the letter, "&" included; otherwise
    // build_menu_bar would add a second File menu.
    QMenu* menu = app.menubar->addMenu("&File");
    for (const InstrumentLayout* layout : instrument_layouts()) {
        QAction* action = menu->addAction(QString::fromStdString(layout->menu_text));
        // Captures the pointer by value, as the loop variable ends here; the layout it points to
        // must last as long as the menu.
        QObject::connect(action, &QAction::triggered,
                         [&app, layout] { app.run_step([&] { open_file_of(app, *layout); }); });
    }
    return menu;
}

void build_menu_bar(App& app) {
    // Needs app.program_window. The bar is placed in the window later, by setMenuBar in
    // build_main_window.
    app.menubar = new QMenuBar(app.program_window);
    app.menubar->setObjectName("menubar");
    QMenu* menu = build_file_menu(app);
    for (const MenuEntry& entry : kMenuEntries) {
        // Going from the last "&File" entry to the first "&Edit" entry, the titles differ and a
        // new menu begins; within a menu they are equal and the entry is appended.
        if (!menu || menu->title() != entry.menu)
            menu = app.menubar->addMenu(entry.menu);
        if (entry.handler == quit)
            menu->addSeparator();
        // A submenu entry ends here, before its null handler could be connected. The submenu fills
        // itself from then on.
        if (entry.fill_submenu) {
            entry.fill_submenu(app, *menu->addMenu(entry.text));
            continue;
        }
        QAction* action = menu->addAction(entry.text);
        set_shortcut(*action, entry);
        if (entry.follow)
            entry.follow(app, *action);
        auto handler = entry.handler;
        // The name without the mnemonic mark: "&Save dntp result" becomes "Save dntp result".
        const std::string name = QString(entry.text).remove('&').toStdString();
        QObject::connect(action, &QAction::triggered, [&app, handler, name] {
            app.run_step([&] {
                // Named before the handler runs, so that a change made by the handler is recorded
                // under this name.
                app.name_step(name);  // what Undo will say it undoes
                handler(app);
            });
        });
    }
}

QWidget* build_canvas_box(App& app) {
    auto* canvas_box = new QWidget(app.program_window);
    canvas_box->setObjectName("CanvasBox");
    canvas_box->setFixedHeight(380);
    app.canvas = new ChartCanvas(canvas_box);
    app.canvas->setObjectName("canvas");
    // The canvas tells which of its panels is to be saved; the file dialog and writing are left to
    // save_chart.
    app.canvas->on_save = [&app](int panel) {
        app.run_step([&] { save_chart(app, *app.canvas, panel); });
    };
    tight_column(canvas_box)->addWidget(app.canvas);
    render_figure(app.program.fig, *app.canvas);  // two empty panels until a file is opened
    return canvas_box;
}

// Takes the column before the row, the other way round from QGridLayout::addWidget. The label's
// parent is the widget that holds the grid, so the grid must already be installed on one.
QLabel* left_label(QGridLayout& grid, const QString& text, int column, int row) {
    auto* label = new QLabel(text, grid.parentWidget());
    grid.addWidget(label, row, column, Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QWidget* build_instructions(QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName("RightPanel");
    panel->setFixedWidth(350);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    left_label(*grid, "1. Open your file", 0, 0);
    left_label(*grid, "2. Give the cycle length in the pop-up window", 0, 1);
    left_label(*grid, "3. Select your calibration wells", 0, 3);
    left_label(*grid, "4. Fill the calibration amounts (pmol), click on:", 0, 4);
    // Column 1 of row 4, right beside the text of step 4 that points to it.
    QLabel* pencil = left_label(*grid, QString::fromUtf8("\u270E"), 1, 4);
    pencil->setObjectName("Pencil");
    pencil->setFont(font_of_size(20));
    left_label(*grid, "5. Calculate", 0, 5);
    left_label(*grid, "6. Deselect the outlier calibration points", 0, 6);
    left_label(*grid, "7. Export your results to Excel", 0, 7);
    return panel;
}

struct LegendRow {
    const char* swatch_text;
    // Tested by its first character, so a row without a background gives "" and not a null
    // pointer.
    const char* background;  // empty: the window's white
    bool bordered;
    const char* label;
};

// The last two rows form one entry: its text runs over two lines, and only the first has the "x"
// in the swatch column.
const LegendRow kLegendRows[] = {
    {"       ", kOrange, true, "Calibration"},
    {"       ", kWhite, true, "Samples"},
    {"       ", kGrey, true, "Outlier calib."},
    {" x ", "", false, "Could not"},
    {"", "", false, "determine"},
};

QLabel* legend_box(QWidget* parent, const QString& text, int width) {
    auto* box = new QLabel(text, parent);
    box->setFixedSize(width, 25);
    return box;
}

QWidget* build_legend(QWidget* parent) {
    auto* legend = fixed_box(parent, "LayoutLayout", 170, 150);
    auto* grid = new QGridLayout(legend);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Rows 0 to 3 and columns 0 to 2 of the grid stay empty and, with no spacing, take no room.
    // The columns used are 35, 35 and 100 wide and fill the box's 170; five rows of 25 take 125 of
    // its 150.
    int row = 4;
    for (const LegendRow& entry : kLegendRows) {
        grid->addWidget(legend_box(legend, "", 35), row, 3);
        QLabel* swatch = legend_box(legend, entry.swatch_text, 35);
        swatch->setObjectName("legend_swatch");
        swatch->setAlignment(Qt::AlignCenter);
        // The style starts empty for each row, so a colour or border of one swatch does not carry
        // over to the next.
        QString style;
        if (*entry.background)
            style += QString("background-color: %1;").arg(entry.background);
        if (entry.bordered)
            style += "border: 1px solid black;";
        swatch->setStyleSheet(style);
        grid->addWidget(swatch, row, 4);
        QLabel* label = legend_box(legend, entry.label, 100);
        label->setObjectName("legend_text");
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(label, row, 5);
        ++row;
    }
    return legend;
}

QWidget* build_layout_box(QWidget* parent) {
    auto* layout_box = fixed_box(parent, "LayoutBox", 170, 225);
    auto* grid = new QGridLayout(layout_box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // An empty box of 75 above the legend of 150 fills the 225 of the layout box and moves the
    // legend to its lower part.
    grid->addWidget(fixed_box(layout_box, "EmptyLayout", 170, 75), 0, 0);
    grid->addWidget(build_legend(layout_box), 1, 0);
    return layout_box;
}

QWidget* build_button_panel(App& app, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName("ButtonPanel");
    panel->setMinimumSize(625, 225);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* grid_frame = new QFrame(panel);
    grid_frame->setObjectName("ButtonBox");
    grid_frame->setFrameShape(QFrame::Box);
    grid_frame->setLineWidth(1);
    // Set before build_plate_grid, which is given nothing but the App and so has to get the frame
    // from there.
    app.ButtonBox = grid_frame;
    build_plate_grid(app);
    row->addWidget(grid_frame, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(build_layout_box(panel), 0, Qt::AlignRight | Qt::AlignVCenter);
    return panel;
}

QWidget* build_bottom_box(App& app) {
    auto* bottom = new QWidget(app.program_window);
    bottom->setObjectName("BottomBox");
    QVBoxLayout* column = tight_column(bottom);
    column->addWidget(fixed_box(bottom, "EmptyBox", 700, 15), 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // Takes the spare width, so the panel and the instructions stay at the right: of a width of
    // 1100, the panel's minimum of 625 and the instructions' 350 leave 125 here.
    row->addStretch(1);
    row->addWidget(build_button_panel(app, bottom), 0, Qt::AlignVCenter);
    row->addWidget(build_instructions(bottom));
    column->addLayout(row, 1);
    return bottom;
}

}  // namespace

void build_start_window(App& app) {
    app.gatc = new QWidget;
    QWidget& window = *app.gatc;
    window.setObjectName("gatc");
    window.setWindowTitle("License terms");
    window.resize(425, 550);
    make_white(window);
    try_set_window_icon(window);
    // Closing this window means the terms were not accepted, and the program ends.
    quit_when_closed(window);
    QVBoxLayout& column = *tight_column(&window);
    column.addSpacing(30);
    add_logo(column);
    add_text(column, "program_subtitle", "The free software of quantifying\n cellular dNTP levels");
    column.addSpacing(10);
    add_text(column, "version_number", QString("Version number: ") + kVersion, 10);
    add_text(column, "license_terms_title", "License terms and Conditions:", 10);
    add_text(column, "notice", kNotice, 10);
    add_web_address(column);
    column.addSpacing(10);
    add_text(column, "please_cite",
             "When publishing data generated with this software, please cite:", 10);
    add_text(column, "article", kArticle, 10);
    column.addSpacing(20);
    add_agree_button(app, column);
    // Takes up the height that is left over, so the contents stay together at the top when the
    // window grows.
    column.addStretch(1);
}

void build_main_window(App& app) {
    // Owned by the App rather than parented to the hidden start window, so that window
    // managers treat it as the program's main window (task bar, minimise), not a transient.
    app.program_window = new QWidget(nullptr, Qt::Window);
    QWidget& window = *app.program_window;
    window.setObjectName("program_window");
    window.setWindowTitle("Tavrell");
    make_white(window);
    try_set_window_icon(window);
    // The window is the guard's parent and deletes it, so the filter lasts exactly as long as the
    // window it watches.
    window.installEventFilter(new CloseGuard(app, &window));
    QVBoxLayout* column = tight_column(&window);
    build_menu_bar(app);
    column->setMenuBar(app.menubar);
    column->addWidget(build_canvas_box(app));
    // The stretch of 1 gives added height to the bottom box; the canvas box above it is fixed at
    // 380.
    column->addWidget(build_bottom_box(app), 1);
    // Created before the two calls that put their labels into it. Permanent widgets stand in the
    // order they are added, so the warnings come to the left of the summary.
    app.statusbar = new QStatusBar(&window);
    app.statusbar->setObjectName("statusbar");
    column->addWidget(app.statusbar);
    show_calibration_warnings(app);
    show_analysis_summary(app);
    accept_file_drops(app);
    build_help_window(app);
    build_results_window(app);
    build_inspection_window(app);
    make_keyboard_accessible(app);
    // The program starts with an analysis that belongs to no file, the same state that reset()
    // returns to.
    app.analysis_is_file("");
    app.on_analysis_changed.push_back([&app] { app.show_title(); });
    // 1100 x 625 between the menu bar and the status bar.
    window.resize(1100,
                  625 + app.menubar->sizeHint().height() + app.statusbar->sizeHint().height());
}

void agreement(App& app) {
    // Hidden and not closed: a Close event on this window would end the program.
    app.gatc->hide();
    app.program_window->show();
}

void callback(const std::string& url) {
    // Leaves the address to the desktop, which opens it in the program set up for it, usually the
    // browser.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void reset(App& app) {
    // Asked before anything is cleared, so a Cancel leaves the analysis as it was.
    if (!save_changes_first(app))
        return;
    // The program's data goes first, so that the repaint and the grid reset after it work from the
    // emptied analysis and not from the old one.
    app.program.clear_everything();
    app.repaint();
    reset_grid(app);
    // Forgets the former export file and measurement too, so that they are not carried over into
    // the next analysis.
    app.export_file.clear();
    app.measurement = {};
    app.analysis_is_file("");
}

}  // namespace tavrell
