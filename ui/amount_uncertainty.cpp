/*
 * Turns the analysis state and its calibration line into statements of how certain a well's amount
 * is. well_uncertainty pairs the line's statistics with either an interval for the well or the
 * reason there is none. well_tooltip sorts a well by its result and calls on that pairing just for
 * amounts that are neither marks nor known calibration amounts.
 */
#include "ui/amount_uncertainty.hpp"

#include <fmt/format.h>

#include "engine/failure_reasons.hpp"
#include "engine/number_text.hpp"

namespace tavrell {

namespace {

// Four significant digits: enough to read an interval, short enough for a tooltip.
std::string brief(double v) {
    // Large values switch to exponent form: 123456 becomes 1.235e+05.
    return fmt::format("{:.4g}", v);
}

}  // namespace

WellUncertainty well_uncertainty(const AnalysisState& s, const std::optional<LineStatistics>& line,
                                 const std::string& key) {
    // Without a line the amount and the reason both stay empty.
    WellUncertainty u{line, std::nullopt, ""};
    if (!line)
        return u;
    u.amount = amount_uncertainty(s, *line, key);
    const auto result = s.result.find(key);
    // A mark holds no amount and a calibration well's amount is given, so neither gets a reason.
    const bool read_from_line = result != s.result.end() && !result->second.is_mark() &&
                                s.calib_all.find(key) == s.calib_all.end();
    if (!u.amount && read_from_line)
        u.missing_reason = missing_interval_reason(*line);
    return u;
}

std::string well_tooltip(const AnalysisState& s, int row, int column) {
    if (row < 1 || column < 1)
        return "";
    const std::string key = index_to_keys(row, column);
    const auto result = s.result.find(key);
    if (result == s.result.end())
        return "";
    // Marks must leave here, since amount() is read further down.
    if (result->second.is_mark()) {
        const std::string reason = failure_reason_text(s, key);
        return key + ": no amount" + (reason.empty() ? "" : ": " + reason);
    }
    const std::string amount = result_text(result->second) + " pmol";
    if (s.calib_all.find(key) != s.calib_all.end())
        return key + ": calibration well, known amount " + amount;
    const WellUncertainty u = well_uncertainty(s, line_statistics(s), key);
    if (u.amount)
        return fmt::format("{}: {} pmol, se {} pmol, 95 % interval {} to {} pmol", key,
                           brief(result->second.amount().value), brief(u.amount->se),
                           brief(u.amount->low), brief(u.amount->high));
    return key + ": " + amount + (u.missing_reason.empty() ? "" : "; " + u.missing_reason);
}

}  // namespace tavrell
