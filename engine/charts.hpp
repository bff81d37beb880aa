// Helpers of the chart drawings that tests and the report share.
#pragma once

#include <string>
#include <vector>

#include "engine/figure.hpp"

namespace tavrell {

// A line series in one colour, and a marker series with its face and edge colours (face
// "none": unfilled) and area in square points; an empty label adds no legend entry.
Series line_series(std::vector<double> x, std::vector<double> y, const char* color,
                   std::string label);
Series marker_series(std::vector<double> x, std::vector<double> y, const char* face,
                     const char* edge, double area, std::string label);

// The calibration line's legend text: "152.30x – 4.07, $R^2$= 0.998" (en dash for a
// negative intercept, whose absolute value is shown).
std::string calibration_label(double slope, double intercept, double r2);

}  // namespace tavrell
