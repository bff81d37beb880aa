#include "ui/plate_grid.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "ui/amount_uncertainty.hpp"
#include "ui/app.hpp"
#include "ui/grid_handlers.hpp"
#include "ui/widget_helpers.hpp"

namespace tavrell {

namespace {

// The colour a cell widget was last given, read back exactly as set.
constexpr const char* kColourProperty = "colour";

// A cell's size: the 96-well plate's cells hold results at the usual text size; the 16 x 24
// cells of a 384-well plate share about the same area of the window, with smaller text.
QSize cell_size(const PlateFormat& plate) {
    return plate == kPlate96 ? QSize(35, 25) : QSize(22, 13);
}

// The largest text that shows a result ("88.8") and fits a cell of the plate; the usual text
// on the 96-well plate.
std::optional<QFont> cell_font(const PlateFormat& plate, const QFont& usual) {
    if (plate == kPlate96)
        return std::nullopt;
    const QSize cell = cell_size(plate);
    QFont font = usual;
    for (int pixels = cell.height(); pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance("88.8") <= cell.width() - 2 &&
            metrics.height() <= cell.height())
            break;
    }
    return font;
}

// Gives a widget a colour unless it has it already (restyling is not free).
void colour_widget(QWidget& widget, const std::string& colour, const char* style) {
    const QString name = QString::fromStdString(colour);
    if (widget.property(kColourProperty).toString() == name)
        return;
    widget.setProperty(kColourProperty, name);
    widget.setStyleSheet(QString(style).arg(name));
}

std::string colour_of(const QWidget& widget) {
    return widget.property(kColourProperty).toString().toStdString();
}

constexpr const char* kButtonStyle =
    "QPushButton { background-color: %1; border: 1px solid #A0A0A0; padding: 0px; }";
constexpr const char* kBoxStyle = "QLineEdit { background-color: %1; border: 1px solid #A0A0A0; }";

const char* role_colour(Role role) {
    switch (role) {
        case Role::Calibration:
            return kOrange;
        case Role::LeftOut:
            return kGrey;
        case Role::Sample:
            break;
    }
    return kWhite;
}

QString unreadable_tip(const std::string& text) {
    return QString::fromStdString("Not a number: '" + text +
                                  "'. Type the amount in pmol with a decimal point, as 1.5.");
}

// Paints the widgets of cell (row, column) from the plate model. A box's text is set only
// when it differs, so typing keeps its cursor.
void paint_cell(App& app, int row, int column) {
    const CellState& cell = app.plate.at(row, column);
    QPushButton& button = *app.button[row][column];
    QLineEdit& box = *app.textboxes[row][column];
    colour_widget(button, role_colour(cell.role), kButtonStyle);
    button.setText(QString::fromStdString(cell.text));
    const QString box_text = QString::fromStdString(cell.box_text);
    if (box.text() != box_text)
        box.setText(box_text);
    const bool unreadable = is_unreadable_amount(cell.box_text);
    colour_widget(box, unreadable ? kInvalid : (cell.box_marked ? kOrange : kWhite), kBoxStyle);
    box.setToolTip(unreadable ? unreadable_tip(cell.box_text) : QString());
    button.setVisible(!cell.shows_box);
    box.setVisible(cell.shows_box);
}

// Made when asked for, so it always describes the analysis as it is now.
void set_well_tooltip(const App& app, QPushButton& button) {
    if (const auto cell = grid_cell_of(app, button))
        button.setToolTip(
            QString::fromStdString(well_tooltip(app.program, cell->first, cell->second)));
}

using CellHandler = void (*)(App&, int, int);

void handle_at_cell(App& app, const QWidget& widget, CellHandler handler) {
    if (const auto cell = grid_cell_of(app, widget))
        app.run_step([&] { handler(app, cell->first, cell->second); });  // (row, column)
}

bool is_right_release(const QEvent& event) {
    return event.type() == QEvent::MouseButtonRelease &&
           static_cast<const QMouseEvent&>(event).button() == Qt::RightButton;
}

void bind_button(App& app, QPushButton& button) {
    QObject::connect(&button, &QPushButton::clicked,
                     [&app, &button] { handle_at_cell(app, button, button_click_handler); });
    on_event(button, [&app, &button](QEvent* event) {
        if (is_right_release(*event))
            handle_at_cell(app, button, outlier_remover);
        if (event->type() == QEvent::Enter)
            handle_at_cell(app, button, show_fit);
        if (event->type() == QEvent::Leave)
            handle_at_cell(app, button, restore_calib);
        if (event->type() == QEvent::ToolTip)
            set_well_tooltip(app, button);
    });
}

void bind_amount_box(App& app, QLineEdit& box) {
    on_event(box, [&app, &box](QEvent* event) {
        if (event->type() == QEvent::KeyRelease)
            handle_at_cell(app, box, text_change_handler);
    });
    // Edits that come without a key release (paste or delete from the box's menu, a dropped
    // text) must reach the amount too, or the box would show an amount the calculation
    // does not use.
    QObject::connect(&box, &QLineEdit::textEdited, &box,
                     [&app, &box] { handle_at_cell(app, box, text_change_handler); });
}

void build_cell(App& app, QGridLayout& grid, int row, int column) {
    const PlateFormat& plate = app.plate.format();
    auto* box = new QWidget(app.ButtonBox);
    box->setFixedSize(cell_size(plate));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* button = new QPushButton(box);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* amount = new QLineEdit(box);
    amount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    amount->setAlignment(Qt::AlignCenter);
    if (const auto font = cell_font(plate, button->font())) {
        button->setFont(*font);
        amount->setFont(*font);
        amount->setTextMargins(0, 0, 0, 0);
    }
    if (column == 0 && row == 0) {
        QFont font = button->font();
        font.setPointSize(plate == kPlate96 ? 20 : 9);
        button->setFont(font);
    }
    stack->addWidget(button);
    stack->addWidget(amount);
    grid.addWidget(box, row, column);

    app.boxes[row][column] = box;
    app.button[row][column] = button;
    app.textboxes[row][column] = amount;
    paint_cell(app, row, column);
    bind_button(app, *button);
    bind_amount_box(app, *amount);
}

}  // namespace

std::optional<std::pair<int, int>> grid_cell_of(const App& app, const QWidget& widget) {
    // ButtonBox is null while the windows are taken down.
    if (!app.ButtonBox || widget.parentWidget() == nullptr)
        return std::nullopt;
    auto* grid = static_cast<QGridLayout*>(app.ButtonBox->layout());
    const int index = grid->indexOf(widget.parentWidget());
    if (index < 0)
        return std::nullopt;
    int row = 0, column = 0, row_span = 0, column_span = 0;
    grid->getItemPosition(index, &row, &column, &row_span, &column_span);
    return std::pair{row, column};
}

namespace {

void build_cells(App& app, QGridLayout& grid) {
    app.boxes = grid_table<QWidget*>(app.plate.format(), nullptr);
    app.button = grid_table<QPushButton*>(app.plate.format(), nullptr);
    app.textboxes = grid_table<QLineEdit*>(app.plate.format(), nullptr);
    for (int row = 0; row < app.plate.grid_rows(); ++row)
        for (int column = 0; column < app.plate.grid_columns(); ++column)
            build_cell(app, grid, row, column);
}

// The cells of the plate shown before leave the grid. Deleted once control is back in the
// event loop: the event that changed the plate (a file dropped onto a cell) may still be on
// its way through one of them, and a cell out of the grid's layout answers no handler.
void take_down_cells(QGridLayout& grid, GridTable<QWidget*>& boxes) {
    for (auto& row : boxes)
        for (QWidget* box : row) {
            grid.removeWidget(box);
            box->hide();
            box->deleteLater();
        }
}

}  // namespace

void build_plate_grid(App& app) {
    auto* grid = new QGridLayout(app.ButtonBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    build_cells(app, *grid);
    // Imports add or replace the traces: after each step the grid shows the plate loaded.
    app.on_analysis_changed.push_back([&app] { show_loaded_plate(app); });
    app.plate.on_reshape([&app, grid] {
        if (!app.ButtonBox)  // not while the windows are taken down
            return;
        take_down_cells(*grid, app.boxes);
        build_cells(app, *grid);
    });
    app.plate.on_change([&app](int row, int column) {
        if (app.ButtonBox)  // not while the windows are taken down
            paint_cell(app, row, column);
    });
    on_event(*app.ButtonBox, [&app](QEvent* event) {
        if (event->type() == QEvent::Leave && app.ButtonBox)
            app.run_step([&] { restore_fit(app); });
    });
}

void button_clear(App& app) {
    app.plate.clear();
}

void reset_grid(App& app) {
    show_loaded_plate(app);
    app.plate.clear();
    app.plate.show_buttons();
}

void show_loaded_plate(App& app) {
    app.plate.set_format(app.program.plate_format());
}

std::string button_colour(const App& app, int row, int column) {
    return colour_of(*app.button[row][column]);
}

std::string box_colour(const App& app, int row, int column) {
    return colour_of(*app.textboxes[row][column]);
}

}  // namespace tavrell
