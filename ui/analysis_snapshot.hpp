// The analysis as the user sees it, taken whole and put back whole: the engine's state, the
// charts, the plate grid's colours and texts, and what was last saved. An import that the user
// abandons puts back what was there before it; Undo and Redo put back one of these.
#pragma once

#include <memory>
#include <vector>

#include "engine/core_program.hpp"
#include "ui/app.hpp"

namespace tavrell {

class AnalysisSnapshot {
  public:
    // Parts equal to those of `previous` (the readings, the traces, a chart that the step
    // did not redraw) are shared with it rather than copied, so that a history of small
    // steps holds a plate's readings once.
    explicit AnalysisSnapshot(const App& app, const AnalysisSnapshot* previous = nullptr);
    ~AnalysisSnapshot();

    // Puts everything back and repaints the canvas.
    void restore(App& app) const { restore(app, saved_); }
    // The same, with the given record of what was last saved in place of this one's.
    void restore(App& app, const App::Saved& saved) const;

    // Whether the App shows this analysis: the same state and the same grid (the charts and
    // what was saved aside).
    bool shown_by(const App& app) const;
    // Whether the App's grid is this one's, cell by cell.
    bool grid_shown_by(const App& app) const;
    const App::Saved& saved() const { return saved_; }

    struct Readings;  // the state's bulk: the traces

  private:
    AnalysisState state_;  // without its readings
    std::shared_ptr<const Readings> readings_;
    App::Saved saved_;
    std::string export_file_;
    App::Measurement measurement_;
    std::vector<std::shared_ptr<const Panel>> panels_;
    PlateFormat format_;
    PlateCells cells_;
};

}  // namespace tavrell
