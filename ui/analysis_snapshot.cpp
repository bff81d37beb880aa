#include "ui/analysis_snapshot.hpp"

#include <cstddef>

namespace tavrell {

namespace {

bool same_shown(const AnalysisState& state, const PlateFormat& format, const PlateCells& cells,
                const AnalysisState& other_state, const PlateFormat& other_format,
                const PlateCells& other_cells) {
    return format == other_format && cells == other_cells && same_analysis(state, other_state);
}

}  // namespace

AnalysisSnapshot::AnalysisSnapshot(const App& app)
    : state_(app.program.state()),
      saved_(app.saved),
      export_file_(app.export_file),
      panels_(app.program.fig.panels),
      format_(app.plate.format()),
      cells_(app.plate.cells()) {}

void AnalysisSnapshot::restore(App& app, const App::Saved& saved) const {
    app.program.state() = state_;
    // Panel by panel: the figure's panels stay where they are, as the engine refers to them.
    for (std::size_t i = 0; i < panels_.size(); ++i)
        app.program.fig.panels[i] = panels_[i];
    app.plate.set_format(format_);
    app.plate.set_cells(cells_);
    app.saved = saved;
    app.export_file = export_file_;
    app.show_title();
    app.repaint();
}

bool AnalysisSnapshot::shown_by(const App& app) const {
    return same_shown(state_, format_, cells_, app.program.state(), app.plate.format(),
                      app.plate.cells());
}

bool AnalysisSnapshot::grid_shown_by(const App& app) const {
    return format_ == app.plate.format() && cells_ == app.plate.cells();
}

bool AnalysisSnapshot::same_analysis_as(const AnalysisSnapshot& other) const {
    return same_shown(state_, format_, cells_, other.state_, other.format_, other.cells_);
}

}  // namespace tavrell
