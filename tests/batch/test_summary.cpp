/*
 * Checks the text the batch writes for a plate: the failure reason and remark of a well, and the
 * CSV rows built from them. The tests fill an AnalysisState or FitterProgram by hand, so the
 * expected text depends on a few fields and not on a real fit. The CSV tests pass a PlateAnalysis
 * to summary_rows and compare either the raw text, for quoting and line ends, or the cells that
 * parse_csv gives back. Only the uncertainty test runs calib_calc; the other tests with a line set
 * slope, intercept and R2 themselves.
 */
#include <gtest/gtest.h>

#include "engine/calibration_line.hpp"
#include "engine/failure_reasons.hpp"
#include "engine/number_text.hpp"
#include "tests/batch/batch_support.hpp"

namespace tavrell {
namespace {

// Only the first parameter differs between the wells of these tests. The other four are fixed, and
// the fourth, 0.0004, is the value the uncertainty test also sets as average_k2.
FitRecord fit_with(double A1) {
    FitRecord fit;
    fit.params = {A1, 0.004, 800, 0.0004, 1500};
    return fit;
}

// A well may stand in several lists, but one reason is reported. A2 has both a parameter error and
// an entry in empty_wells, and the latter wins; A3 shows that param_high_error also yields to the
// more specific lists.
TEST(FailureReasons, HighestPriorityFirstAsPlainText) {
    AnalysisState s;
    s.param_high_error = {"A1", "A2", "A3"};
    s.empty_wells = {"A2"};
    s.A1_high_error = {"A3"};
    s.Akaike_single = {"A3"};
    s.wrong_k1 = {"A4"};
    EXPECT_EQ(failure_reason_text(s, "A1"), "high fitting error of some parameters");
    EXPECT_EQ(failure_reason_text(s, "A2"), "very low total Amplitude");
    EXPECT_EQ(failure_reason_text(s, "A3"), "no specific dNTP incorporation phase observed");
    // The first 32 characters end right after "typical k2"; the full reason goes on with advice
    // about the empty wells.
    EXPECT_EQ(failure_reason_text(s, "A4").substr(0, 32), "k1 is in the range of typical k2");
    EXPECT_EQ(failure_reason_text(s, "B1"), "");
    // A well without a reason gives a null pointer here, so callers must test it before use.
    EXPECT_EQ(failure_reason_runs(s, "B1"), nullptr);
}

// The remark depends on the result as well as on the lists. A1 has a high parameter error, which
// is remarked beside the number 3.0 but not beside a mark. Being out of range comes before the
// parameter error, as A2 and A3 are in both lists, and it is remarked for a mark too.
TEST(FailureReasons, RemarkOfAResult) {
    AnalysisState s;
    s.param_high_error = {"A1", "A2", "A3"};
    s.outer_results = {"A2", "A3", "A4"};
    s.calib_all["A2"] = 10.0;
    EXPECT_EQ(result_remark(s, "A1", Number(3.0)), "high fitting error of some parameters");
    EXPECT_EQ(result_remark(s, "A1", ResultValue::mark()), "");
    EXPECT_EQ(result_remark(s, "A2", Number(10.0)), "out of calibration range");  // calibration
    EXPECT_EQ(result_remark(s, "A3", ResultValue::mark()), "out of calibration range");
    EXPECT_EQ(result_remark(s, "A5", Number(3.0)), "");
}

// The three wells cover the three states of a result: a number, a mark, and no entry at all. Each
// still gets its row, because the rows follow double_fitted and not result.
TEST(BatchSummary, OneRowPerFittedWellWithTheLineOfThePlate) {
    batch::PlateAnalysis a;
    a.program = std::make_unique<FitterProgram>();
    FitterProgram& p = *a.program;
    p.double_fitted["B1"] = fit_with(100);
    p.double_fitted["B2"] = fit_with(200);
    p.double_fitted["B3"] = fit_with(300);
    p.result["B1"] = Number::whole(10);
    p.result["B2"] = ResultValue::mark();
    p.wrong_k1 = {"B2"};
    // The line is set directly, with no calibration wells behind it, which is why the three
    // uncertainty cells of B1 are expected to be empty.
    p.slope = Number(150.5);
    p.intercept = Number(-2.0);
    p.R2 = Number(0.99);
    p.is_calibration_ready = true;

    std::string csv = batch::summary_header() + batch::summary_rows("plate, \"one\"", a);
    auto rows = test::parse_csv(csv);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"plate", "well", "result (pmol)", "failure reason",
                                                 "remark", "slope", "intercept", "R2", "se (pmol)",
                                                 "ci95 low (pmol)", "ci95 high (pmol)"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"plate, \"one\"", "B1", "10", "", "", "150.5",
                                                 "-2.0", "0.99", "", "", ""}));
    // A mark is written as "x", which keeps it apart from the empty cell of B3.
    EXPECT_EQ(rows[2][2], "x");
    EXPECT_EQ(rows[2][3], failure_reason_text(p, "B2"));
    EXPECT_EQ(rows[3][2], "");  // no result: a well that was not in the calculation
    // Quotes doubled, fields with commas quoted, lines ending in CR LF.
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2, 19), "\"plate, \"\"one\"\"\",B1");
    // This reason contains a comma, so its field must open with a quote straight after the
    // separator.
    EXPECT_NE(csv.find(",\"k1 is in the range of typical k2. If the empty wells"),
              std::string::npos);
}

// Both kinds of row must still have eleven fields, or the columns would shift under the header. A
// fitted plate without a calculation fills only plate and well; a refused plate has no program,
// leaves the well empty and puts its failure in the fourth field. The line break inside the
// failure stays, held by the quotes.
TEST(BatchSummary, NoLineBeforeACalculationAndOneRowForAPlateNotAnalysed) {
    batch::PlateAnalysis fitted;
    fitted.program = std::make_unique<FitterProgram>();
    fitted.program->double_fitted["C1"] = fit_with(100);
    EXPECT_EQ(batch::summary_rows("p", fitted), "p,C1,,,,,,,,,\r\n");

    batch::PlateAnalysis refused;
    refused.failure = "Missing data: this file\nsays \"no\"";
    EXPECT_EQ(batch::summary_rows("q", refused),
              "q,,,\"Missing data: this file\nsays \"\"no\"\"\",,,,,,,\r\n");
}

// An amount read from a line of three or more wells has its standard error and interval; a
// calibration well's known amount and an amount from a line of two wells have none.
TEST(BatchSummary, AmountsReadFromTheLineCarryTheirUncertainty) {
    // A straight line through two points fits them exactly and leaves no scatter to estimate an
    // error from. The third point adds one degree of freedom: amplitudes rise by 22 per pmol from
    // 1 to 2 and by 21.5 from 2 to 4, so the three are slightly off a line.
    for (const std::size_t wells : {3, 2}) {
        SCOPED_TRACE(wells);
        batch::PlateAnalysis a;
        a.program = std::make_unique<FitterProgram>();
        FitterProgram& p = *a.program;
        p.average_k2 = Number(0.0004);
        const double amounts[] = {1, 2, 4}, amplitudes[] = {30, 52, 95};
        for (std::size_t i = 0; i < wells; ++i) {
            const std::string key = "A" + std::to_string(i + 1);
            p.double_fitted[key] = fit_with(amplitudes[i]);
            p.calib_all[key] = Number(amounts[i]);
        }
        // B1 has a fit but no known amount, so it is the one sample. It is added after the
        // calibration wells and is therefore the last row.
        p.double_fitted["B1"] = fit_with(70);
        for (const auto& entry : p.double_fitted)
            p.raw[entry.first] = {0.0, 1000.0};
        // The fits, known amounts and raw readings must be in place before this call, since the
        // line is worked out from the program's state.
        p.calib_calc();

        const auto rows = test::parse_csv(batch::summary_rows("p", a));
        ASSERT_EQ(rows.size(), wells + 1);
        const auto line = line_statistics(p);
        ASSERT_TRUE(line.has_value());
        const auto u = amount_uncertainty(p, *line, "B1");
        ASSERT_EQ(u.has_value(), wells == 3);
        // Fields 8 to 10 are the standard error and the two ends of the interval.
        const std::vector<std::string> sample(rows.back().begin() + 8, rows.back().end());
        if (u)
            EXPECT_EQ(sample, (std::vector<std::string>{shortest_text(u->se),
                                                        shortest_text(u->low),
                                                        shortest_text(u->high)}));
        else
            EXPECT_EQ(sample, (std::vector<std::string>{"", "", ""}));
        EXPECT_EQ(rows[0][8], "");  // a calibration well
    }
}

// A spreadsheet may take a cell that starts with =, +, -, @, a tab or a carriage return as a
// formula. Such texts get a leading apostrophe, whether they are plate names, well names or
// failures, while A7 stays as it is. Negative numbers must not get one, or they would turn into
// text.
TEST(BatchSummary, TextsFromFilesAreNeverReadAsFormulasButNumbersStayNumbers) {
    batch::PlateAnalysis a;
    a.program = std::make_unique<FitterProgram>();
    FitterProgram& p = *a.program;
    for (const char* key :
         {"=HYPERLINK(\"http://x\",\"A1\")", "+A2", "-A3", "@A4", "\tA5", "\rA6", "A7"})
        p.double_fitted[key] = fit_with(100);
    p.result["-A3"] = Number(-2.5);
    p.slope = Number(-1.5);
    p.intercept = Number(-0.5);
    p.R2 = Number(0.9);
    p.is_calibration_ready = true;
    auto rows = test::parse_csv(batch::summary_rows("@plate", a));
    ASSERT_EQ(rows.size(), 7u);
    const char* shown[] = {
        "'=HYPERLINK(\"http://x\",\"A1\")", "'+A2", "'-A3", "'@A4", "'\tA5", "'\rA6", "A7"};
    // The rows come in the order the wells were added, not sorted: "=" is expected before "+",
    // although it has the higher character code.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], "'@plate");
        EXPECT_EQ(rows[i][1], shown[i]);
        EXPECT_EQ(rows[i][5], "-1.5");
    }
    // Row 2 is the well "-A3": its name is prefixed, but its result of -2.5 is not.
    EXPECT_EQ(rows[2][2], "-2.5");
    EXPECT_EQ(rows[2][6], "-0.5");

    batch::PlateAnalysis refused;
    refused.failure = "-x.xlsx: The workbook is damaged";
    EXPECT_EQ(test::parse_csv(batch::summary_rows("-x", refused))[0][3],
              "'-x.xlsx: The workbook is damaged");
}

}  // namespace
}  // namespace tavrell
