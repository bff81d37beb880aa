#include "engine/core_program.hpp"

#include <cmath>

#include "engine/message_text.hpp"
#include "engine/number_text.hpp"

namespace tavrell {

double double_exp_func(double t, double A1, double k1, double A2, double k2, double y0) {
    return -A1 * std::exp(-k1 * t) - A2 * std::exp(-k2 * t) + y0;
}

std::vector<double> double_exp_func(const std::vector<double>& x, double A1, double k1, double A2,
                                    double k2, double y0) {
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = double_exp_func(x[i], A1, k1, A2, k2, y0);
    return y;
}

double single_exp_func(double t, double A1, double k1, double y0) {
    return -A1 * std::exp(-k1 * t) + y0;
}

std::vector<double> single_exp_func(const std::vector<double>& x, double A1, double k1, double y0) {
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = single_exp_func(x[i], A1, k1, y0);
    return y;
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

std::pair<int, int> keys_to_index(const std::string& key) {
    if (key.size() != 2 && key.size() != 3)
        throw Failure("Not a well key: '" + excerpt(key) + "' (a row letter and a column number)");
    std::string digits = key.substr(1);
    for (char c : digits)
        if (c < '0' || c > '9')
            throw Failure("Not a well key: '" + excerpt(key) + "'");
    int row = static_cast<unsigned char>(key[0]) - 'A' + 1;
    return {row, std::stoi(digits)};
}

std::string index_to_keys(int row, int column) {
    std::string key(1, static_cast<char>('A' - 1 + row));
    key.append(std::to_string(column));
    return key;
}

bool is_reserved_key(const std::string& key) {
    return key == kTimeKey || key == kCycleKey;
}

bool is_plate_well(const std::string& key) {
    if (key.size() != 2 && key.size() != 3)
        return false;
    if (key[1] == '0')
        return false;
    try {
        auto [row, column] = keys_to_index(key);
        return row >= 1 && row <= 8 && column >= 1 && column <= 12;
    } catch (const Failure&) {
        return false;
    }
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

void FitterProgram::clear_everything() {
    state() = AnalysisState();
    slope.reset();
    clear_subplot(1);
    clear_subplot(2);
}

}  // namespace tavrell
