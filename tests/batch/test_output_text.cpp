// Text from an export reaches three outputs: the report, the summary and the analysis file.
// Each well key must read the same in all three, and a key that one of them could not hold
// (a character XML does not allow, bytes that are not UTF-8) refuses the plate instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/workbook.hpp"
#include "storage/analysis_file.hpp"
#include "tests/batch/batch_support.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

namespace tavrell {
namespace {

namespace fs = std::filesystem;
using test::example;

// The example CFX export with the headings of its first wells renamed.
void renamed_cfx_example(const std::string& path, const std::vector<std::string>& keys) {
    // Copies the first sheet cell by cell, keeping the cell values as read, and writes them as a
    // new workbook with only the headings changed.
    Workbook book = Workbook::open(example("cfx_plate.xlsx"));
    const Sheet& sheet = book.sheet(0);
    test::FixtureRows rows;
    for (std::size_t r = 0; r < sheet.rows(); ++r) {
        std::vector<CellValue> row;
        for (std::size_t c = 0; c < sheet.columns(); ++c)
            row.push_back(sheet.cell(r, c));
        rows.push_back(row);
    }
    // The first two columns are not wells, so keys[0] lands in column C, and four keys fill C to
    // F. The export must have at least keys.size() + 2 columns, or this writes past the end of the
    // row.
    for (std::size_t k = 0; k < keys.size(); ++k)
        rows[0][2 + k] = keys[k];
    test::write_xlsx(path, {{sheet.name(), rows}});
}

// Every text cell of every sheet of the report.
std::set<std::string> report_texts(const std::string& path) {
    // A set drops position and repeats: it can tell that a text is somewhere in the report, not
    // where or how often.
    std::set<std::string> texts;
    Workbook report = Workbook::open(path);
    for (std::size_t i = 0; i < report.sheet_count(); ++i) {
        const Sheet sheet = report.sheet(i);
        for (std::size_t r = 0; r < sheet.rows(); ++r)
            for (std::size_t c = 0; c < sheet.columns(); ++c)
                if (is_text(sheet.cell(r, c)))
                    texts.insert(std::get<std::string>(sheet.cell(r, c)));
    }
    return texts;
}

TEST(BatchOutputText, EveryKeyReadsTheSameInTheReportTheSummaryAndTheAnalysisFile) {
    test::TempDir dir;
    // Each key strains a different encoding step: a two-byte UTF-8 character, a four-byte one
    // beyond U+FFFF, a quote and a comma that CSV must quote, and a tab. The first two literals
    // are split because a hex escape would otherwise take in the digit that follows it.
    const std::vector<std::string> keys = {"\xC2\xB5" "2", "\xF0\x9D\x84\x9E" "3", "Q\"1,x",
                                           "tab\tkey"};
    renamed_cfx_example(dir.file("plate.xlsx"), keys);
    test::BatchRun run = test::run_batch(
        {"--cycle-length", "30", "--output", dir.file("out"), dir.file("plate.xlsx")});
    ASSERT_EQ(run.status, batch::kExitSuccess) << run.err;

    FitterProgram analysis;
    read_analysis_text(test::read_file(dir.file("out/plate.dntp")), analysis.state());
    std::set<std::string> in_analysis;
    for (const auto& [key, fit] : analysis.double_fitted)
        in_analysis.insert(key);
    std::set<std::string> in_summary;
    const auto rows = test::parse_csv(test::read_file(dir.file("out/summary.csv")));
    // Row 0 holds the column headings, and the second column holds the well key.
    for (std::size_t r = 1; r < rows.size(); ++r)
        in_summary.insert(rows[r][1]);
    const std::set<std::string> in_report = report_texts(dir.file("out/plate-report.xlsx"));

    // The summary and the analysis file must name exactly the same wells. The report also holds
    // headings and other texts, so for it only the presence of each key can be asked.
    EXPECT_EQ(in_summary, in_analysis);
    // Equal sets alone would also pass if a renamed well were missing from both files, so each key
    // is looked for by name.
    for (const std::string& key : keys) {
        EXPECT_TRUE(in_analysis.contains(key)) << key;
        EXPECT_TRUE(in_report.contains(key)) << key;
    }
    for (const std::string& key : in_analysis)
        EXPECT_TRUE(in_report.contains(key)) << key;
}

TEST(BatchOutputText, AKeyNoOutputCouldHoldRefusesThePlateAndWritesNothingForIt) {
    test::TempDir dir;
    // A null character and a lone surrogate, both written as character references that XML
    // forbids, and the spreadsheet escape _x0001_, which stands for the control character U+0001.
    const std::string cases[] = {"A1&#0;zz", "A1_x0001_", "A1&#xD800;"};
    for (const std::string& heading : cases) {
        const std::string plate = dir.file("bad.xlsx");
        // The sheet's XML is written by hand so that the heading reaches the reader exactly as
        // spelled. The rest is a plausible export, with cycle 1 and reading 5, which leaves the
        // heading as the reason for the refusal.
        test::write_zip(plate,
                        test::minimal_parts(test::sheet_xml(
                            R"(<row r="1"><c r="B1" t="inlineStr"><is><t>Cycle</t></is></c>)"
                            R"(<c r="C1" t="inlineStr"><is><t>)" + heading +
                            R"(</t></is></c></row>)"
                            R"(<row r="2"><c r="B2"><v>1</v></c><c r="C2"><v>5</v></c></row>)")));
        const std::string out = dir.file("out");
        // Every case uses the same plate name, so outputs left by an earlier case would otherwise
        // be blamed on this one.
        fs::remove_all(out);
        test::BatchRun run = test::run_batch({"--cycle-length", "30", "--output", out, plate});
        EXPECT_EQ(run.status, batch::kExitPlateFailed) << heading;
        EXPECT_NE(run.err.find("[1/1] bad: not analysed: " + plate + ": The workbook is damaged"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(out + "/bad.dntp")) << heading;
        EXPECT_FALSE(fs::exists(out + "/bad-report.xlsx")) << heading;
    }
}

}  // namespace
}  // namespace tavrell
