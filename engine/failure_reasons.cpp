/*
 * Finds why a well has no amount by testing its key against the flag lists of an AnalysisState,
 * and turns the first hit into report text. A single static table pairs a pointer to each list
 * with its text runs, and the order of its rows is the priority. failure_reason_runs walks that
 * table and failure_reason_text joins the runs it finds. result_remark tests its own lists without
 * the table.
 */
#include "engine/failure_reasons.hpp"

namespace tavrell {

const std::vector<FailureReason>& failure_reasons() {
    // Built on the first call and kept, so pointers to its runs stay valid. A well in both
    // equal_k1_k2 and wrong_k1 gets the earlier row, "equal k1 and k2 observed".
    static const std::vector<FailureReason> reasons = {
        {&AnalysisState::Akaike_single, {{"no specific dNTP incorporation phase observed"}}},
        {&AnalysisState::A1_high_error, {{"high fitting error of A"}, {"1", true}, {" parameter"}}},
        {&AnalysisState::equal_k1_k2,
         {{"equal k"}, {"1", true}, {" and k"}, {"2", true}, {" observed"}}},
        {&AnalysisState::wrong_k1,
         {{"k"},
          {"1", true},
          {" is in the range of typical k"},
          {"2", true},
          {". If the empty wells of the plate contained Fluorescence data, please delete them "
           "and do the analysis again to get result of this well."}}},
        {&AnalysisState::wrong_k2, {{"wrong k"}, {"2", true}}},
        {&AnalysisState::close_to_zero, {{"out of calibration range"}}},
        {&AnalysisState::negative_A1, {{"negative A"}, {"1", true}}},
        {&AnalysisState::empty_wells, {{"very low total Amplitude"}}},
        {&AnalysisState::param_high_error, {{"high fitting error of some parameters"}}},
    };
    return reasons;
}

const TextRuns* failure_reason_runs(const AnalysisState& state, const std::string& key) {
    for (const FailureReason& reason : failure_reasons())
        if (contains(state.*reason.flags, key))
            return &reason.runs;
    return nullptr;
}

std::string failure_reason_text(const AnalysisState& state, const std::string& key) {
    std::string text;
    if (const TextRuns* runs = failure_reason_runs(state, key))
        for (const TextRun& run : *runs)
            text += run.text;
    return text;
}

std::string result_remark(const AnalysisState& state, const std::string& key,
                          const ResultValue& result) {
    // A key in calib_all, or a result that is a mark, skips this remark but can still get the one
    // below.
    if (contains(state.param_high_error, key) && !result.is_mark() &&
        !state.calib_all.contains(key))
        return "high fitting error of some parameters";
    if (contains(state.outer_results, key))
        return "out of calibration range";
    return {};
}

}  // namespace tavrell
