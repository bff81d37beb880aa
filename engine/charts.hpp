// Helpers of the chart drawings that tests and the report share.
#pragma once

#include <string>

namespace tavrell {

// The calibration line's legend text: "152.30x – 4.07, $R^2$= 0.998" (en dash for a
// negative intercept, whose absolute value is shown).
std::string calibration_label(double slope, double intercept, double r2);

}  // namespace tavrell
