// Why a well got no amount, and the remark beside its result: the texts of the Excel report,
// in its priority order, for every writer that lists wells (the report, the batch summary).
#pragma once

#include <string>
#include <vector>

#include "engine/core_program.hpp"

namespace tavrell {

// One run of a rich text; a subscript run is shown lowered where the writer can.
struct TextRun {
    const char* text;
    bool sub = false;
};
using TextRuns = std::vector<TextRun>;

struct FailureReason {
    FlagList AnalysisState::*flags;
    TextRuns runs;
};

// Failure reasons, highest priority first: a well gets the first one whose list holds it.
const std::vector<FailureReason>& failure_reasons();

// The runs of the well's failure reason; null when no list holds the well.
const TextRuns* failure_reason_runs(const AnalysisState& state, const std::string& key);

// The well's failure reason as plain text (subscripts written inline: "A1"); empty when none.
std::string failure_reason_text(const AnalysisState& state, const std::string& key);

// The remark beside a result: "high fitting error of some parameters" for a sample well with an
// amount and high parameter errors, else "out of calibration range" for a well outside the
// calibration range, else empty.
std::string result_remark(const AnalysisState& state, const std::string& key,
                          const ResultValue& result);

}  // namespace tavrell
