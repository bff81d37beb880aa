/*
 * Evaluates the fit models and moves instrument exports into the analysis state. An export timed
 * by a cycle length continues the traces already loaded; one timed by segments is a whole run that
 * replaces them. A QuantStudio export arrives in two steps, first its traces and cycle numbers and
 * then its segments, and the second step fails unless the first has left the cycle numbers in
 * `raw`. New traces and times are worked out before they are stored in `raw`.
 */
#include "engine/core_program.hpp"

#include <array>
#include <cmath>

#include "engine/number_text.hpp"
#include "engine/readers/readers.hpp"
#include "engine/time_axis.hpp"

namespace tavrell {

// The models are the fitter's kernels: one writing of each serves the fits, the charts and
// the report.
double double_exp_func(double t, double A1, double k1, double A2, double k2, double y0) {
    // Builds a vector for a single time; for a whole axis the overload below does it in one call.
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
    // last() must not be asked for more entries than the axis has. With 100 times and 97 readings
    // the result is entries 3 to 99. It is a view into `axis`, which therefore has to outlive it.
    if (readings.size() > axis.size())
        return std::nullopt;
    return std::span<const double>(axis).last(readings.size());
}

FitterProgram::FitterProgram() {
    fig.wspace = 0.3;
}

// Panels are counted from 1; any other index does nothing.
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
    // Replaces the state fields only: the thread count and the evaluation cap stay, and the
    // panels, which are not part of the state, are cleared separately. A fresh state has a slope
    // of 0, so the reset below is what leaves it without a value.
    state() = AnalysisState();
    slope.reset();
    clear_subplot(1);
    clear_subplot(2);
}

ExportTraces FitterProgram::filereader_CFX(const std::string& file_path) {
    return read_cfx(file_path);
}

ExportTraces FitterProgram::filereader_AriaMx(const std::string& file_path) {
    return read_ariamx(file_path);
}

void FitterProgram::filereader_QuantStudio(const std::string& file_path) {
    take_whole_run(read_quantstudio(file_path));
}

void FitterProgram::take_whole_run(const ExportTraces& traces) {
    // Only `raw` changes; split_j and any earlier results stay as they were.
    raw = whole_run_traces(traces);
}

namespace {

// The cycle length of an export, read from its text only when the export has cycles.
Timing cycle_length_for(const ExportTraces& traces, const std::string& scan_freq) {
    // Without cycles the typed text is not looked at, and a default cycle length still sends
    // take_export() down its continuing path.
    return traces.cycles.empty() ? Timing(CycleLength{}) : typed_cycle_length(scan_freq);
}

}  // namespace

void FitterProgram::process_data_CFX(const ExportTraces& traces, const std::string& scan_freq) {
    take_export(traces, cycle_length_for(traces, scan_freq));
}

void FitterProgram::process_data_AriaMx(const ExportTraces& traces, const std::string& scan_freq) {
    take_export(traces, cycle_length_for(traces, scan_freq));
}

void FitterProgram::process_data_QS(const std::vector<std::vector<std::string>>& time_list) {
    auto cycles = raw.find(kCycleKey);
    if (cycles == raw.end())
        throw Failure("No QuantStudio cycle numbers are loaded: open a QuantStudio export first.");
    const auto timing = std::get<SegmentTiming>(typed_segments(time_list));
    // Computed before `raw` is touched, so a failure here leaves the loaded run as it was, and the
    // iterator is no longer needed once a new key may be added.
    std::vector<double> time = segment_times(cycles->second, timing.segments);
    raw[kTimeKey] = std::move(time);
    split_j = timing.counted ? 1 : 0;
}

void FitterProgram::take_export(const ExportTraces& traces, const Timing& timing) {
    if (const auto* length = std::get_if<CycleLength>(&timing)) {
        // This path leaves split_j alone; only segments set it.
        raw = continued_traces(state(), traces, length->seconds);
        return;
    }
    const auto& segments = std::get<SegmentTiming>(timing);
    // Built aside and moved into `raw` once its times exist, so a failure on the way keeps the
    // traces loaded before.
    Traces run = whole_run_traces(traces);
    // The right side of an assignment is evaluated first, so the cycle numbers are read before the
    // time key may be added to the map.
    run[kTimeKey] = segment_times(run[kCycleKey], segments.segments);
    raw = std::move(run);
    split_j = segments.counted ? 1 : 0;
}

}  // namespace tavrell
