// How sure each amount is, as the desktop shows it: the grid's tooltip of a well and the
// results table's standard-error and interval cells.
#pragma once

#include <optional>
#include <string>

#include "engine/calibration_line.hpp"
#include "engine/core_program.hpp"

namespace tavrell {

// The tooltip of a well's cell: its amount with standard error and 95 % interval, a
// calibration well's known amount, or why the well has no amount. Empty for a well without
// a result and for the headers. row and column as the grid has them (row 0 and column 0 are
// the headers).
std::string well_tooltip(const AnalysisState& s, int row, int column);

// The uncertainty of a well's amount read from the line, with the line's statistics; none
// when no line is stored.
struct WellUncertainty {
    std::optional<LineStatistics> line;
    std::optional<AmountUncertainty> amount;
    // Why an amount read from the line has no interval; empty when it has one, and for wells
    // whose amount was not read from the line.
    std::string missing_reason;
};
WellUncertainty well_uncertainty(const AnalysisState& s, const std::optional<LineStatistics>& line,
                                 const std::string& key);

}  // namespace tavrell
