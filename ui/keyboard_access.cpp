/*
 * Makes the plate grid usable from the keyboard and gives its widgets names for screen readers.
 * make_keyboard_accessible puts one CellKeys event filter on the button and another on the amount
 * box of each cell. A filter turns arrow keys into focus moves and Return into a click, and leaves
 * other keys to the widget. The cells and the import windows must be built before the call, as
 * their widgets are dereferenced without a check.
 */
#include "ui/keyboard_access.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "engine/core_program.hpp"
#include "ui/chart_canvas.hpp"
#include "ui/app.hpp"
#include "ui/import_dialogs.hpp"

namespace tavrell {

namespace {

std::string cell_name(int row, int column) {
    if (row == 0 && column == 0)
        return "Amount entry";
    if (row == 0)
        return "Column " + std::to_string(column);
    if (column == 0)
        return "Row " + PlateFormat::row_name(row);
    return index_to_keys(row, column);
}

// The widget a cell shows: its button, or its amount box while amounts are typed.
QWidget* shown_widget(const App& app, int row, int column) {
    // isHidden tells whether the button itself was hidden, so the answer holds even before the
    // window is on screen, when isVisible would be false for the box too.
    QPushButton* button = app.button[row][column];
    return button->isHidden() ? static_cast<QWidget*>(app.textboxes[row][column]) : button;
}

// The keys of one grid cell's button or amount box.
class CellKeys : public QObject {
  public:
    // The widget is the filter's parent, so Qt deletes the filter together with it.
    CellKeys(App& app, QWidget& widget, int row, int column, bool is_box)
        : QObject(&widget), app_(app), row_(row), column_(column), is_box_(is_box) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Combinations such as Shift+Left stay with the widget. The keypad flag is let through
        // because the keypad's Enter carries it.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        switch (key->key()) {
            case Qt::Key_Up:
                return move(-1, 0);
            case Qt::Key_Down:
                return move(+1, 0);
            case Qt::Key_Left:
                return !is_box_ && move(0, -1);
            case Qt::Key_Right:
                return !is_box_ && move(0, +1);
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (is_box_)
                    return false;
                // click() emits clicked as a mouse click does, so the same handler runs.
                app_.button[row_][column_]->click();
                return true;
            default:
                return false;
        }
    }

  private:
    bool move(int rows, int columns) {
        const int row = row_ + rows, column = column_ + columns;
        // Up from row 0 gives row -1, which fails this test and leaves the focus alone. The key
        // still counts as handled, so Qt's own arrow navigation does not act on it.
        if (row >= 0 && row < app_.plate.grid_rows() && column >= 0 &&
            column < app_.plate.grid_columns())
            shown_widget(app_, row, column)->setFocus(Qt::TabFocusReason);
        return true;  // at the edge the focus stays
    }

    App& app_;
    int row_, column_;
    bool is_box_;
};

void name_fields(App& app) {
    if (app.canvas)
        app.canvas->setAccessibleName("Charts: fitted curves and calibration line");
    ImportDialogs& imports = *app.imports;
    imports.scan_freq_box->setAccessibleName("Cycle length in seconds");
    imports.scan_freq_box_Aria->setAccessibleName("Cycle length in seconds");
    imports.scan_freq_box_QS->setAccessibleName("Seconds between readings");
}

}  // namespace

void make_keyboard_accessible(App& app) {
    for (int row = 0; row < app.plate.grid_rows(); ++row)
        for (int column = 0; column < app.plate.grid_columns(); ++column) {
            QPushButton& button = *app.button[row][column];
            QLineEdit& box = *app.textboxes[row][column];
            const QString name = QString::fromStdString(cell_name(row, column));
            button.setAccessibleName(name);
            box.setAccessibleName("Amount of " + name + " in pmol");
            button.installEventFilter(new CellKeys(app, button, row, column, false));
            box.installEventFilter(new CellKeys(app, box, row, column, true));
        }
    name_fields(app);
}

}  // namespace tavrell
