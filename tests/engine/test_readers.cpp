/*
 * Feeds workbooks in the layouts of three instruments through their readers and checks the
 * resulting traces, the state of the FitterProgram or the refusal. Small functions compute a
 * reading from its well and cycle, so that sheet builders and expectations share one source. The
 * CFX and AriaMx readers return traces that a second call merges into the program with a cycle
 * time; the QuantStudio reader fills `raw` itself, and its second call adds the times. Refusal
 * tests copy the state before the call and compare it afterwards.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "engine/core_program.hpp"
#include "engine/readers/readers.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using tavrell::test::E;
using tavrell::test::failure_of;
using tavrell::test::fixture;
using tavrell::test::FixtureRows;
using tavrell::test::FixtureSheet;
using tavrell::test::T;
using tavrell::test::TempDir;

namespace {

// ---- The layouts of the committed .xls fixtures (tests/fixtures/readers/make_xls_fixtures.py)

// The i-th well of the plate, row by row: 0 is A1, 95 is H12.
std::string well_key(int i) {
    // i / 12 and i % 12 count from 0, the keys from 1: 28 gives row 3 and column 5, which is C5.
    return index_to_keys(i / 12 + 1, i % 12 + 1);
}
// w counts wells from 0 and c cycles from 1. A well adds 100 and five cycles at most 50, so no two
// cells of the layout share a reading and a mixed-up row or column shows. The committed .xls file
// holds the same values, so a change here needs a new fixture.
double cfx_reading(int w, int c) {
    return 1000 + 100 * w + 10 * c + 0.25;
}
double aria_reading(int k, int c) {
    return 500 + 50 * k + 2.5 * c;
}
// The step of 100 per cycle exceeds the 95 between the first and the last well, so the readings of
// a 96-well sheet are all different. On 384 wells they repeat: well 100 in cycle 0 and well 0 in
// cycle 1 both read 2100.5.
double qs_reading(int i, int g) {
    return 2000 + i + 100 * g + 0.5;
}

// Column A stays empty and Cycle stands in B, so the wells fill C to E. The second sheet also
// holds a "Cycle" cell, which must play no part.
std::vector<FixtureSheet> cfx_layout() {
    FixtureRows rows{{E, T("Cycle"), T("A1"), T("A2"), T("B1")}};
    for (int c = 1; c <= 5; ++c)
        rows.push_back({E, double(c), cfx_reading(0, c), cfx_reading(1, c), cfx_reading(2, c)});
    return {{"FAM", rows}, {"Run Information", FixtureRows{{T("Cycle")}}}};
}

// Index 7, row 8 of the sheet, starts the second block. A blank row separates the blocks but none
// follows the last one, because the reader takes the number of cycles from the sheet's last row.
std::vector<FixtureSheet> aria_layout() {
    FixtureRows rows{{T("Amplification Plots")}, {T("Fluorescence (dR)")}};
    const char* names[] = {"A1, Sample 1", "B2"};
    for (int k = 0; k < 2; ++k) {
        if (k > 0)
            rows.push_back({});
        rows.push_back({T(names[k])});
        for (int c = 1; c <= 3; ++c)
            rows.push_back({E, double(c), aria_reading(k, c)});
    }
    return {{"Notes", FixtureRows{{T("Run notes")}}}, {"Amplification Plots", rows}};
}

// The heading row has index 4, so the data begin at index 5, row 6 of the sheet. Tests that change
// a cell write its index as 5 + 96 × cycle + well, and the messages give that index plus one.
FixtureRows qs_heading() {
    return {{T("* Experiment Name"), T("run 7")},
            {T("* Instrument Type"), T("QuantStudio")},
            {T("* Passive Reference"), T("ROX")},
            {},
            {T("Well"), T("Well Position"), T("Cycle"), T("FAM"), T("ROX")}};
}

// ROX reads 50 throughout, so a reading taken from the wrong column would stand out. The sheet in
// front holds a "FAM" cell and must be passed over, for the data sheet is chosen by its name.
std::vector<FixtureSheet> qs_layout() {
    FixtureRows rows = qs_heading();
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < 96; ++i)
            rows.push_back({double(i + 1), well_key(i), double(g + 1), qs_reading(i, g), 50.0});
    return {{"Results", FixtureRows{{T("FAM")}}}, {"Multicomponent Data", rows}};
}

// A Multicomponent Data sheet of `groups` cycles; `fam(i, g)` gives the reading cell of
// well i in cycle g.
std::vector<FixtureSheet> qs_sheet(int groups, const std::function<CellValue(int, int)>& fam,
                                   int extra_rows = 0) {
    FixtureRows rows = qs_heading();
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < 96; ++i)
            rows.push_back({double(i + 1), well_key(i), double(g + 1), fam(i, g)});
    // Fewer than 96 of these rows form an incomplete cycle. Their cycle number 99 and reading 1.0
    // differ from those of the whole cycles, so they would show if they were read.
    for (int i = 0; i < extra_rows; ++i)
        rows.push_back({double(i + 1), well_key(i), 99.0, 1.0});
    return {{"Multicomponent Data", rows}};
}

// googletest builds a new object for every test, so each has a program and a temporary directory
// of its own.
class Readers : public ::testing::Test {
  protected:
    std::string xlsx(const std::vector<FixtureSheet>& sheets) {
        std::string path = dir_.file("book" + std::to_string(++count_) + ".xlsx");
        test::write_xlsx(path, sheets);
        return path;
    }
    std::string sheet(const FixtureRows& rows, const std::string& name = "Sheet1") {
        return xlsx({{name, rows}});
    }

    FitterProgram program_;

  private:
    TempDir dir_;
    int count_ = 0;
};

}  // namespace

// ---- Both file formats ------------------------------------------------------------------------

TEST_F(Readers, EveryLayoutReadsAlikeFromXlsAndXlsx) {
    struct Case {
        const char* xls;
        std::vector<FixtureSheet> sheets;
        ExportTraces (*read)(const std::string&);
    };
    const Case cases[] = {
        {"readers/cfx_layout.xls", cfx_layout(), &read_cfx},
        {"readers/aria_layout.xls", aria_layout(), &read_ariamx},
        {"readers/quantstudio_layout.xls", qs_layout(), &read_quantstudio},
    };
    for (const auto& c : cases) {
        ExportTraces from_xls = c.read(fixture(c.xls));
        ExportTraces from_xlsx = c.read(xlsx(c.sheets));
        from_xls.sources = from_xlsx.sources = {};  // the files' own names
        EXPECT_EQ(from_xls, from_xlsx) << c.xls;
        // Two empty results would also be equal; this rules that out.
        EXPECT_NE(from_xls, ExportTraces{}) << c.xls;
    }
}

TEST_F(Readers, CfxLayoutFromBothFormatsGivesTimeAndTraces) {
    for (std::string path : {fixture("readers/cfx_layout.xls"), xlsx(cfx_layout())}) {
        // Each format gets a new program, for a second export in the same one would continue the
        // time axis.
        FitterProgram p;
        // The cycle time comes as text. Cycle n lies at n × 30, so five cycles end at 150.
        p.process_data_CFX(p.filereader_CFX(path), "30");
        ASSERT_EQ(p.raw.size(), 4u) << path;
        EXPECT_EQ(p.raw.begin()->first, "Time");
        EXPECT_EQ(p.raw["Time"], (std::vector<double>{30, 60, 90, 120, 150}));
        EXPECT_EQ(p.raw["B1"].size(), 5u);
        EXPECT_DOUBLE_EQ(p.raw["A2"][2], cfx_reading(1, 3));
    }
}

TEST_F(Readers, AriaMxLayoutFromBothFormatsGivesTimeAndTraces) {
    for (std::string path : {fixture("readers/aria_layout.xls"), xlsx(aria_layout())}) {
        FitterProgram p;
        p.process_data_AriaMx(p.filereader_AriaMx(path), "10");
        std::vector<std::string> keys;
        for (const auto& [k, v] : p.raw)
            keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"Time", "A1", "B2"})) << path;
        EXPECT_EQ(p.raw["Time"], (std::vector<double>{10, 20, 30}));
        EXPECT_EQ(p.raw["B2"], (std::vector<double>{aria_reading(1, 1), aria_reading(1, 2),
                                                    aria_reading(1, 3)}));
    }
}

TEST_F(Readers, QuantStudioLayoutFromBothFormatsGivesTimeAndTraces) {
    for (std::string path : {fixture("readers/quantstudio_layout.xls"), xlsx(qs_layout())}) {
        FitterProgram p;
        p.filereader_QuantStudio(path);
        // No traces are handed over here: reading has already filled `raw`, and this call adds
        // Time, 15 per cycle.
        p.process_data_QS({{"15"}});
        ASSERT_EQ(p.raw.size(), 98u) << path;
        EXPECT_EQ(p.raw.begin()->first, "A1");
        EXPECT_EQ((p.raw.begin() + 95)->first, "H12");
        // The wells come first here, then Cycle, and Time is added behind them, while the other
        // two layouts put Time in front.
        EXPECT_EQ((p.raw.begin() + 96)->first, "Cycle");
        EXPECT_EQ((p.raw.begin() + 97)->first, "Time");
        EXPECT_EQ(p.raw["Cycle"], (std::vector<double>{1, 2}));
        EXPECT_EQ(p.raw["Time"], (std::vector<double>{15, 30}));
        EXPECT_EQ(p.raw["C5"], (std::vector<double>{qs_reading(28, 0), qs_reading(28, 1)}));
    }
}

TEST_F(Readers, TwoCfxFilesInARowContinueTheTimeAxis) {
    program_.process_data_CFX(program_.filereader_CFX(xlsx(cfx_layout())), "30");
    // The second file counts on from the last time of the first: 150 + 60 = 210, and its fifth
    // cycle lies at 150 + 300 = 450.
    program_.process_data_CFX(program_.filereader_CFX(fixture("readers/cfx_layout.xls")), "60");
    EXPECT_EQ(program_.raw["Time"],
              (std::vector<double>{30, 60, 90, 120, 150, 210, 270, 330, 390, 450}));
    EXPECT_EQ(program_.raw["A1"].size(), 10u);
    EXPECT_DOUBLE_EQ(program_.raw["A1"][5], cfx_reading(0, 1));
}

TEST_F(Readers, TheExamplePlateReadsAlikeInAllThreeLayouts) {
    // Workbooks written by another spreadsheet library than the tests' own.
    auto example = [](const std::string& name) { return fixture("../../examples/" + name); };
    FitterProgram cfx, aria, qs;
    cfx.process_data_CFX(cfx.filereader_CFX(example("cfx_plate.xlsx")), "30");
    aria.process_data_AriaMx(aria.filereader_AriaMx(example("ariamx_plate.xlsx")), "30");
    qs.filereader_QuantStudio(example("quantstudio_plate.xlsx"));
    qs.process_data_QS({{"30"}});
    ASSERT_EQ(cfx.raw.size(), 97u);
    EXPECT_EQ(cfx.raw, aria.raw);
    qs.raw.erase("Cycle");
    // Compared key by key, since the QuantStudio program holds Time behind the wells and its order
    // differs.
    for (const auto& [key, values] : cfx.raw)
        EXPECT_EQ(qs.raw[key], values) << key;
}

// ---- CFX ------------------------------------------------------------------------------------

TEST_F(Readers, CfxReadsColumnsFromBOnToTheLastRowAndTrimsHeadings) {
    // Row 4 has a value in column A only, yet it counts as the last row, so its Cycle cell is
    // missed. That cell is reported rather than the empty reading in C3: the Cycle column is
    // checked to its end before the readings of A1.
    const std::string rows_to_the_last =
        sheet({{T("A9"), T("Cycle"), T(" A1\t")}, {100.0, 1.0, 5.0}, {200.0, 2.0, E}, {300.0}});
    EXPECT_EQ(failure_of([&] { program_.filereader_CFX(rows_to_the_last); }),
              "The cycle number in row 4 of the Cycle column (column B) is not a number: the cell "
              "is empty.");  // column A ignored, rows to the last
    const ExportTraces traces = program_.filereader_CFX(
        sheet({{T("A9"), T("Cycle"), T(" A1\t")}, {100.0, 1.0, 5.0}, {200.0, 2.0, 6.0}}));
    EXPECT_EQ(traces.cycles, (std::vector<std::vector<double>>{{1, 2}}));
    // The "A9" over column A makes no well, because reading begins at column B.
    EXPECT_EQ(traces.wells.size(), 1u);
    EXPECT_EQ(traces.wells.at("A1"), (std::vector<double>{5, 6}));
}

TEST_F(Readers, CfxAcceptsCycleAnywhereFromColumnBOn) {
    const ExportTraces traces =
        program_.filereader_CFX(sheet({{E, T("A1"), T("Cycle"), T("A2")}, {E, 7.0, 1.0, 8.0}}));
    ASSERT_EQ(traces.wells.size(), 2u);
    EXPECT_EQ(traces.wells.begin()->first, "A1");
    EXPECT_EQ(traces.wells_before_cycles, 1u);  // the time axis follows A1

    // "Cycle" below the headings is found, and then read as a reading of its column.
    EXPECT_EQ(
        failure_of([&] {
            program_.filereader_CFX(sheet({{E, T("A1"), T("A2")}, {}, {}, {}, {E, T("Cycle")}}));
        }),
        "The reading of well A1 in row 2 is not a number: the cell is empty.");
}

TEST_F(Readers, CfxReadsOnlyTheFirstSheet) {
    // The first sheet has a well but no Cycle; the Cycle cell on the second does not make up for
    // it.
    std::string path = xlsx(
        {{"First", FixtureRows{{E, T("A1")}, {E, 1.0}}}, {"Second", FixtureRows{{E, T("Cycle")}}}});
    EXPECT_EQ(failure_of([&] { program_.filereader_CFX(path); }),
              "The sheet does not contain the desired headings (e.g. Cycle in the B1 field)");
}

TEST_F(Readers, CfxRefusalLeavesTheBufferAsItWas) {
    program_.filereader_CFX(sheet({{E, T("Cycle"), T("A1")}, {E, 1.0, 2.0}}));
    AnalysisState before = program_.state();
    EXPECT_EQ(failure_of([&] {
                  // Cycle stands in column A, which the search leaves out, so this sheet counts as
                  // having no headings.
                  program_.filereader_CFX(sheet({{T("Cycle"), T("A1")}}));
              }),
              "The sheet does not contain the desired headings (e.g. Cycle in the B1 field)");
    EXPECT_EQ(program_.state(), before);
    EXPECT_NE(
        failure_of([&] { program_.filereader_CFX(fixture("readers/encrypted_package.xlsx")); }),
        "");
    EXPECT_EQ(program_.state(), before);
    // A well headed "Time" would be merged into the time axis.
    EXPECT_EQ(failure_of([&] {
                  program_.filereader_CFX(sheet({{E, T("Cycle"), T(" Time ")}, {E, 1.0, 2.0}}));
              }),
              "The heading of column C names a well \"Time\", a name the program keeps for the "
              "time axis: it cannot be a well key.");
    EXPECT_EQ(program_.state(), before);
}

// ---- AriaMx ---------------------------------------------------------------------------------

TEST_F(Readers, AriaMxReadsTheLastMatchingSheetAndTakesKeysBeforeTheComma) {
    // Column B of the last row gives 2 cycles, so each block is a name row and two readings, with
    // a blank row before the next block.
    FixtureRows later{{T("Amplification Plots")},
                      {},
                      {T("B6")},
                      {E, 1.0, 11.0},
                      {E, 2.0, 12.0},
                      {},
                      {T("B7, sample")},
                      {E, 1.0, 21.0},
                      {E, 2.0, 22.0},
                      {},
                      {T(" C1,x,y")},
                      {E, 1.0, 31.0},
                      {E, 2.0, 32.0}};
    // This sheet matches too, and its H1 must not turn up: the last matching sheet counts, even
    // with other sheets between or behind.
    FixtureRows earlier{{T("Amplification Plots")}, {}, {T("H1")}, {E, 1.0, 1.0}};
    const ExportTraces traces = program_.filereader_AriaMx(
        xlsx({{"a", earlier}, {"empty", {}}, {"b", later}, {"c", {{T("x")}}}}));
    const auto& wells = traces.wells;
    std::vector<std::string> keys;
    for (const auto& [k, v] : wells)
        keys.push_back(k);
    // The key is cut at the first comma but not trimmed, so " C1" keeps its blank, unlike a CFX
    // heading.
    EXPECT_EQ(keys, (std::vector<std::string>{"B6", "B7", " C1"}));
    EXPECT_EQ(traces.cycles, (std::vector<std::vector<double>>{{1.0, 2.0}}));
    EXPECT_EQ(traces.wells_before_cycles, 0u);  // the time axis first
    EXPECT_EQ(wells.at("B6"), (std::vector<double>{11.0, 12.0}));
    EXPECT_EQ(wells.at("B7"), (std::vector<double>{21.0, 22.0}));
    EXPECT_EQ(wells.at(" C1"), (std::vector<double>{31.0, 32.0}));
}

TEST_F(Readers, AriaMxRefusesEmptyAndTextReadingsNamingThem) {
    // Rows of a block count from its name row, so the first reading is in row 2. The reading below
    // it is empty, but the first one met is named.
    EXPECT_EQ(failure_of([&] {
                  program_.filereader_AriaMx(sheet(
                      {{T("Amplification Plots")}, {}, {T("A1")}, {E, 1.0, T("n/a")}, {E, 2.0}}));
              }),
              "The reading of well A1 in row 2 of its block is not a number: 'n/a'.");
}

TEST_F(Readers, AriaMxRefusalsLeaveTheBufferAsItWas) {
    program_.filereader_AriaMx(xlsx(aria_layout()));
    AnalysisState before = program_.state();
    struct Case {
        FixtureRows rows;
        std::string message;
    };
    // The number of cycles is taken from column B of the last row and must be a whole number, not
    // the text "2" or 2.5. With 3 cycles a block needs its name row and three more, but only two
    // follow. The last case shows that reserved names are compared after the cut at the comma.
    const Case cases[] = {
        {{{T("Amplification plots")}},
         "The file does not contain the desired sheet ('Amplification Plots' in the A1 field)"},
        {{{T("Amplification Plots")}, {}, {T("A1")}, {E, 1.0, 5.0}, {E, T("2"), 6.0}},
         "The AriaMx sheet does not end with the number of cycles: cell B5 does not hold a whole "
         "number of cycles."},
        {{{T("Amplification Plots")}, {}, {T("A1")}, {E, 1.0, 5.0}, {E, 2.5, 6.0}},
         "The AriaMx sheet does not end with the number of cycles: cell B5 does not hold a whole "
         "number of cycles."},
        {{{T("Amplification Plots")}, {}, {T("A1")}, {E, 1.0, 5.0}, {E, 3.0, 6.0}},
         "The AriaMx sheet is too short for 3 cycles: it holds no whole well block."},
        {{{T("Amplification Plots")}, {}, {5.0}, {E, 1.0, 5.0}, {E, 2.0, 6.0}},
         "The AriaMx well block starting in row 3 has a number instead of a well name in cell A3."},
        {{{T("Amplification Plots")}, {}, {T("Cycle, sample 1")}, {E, 1.0, 5.0}},
         "Cell A3 of the AriaMx sheet names a well \"Cycle\", a name the program keeps for the "
         "cycle numbers: it cannot be a well key."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of([&] { program_.filereader_AriaMx(sheet(c.rows)); }), c.message);
        EXPECT_EQ(program_.state(), before) << c.message;
    }
}

// ---- QuantStudio ----------------------------------------------------------------------------

TEST_F(Readers, QuantStudioTakesTheLowerFamAndCycleCellsAndReadsOnlyWholeGroups) {
    // Two whole cycles and 40 rows of a third, too few for a group of 96.
    auto sheets = qs_sheet(
        2, [](int i, int g) { return qs_reading(i, g); }, 40);
    // These cells stand the other way round from the real headings, FAM over column C and Cycle
    // over column D, so using them would mix up the two columns.
    sheets[0].rows[0].push_back(T("FAM"));  // above the heading row
    sheets[0].rows[0].push_back(T("Cycle"));
    program_.filereader_QuantStudio(xlsx(sheets));
    EXPECT_EQ(program_.raw.size(), 97u);
    EXPECT_EQ(program_.raw["Cycle"], (std::vector<double>{1, 2}));  // the 40 rows are not read
    EXPECT_EQ(program_.raw["H12"], (std::vector<double>{qs_reading(95, 0), qs_reading(95, 1)}));
}

TEST_F(Readers, QuantStudioTrimsWellNamesAndDropsWellsWithEmptyReadings) {
    // One empty reading is enough to drop a well, be it empty in every cycle (A1) or just in the
    // last (A2).
    auto sheets = qs_sheet(3, [](int i, int g) -> CellValue {
        if (i == 0)
            return E;  // A1: empty in every group
        if (i == 1 && g == 2)
            return E;  // A2: empty in the last group only
        return qs_reading(i, g);
    });
    sheets[0].rows[5 + 2][1] = T(" A3\t");          // white space around a key, first group
    sheets[0].rows[5 + 96 + 3][1] = T("A4\u00A0");  // a no-break space, second group
    program_.raw["Z9"] = {1.0};                     // an earlier analysis is no part of the file's
    program_.filereader_QuantStudio(xlsx(sheets));
    // Three readings show that the padded name joined the trace of A4 instead of opening a second
    // well.
    EXPECT_EQ(program_.raw["A4"].size(), 3u);
    EXPECT_FALSE(program_.raw.contains("Z9"));
    EXPECT_FALSE(program_.raw.contains("A1"));
    EXPECT_FALSE(program_.raw.contains("A2"));
    EXPECT_EQ(program_.raw["A3"].size(), 3u);
    // 96 wells less A1 and A2, plus Cycle, make 95.
    EXPECT_EQ(program_.raw.size(), 95u);
    EXPECT_EQ(program_.raw.begin()->first, "A3");
    EXPECT_EQ((program_.raw.end() - 1)->first, "Cycle");
}

// A well occurs once in an export: a repeated AriaMx block would replace the first one's
// readings, a key repeated in a QuantStudio cycle would give two readings for one time. A
// repeated CFX column continues its well's trace, and is refused only when the trace then
// outgrows the time axis. Each refusal names the well and changes nothing.
TEST_F(Readers, AWellTwiceInOneExportIsRefusedNamingIt) {
    const AnalysisState before = program_.state();
    auto qs = qs_sheet(2, [](int i, int g) { return qs_reading(i, g); });
    qs[0].rows[5 + 96 + 1][1] = T("A1");  // in the second cycle, A2's row names A1
    EXPECT_EQ(failure_of([&] { program_.filereader_QuantStudio(xlsx(qs)); }),
              "The well A1 occurs twice in the cycle of rows 102 to 197 of the Multicomponent "
              "Data sheet (again in row 103).");

    auto aria = aria_layout();
    aria[1].rows[7][0] = T("A1, Sample 2");  // the second block names A1 again
    EXPECT_EQ(failure_of([&] { program_.filereader_AriaMx(xlsx(aria)); }),
              "The AriaMx sheet holds a second block for well A1, starting in row 8: a well "
              "occurs once in an export.");
    EXPECT_TRUE(program_.state() == before);

    auto cfx = cfx_layout();
    cfx[0].rows[0][3] = T("A1");  // column D repeats A1
    // Reading accepts the repeated heading, since a second Cycle column could still extend the
    // time axis; the check comes when the traces are merged.
    const ExportTraces repeated = program_.filereader_CFX(xlsx(cfx));
    // Columns C and D each give 5 readings to A1, 10 in all against the 5 times of the single
    // Cycle column.
    EXPECT_EQ(failure_of([&] { program_.process_data_CFX(repeated, "30"); }),
              "The well A1 has 10 readings for 5 times of the time axis: its key heads more "
              "columns than the Cycle column continues.");
    EXPECT_FALSE(program_.raw.contains("A1"));

    // With a second Cycle column the repeated key continues the trace, as it always did.
    for (auto& row : cfx[0].rows)
        row.push_back(row[1]);
    // Two Cycle columns of 5 rows now give 10 times for A1's 10 readings, so the same heading is
    // accepted.
    program_.process_data_CFX(program_.filereader_CFX(xlsx(cfx)), "30");
    EXPECT_EQ(program_.raw["A1"].size(), 10u);
    EXPECT_EQ(program_.raw["Time"].size(), 10u);
}

TEST_F(Readers, QuantStudioRefusalsLeaveTheStateAsItWas) {
    auto reading = [](int i, int g) -> CellValue { return qs_reading(i, g); };
    auto with = [&](const std::function<void(FixtureRows&)>& change) {
        auto sheets = qs_sheet(2, reading);
        change(sheets[0].rows);
        return sheets;
    };
    // A5 is empty in the first cycle and filled in the second. The first cycle settles which wells
    // exist, so the later reading has no well to go to. The opposite order, data first and then a
    // gap, drops the well without a refusal.
    auto late_well = qs_sheet(2, [](int i, int g) -> CellValue {
        return i == 4 && g == 0 ? E : CellValue(qs_reading(i, g));
    });
    struct Case {
        std::vector<FixtureSheet> sheets;
        std::string message;
    };
    // Names are compared in exact case: neither the sheet "Multicomponent data" nor the heading
    // "cycle" is accepted. Z9 stands in the second cycle, where it meets no well known from the
    // first.
    const Case cases[] = {
        {{{"Multicomponent data", qs_heading()}},
         "Missing data: this file does not contain the desired Multicomponent Data sheet\n"
         "Please reexport your QuantStudio measurement file ticking Multicomponent Data also!"},
        {with([](FixtureRows& r) { r[4][3] = T("SYBR"); }),
         "FAM position not found!\nPlease ensure that the data originates from FAM channel and FAM "
         "label is above the results column"},
        {late_well, "Data available to non-existing well: 'A5'"},
        {with([](FixtureRows& r) { r[5 + 96 + 7][1] = T("Z9"); }),
         "Data available to non-existing well: 'Z9'"},
        {with([](FixtureRows& r) { r[4][2] = T("cycle"); }),
         "The Multicomponent Data sheet has no column headed \"Cycle\"."},
        {with([](FixtureRows& r) {
             // Without the first two columns Cycle becomes column A, which leaves no column for
             // well names on its left. Empty rows are passed over because erasing two cells from
             // them is undefined.
             for (auto& row : r)
                 if (!row.empty())
                     row.erase(row.begin(), row.begin() + 2);
         }),
         "The Multicomponent Data sheet has no well-name column: the \"Cycle\" column is the first "
         "column."},
        {with([](FixtureRows& r) { r.resize(5 + 95); }),
         "The Multicomponent Data sheet holds fewer than 96 rows below its heading row, so not "
         "even "
         "one cycle of the plate."},
        {with([](FixtureRows& r) { r[5 + 96 + 3][1] = 4.0; }),
         "The well name in cell B105 of the Multicomponent Data sheet is a number, not a well "
         "key."},
        {with([](FixtureRows& r) { r[5][1] = T("Time"); }),
         "Cell B6 of the Multicomponent Data sheet names a well \"Time\", a name the program "
         "keeps for the time axis: it cannot be a well key."},
        {with([](FixtureRows& r) { r[5 + 96 + 3][3] = T("n/a"); }),
         "The reading of well A4 in row 105 of the Multicomponent Data sheet is not a number: "
         "'n/a'."},
        {with([](FixtureRows& r) { r[5 + 96][2] = T("two"); }),
         "The value of the Cycle column in row 102 of the Multicomponent Data sheet is not a "
         "number: "
         "'two'."},
    };
    // An entry already in `raw` gives the comparison something to lose: a reader that cleared the
    // state before it refused would be caught.
    program_.raw["Kept"] = {1.0};
    AnalysisState before = program_.state();
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of([&] { program_.filereader_QuantStudio(xlsx(c.sheets)); }), c.message);
        EXPECT_EQ(program_.state(), before) << c.message;
    }
}

// ---- 384-well plates --------------------------------------------------------------------------

namespace {

// The i-th well of a 384-well plate, row by row: 0 is A1, 383 is P24.
std::string well_key_384(int i) {
    // With 24 wells to a row, 12 gives A13 and 383 = 15 × 24 + 23 gives P24.
    return index_to_keys(i / 24 + 1, i % 24 + 1);
}

// A Multicomponent Data sheet of a 384-well block: `block` is the "Block Type" row's value
// (none: no such row), then `groups` cycles of `wells` rows each.
std::vector<FixtureSheet> qs_384_sheet(const char* block, int groups = 2, int wells = 384) {
    FixtureRows rows = qs_heading();
    // The extra row moves everything down by one, so the data then begin at index 6, row 7 of the
    // sheet.
    if (block)
        rows.insert(rows.begin(), {T("* Block Type"), T(block)});
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < wells; ++i)
            rows.push_back({double(i + 1), well_key_384(i), double(g + 1), qs_reading(i, g)});
    return {{"Multicomponent Data", rows}};
}

}  // namespace

TEST_F(Readers, QuantStudio384WellExportIsReadIn384RowsPerCycle) {
    FitterProgram p;
    p.filereader_QuantStudio(fixture("readers/quantstudio_384.xlsx"));
    ASSERT_EQ(p.raw.size(), 384u);  // 383 wells (O1 holds no data) and "Cycle"
    EXPECT_EQ(p.raw.begin()->first, "A1");
    EXPECT_EQ((p.raw.end() - 2)->first, "P24");
    EXPECT_FALSE(p.raw.contains("O1"));
    EXPECT_EQ(p.raw["Cycle"].size(), 40u);
    EXPECT_EQ(p.raw["P24"].size(), 40u);
    EXPECT_EQ(p.plate_format(), kPlate384);

    // The rows-per-group rule without the block type too, and from either file format.
    for (const char* block : {"384-Well Block", static_cast<const char*>(nullptr)}) {
        // With or without the block type row the result must be the same, so reading 384 rows per
        // cycle does not depend on it.
        FitterProgram q;
        q.filereader_QuantStudio(xlsx(qs_384_sheet(block)));
        EXPECT_EQ(q.raw.size(), 385u) << (block ? block : "no block type");
        EXPECT_EQ(q.raw["Cycle"], (std::vector<double>{1, 2}));
        EXPECT_EQ(q.raw["P24"], (std::vector<double>{qs_reading(383, 0), qs_reading(383, 1)}));
        EXPECT_EQ(q.raw["A13"], (std::vector<double>{qs_reading(12, 0), qs_reading(12, 1)}));
    }
}

TEST_F(Readers, QuantStudioBlockTypeDecidesThePlateAndKeysOutsideItAreRefused) {
    struct Case {
        std::vector<FixtureSheet> sheets;
        std::string message;
    };
    auto beyond_p24 = qs_384_sheet("384-Well Block");
    // Index 6 + 5 is the row of A6, sheet row 12, now named Q6; Q would be the 17th row, one past
    // P.
    beyond_p24[0].rows[6 + 5][1] = T("Q6");
    // The first case has 384-well keys under a 96-well block type. The named type wins, so A13 is
    // the first key off the plate, at index 6 + 12, sheet row 19. In the last case 200 rows would
    // fill two groups of 96, but not one of 384.
    const Case cases[] = {
        {qs_384_sheet("96-Well Block (0.2mL)"),
         "Cell B19 of the Multicomponent Data sheet names well 'A13', which is not on a 96-well "
         "plate (A1 to H12)."},
        {beyond_p24,
         "Cell B12 of the Multicomponent Data sheet names well 'Q6', which is not on a 384-well "
         "plate (A1 to P24)."},
        {qs_384_sheet("384-Well Block", 1, 200),
         "The Multicomponent Data sheet holds fewer than 384 rows below its heading row, so not "
         "even one cycle of the plate."},
    };
    program_.raw["Kept"] = {1.0};
    const AnalysisState before = program_.state();
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of([&] { program_.filereader_QuantStudio(xlsx(c.sheets)); }), c.message);
        EXPECT_EQ(program_.state(), before) << c.message;
    }
    // A 96-well block in one cell ("* Block Type = ...") reads 96 rows per cycle.
    auto sheets = qs_sheet(2, [](int i, int g) { return qs_reading(i, g); });
    sheets[0].rows.insert(sheets[0].rows.begin(), {T("* Block Type = 96-Well Block")});
    program_.filereader_QuantStudio(xlsx(sheets));
    EXPECT_EQ(program_.raw.size(), 97u);
    EXPECT_EQ(program_.plate_format(), kPlate96);
}

TEST_F(Readers, CfxPlateIsToldFromItsHeadingsAndPlatesDoNotMix) {
    auto cfx = [&](std::vector<std::string> wells) {
        FixtureRows rows(6);
        for (int r = 0; r <= 5; ++r) {
            rows[r].push_back(E);
            rows[r].push_back(r == 0 ? CellValue(T("Cycle")) : CellValue(double(r)));
            for (std::size_t w = 0; w < wells.size(); ++w)
                rows[r].push_back(r == 0 ? CellValue(wells[w])
                                         : CellValue(cfx_reading(static_cast<int>(w), r)));
        }
        return xlsx({{"FAM", rows}});
    };
    const std::string plate96 = cfx({"A1", "H12"});
    // I13 and P24 lie beyond H12, which tells the larger plate.
    const std::string plate384 = cfx({"A1", "I13", "P24"});

    FitterProgram p;
    p.process_data_CFX(p.filereader_CFX(plate384), "30");
    EXPECT_EQ(p.plate_format(), kPlate384);
    EXPECT_EQ(p.raw["P24"].size(), 5u);

    // A further export of the other plate continues no measurement; nothing changes.
    for (const auto& [loaded, added, message] :
         {std::tuple{plate384, plate96, "This export holds a 96-well plate, but the measurement "
                                        "it would continue is a 384-well plate"},
          std::tuple{plate96, plate384, "This export holds a 384-well plate, but the measurement "
                                        "it would continue is a 96-well plate"}}) {
        FitterProgram q;
        q.process_data_CFX(q.filereader_CFX(loaded), "30");
        // Taken before the second file is read, so the comparison covers both the reading and the
        // refused merge.
        const AnalysisState before = q.state();
        // Read outside failure_of, because the export can be read by itself; the clash appears
        // when it is to continue a measurement of the other plate.
        const ExportTraces traces = q.filereader_CFX(added);
        EXPECT_NE(failure_of([&] { q.process_data_CFX(traces, "30"); }).find(message),
                  std::string::npos);
        EXPECT_EQ(q.state(), before);
    }

    // Row Q lies on neither plate, so here the reader itself refuses, before any merge.
    EXPECT_EQ(failure_of([&] { p.filereader_CFX(cfx({"A1", "Q1"})); }),
              "The heading of column D names well 'Q1', which is on no 96- or 384-well plate (A1 "
              "to P24).");
}
