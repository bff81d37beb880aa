// The analysis as the user sees it, taken whole and put back whole: the engine's state, the
// charts, the plate grid's colours and texts, and what was last saved. An import that the user
// abandons puts back what was there before it; Undo and Redo put back one of these.
#pragma once

#include <vector>

#include "engine/core_program.hpp"
#include "ui/app.hpp"

namespace tavrell {

class AnalysisSnapshot {
  public:
    explicit AnalysisSnapshot(const App& app);
    // Puts everything back and repaints the canvas.
    void restore(App& app) const { restore(app, saved_); }
    // The same, with the given record of what was last saved in place of this one's.
    void restore(App& app, const App::Saved& saved) const;

    // Whether the App shows this analysis: the same state and the same grid (the charts and
    // what was saved aside).
    bool shown_by(const App& app) const;
    // Whether the App's grid is this one's, cell by cell.
    bool grid_shown_by(const App& app) const;
    bool same_analysis_as(const AnalysisSnapshot& other) const;
    const App::Saved& saved() const { return saved_; }

  private:
    AnalysisState state_;
    App::Saved saved_;
    std::string export_file_;
    std::vector<Panel> panels_;
    PlateFormat format_;
    PlateCells cells_;
};

}  // namespace tavrell
