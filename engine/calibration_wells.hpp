// What the user does to the calibration wells of a plate, on the analysis state: the four maps
// calib_all (known amounts), calib_eff (the wells in the line), outer (the user's exclusions)
// and zero (wells a calculation rejected) change together here, so they stay consistent.
// The plate grid calls these and paints from the result; an undo can replay them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/plate_format.hpp"
#include "engine/values.hpp"

namespace tavrell {

struct AnalysisState;

// A typed amount: the well's known amount from now on.
void set_amount(AnalysisState& state, const std::string& key, Number amount);

// The well stops being a calibration well. It leaves every calibration map, so that no earlier
// exclusion or rejection comes back when it is selected again.
void remove_from_calibration(AnalysisState& state, const std::string& key);

// The user's outlier, left out of the next calibration line with the amount it shows; without
// one (a header selection after a calculation empties the texts) with its known amount, so the
// exclusion is not lost.
void exclude(AnalysisState& state, const std::string& key, std::optional<Number> shown);

// The well leaves the user's exclusions and takes the amount it shows, when it shows one.
void take_back(AnalysisState& state, const std::string& key, std::optional<Number> shown);

// The wells (row, column) that a header selects: (0, column) heads a column, (row, 0) a row.
std::vector<std::pair<int, int>> header_wells(const PlateFormat& plate, int header_row,
                                              int header_column);

// Refuses a calibration layout for a plate that lacks one of its wells, naming the first such
// well.
void refuse_layout_off_plate(const OrderedMap<Number>& layout, const PlateFormat& plate);

}  // namespace tavrell
