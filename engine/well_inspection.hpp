// One well looked at closely: all its readings with the lag phase marked, both fitted models
// and their residuals, the parameters with their standard errors, the information criteria and
// which model they chose, how the fitter ended, and every check that marked the well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core_program.hpp"

namespace tavrell {

// How the fitter ended when a well's fit is made again from its readings: the fits the
// analysis holds do not record it, and the same readings give the same fit to the bit.
struct FitOutcome {
    int status = 0;                // lmdif's info
    std::string stop_reason;       // what the status means
    std::int64_t evaluations = 0;  // model evaluations of the attempt that ended the fit
    bool second_attempt = false;
    std::int64_t first_attempt_evaluations = 0;  // those of the first, after a second attempt
    bool same_as_stored = false;                 // the parameters equal the stored fit's
    std::string failure;                         // the fit failed: why (then the rest is empty)
};

// One fitted model of the well.
struct ModelInspection {
    std::vector<double> params;           // A1, k1, A2, k2, y0 or A1, k1, y0
    std::vector<double> standard_errors;  // one per parameter
    double chi_square = 0;
    double rss = 0;                 // residual sum of squares over the trimmed readings
    double criterion = 0;           // corrected Akaike criterion (AICc)
    std::vector<double> residuals;  // reading - model, per trimmed reading
    std::optional<FitOutcome> outcome;
};

struct WellInspection {
    std::string key;
    std::vector<double> minutes;   // time of every reading
    std::vector<double> readings;  // every reading of the well
    std::size_t lag_readings = 0;  // the leading readings cut off as the lag phase
    bool trimmed = false;          // the well has a trimmed trace
    std::optional<ModelInspection> double_fit, single_fit;
    bool single_chosen = false;  // the criterion preferred the single model
    std::string result;          // the result as the grid shows it; empty for none
    // The amount's standard error and 95 % interval ("± 0.21 pmol (95 %: 2.55 to 3.45)"), or
    // why it has none; empty for a well whose amount is not read from the line.
    std::string amount_interval;
    std::string remark;
    std::string failure_reason;
    std::vector<std::string> flags;  // every check or warning that holds the well, in words
};

// What the analysis holds about the well. With refit, both fits are made again from the
// well's readings (first attempt capped at first_cap, as in the fitting run) to learn how the
// fitter ended; that takes as long as the well's fit took.
WellInspection inspect_well(const AnalysisState& state, const std::string& key, bool refit,
                            std::int64_t first_cap = kFirstEvaluationCap);

// The wells the analysis has readings of, in their order: what an inspection steps through.
std::vector<std::string> inspectable_wells(const AnalysisState& state);

// Colours of the inspection charts, chosen so that the two fits and the readings are told
// apart on a white background.
inline constexpr const char* kInspectedReadings = "dimgray";
inline constexpr const char* kInspectedLag = "darkgray";
inline constexpr const char* kInspectedDouble = "crimson";
inline constexpr const char* kInspectedSingle = "royalblue";

// The well's readings (the lag phase unfilled) with both fitted curves on fits, and the
// residuals of both fits over time with a zero line on residuals. Both panels are cleared first.
void draw_inspection(const WellInspection& well, Panel& fits, Panel& residuals);

}  // namespace tavrell
