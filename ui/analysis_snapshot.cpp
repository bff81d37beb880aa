#include "ui/analysis_snapshot.hpp"

#include <cstddef>
#include <utility>

namespace tavrell {

// The fields that only imports change, and the bulk of a state.
struct AnalysisSnapshot::Readings {
    decltype(AnalysisState::raw) raw;
    decltype(AnalysisState::lag_splitted) lag_splitted;
    bool operator==(const Readings&) const = default;
};

namespace {

using Readings = AnalysisSnapshot::Readings;

// Moves the readings out of a state, leaving them empty there.
Readings take_readings(AnalysisState& state) {
    return {std::exchange(state.raw, {}), std::exchange(state.lag_splitted, {})};
}

void put_readings(AnalysisState& state, const Readings& readings) {
    state.raw = readings.raw;
    state.lag_splitted = readings.lag_splitted;
}

// The earlier part when it is equal, else a new one.
template <class T>
std::shared_ptr<const T> shared(T&& part, const std::shared_ptr<const T>* earlier) {
    if (earlier && **earlier == part)
        return *earlier;
    return std::make_shared<const T>(std::forward<T>(part));
}

}  // namespace

AnalysisSnapshot::AnalysisSnapshot(const App& app, const AnalysisSnapshot* previous)
    : state_(app.program.state()),
      saved_(app.saved),
      export_file_(app.export_file),
      measurement_(app.measurement),
      format_(app.plate.format()),
      cells_(app.plate.cells()) {
    readings_ = shared(take_readings(state_), previous ? &previous->readings_ : nullptr);
    const auto& panels = app.program.fig.panels;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const bool has_earlier = previous && i < previous->panels_.size();
        panels_.push_back(shared(Panel(panels[i]), has_earlier ? &previous->panels_[i] : nullptr));
    }
}

AnalysisSnapshot::~AnalysisSnapshot() = default;

void AnalysisSnapshot::restore(App& app, const App::Saved& saved) const {
    app.program.state() = state_;
    put_readings(app.program.state(), *readings_);
    // Panel by panel: the figure's panels stay where they are, as the engine refers to them.
    for (std::size_t i = 0; i < panels_.size(); ++i)
        app.program.fig.panels[i] = *panels_[i];
    app.plate.set_format(format_);
    app.plate.set_cells(cells_);
    app.saved = saved;
    app.export_file = export_file_;
    app.measurement = measurement_;
    app.show_title();
    app.repaint();
}

bool AnalysisSnapshot::shown_by(const App& app) const {
    AnalysisState state = app.program.state();
    const Readings readings = take_readings(state);
    return grid_shown_by(app) && readings == *readings_ && same_analysis(state, state_);
}

bool AnalysisSnapshot::grid_shown_by(const App& app) const {
    return format_ == app.plate.format() && cells_ == app.plate.cells();
}

}  // namespace tavrell
