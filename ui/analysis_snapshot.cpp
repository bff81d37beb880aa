#include "ui/analysis_snapshot.hpp"

#include <cstddef>

namespace tavrell {

AnalysisSnapshot::AnalysisSnapshot(const App& app)
    : state_(app.program.state()),
      saved_(app.saved),
      export_file_(app.export_file),
      panels_(app.program.fig.panels),
      format_(app.plate.format()),
      cells_(app.plate.cells()) {}

void AnalysisSnapshot::restore(App& app) const {
    app.program.state() = state_;
    // Panel by panel: the figure's panels stay where they are, as the engine refers to them.
    for (std::size_t i = 0; i < panels_.size(); ++i)
        app.program.fig.panels[i] = panels_[i];
    app.plate.set_format(format_);
    app.plate.set_cells(cells_);
    app.saved = saved_;
    app.export_file = export_file_;
    app.show_title();
    app.repaint();
}

}  // namespace tavrell
