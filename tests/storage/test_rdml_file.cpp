/*
 * Checks the RDML export from three sides: the written XML against the published schema, the
 * written file through the program's own RDML reader, and chosen fragments of the XML itself. One
 * small analysis state feeds the first two tests, and its expected values depend on one another,
 * so a change to it touches several checks. The written archive holds two entries, the RDML
 * document and the analysis text, and both are examined. Analyses that cannot be written must be
 * refused with an exact message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/readers/archive.hpp"
#include "engine/readers/rdml.hpp"
#include "storage/analysis_file.hpp"
#include "storage/rdml_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;

namespace {

// A small calculated analysis: a time axis of four cycles, a well of a later file with two
// readings, calibration wells (one excluded, one rejected by a check), a quantified sample and
// one that got no amount.
AnalysisState small_analysis() {
    AnalysisState s;
    s.raw["A1"] = {1.5, 2.5, 3.25, 4.0};
    s.raw["B2"] = {10.0, 20.0, 30.0, 40.5};
    s.raw["C3"] = {0.1, 0.2, 0.30000000000000004, 0.4};
    // Two readings against four cycles: they belong to the end of the axis, so the 7.0 is expected
    // at cycle 3.
    s.raw["H12"] = {7.0, 8.0};
    s.raw[kTimeKey] = {30.0, 60.0, 90.0, 120.0};
    s.calib_all["A1"] = Number(2.5);
    s.calib_all["B2"] = Number(0.3);
    s.calib_all["C3"] = Number::whole(10);
    // Wells in outer are written as excluded by the user and those in zero as rejected by a check;
    // both also stay in calib_all, so their amounts are still exported.
    s.outer["B2"] = Number(0.3);
    s.zero["C3"] = Number::whole(10);
    s.result["H12"] = ResultValue(Number(4.25));
    s.result["C3"] = ResultValue::mark();
    s.negative_A1 = {"C3"};
    return s;
}

std::string schema(const std::string& name) {
    // A missing schema gives an empty path, which the test turns into a skip instead of a failure.
    auto path = std::filesystem::path(TAVRELL_FIXTURES) / "../../../shared/rdml-schema" / name;
    return std::filesystem::exists(path) ? path.string() : std::string();
}

}  // namespace

TEST(RdmlFile, ValidatesAgainstTheRdml13Schema) {
    const std::string xsd = schema("RDML_v1_3_REC.xsd");
    if (xsd.empty())
        GTEST_SKIP() << "the RDML schemas are absent: ../shared/rdml-schema";
    if (std::system("xmllint --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    test::TempDir dir;
    Archive archive(rdml_file_bytes(small_analysis()), "written");
    // xmllint works on a file, so the document is taken out of the archive first.
    test::write_file(dir.file("rdml_data.xml"), *archive.read(kRdmlDocumentName, 1 << 24));
    // Single quotes keep paths with spaces in one piece, and both output streams go to a file so
    // that a failure can show what xmllint said.
    const std::string command = "xmllint --noout --schema '" + xsd + "' '" +
                                dir.file("rdml_data.xml") + "' >'" + dir.file("out") + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << test::read_file(dir.file("out"));
}

TEST(RdmlFile, ReadsBackToTheSameTracesStandardsAndAnalysis) {
    const AnalysisState state = small_analysis();
    test::TempDir dir;
    save_rdml_file(dir.file("plate.rdml"), state);
    RdmlDocument document = read_rdml(dir.file("plate.rdml"));
    RdmlChoice choice = choose_rdml(document, std::nullopt, std::nullopt);
    EXPECT_EQ(choice.dye, kRdmlDye);
    RdmlPlate plate = rdml_plate(document, choice);
    // Without cycle numbers in the state, the cycles are counted from 1, one for each of the four
    // readings.
    EXPECT_EQ(plate.cycles, (std::vector<double>{1, 2, 3, 4}));
    // raw has five entries, but the time axis is not a well.
    ASSERT_EQ(plate.wells.size(), 4u);
    for (const auto& [key, readings] : plate.wells)
        EXPECT_EQ(readings, state.raw.at(key)) << key;  // bit for bit, in the analysis's order
    EXPECT_EQ((plate.wells.begin() + 3)->first, "H12");

    RdmlStandards standards = rdml_standards(document, choice);
    ASSERT_EQ(standards.pmol.size(), 3u);
    // Amounts are exported in nmol, so 0.3 pmol has to survive the conversion there and back
    // exactly. Only the values are compared, not whether an amount was an integer.
    for (const auto& [key, amount] : state.calib_all)
        EXPECT_EQ(standards.pmol.at(key).value, amount.value) << key;

    Archive archive(test::read_file(dir.file("plate.rdml")), "written");
    EXPECT_EQ(archive.read(kRdmlAnalysisName, 1 << 24), analysis_text(state));
    const std::string xml = *archive.read(kRdmlDocumentName, 1 << 24);
    // Reaction ids count along the rows of 12: B2 is 1 * 12 + 2 = 14 and H12 is 7 * 12 + 12 = 96.
    // The 2.5 pmol of A1 appear as 2.5E-3 nMol, and C3 carries both its exclusion and the reason
    // it got no amount.
    for (const char* expected :
         {"<react id=\"14\"><sample id=\"B2\"/><data><tar id=\"dNTP\"/><excl>excluded from the "
          "calibration line by the user</excl>",
          "<excl>left out of the calibration line: rejected by a check of its fit</excl><note>no "
          "amount: negative A1</note>",
          "<note>amount: 4.25 pmol</note><adp><cyc>3.0</cyc><fluor>7.0</fluor></adp>",
          "<value>2.5E-3</value><unit>nMol</unit>", "<react id=\"96\">"})
        EXPECT_NE(xml.find(expected), std::string::npos) << expected;
}

TEST(RdmlFile, KeepsTheInstrumentsCycleNumbersAndRefusesWhatItCannotWrite) {
    AnalysisState state;
    state.raw["A1"] = {1.0, 2.0};
    // Cycle numbers given by the state replace the count from 1, so 5 and 6 must come back.
    state.raw[kCycleKey] = {5.0, 6.0};
    RdmlDocument document = read_rdml_bytes(rdml_file_bytes(state));
    EXPECT_EQ(rdml_plate(document, choose_rdml(document, {}, {})).cycles,
              (std::vector<double>{5, 6}));

    EXPECT_EQ(test::failure_of([] { rdml_document(AnalysisState{}); }),
              "The analysis holds no readings: there is nothing to write as RDML.");
    AnalysisState off_plate;
    // Row J lies beyond H, the last of the 8 rows, so the writer refuses the analysis instead of
    // leaving the well out.
    off_plate.raw["J1"] = {1.0};
    EXPECT_EQ(test::failure_of([&] { rdml_document(off_plate); }),
              "The well J1 is not a well of the plate of 8 \u00d7 12 wells: the RDML file was not "
              "written.");
}
