/*
 * Checks read_eds on both forms of the run file: the older one, a tab-separated table beside an
 * XML plate setup, and the newer one, JSON. Helpers write small archives of either form into a
 * temporary directory, and the tests read them back and compare cycles, wells and notices, or the
 * exact message of a refusal. A plate read from one form can be written out in the newer one, so
 * the same readings check both paths. Where the real exports are present, the readings are also
 * compared with those of the spreadsheet reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core_program.hpp"
#include "engine/number_text.hpp"
#include "engine/readers/eds.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using test::failure_of;

namespace {

// The plate's size is what turns a well index into a key: with 12 columns, index 13 is row 2,
// column 2, so B2.
const std::string kSetupXml =
    "<?xml version=\"1.0\"?><Plate><Rows>8</Rows><Columns>12</Columns></Plate>";

// The older form's table: one record per (well index, cycle from 0, dye, signal), written as
// the instrument writes them (the pure-dye lines under each record, the next record sometimes
// on the same line).
std::string old_table(const std::vector<std::tuple<int, int, std::string, std::string>>& records) {
    std::string text = "StepOne v2.0 MulticomponentData\r\n\r\n"
                       "WELL\tCYCLE\tDYE LIST\tMSE\tSIGNAL DATA\tPURE_DYE_DATA\r\n";
    for (const auto& [well, cycle, dye, signal] : records) {
        text += std::to_string(well) + "\t" + std::to_string(cycle) + "\t" +
                dye + "\t6657.1\t" + signal + "\t1.0\r\n\t\t\t\t\t0.06\r\n";
        // This line ends in a tab, so the next record starts in the middle of a line, and a reader
        // that takes one record per line would miss it.
        if (dye == "ROX")  // the summary record, with no line end before the next record
            text += std::to_string(well) + "\t" + std::to_string(cycle) + "\t6657.1\t";
    }
    return text;
}

std::string write_old_form(const test::TempDir& dir, const std::string& table,
                           const std::string& setup = kSetupXml) {
    // The name is fixed, so a second call with the same directory replaces the first file; read it
    // before writing another.
    const std::string path = dir.file("run.eds");
    test::write_zip(path, {{"apldbio/sds/plate_setup.xml", setup},
                           {"apldbio/sds/multicomponent_data.txt", table},
                           {"apldbio/sds/experiment.xml",
                            "<Experiment><RunState>COMPLETE</RunState></Experiment>"}});
    return path;
}

// The newer form of the same readings: FAM and ROX per well, an amplification stage of one
// point per cycle and a melting stage of many points in one cycle.
std::string write_new_form(const test::TempDir& dir, const EdsPlate& plate, int melt_points) {
    std::string points;
    for (std::size_t c = 0; c < plate.cycles.size(); ++c)
        points += std::string(points.empty() ? "" : ",") + "{\"stage\": 2, \"step\": 2, \"cycle\": " +
                  std::to_string(c + 1) + ", \"point\": 1}";
    // Each melting point begins with a comma, so the plate must have at least one cycle for the
    // JSON to be valid.
    for (int p = 0; p < melt_points; ++p)
        points += ",{\"stage\": 3, \"step\": 2, \"cycle\": 1, \"point\": " + std::to_string(p + 1) + "}";
    std::string wells;
    int index = 0;
    for (const auto& [key, readings] : plate.wells) {
        auto [row, column] = keys_to_index(key);
        // Keys count rows and columns from 1, the file counts wells from 0 along the rows: B2
        // gives (2 - 1) * 12 + 2 - 1 = 13.
        index = (row - 1) * 12 + column - 1;
        std::string fam, rox;
        for (double r : readings) {
            // The digits must read back to the same double, because the tests compare the wells
            // exactly.
            fam += (fam.empty() ? "" : ", ") + shortest_text(r);
            rox += (rox.empty() ? "" : ", ") + std::string("1.5");
        }
        // The signals stand in the order of the collection points, so each melting point needs a
        // value for each dye; 7.0 would turn up among the readings if the melting stage were taken
        // for cycles.
        for (int p = 0; p < melt_points; ++p)
            fam += ", 7.0", rox += ", 7.0";
        // ROX comes first, so a reader that picked the dye by position instead of name would
        // return its 1.5 as the readings.
        wells += std::string(wells.empty() ? "" : ",") + "{\"wellIndex\": " + std::to_string(index) +
                 ", \"dyeData\": [{\"dyeName\": \"ROX\", \"fluorescences\": [" + rox +
                 "]}, {\"dyeName\": \"FAM\", \"fluorescences\": [" + fam + "]}]}";
    }
    const std::string path = dir.file("new.eds");
    test::write_zip(path, {{"setup/plate_setup.json", "{\"blockType\": \"96-Well Block (0.2mL)\"}"},
                           {"primary/multicomponent_data.json",
                            "{\"collectionPoints\": [" + points + "], \"wellData\": [" + wells + "]}"}});
    return path;
}

}  // namespace

TEST(EdsReader, ReadsTheRunFileAsTheSpreadsheetOfTheSameRunReadingForReading) {
    const std::string eds = test::real_export("eds_7500_sce.eds");
    const std::string xls = test::real_export("qs_rdml_7500_std.xls");
    if (eds.empty() || xls.empty())
        GTEST_SKIP() << "the shared real files are absent: ../shared/realdata";
    EdsPlate plate = read_eds(eds);
    FitterProgram sheet;
    sheet.filereader_QuantStudio(xls);

    EXPECT_EQ(plate.cycles, sheet.raw.at(kCycleKey));
    EXPECT_EQ(plate.cycles.size(), 40u);
    EXPECT_EQ(plate.run_state, "COMPLETE");
    EXPECT_EQ(eds_notice(plate), "");
    std::vector<std::string> sheet_wells;
    for (const auto& [key, readings] : sheet.raw)
        if (!is_reserved_key(key))
            sheet_wells.push_back(key);
    std::vector<std::string> eds_wells;
    for (const auto& [key, readings] : plate.wells) {
        eds_wells.push_back(key);
        EXPECT_EQ(readings, sheet.raw.at(key)) << key;  // bit for bit
    }
    EXPECT_EQ(eds_wells, sheet_wells);
    EXPECT_EQ(eds_wells.size(), 24u);

    // The newer form written from the same readings reads back to them.
    test::TempDir dir;
    EdsPlate again = read_eds(write_new_form(dir, plate, 60));
    EXPECT_EQ(again.cycles, plate.cycles);
    EXPECT_EQ(again.wells, plate.wells);
}

TEST(EdsReader, ReadsARunThatStoppedEarlyAsFarAsEveryWellIsComplete) {
    test::TempDir dir;
    // Well 0 read cycles 0-2, well 1 only 0-1: the run stopped during cycle 2.
    const std::string table = old_table({{0, 0, "FAM", "10.5"}, {0, 0, "ROX", "1"},
                                         {1, 0, "FAM", "20"}, {0, 1, "FAM", "11"},
                                         {1, 1, "FAM", "21"}, {0, 2, "FAM", "12"}});
    EdsPlate plate = read_eds(write_old_form(dir, table));
    // File cycles count from 0 and plate cycles from 1. A1 has three readings but A2 has two, so
    // the third cycle is dropped for both and the 12 is not returned.
    EXPECT_EQ(plate.cycles, (std::vector<double>{1, 2}));
    EXPECT_EQ(plate.wells.at("A1"), (std::vector<double>{10.5, 11}));
    EXPECT_EQ(plate.wells.at("A2"), (std::vector<double>{20, 21}));
    EXPECT_EQ(plate.cycles_left_out, 1u);
    EXPECT_EQ(eds_notice(plate),
              "The run stopped early: 2 complete cycles read, 1 begun cycle(s) left out.");

    EdsPlate from_json = read_eds(write_new_form(dir, plate, 0));
    EXPECT_EQ(from_json.wells, plate.wells);
}

TEST(EdsReader, RefusesWhatCannotBeRead) {
    test::TempDir dir;
    struct Case {
        std::string path;
        std::string message;
    };
    // Each call needs its own name, since the files share one directory and all are written before
    // the loop reads the first.
    auto other = [&](const char* name, const test::Parts& parts) {
        test::write_zip(dir.file(name), parts);
        return dir.file(name);
    };
    test::write_file(dir.file("text.eds"), "not a zip");
    // In the gap case well 13 has file cycles 0 and 2, so cycle 2 as counted from 1 is missing in
    // the middle; such a hole is refused, whereas a cycle that some wells lack at the end of a run
    // is trimmed.
    const Case cases[] = {
        {dir.file("text.eds"), "The run file is not a run file (.eds): it is not a zip archive."},
        {other("empty.eds", {{"apldbio/sds/experiment.xml", "<Experiment/>"}}),
         "The run file holds no multicomponent data (neither apldbio/sds/multicomponent_data.txt "
         "nor primary/multicomponent_data.json): it is not a run file of a finished run, or not a "
         "run file."},
        {write_old_form(dir, old_table({{0, 0, "ROX", "1"}, {0, 0, "TAMRA", "2"}})),
         "The run file holds no FAM readings; it holds readings of ROX, TAMRA."},
        {other("gap.eds", {{"apldbio/sds/plate_setup.xml", kSetupXml},
                           {"apldbio/sds/multicomponent_data.txt",
                            old_table({{13, 0, "FAM", "1"}, {13, 2, "FAM", "3"}})}}),
         "The run file has no FAM reading of well B2 in cycle 2: a well's readings must not leave "
         "out a cycle."},
        {other("nosetup.eds",
               {{"apldbio/sds/multicomponent_data.txt", old_table({{0, 0, "FAM", "1"}})}}),
         "The run file holds no plate setup (apldbio/sds/plate_setup.xml): its wells cannot be "
         "told."},
        {other("rotor.eds", {{"apldbio/sds/plate_setup.xml",
                              "<Plate><Rows>6</Rows><Columns>8</Columns></Plate>"},
                             {"apldbio/sds/multicomponent_data.txt",
                              old_table({{0, 0, "FAM", "1"}})}}),
         "The run file is of a plate of 6 \u00d7 8 wells; plates of 8 \u00d7 12 and 16 \u00d7 24 "
         "wells are read."},
        {other("badjson.eds", {{"primary/multicomponent_data.json", "{\"wellData\": ["}}),
         "The run file is damaged: primary/multicomponent_data.json is not valid JSON (Invalid "
         "value.)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_of([&] { read_eds(c.path); }), c.message) << c.path;
}

namespace tavrell {
namespace {

// Run files the fuzzer found (tests/fixtures/regressions/eds-*): read or refused with a
// message, never a sanitizer report (one held a number that sent the JSON library's own
// conversion into undefined behaviour).
TEST(EdsReader, FoundInputsAreReadOrRefused) {
    auto files = test::regression_inputs("eds");
    // Without this, an empty set of inputs would let the loop run zero times and the test pass.
    EXPECT_FALSE(files.empty());
    for (const auto& file : files) {
        // A Failure is an accepted outcome; an exception of an unrelated type escapes and fails
        // the test.
        try {
            read_eds(file);
        } catch (const Failure&) {
        }
    }
}

}  // namespace
}  // namespace tavrell
