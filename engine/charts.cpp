// The engine's drawings: they fill panels of the figure model and never repaint.
#include <cmath>

#include "engine/charts.hpp"
#include "engine/core_program.hpp"
#include "engine/number_text.hpp"

namespace tavrell {

Series line_series(std::vector<double> x, std::vector<double> y, const char* color,
                   std::string label) {
    Series s;
    s.kind = Series::Kind::Line;
    s.x = std::move(x);
    s.y = std::move(y);
    s.color = color;
    s.label = std::move(label);
    return s;
}

Series marker_series(std::vector<double> x, std::vector<double> y, const char* face,
                     const char* edge, double area, std::string label) {
    Series s;
    s.kind = Series::Kind::Markers;
    s.x = std::move(x);
    s.y = std::move(y);
    s.face_color = face;
    s.edge_color = edge;
    s.marker_area = area;
    s.label = std::move(label);
    return s;
}

// The sign is written by hand so that it can stand between spaces: slope 12.5, intercept -3.25 and
// r2 0.9987 give "12.50x – 3.25, $R^2$= 0.999".
std::string calibration_label(double slope, double intercept, double r2) {
    // A negative intercept is shown by its absolute value after an en dash (U+2013).
    const bool negative = intercept < 0;
    return fixed_text(slope, 2) + (negative ? "x \u2013 " : "x + ") +
           fixed_text(std::abs(intercept), 2) + ", $R^2$= " + fixed_text(r2, 3);
}

// Without fits the panel is left untouched. Once there are some, the labels are set before the
// lookups, so a well lacking a trace or fit still gets a titled panel with no new series.
void FitterProgram::draw_curve(Panel& panel, const std::string& keys) const {
    if (double_fitted.empty())
        return;
    panel.xlabel = "Time (min)";
    panel.ylabel = "Fluorescence";
    panel.title = "Double exponential fit results";

    auto trace = lag_splitted.find(keys);
    auto fit = double_fitted.find(keys);
    auto time = raw.find(kTimeKey);
    if (trace == lag_splitted.end() || fit == double_fitted.end() || time == raw.end())
        return;
    const std::vector<double>& readings = trace->second;
    const auto times = trimmed_times(readings, time->second);
    if (!times)
        return;

    // The model is evaluated on times in seconds; the division by 60 serves only the axis, so
    // converting before this call would distort the curve.
    std::vector<double> seconds(times->begin(), times->end());
    const auto& p = fit->second.params;
    std::vector<double> curve = double_exp_func(seconds, p[kA1], p[kK1], p[kA2], p[kK2], p[kY0]);
    std::vector<double> minutes(seconds.size());
    for (size_t i = 0; i < seconds.size(); ++i)
        minutes[i] = seconds[i] / 60.0;

    // This call must copy minutes, because the marker series after it moves the vector away.
    panel.series.push_back(line_series(minutes, std::move(curve), "lemonchiffon", ""));
    panel.series.push_back(marker_series(std::move(minutes), readings, "none", "salmon", 22, keys));
}

void FitterProgram::draw_calib(Panel& panel) const {
    // These checks come before the clear below, so without a line the panel keeps what it showed.
    if (x_pmol.empty() || !slope || !R2)
        return;
    std::vector<double> amounts(x_pmol.begin(), x_pmol.end());
    std::vector<double> line = lin(amounts, slope->value, intercept.value);

    panel.clear();
    // With a NaN intercept there is no line to draw, and the points appear alone.
    if (!std::isnan(intercept.value)) {
        panel.series.push_back(
            line_series(amounts, std::move(line), "limegreen",
                        calibration_label(slope->value, intercept.value, R2->value)));
    }
    panel.series.push_back(
        marker_series(amounts, calAmplitude, "indianred", "indianred", 22, "data points"));
    panel.legend = true;
    panel.xlabel = "dNTP (pmol)";
    panel.ylabel = "Amplitude";
    panel.title = "Calibration";
}

// Adds one larger marker to ax2 at the well's amount and A1, the same coordinates draw_calib uses,
// so it coincides with that well's point. Wells outside calib_eff have no point on the line's
// chart and are skipped. The series is appended, so earlier ones stay until the panel is cleared.
void FitterProgram::calib_magnifier(const std::string& key) {
    auto fit = double_fitted.find(key);
    auto amount = calib_eff.find(key);
    if (fit == double_fitted.end() || amount == calib_eff.end())
        return;
    Series s = marker_series({amount->second.value}, {fit->second.params[kA1]}, "indianred",
                             "black", 100, "data points");
    s.in_legend = false;  // the legend is not rebuilt for the enlarged point
    ax2.series.push_back(std::move(s));
}

}  // namespace tavrell
