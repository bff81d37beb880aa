// The summary table over all plates, as CSV (RFC 4180: fields with commas, quotes or line
// breaks are quoted, quotes doubled; lines end in CR LF). Texts from the files are kept from
// being read as formulas.
#include <string_view>

#include "batch/batch.hpp"
#include "engine/calibration_line.hpp"
#include "engine/failure_reasons.hpp"
#include "engine/number_text.hpp"

namespace tavrell::batch {

namespace {

// A text that a spreadsheet program would take as a formula (=, +, - or @ first, or a tab
// or CR before one) gets a leading apostrophe, so that it is shown as the text it is. Only the
// texts taken from files go through here; numbers stay numbers.
std::string text_field(const std::string& text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        return "'" + text;
    return text;
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += csv_field(fields[i]);
    }
    line += "\r\n";
    return line;
}

std::string optional_text(const OptNumber& n) {
    return n ? number_text(*n) : std::string();
}

// The calibration line once a calculation has completed; empty fields before.
std::vector<std::string> line_fields(const AnalysisState& s) {
    if (!s.is_calibration_ready)
        return {"", "", ""};
    return {optional_text(s.slope), number_text(s.intercept), optional_text(s.R2)};
}

// A failed calculation's message on one line, for the remark of wells left without a result.
std::string calculation_remark(const std::string& failure) {
    if (failure.empty())
        return {};
    std::string text = "calculation failed: " + failure;
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// The standard error and 95 % interval of an amount read from the line; empty otherwise.
std::vector<std::string> uncertainty_fields(const AnalysisState& s,
                                            const std::optional<LineStatistics>& line,
                                            const std::string& key) {
    if (line)
        if (const auto u = amount_uncertainty(s, *line, key))
            return {shortest_text(u->se), shortest_text(u->low), shortest_text(u->high)};
    return {"", "", ""};
}

std::string well_row(const std::string& plate, const AnalysisState& s, const std::string& key,
                     const std::vector<std::string>& line, const std::string& failure,
                     const std::optional<LineStatistics>& statistics) {
    std::string result, remark = calculation_remark(failure);
    if (auto found = s.result.find(key); found != s.result.end()) {
        result = found->second.is_mark() ? kFailureMark : number_text(found->second.amount());
        remark = result_remark(s, key, found->second);
    }
    std::vector<std::string> fields = {text_field(plate), text_field(key), result,
                                       failure_reason_text(s, key), text_field(remark)};
    fields.insert(fields.end(), line.begin(), line.end());
    const std::vector<std::string> uncertainty = uncertainty_fields(s, statistics, key);
    fields.insert(fields.end(), uncertainty.begin(), uncertainty.end());
    return csv_line(fields);
}

}  // namespace

std::string summary_header() {
    return csv_line({"plate", "well", "result (pmol)", "failure reason", "remark", "slope",
                     "intercept", "R2", "se (pmol)", "ci95 low (pmol)", "ci95 high (pmol)"});
}

std::string summary_rows(const std::string& plate, const PlateAnalysis& analysis) {
    if (!analysis.program)
        return csv_line(
            {text_field(plate), "", "", text_field(analysis.failure), "", "", "", "", "", "", ""});
    const AnalysisState& s = analysis.program->state();
    const std::vector<std::string> line = line_fields(s);
    const std::optional<LineStatistics> statistics = line_statistics(s);
    std::string rows;
    for (const auto& entry : s.double_fitted)
        rows += well_row(plate, s, entry.first, line, analysis.calculation_failure, statistics);
    return rows;
}

}  // namespace tavrell::batch
