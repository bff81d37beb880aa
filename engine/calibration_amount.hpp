// The known amount of a calibration well: a finite number of pmol above 0. A negative, zero,
// infinite or missing (NaN) amount would give a calibration line, and every amount read from
// it, that means nothing; wherever an amount enters (a .calib file, the grid, the batch) it is
// checked here.
#pragma once

#include <optional>
#include <string>

namespace tavrell {

// Why this cannot be a calibration well's amount ("must be a finite number above 0, not
// -2.0"), or nothing when it can.
std::optional<std::string> amount_fault(double amount);

// Throws a Failure "The amount of D3 must be a finite number above 0, not -2.0." for an
// amount that cannot be one.
void check_amount(const std::string& well, double amount);

}  // namespace tavrell
