// RDML files and run files through the batch: --layout rdml|eds, the choice of run and dye,
// the file's standards as the calibration and --export-rdml.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/layouts.hpp"
#include "engine/readers/rdml.hpp"
#include "storage/analysis_file.hpp"
#include "tests/batch/batch_support.hpp"
#include "tests/common/test_support.hpp"

namespace tavrell {
namespace {

// Wells A1 ... A6 of two dyes; A1-A4 standards of 2, 4, 6, 8 pmol (given in nMol), the rest
// samples, each well's amplitude in proportion to its amount.
std::string two_dye_rdml() {
    std::string samples, reacts;
    const double amounts[] = {2, 4, 6, 8, 3, 5};
    for (int w = 0; w < 6; ++w) {
        const std::string id = std::to_string(w + 1);
        samples += "<sample id=\"s" + id + "\"><type>" + (w < 4 ? "std" : "unkn") + "</type>" +
                   (w < 4 ? "<quantity><value>" + std::to_string(amounts[w] / 1000) +
                                "</value><unit>nMol</unit></quantity>"
                          : "") +
                   "</sample>";
        reacts += "<react id=\"" + id + "\"><sample id=\"s" + id + "\"/>";
        for (const char* target : {"tF", "tH"}) {
            reacts += std::string("<data><tar id=\"") + target + "\"/>";
            for (int c = 1; c <= 40; ++c) {
                const double t = 30.0 * std::max(0, c - 3);
                const double y = 500 + 100 * amounts[w] * (1 - std::exp(-0.004 * t)) +
                                 800 * (1 - std::exp(-0.0004 * t));
                reacts += "<adp><cyc>" + std::to_string(c) + "</cyc><fluor>" +
                          std::to_string(y) + "</fluor></adp>";
            }
            reacts += "</data>";
        }
        reacts += "</react>";
    }
    return "<rdml xmlns=\"http://www.rdml.org\" version=\"1.3\"><dye id=\"FAM\"/><dye id=\"HEX\"/>" +
           samples +
           "<target id=\"tF\"><type>toi</type><dyeId id=\"FAM\"/></target>"
           "<target id=\"tH\"><type>toi</type><dyeId id=\"HEX\"/></target><experiment id=\"e\">"
           "<run id=\"r\"><pcrFormat><rows>8</rows><columns>12</columns><rowLabel>ABC</rowLabel>"
           "<columnLabel>123</columnLabel></pcrFormat>" +
           reacts + "</run></experiment></rdml>";
}

// The real LightCycler 480 file: a 16 x 24 plate of one run and one dye, read and fitted whole
// (its 42 reactions lie in A1-F11, so the analysis is told a 96-well plate by its keys).
TEST(BatchRunFiles, RealPlateOf384WellsIsAnalysed) {
    const std::string path = test::fixture("../../../shared/realdata/rdml_lc480_oc3_384.rdml");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "the real RDML file " << path << " is not here; the test was skipped";
    test::TempDir dir;
    test::BatchRun run = test::run_batch({"--cycle-length", "30", "--output", dir.path(), path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("42 wells fitted"), std::string::npos) << run.err;
    AnalysisState written;
    read_analysis_text(test::read_file(dir.file("rdml_lc480_oc3_384.dntp")), written);
    EXPECT_EQ(written.raw.size(), 42u + 1);  // and "Time"
}

TEST(BatchRunFiles, OptionsAreRead) {
    batch::Options o = batch::parse_arguments({"--layout", "rdml", "--cycle-length", "30", "--run",
                                               "r", "--dye", "HEX", "--calibration", "from-file",
                                               "--export-rdml", "a.rdml"});
    EXPECT_EQ(o.layout, find_layout("rdml"));
    EXPECT_EQ(o.run, "r");
    EXPECT_EQ(o.dye, "HEX");
    EXPECT_TRUE(o.calibration_from_file);
    EXPECT_EQ(o.calibration, "");
    EXPECT_TRUE(o.export_rdml);
    EXPECT_EQ(batch::parse_arguments({"--layout=eds", "--segments", "30", "r.eds"}).layout,
              find_layout("eds"));
    EXPECT_EQ(test::run_batch({"--layout", "xml", "--cycle-length", "30", "a.rdml"}).status,
              batch::kExitWrongUsage);
    EXPECT_EQ(test::run_batch({"--export-rdml", "--export-rdml", "--cycle-length", "30", "a"}).status,
              batch::kExitWrongUsage);
}

TEST(BatchRunFiles, ASeveralDyeFileNeedsTheChoiceAndTakesItsStandards) {
    test::TempDir dir;
    const std::string file = dir.file("plate.rdml");
    test::write_file(file, two_dye_rdml());

    test::BatchRun open = test::run_batch({"--cycle-length", "30", "--output", dir.path(), file});
    EXPECT_EQ(open.status, batch::kExitPlateFailed);
    EXPECT_NE(open.err.find("holds amplification data of several runs or dyes: run 'r', dye 'FAM' "
                            "(target tF); run 'r', dye 'HEX' (target tH). Choose one of them. Give "
                            "them with --run ID and --dye ID."),
              std::string::npos)
        << open.err;

    const std::string out = dir.file("out");
    test::BatchRun chosen =
        test::run_batch({"--cycle-length", "30", "--dye", "HEX", "--calibration", "from-file",
                         "--export-rdml", "--output", out, file});
    ASSERT_EQ(chosen.status, batch::kExitSuccess) << chosen.err;
    auto rows = test::parse_csv(test::read_file(out + "/summary.csv"));
    ASSERT_GE(rows.size(), 7u);
    // A5 and A6 are samples of 3 and 5 pmol on a line through the standards.
    for (const auto& row : rows) {
        if (row[1] == "A5" || row[1] == "A6") {
            EXPECT_NEAR(std::stod(row[2]), row[1] == "A5" ? 3.0 : 5.0, 0.05) << row[1];
        }
    }

    RdmlDocument written = read_rdml(out + "/plate.rdml");
    RdmlChoice choice = choose_rdml(written, {}, {});
    EXPECT_EQ(rdml_plate(written, choice).wells.size(), 6u);
    EXPECT_EQ(rdml_standards(written, choice).pmol.size(), 4u);

    // On a plate of 16 x 24 wells the same reaction numbers are wells of the 384-well plate:
    // reaction 13 is A13 there, not B1.
    std::string big = two_dye_rdml();
    big.replace(big.find("<rows>8</rows><columns>12</columns>"), 35,
                "<rows>16</rows><columns>24</columns>");
    test::write_file(dir.file("big.rdml"), big);
    test::BatchRun wide = test::run_batch(
        {"--cycle-length", "30", "--dye", "FAM", "--output", dir.file("big"), dir.file("big.rdml")});
    EXPECT_EQ(wide.status, 0) << wide.err;
    RdmlDocument wide_doc = read_rdml(dir.file("big.rdml"));
    RdmlPlate wide_plate = rdml_plate(wide_doc, choose_rdml(wide_doc, {}, std::string("FAM")));
    EXPECT_EQ(wide_plate.rows, 16);
    EXPECT_EQ(wide_plate.columns, 24);

    // Without standards in the file, --calibration from-file says so.
    test::BatchRun none = test::run_batch({"--cycle-length", "30", "--dye", "FAM", "--calibration",
                                           "from-file", "--output", dir.file("none"),
                                           test::example("cfx_plate.xlsx")});
    EXPECT_EQ(none.status, batch::kExitPlateFailed);
    EXPECT_NE(none.err.find("--calibration from-file: the file holds no standards"),
              std::string::npos)
        << none.err;
}

}  // namespace
}  // namespace tavrell
