// The analysis as the user sees it, taken whole and put back whole: the engine's state, the
// charts, the plate grid's colours and texts, and what was last saved. An import that the user
// abandons puts back what was there before it.
#pragma once

#include <vector>

#include "engine/core_program.hpp"
#include "ui/app.hpp"

namespace tavrell {

class AnalysisSnapshot {
  public:
    explicit AnalysisSnapshot(const App& app);
    // Puts everything back and repaints the canvas.
    void restore(App& app) const;

  private:
    AnalysisState state_;
    App::Saved saved_;
    std::string export_file_;
    std::vector<Panel> panels_;
    PlateFormat format_;
    PlateCells cells_;
};

}  // namespace tavrell
