#include "ui/analysis_snapshot.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <cstddef>

#include "ui/plate_grid.hpp"

namespace tavrell {

AnalysisSnapshot::AnalysisSnapshot(const App& app)
    : state_(app.program.state()), saved_(app.saved), panels_(app.program.fig.panels) {
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            Cell& cell = cells_[row][column];
            cell.text = app.button[row][column]->text();
            cell.box_text = app.textboxes[row][column]->text();
            cell.colour = button_colour(app, column, row);
            cell.box_colour = box_colour(app, column, row);
            cell.box_shown = !app.textboxes[row][column]->isHidden();
        }
    }
}

void AnalysisSnapshot::restore(App& app) const {
    app.program.state() = state_;
    // Panel by panel: the figure's panels stay where they are, as the engine refers to them.
    for (std::size_t i = 0; i < panels_.size(); ++i)
        app.program.fig.panels[i] = panels_[i];
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            const Cell& cell = cells_[row][column];
            app.button[row][column]->setText(cell.text);
            app.textboxes[row][column]->setText(cell.box_text);
            set_button_colour(app, column, row, cell.colour);
            set_box_colour(app, column, row, cell.box_colour);
            app.textboxes[row][column]->setVisible(cell.box_shown);
            app.button[row][column]->setVisible(!cell.box_shown);
        }
    }
    app.saved = saved_;
    app.show_title();
    app.repaint();
}

}  // namespace tavrell
