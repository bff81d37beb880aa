/*
 * Checks how cycle numbers and typed cycle lengths become the "Time" entry of a FitterProgram's
 * raw data, in seconds. CFX and AriaMx input is built as cells, turned into traces by cfx_traces
 * or ariamx_traces and handed to the program with the length as text. QuantStudio instead starts
 * from a "Cycle" entry already in raw and takes rows of interval and count. CFX and AriaMx exports
 * add to what is loaded, so the order of calls matters, while a QuantStudio submit builds the axis
 * anew. The refusal tests copy the state first and expect it unchanged after the failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/core_program.hpp"
#include "engine/readers/readers.hpp"
#include "engine/time_axis.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using tavrell::test::E;
using tavrell::test::failure_of;
using tavrell::test::T;

namespace {

using Column = std::vector<CellValue>;
using Buffer = std::vector<Column>;
using Blocks = OrderedMap<Column>;
// Both ends are included: range(10, 400, 10) has 40 values. The repeated addition is exact for the
// whole numbers used here, so the tests can compare with ==.
std::vector<double> range(double from, double to, double step = 1) {
    std::vector<double> v;
    for (double x = from; x <= to; x += step)
        v.push_back(x);
    return v;
}

// A buffer column: the heading, then the values.
Column column(CellValue heading, const std::vector<double>& values) {
    // The heading takes row 1, so values[0] stands in row 2; the row numbers in the expected
    // messages count this way.
    Column c{std::move(heading)};
    c.insert(c.end(), values.begin(), values.end());
    return c;
}

// Gives the keys in the map's own order, so a comparison also pins where "Time" and each well
// stand.
std::vector<std::string> keys_of(const OrderedMap<std::vector<double>>& raw) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : raw)
        keys.push_back(k);
    return keys;
}

}  // namespace

// ---- CFX ------------------------------------------------------------------------------------

TEST(TimeAxisCfx, OneFileAndASecondFileContinuingIt) {
    FitterProgram p;
    p.process_data_CFX(
        cfx_traces({column(T("Cycle"), range(1, 40)), column(T("A1"), range(101, 140)),
                    column(T("B2"), range(201, 240))}),
        "10");
    // Cycle n lies at n times the cycle length, so the first reading is at 10 seconds and not at
    // 0.
    EXPECT_EQ(p.raw["Time"], range(10, 400, 10));
    EXPECT_FALSE(p.raw.contains("Cycle"));
    EXPECT_EQ(keys_of(p.raw), (std::vector<std::string>{"Time", "A1", "B2"}));

    p.process_data_CFX(
        cfx_traces({column(T("Cycle"), range(1, 30)), column(T("C3"), range(301, 330)),
                    column(T("A1"), range(141, 170))}),
        "20");
    // The second file counts its cycles from 1 again, but its times go on from the last one
    // loaded: 400 + 20 = 420, up to 400 + 30 * 20 = 1000.
    std::vector<double> time = range(10, 400, 10);
    for (double t : range(420, 1000, 20))
        time.push_back(t);
    EXPECT_EQ(p.raw["Time"], time);
    EXPECT_EQ(p.raw["A1"], range(101, 170));  // in both files: 70 readings
    EXPECT_EQ(p.raw["B2"], range(201, 240));  // only in the first: kept
    // C3 keeps 30 readings beside 70 times: a well is not padded for the cycles it was not in.
    EXPECT_EQ(p.raw["C3"], range(301, 330));  // only in the second: its readings alone
    // A new well goes to the end, and the wells already loaded keep their places although the
    // second file lists C3 before A1.
    EXPECT_EQ(keys_of(p.raw), (std::vector<std::string>{"Time", "A1", "B2", "C3"}));
}

TEST(TimeAxisCfx, HeadingsAreTrimmedButAPaddedCycleIsNeitherTimeNorWell) {
    FitterProgram p;
    // The second A1 column continues the trace, so a second Cycle column continues the axis.
    p.process_data_CFX(
        cfx_traces({column(T("B1"), {5, 6}), column(T("Cycle"), {1, 2}),
                    column(T(" Cycle\n"), {7, 8}), column(T("A1"), {1, 2}),
                    column(T("\tA1 "), {3, 4}), Column{E, E, E}, column(T("Cycle"), {1, 2})}),
        "5");
    // "Time" stands where the first Cycle column stood, between B1 and A1. The padded " Cycle\n"
    // leaves no key, and the column with the empty heading is passed over.
    EXPECT_EQ(keys_of(p.raw), (std::vector<std::string>{"B1", "Time", "A1"}));
    // Two plain Cycle columns of two cycles at 5 seconds give 5, 10 and then 10 + 5, 10 + 10. Had
    // the padded column counted as well, there would be six times.
    EXPECT_EQ(p.raw["Time"], (std::vector<double>{5, 10, 15, 20}));
    EXPECT_EQ(p.raw["A1"], (std::vector<double>{1, 2, 3, 4}));
}

TEST(TimeAxisCfx, ASecondCycleColumnContinuesTheAxis) {
    FitterProgram p;
    p.process_data_CFX(cfx_traces({column(T("Cycle"), {1, 2}), column(T("Cycle"), {1, 2})}), "10");
    // The second column's cycle 1 is placed after the last time so far: 20 + 10 = 30.
    EXPECT_EQ(p.raw["Time"], (std::vector<double>{10, 20, 30, 40}));
}

TEST(TimeAxisCfx, CycleOnlyBelowRowOneGivesNoTimeAxis) {
    FitterProgram p;
    EXPECT_NE(failure_of([&] {
                  p.process_data_CFX(cfx_traces({Column{T("A1"), 1.0, T("Cycle")}}), "10");
              }),
              "");  // "Cycle" is no reading
    // With no Cycle column there is no axis to build, so the text for the cycle length is not
    // judged and even words pass.
    p.process_data_CFX(cfx_traces({Column{T("A1"), 1.0}, Column{T("A2"), 2.0}}), "not used");
    EXPECT_FALSE(p.raw.contains("Time"));
}

TEST(TimeAxisCfx, RefusalsLeaveTheStateAsItWas) {
    struct Case {
        Buffer buffer;
        std::string scan_freq;
        std::string message;
    };
    // A sign, a blank or a decimal point in the typed length is refused, and the number must lie
    // between 1 and 1000000. Positions in the messages are those of the sheet: the buffer's first
    // column is column B, so a bad heading in the second one is reported as column C, and the
    // third cell of a column is row 3.
    const Case cases[] = {
        {{column(T("A1"), {1, 2}), column(T("Cycle"), {1, 2})}, "2.5", "You must type a number"},
        {{column(T("Cycle"), {1, 2})}, "", "You must type a number"},
        {{column(T("Cycle"), {1, 2})}, "0", "The cycle length must be at least 1 second"},
        {{column(T("Cycle"), {1, 2})}, " 10", "You must type a number"},
        {{column(T("Cycle"), {1, 2})}, "+10", "You must type a number"},
        {{column(T("Cycle"), {1, 2})},
         "1000001",
         "The cycle length can be at most 1000000 seconds"},
        {{column(T("Cycle"), {1, 2}), column(7.0, {1, 2})},
         "10",
         "The heading of column C is the number 7.0, not a well key or \"Cycle\"."},
        {{column(T("Cycle"), {1, 2}), Column{T("A1"), 1.0, E}},
         "10",
         "The reading of well A1 in row 3 is not a number: the cell is empty."},
        {{column(T("Cycle"), {1, 2}), Column{T(" A2"), T("1,5"), 2.0}},
         "10",
         "The reading of well A2 in row 2 is not a number: '1,5'."},
        {{column(T("A1"), {1, 2}), Column{T("Cycle"), 1.0, T("x")}},
         "10",
         "The cycle number in row 3 of the Cycle column (column C) is not a number: 'x'."},
        {{column(T("Cycle"), {1, 2}), Column{T("A1"), 1.0, HUGE_VAL}},  // 1e400 in the file
         "10",
         "The reading of well A1 in row 3 is not a finite number (inf)."},
        {{Column{T("Cycle"), 1.0, -HUGE_VAL}, column(T("A1"), {1, 2})},
         "10",
         "The cycle number in row 3 of the Cycle column (column B) is not a finite number (-inf)."},
    };
    for (const auto& c : cases) {
        FitterProgram p;
        // Starts with data already loaded, so that a refusal which had cleared or half extended it
        // would show in the comparison.
        p.raw["Time"] = {10, 20};
        p.raw["A1"] = {5, 6};
        AnalysisState before = p.state();
        // Building the traces happens inside the lambda too, so a refusal is caught whichever of
        // the two steps raises it.
        EXPECT_EQ(failure_of([&] { p.process_data_CFX(cfx_traces(c.buffer), c.scan_freq); }),
                  c.message);
        EXPECT_EQ(p.state(), before) << c.message;
    }
}

// Exports added one after another may fill an analysis up to what its file can hold when it is
// opened again, and no further: the export that would go beyond is refused, named by its file.
TEST(TimeAxisCfx, AnExportBeyondWhatAnAnalysisHoldsIsRefusedByName) {
    constexpr std::size_t kLoaded = 1'500'000;  // readings of A1, and as many times
    // Each added cycle costs two readings, one for A1 and one for its time, hence the halved
    // limit: 2,000,000 - 1,500,000 leaves room for 500,000 cycles.
    const std::size_t room = kMaxAnalysisReadings / 2 - kLoaded;
    struct Case {
        std::size_t added_cycles;
        bool taken;
    };
    // The limit itself is still accepted. One cycle more makes 2 * 2,000,001 = 4,000,002 readings.
    for (const Case c : {Case{room, true}, Case{room + 1, false}}) {
        FitterProgram p;
        p.raw["Time"] = std::vector<double>(kLoaded, 1.0);
        p.raw["A1"] = std::vector<double>(kLoaded, 5.0);
        ExportTraces added;
        added.wells["A1"] = std::vector<double>(c.added_cycles, 6.0);
        added.cycles = {std::vector<double>(c.added_cycles, 1.0)};
        // The message is expected to give only the file name, without its folder.
        added.sources = {"/data/run 2.xlsx"};
        const AnalysisState before = p.state();
        // failure_of gives an empty string when nothing is thrown, which is how the accepted case
        // is told apart.
        const std::string failure = failure_of([&] { p.take_export(added, CycleLength{30}); });
        if (c.taken) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(p.raw["A1"].size() + p.raw["Time"].size(), kMaxAnalysisReadings);
            continue;
        }
        EXPECT_EQ(failure,
                  "run 2.xlsx cannot be added: the measurement would hold 4,000,002 readings, "
                  "more than the 4,000,000 one analysis can hold (its analysis file could not be "
                  "opened again). Open it as a new analysis.");
        EXPECT_EQ(p.state(), before);
    }
}

// A first export (an RDML run, whose readings are bounded without their time axis) is not told
// to be opened as a new analysis: it is one.
TEST(TimeAxisCfx, AFirstExportBeyondWhatAnAnalysisHoldsIsRefusedForItsSize) {
    // The well's 2,000,001 readings alone are within the limit; counted with as many times they
    // come to 4,000,002.
    constexpr std::size_t kCycles = kMaxAnalysisReadings / 2 + 1;
    FitterProgram p;
    ExportTraces run;
    run.wells["A1"] = std::vector<double>(kCycles, 6.0);
    run.cycles = {std::vector<double>(kCycles, 1.0)};
    run.sources = {"/data/long run.rdml"};
    EXPECT_EQ(failure_of([&] { p.take_export(run, CycleLength{30}); }),
              "long run.rdml holds 4,000,002 readings with its time axis, more than the "
              "4,000,000 one analysis can hold (its analysis file could not be opened again).");
    // The refused export must not leave its well behind in the empty program.
    EXPECT_FALSE(p.holds_wells());
}

// ---- AriaMx ---------------------------------------------------------------------------------

TEST(TimeAxisAriaMx, TimeFirstThenWellsAndLaterFilesContinue) {
    FitterProgram p;
    Blocks blocks;
    // Blocks carry no heading cell: the map key is the heading, and the values start at once with
    // the first cycle.
    blocks["Cycle"] = {1.0, 2.0, 3.0};
    blocks[" B7"] = {1.0, 2.0, 3.0};
    blocks["A1"] = {4.0, 5.0, 6.0};
    p.process_data_AriaMx(ariamx_traces(blocks), "30");
    // The leading blank of " B7" stays part of the key, whereas CFX headings are trimmed.
    EXPECT_EQ(keys_of(p.raw), (std::vector<std::string>{"Time", " B7", "A1"}));  // not trimmed
    EXPECT_EQ(p.raw["Time"], (std::vector<double>{30, 60, 90}));

    // The map is used again for the second export; without this the first export's " B7" would be
    // added once more.
    blocks.clear();
    blocks["Cycle"] = {1.0, 2.0};
    blocks["C2"] = {8.0, 9.0};
    blocks["A1"] = {7.0, 8.0};
    p.process_data_AriaMx(ariamx_traces(blocks), "60");
    // The second export has its own cycle length and continues from 90: 90 + 60 = 150, then 90 +
    // 120 = 210.
    EXPECT_EQ(p.raw["Time"], (std::vector<double>{30, 60, 90, 150, 210}));
    EXPECT_EQ(p.raw["A1"], (std::vector<double>{4, 5, 6, 7, 8}));
    EXPECT_EQ(keys_of(p.raw), (std::vector<std::string>{"Time", " B7", "A1", "C2"}));
}

TEST(TimeAxisAriaMx, RefusalsLeaveTheStateAsItWas) {
    struct Case {
        std::vector<std::pair<std::string, Column>> buffer;
        std::string scan_freq;
        std::string message;
    };
    // Rows are counted in two ways. The second value of Cycle is reported as sheet row 5, so the
    // first cycle stands in row 4. The second reading of a well is row 3 of its own block, where
    // the key takes row 1.
    const Case cases[] = {
        {{{"Cycle", {1.0}}, {"A1", {2.0}}}, "ten", "You must type a number"},
        {{{"Cycle", {1.0, E}}, {"A1", {2.0, 3.0}}},
         "10",
         "The cycle number in row 5 of the Cycle column (column B) is not a number: the cell is "
         "empty."},
        {{{"Cycle", {1.0, 2.0}}, {"A1", {2.0, T("n/a")}}},
         "10",
         "The reading of well A1 in row 3 of its block is not a number: 'n/a'."},
        {{{"Cycle", {1.0, 2.0}}, {"A1", {2.0, -HUGE_VAL}}},
         "10",
         "The reading of well A1 in row 3 of its block is not a finite number (-inf)."},
    };
    for (const auto& c : cases) {
        FitterProgram p;
        p.raw["Time"] = {10};
        Blocks blocks;
        // Copies the pairs in their listed order, since the order in which keys are added is the
        // order of the blocks.
        for (const auto& [k, v] : c.buffer)
            blocks[k] = v;
        AnalysisState before = p.state();
        EXPECT_EQ(failure_of([&] { p.process_data_AriaMx(ariamx_traces(blocks), c.scan_freq); }),
                  c.message);
        EXPECT_EQ(p.state(), before) << c.message;
    }
}

// ---- QuantStudio segments -------------------------------------------------------------------

TEST(TimeAxisQuantStudio, SegmentsGiveTheTimeAxis) {
    using Rows = std::vector<std::vector<std::string>>;
    // Each row holds the seconds between readings and, where given, the number of cycles read at
    // that interval.
    struct Case {
        double cycles;
        Rows rows;
        std::vector<double> time;
    };
    // Each segment goes on from the last time of the one before. With 10 s twice, 20 s twice and 5
    // s twice the times are 10, 20, then 40, 60, then 65, 70. A segment with count 0 adds no time
    // and does not shift the next one, so the last case starts at 20.
    const Case cases[] = {
        {8, {{"10"}}, range(10, 80, 10)},
        {8, {{"10", "3"}}, range(10, 80, 10)},  // the count of a single row is ignored
        {6, {{"10", "2"}, {"20", "2"}, {"5", "2"}}, {10, 20, 40, 60, 65, 70}},
        {8, {{"10", "5"}, {"30", "3"}}, {10, 20, 30, 40, 50, 80, 110, 140}},
        {3, {{"10", "0"}, {"20", "3"}}, {20, 40, 60}},
    };
    for (const auto& c : cases) {
        FitterProgram p;
        p.raw["A1"] = range(1, c.cycles);
        p.raw["Cycle"] = range(1, c.cycles);
        p.process_data_QS(c.rows);
        EXPECT_EQ(p.raw["Time"], c.time) << c.rows.size() << " rows, first " << c.rows[0][0];
        // Unlike the CFX path, "Cycle" stays in raw, so the axis can be worked out again when
        // other segments are submitted.
        EXPECT_EQ(keys_of(p.raw), (std::vector<std::string>{"A1", "Cycle", "Time"}));
    }
}

TEST(TimeAxisQuantStudio, ASecondSubmitStartsAfresh) {
    FitterProgram p;
    p.raw["Cycle"] = range(1, 4);
    p.process_data_QS({{"10"}});
    p.process_data_QS({{"10", "2"}, {"30", "2"}});
    // Four cycles still give four times, 20 + 30 = 50 and 50 + 30 = 80, because the earlier axis
    // is replaced and not continued.
    EXPECT_EQ(p.raw["Time"], (std::vector<double>{10, 20, 50, 80}));
}

// Segments with counts mean that the window's "+" was pressed, as the analysis file records.
TEST(TimeAxisQuantStudio, SegmentsWithCountsAreRecordedAsTheWindowRecordsThem) {
    FitterProgram p;
    p.raw["Cycle"] = range(1, 4);
    p.process_data_QS({{"10", "2"}, {"30", "2"}});
    // Two rows are recorded as 1, and the single row without a count below sets it back to 0.
    EXPECT_EQ(p.split_j, 1);
    p.process_data_QS({{"10"}});
    EXPECT_EQ(p.split_j, 0);
}

TEST(TimeAxisQuantStudio, RefusalsLeaveTheStateAsItWas) {
    using Rows = std::vector<std::vector<std::string>>;
    const std::string numbers = "You must type numbers (integers) into the input fields";
    const std::string fill = "You must fill all of the input fields!";
    // The counts must add up to exactly the eight loaded cycles: 5 + 4 = 9 is refused as well as 5
    // + 2 = 7.
    const std::string mismatch = "The number of the cycles does not match with data length";
    const std::string large = "The time intervals and cycle numbers can be at most 1000000";
    // The cases also fix which message wins. A row with "x" and a later empty field asks for the
    // fields to be filled, so blanks are looked for before numbers. The two huge counts of
    // opposite sign add up to exactly 8 and would match the data, so size has to be checked on
    // each value and not on the sum, which could also overflow in the case after it.
    const std::pair<Rows, std::string> cases[] = {
        {{{""}}, "You must type the time intervals of plate reading!"},
        {{{"", "5"}}, "You must type the time intervals of plate reading!"},
        {{}, "You must type the time intervals of plate reading!"},
        {{{"2.5"}}, numbers},
        {{{"10", "4"}, {"2.5", "4"}}, numbers},
        {{{"10", "4"}, {"20", "four"}}, numbers},
        {{{"x", "4"}, {"20", ""}}, fill},
        {{{"10", "4"}, {"", "4"}}, fill},
        {{{"10", "4"}, {"20"}}, fill},
        {{{"10", "5"}, {"30", "4"}}, mismatch},
        {{{"10", "5"}, {"30", "2"}}, mismatch},
        {{{"10", "99999999999999999"}, {"30", "-99999999999999991"}}, large},
        {{{"10", "9223372036854775807"}, {"30", "9223372036854775807"}}, large},
        // Signs, blanks and zero intervals, as the segment window refuses them.
        {{{" 10 "}}, numbers},
        {{{"-10", "2"}, {"+0", "2"}}, numbers},
        {{{"0", "4"}, {"10", "4"}}, "The time intervals must be at least 1 second"},
    };
    for (const auto& [rows, message] : cases) {
        FitterProgram p;
        p.raw["A1"] = range(1, 8);
        p.raw["Cycle"] = range(1, 8);
        // Two times for eight cycles is something no accepted submit produces, so a rewritten axis
        // would show in the comparison.
        p.raw["Time"] = {1, 2};
        AnalysisState before = p.state();
        EXPECT_EQ(failure_of([&] { p.process_data_QS(rows); }), message) << message;
        EXPECT_EQ(p.state(), before) << message;
    }
    // A program without "Cycle" data has nothing to apply an interval to, so even a valid row is
    // refused.
    FitterProgram empty;
    EXPECT_EQ(failure_of([&] { empty.process_data_QS({{"10"}}); }),
              "No QuantStudio cycle numbers are loaded: open a QuantStudio export first.");
}
