#include "ui/plate_grid.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "ui/app.hpp"
#include "ui/grid_handlers.hpp"
#include "ui/shell.hpp"

namespace tavrell {

namespace {

// The colour a cell widget was last given, read back exactly as set.
constexpr const char* kColourProperty = "colour";

constexpr int kCellWidth = 35;
constexpr int kCellHeight = 25;

QString start_text(int column, int row) {
    if (column == 0 && row == 0)
        return QString::fromUtf8("\u270E");
    if (row == 0)
        return QString::number(column);
    if (column == 0)
        return QString(QChar('A' + row - 1));
    return {};
}

bool is_well(int column, int row) {
    return column > 0 && row > 0;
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

using CellHandler = void (*)(App&, int, int);

void handle_at_cell(App& app, const QWidget& widget, CellHandler handler) {
    if (const auto cell = grid_cell_of(app, widget))
        app.run_step([&] { handler(app, cell->first, cell->second); });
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

void build_cell(App& app, QGridLayout& grid, int column, int row) {
    auto* box = new QWidget(app.ButtonBox);
    box->setFixedSize(kCellWidth, kCellHeight);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* button = new QPushButton(start_text(column, row), box);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    if (column == 0 && row == 0) {
        QFont font = button->font();
        font.setPointSize(20);
        button->setFont(font);
    }
    auto* amount = new QLineEdit(box);
    amount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    amount->setAlignment(Qt::AlignCenter);
    amount->hide();
    stack->addWidget(button);
    stack->addWidget(amount);
    grid.addWidget(box, row, column);

    app.boxes[row][column] = box;
    app.button[row][column] = button;
    app.textboxes[row][column] = amount;
    set_button_colour(app, column, row, kWhite);
    set_box_colour(app, column, row, kWhite);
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
    return std::pair{column, row};
}

void build_plate_grid(App& app) {
    auto* grid = new QGridLayout(app.ButtonBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column)
            build_cell(app, *grid, column, row);
    on_event(*app.ButtonBox, [&app](QEvent* event) {
        if (event->type() == QEvent::Leave && app.ButtonBox)
            app.run_step([&] { restore_fit(app); });
    });
}

void button_clear(App& app) {
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            if (!is_well(column, row)) {
                set_button_colour(app, column, row, kWhite);  // headers back from orange
                continue;
            }
            app.button[row][column]->setText({});
            app.textboxes[row][column]->setText({});
            set_button_colour(app, column, row, kWhite);
            set_box_colour(app, column, row, kWhite);
        }
    }
}

std::string button_colour(const App& app, int column, int row) {
    return colour_of(*app.button[row][column]);
}

void set_button_colour(App& app, int column, int row, const std::string& colour) {
    colour_widget(*app.button[row][column], colour, kButtonStyle);
}

std::string box_colour(const App& app, int column, int row) {
    return colour_of(*app.textboxes[row][column]);
}

void set_box_colour(App& app, int column, int row, const std::string& colour) {
    colour_widget(*app.textboxes[row][column], colour, kBoxStyle);
}

}  // namespace tavrell
