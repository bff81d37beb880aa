// The analysis engine: the whole state of one analysis and its operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/export_traces.hpp"
#include "engine/figure.hpp"
#include "engine/fitter.hpp"
#include "engine/plate_format.hpp"
#include "engine/timing.hpp"
#include "engine/values.hpp"

namespace tavrell {

// ---- Model functions and well keys -------------------------------------------------------

// Keys of `raw` that name no well: the time axis, and the cycle numbers a reader keeps there.
inline constexpr const char* kTimeKey = "Time";
inline constexpr const char* kCycleKey = "Cycle";
// True for a key the engine keeps for itself in `raw` (kTimeKey, kCycleKey): never a well's.
bool is_reserved_key(const std::string& key);

// -A1 e^(-k1 t) - A2 e^(-k2 t) + y0
double double_exp_func(double t, double A1, double k1, double A2, double k2, double y0);
std::vector<double> double_exp_func(const std::vector<double>& x, double A1, double k1, double A2,
                                    double k2, double y0);
// -A1 e^(-k1 t) + y0
double single_exp_func(double t, double A1, double k1, double y0);
std::vector<double> single_exp_func(const std::vector<double>& x, double A1, double k1, double y0);
// a x + b
double lin(double x, double a, double b);
std::vector<double> lin(const std::vector<double>& x, double a, double b);

// The times of a trimmed trace: the lag trimming cuts readings off the front, so they are the
// last entries of the time axis, one per reading. None for a trace longer than the axis.
std::optional<std::span<const double>> trimmed_times(const std::vector<double>& readings,
                                                     const std::vector<double>& axis);

// ---- The analysis state -------------------------------------------------------------------

// Every field of the analysis except the chart figure. Plain data: it can be copied, which
// lets operations build their result aside and apply it only when complete.
struct AnalysisState {
    OrderedMap<std::vector<double>> raw;
    OrderedMap<std::vector<double>> lag_splitted;
    OrderedMap<FitRecord> double_fitted;
    OrderedMap<SingleFitRecord> single_fitted;
    OrderedMap<ResultValue> result;
    OrderedMap<Number> calib_all;
    OrderedMap<Number> calib_eff;
    OrderedMap<Number> outer;
    OrderedMap<Number> zero;
    std::vector<double> x_minutes;
    OptNumber average_k2;
    std::vector<double> calAmplitude;
    std::vector<Number> x_pmol;
    OptNumber slope = Number::whole(0);
    Number intercept = Number::whole(0);
    OptNumber R2;
    bool is_calibration_ready = false;
    long long split_j = 0;
    FlagList runtwarn;
    FlagList optwarn;
    OptNumber min_cal;
    OptNumber max_cal;
    FlagList outer_results;
    FlagList empty_wells;
    FlagList Akaike_single;
    std::optional<double> AIC_single;
    FlagList equal_k1_k2;
    FlagList wrong_k1;
    FlagList wrong_k2;
    FlagList negative_A1;
    FlagList close_to_zero;
    FlagList A1_high_error;
    FlagList param_high_error;

    // The plate the analysis's wells lie on, told from the keys of `raw`: a stored analysis
    // carries no format of its own, so a reopened one is told the same way.
    PlateFormat plate_format() const;
    // Whether `raw` holds any well (and not only the time axis or the cycle numbers).
    bool holds_wells() const;

    bool operator==(const AnalysisState&) const = default;
};

class FitterProgram : public AnalysisState {
  public:
    Figure fig{2};
    Panel& ax = fig.panels[0];   // fitted curves
    Panel& ax2 = fig.panels[1];  // calibration

    // Worker threads of a fitting run; 0 means one per core. The results do not depend on it.
    unsigned fitting_threads = 0;
    // Evaluation cap of a fit's first attempt; a fit without optimum is made again with
    // kSecondAttemptFactor times as many. Lowered by tests to reach the second attempt.
    std::int64_t first_evaluation_cap = kFirstEvaluationCap;

    FitterProgram();
    FitterProgram(const FitterProgram&) = delete;
    FitterProgram& operator=(const FitterProgram&) = delete;

    AnalysisState& state() { return *this; }
    const AnalysisState& state() const { return *this; }

    void clear_subplot(int subplot_index);
    void clear_everything();

    // Readers of the instrument exports (engine/readers/): they return what they read and
    // leave the analysis as it is.
    static ExportTraces filereader_CFX(const std::string& file_path);
    static ExportTraces filereader_AriaMx(const std::string& file_path);
    // A QuantStudio/StepOne export is a whole run: its traces and cycle numbers replace `raw`,
    // and its segments then give the time axis.
    void filereader_QuantStudio(const std::string& file_path);

    // Time axis and traces (engine/time_axis.hpp), with the timing as typed. A CFX or AriaMx
    // export continues the loaded traces; its cycle length is read only when it has cycles.
    void process_data_CFX(const ExportTraces& traces, const std::string& scan_freq);
    void process_data_AriaMx(const ExportTraces& traces, const std::string& scan_freq);
    void process_data_QS(const std::vector<std::vector<std::string>>& time_list);
    // The same with a timing already parsed, for an export of any layout: a cycle length
    // continues the loaded traces; segments time a whole run, whose traces replace them.
    void take_export(const ExportTraces& traces, const Timing& timing);
    // A whole run's traces and cycle numbers replace `raw`, waiting for its segments.
    void take_whole_run(const ExportTraces& traces);

    // Charts (charts.cpp): they fill panels and never repaint.
    void draw_curve(Panel& ax, const std::string& keys) const;
    void draw_calib(Panel& ax) const;
    void calib_magnifier(const std::string& key);

    // Lag trimming and fitting (fitting.cpp).
    void curve_analysis();
    void single_fitting(const std::string& keys);
    void double_fitting();

    // Calibration and quantification: stores what the calculation stage returns
    // (engine/calibration.hpp); throws its failure after storing what was decided before it.
    void calib_calc();

    // Excel report. Defined in render/report.cpp, part of tavrell_render (the library that
    // draws with Qt): a program that calls it links that library.
    void export_to_Excel(const std::string& file_name) const;
};

}  // namespace tavrell
