#include "engine/core_program.hpp"

#include <array>
#include <cmath>

#include "engine/number_text.hpp"

namespace tavrell {

// The models are the fitter's kernels: one writing of each serves the fits, the charts and
// the report.
double double_exp_func(double t, double A1, double k1, double A2, double k2, double y0) {
    return double_exp_func(std::vector<double>{t}, A1, k1, A2, k2, y0)[0];
}

std::vector<double> double_exp_func(const std::vector<double>& x, double A1, double k1, double A2,
                                    double k2, double y0) {
    return evaluate(kDoubleExponential, std::array{A1, k1, A2, k2, y0}, x);
}

double single_exp_func(double t, double A1, double k1, double y0) {
    return single_exp_func(std::vector<double>{t}, A1, k1, y0)[0];
}

std::vector<double> single_exp_func(const std::vector<double>& x, double A1, double k1, double y0) {
    return evaluate(kSingleExponential, std::array{A1, k1, y0}, x);
}

double lin(double x, double a, double b) {
    return a * x + b;
}

std::vector<double> lin(const std::vector<double>& x, double a, double b) {
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = lin(x[i], a, b);
    return y;
}

bool is_reserved_key(const std::string& key) {
    return key == kTimeKey || key == kCycleKey;
}

std::optional<std::span<const double>> trimmed_times(const std::vector<double>& readings,
                                                     const std::vector<double>& axis) {
    if (readings.size() > axis.size())
        return std::nullopt;
    return std::span<const double>(axis).last(readings.size());
}

FitterProgram::FitterProgram() {
    fig.wspace = 0.3;
}

void FitterProgram::clear_subplot(int subplot_index) {
    if (subplot_index == 1)
        ax.clear();
    if (subplot_index == 2)
        ax2.clear();
}

PlateFormat AnalysisState::plate_format() const {
    std::vector<std::string> keys;
    for (const auto& entry : raw)
        keys.push_back(entry.first);
    return plate_holding(keys);
}

bool AnalysisState::holds_wells() const {
    for (const auto& entry : raw)
        if (!is_reserved_key(entry.first))
            return true;
    return false;
}

void FitterProgram::clear_everything() {
    state() = AnalysisState();
    slope.reset();
    clear_subplot(1);
    clear_subplot(2);
}

}  // namespace tavrell
