// RDML files and run files through the File menu: the run/dye chooser, the cycle-length and
// segment windows they lead to, the file's standards as the calibration, and the RDML export.
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/number_text.hpp"
#include "engine/readers/rdml.hpp"
#include "storage/analysis_file.hpp"
#include "storage/rdml_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"
#include "tests/ui/test_import_fixture.hpp"
#include "ui/app.hpp"
#include "ui/file_drop.hpp"
#include "ui/run_files.hpp"

namespace tavrell {
namespace {

// Takes small RDML and .eds files, built here as text, through the menu or a drop and checks the
// readings, fits, messages and windows that result. The curve from rise() gets a different scale
// for each well and dye, so the numbers in program.raw tell which well and dye were read. A test
// queues the paths and answers for the dialogs before it triggers an entry, then works through the
// windows in the order they open. An RDML file with one choice goes straight to the cycle-length
// window, and a refused one opens no window.
constexpr int kCycles = 30;

// A two-phase rise after cycle 3, scaled per well and dye.
std::vector<double> rise(double scale) {
    std::vector<double> y;
    for (int c = 1; c <= kCycles; ++c) {
        // Seconds since cycle 3 at 30 per cycle, the same length the tests type in: cycles 1 to 3
        // give 0, cycle 4 gives 30 and cycle 30 gives 810.
        const double t = 30.0 * std::max(0, c - 3);
        // At t = 0 the bracket is 1700 - 900 - 800 = 0, so every curve starts flat at 500 whatever
        // its scale, and scales differ only in the rise.
        y.push_back(500 + scale * (1700 - 900 * std::exp(-0.004 * t) - 800 * std::exp(-0.0004 * t)));
    }
    return y;
}

std::string adp(const std::vector<double>& y) {
    std::string xml;
    // Cycles are numbered from 1. The tests compare the readings with ==, so the text of each
    // number must read back as the same double.
    for (std::size_t c = 0; c < y.size(); ++c)
        xml += "<adp><cyc>" + std::to_string(c + 1) + "</cyc><fluor>" + shortest_text(y[c]) +
               "</fluor></adp>";
    return xml;
}

// Three wells (A1, A2, B1); each dye of `dyes` is read through a target of its own.
std::string rdml_file(const std::vector<std::string>& dyes, const std::string& samples = "") {
    std::string head, reacts;
    for (const auto& dye : dyes)
        head += "<dye id=\"" + dye + "\"/>";
    head += samples;
    // A reading names its target, not its dye; the target tFAM points to the dye FAM, and the data
    // elements below use the same name.
    for (const auto& dye : dyes)
        head += "<target id=\"t" + dye + "\"><type>toi</type><dyeId id=\"" + dye + "\"/></target>";
    // React ids count the wells row by row from 1, so on a plate of 12 columns 13 is the first
    // well of the second row, B1.
    const char* ids[] = {"1", "2", "13"};
    for (int w = 0; w < 3; ++w) {
        reacts += std::string("<react id=\"") + ids[w] + "\"><sample id=\"s" + ids[w] + "\"/>";
        // The scale is 1 + w + 10 * d: A1 has 1 for the first dye and 11 for the second, B1 has 3
        // and 13. No two curves in a file of one or two dyes are alike.
        for (std::size_t d = 0; d < dyes.size(); ++d)
            reacts += "<data><tar id=\"t" + dyes[d] + "\"/>" + adp(rise(1.0 + w + 10.0 * d)) +
                      "</data>";
        reacts += "</react>";
    }
    return "<rdml xmlns=\"http://www.rdml.org\" version=\"1.2\">" + head +
           "<experiment id=\"e\"><run id=\"r\"><pcrFormat><rows>8</rows><columns>12</columns>"
           "<rowLabel>ABC</rowLabel><columnLabel>123</columnLabel></pcrFormat>" +
           reacts + "</run></experiment></rdml>";
}

// The members below refer to objects inside app and imports, which the base class has set up
// before they are initialised.
class RunFileFixture : public test::ImportFixture {
  protected:
    test::TempDir dir;
    RunChooser& chooser = app->run_files->chooser;
    // The RDML layout's own cycle-length window.
    const ImportDialogs::CycleLengthWindow& rdml = [this]() -> auto& {
        for (const auto& w : imports.cycle_length_windows)
            if (w.layout->name == "rdml")
                return w;
        throw std::logic_error("no RDML cycle-length window");
    }();

    // Returns the full path, ready to be queued as the answer of a file dialog.
    std::string written(const std::string& name, const std::string& bytes) {
        test::write_file(dir.file(name), bytes);
        return dir.file(name);
    }
    std::string status() const { return app->statusbar->currentMessage().toStdString(); }
};

TEST_F(RunFileFixture, AFileWithSeveralDyesAsksWhichOneAndReadsTheChosen) {
    dialogs.paths = {written("two.rdml", rdml_file({"FAM", "HEX"}))};
    menu_entry("File", "Open exported RDML")->trigger();
    ASSERT_TRUE(chooser.window->isVisible());
    EXPECT_TRUE(rdml.window->isHidden());
    ASSERT_EQ(chooser.choices->count(), 2);
    EXPECT_EQ(chooser.choices->currentRow(), 0);  // the first preselected
    EXPECT_EQ(chooser.choices->item(1)->text().toStdString(), "run 'r', dye 'HEX' (target tHEX)");

    chooser.choices->setCurrentRow(1);
    click(chooser.open);
    EXPECT_TRUE(chooser.window->isHidden());
    ASSERT_TRUE(rdml.window->isVisible());
    type(rdml.field, "30");
    click(rdml.no);
    // The second dye adds 10 to the scale: A1 has 1 + 0 + 10 = 11, and B1 below has 1 + 2 + 10 =
    // 13.
    EXPECT_EQ(app->program.raw.at("A1"), rise(11.0));  // the HEX readings, not FAM's
    EXPECT_EQ(app->program.raw.at("B1"), rise(13.0));
    // The typed length turns cycles into seconds, so the last of 30 cycles lies at 900.
    EXPECT_EQ(app->program.raw.at("Time").back(), 30.0 * kCycles);
    EXPECT_EQ(app->program.double_fitted.size(), 3u);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dialogs.messages.empty()) << message_texts().front();
}

TEST_F(RunFileFixture, CancellingTheChooserReadsNothing) {
    dialogs.paths = {written("two.rdml", rdml_file({"FAM", "HEX"}))};
    menu_entry("File", "Open exported RDML")->trigger();
    ASSERT_TRUE(chooser.window->isVisible());
    click(chooser.cancel);
    EXPECT_TRUE(chooser.window->isHidden());
    EXPECT_TRUE(rdml.window->isHidden());
    // No file may be left waiting after the cancel, and the engine must not have received any
    // readings.
    EXPECT_FALSE(app->imports->export_read.has_value());
    EXPECT_TRUE(app->program.raw.empty());
}

// Over a loaded RDML measurement the import question comes before the chooser, which shows
// over the loaded analysis: a new analysis replaces it only once a dye was chosen and read.
TEST_F(RunFileFixture, TheImportQuestionComesBeforeTheChooser) {
    const std::string one = written("one.rdml", rdml_file({"FAM"}));
    const std::string two = written("two.rdml", rdml_file({"FAM", "HEX"}));
    const struct {
        Dialogs::ImportAnswer answer;
        std::size_t readings;
    } cases[] = {{Dialogs::ImportAnswer::Add, 2 * kCycles}, {Dialogs::ImportAnswer::New, kCycles}};
    // Adding puts the second file's 30 readings after the first 30, which makes 60; a new analysis
    // holds only the second file's 30.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readings);
        dialogs.paths = {one};
        menu_entry("File", "Open exported RDML")->trigger();
        type(rdml.field, "30");
        click(rdml.no);
        // The whole analysis as text, compared again while the chooser is open. By then the
        // question has been answered, so this shows that even the answer New has not yet thrown
        // anything away.
        const std::string before = analysis_text(app->program);
        dialogs.import_answers = {c.answer};
        dialogs.paths = {two};
        menu_entry("File", "Open exported RDML")->trigger();
        ASSERT_TRUE(chooser.window->isVisible());
        EXPECT_EQ(analysis_text(app->program), before);
        chooser.choices->setCurrentRow(1);
        click(chooser.open);
        type(rdml.field, "30");
        click(rdml.no);
        EXPECT_EQ(app->program.raw.at("Time").size(), c.readings);
        EXPECT_EQ(app->program.raw.at("A1").size(), c.readings);
        // The first import of a round finds nothing loaded and asks nothing, so one question in
        // all belongs to the second file.
        EXPECT_EQ(dialogs.import_questions.size(), 1u);
        dialogs.import_questions.clear();
        // Both rounds share one app; without the reset the next round's first import would find an
        // analysis loaded and raise a question too.
        menu_entry("File", "Reset everything")->trigger();
    }
}

TEST_F(RunFileFixture, OffersTheFilesStandardsAsTheCalibration) {
    menu_entry("Easy calibration", "Use the file's standards")->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);  // nothing opened yet
    EXPECT_EQ(dialogs.messages[0].title, "Error");

    // s1 belongs to A1 and has a usable unit, s2 belongs to A2 and is given in copies, and the
    // sample of B1 is not described at all. That leaves one standard.
    const std::string samples =
        "<sample id=\"s1\"><type>std</type><quantity><value>0.0025</value><unit>nMol</unit>"
        "</quantity></sample><sample id=\"s2\"><type>std</type><quantity><value>4</value>"
        "<unit>cop</unit></quantity></sample>";
    dialogs.paths = {written("one.rdml", rdml_file({"FAM"}, samples))};
    menu_entry("File", "Open exported RDML")->trigger();
    EXPECT_TRUE(chooser.window->isHidden());  // one choice: no question
    ASSERT_TRUE(rdml.window->isVisible());
    EXPECT_EQ(status(),
              "The file holds 1 standard wells with known amounts: Easy calibration \u25b8 Use "
              "the file's standards makes them the calibration. Standards given in 'cop' were "
              "not taken: only quantities in nMol convert to pmol.");
    type(rdml.field, "30");
    click(rdml.no);
    menu_entry("Easy calibration", "Use the file's standards")->trigger();
    ASSERT_EQ(app->program.calib_all.size(), 1u);
    // 0.0025 nMol times 1000 is 2.5 pmol, the unit of the calibration amounts.
    EXPECT_EQ(app->program.calib_all.at("A1").value, 2.5);
    EXPECT_EQ(app->plate.at(1, 1).role, Role::Calibration);  // A1
}

TEST_F(RunFileFixture, ARefusedFileChangesNothing) {
    // The react holds only a melting point, an mdp with temperature and fluorescence, and no adp
    // element, so there is no curve over cycles to read.
    const std::string melt =
        "<rdml xmlns=\"http://www.rdml.org\" version=\"1.3\"><experiment id=\"e\"><run id=\"r\">"
        "<pcrFormat><rows>8</rows><columns>12</columns><rowLabel>ABC</rowLabel><columnLabel>123"
        "</columnLabel></pcrFormat><react id=\"1\"><sample id=\"s\"/><data><tar id=\"t\"/><mdp>"
        "<tmp>60</tmp><fluor>1</fluor></mdp></data></react></run></experiment></rdml>";
    dialogs.paths = {written("melt.rdml", melt)};
    menu_entry("File", "Open exported RDML")->trigger();
    ASSERT_EQ(message_texts(),
              std::vector<std::string>{
                  "Error: The RDML file holds no amplification data (only melting curves)."});
    EXPECT_TRUE(rdml.window->isHidden());
    EXPECT_TRUE(chooser.window->isHidden());
    EXPECT_FALSE(app->imports->export_read.has_value());
}

TEST_F(RunFileFixture, ARunFileTakesTheSegmentWindow) {
    std::string table = "StepOne v2.0 MulticomponentData\r\n\r\nWELL\tCYCLE\tDYE LIST\tMSE\t"
                        "SIGNAL DATA\tPURE_DYE_DATA\r\n";
    const std::vector<double> y = rise(1.0);
    // Wells and cycles count from 0 in this table, so well 0 is A1 and cycle 0 is the first
    // reading.
    for (int c = 0; c < kCycles; ++c)
        table += "0\t" + std::to_string(c) + "\tFAM\t1.0\t" + std::to_string(y[c]) + "\t1.0\r\n";
    test::write_zip(dir.file("run.eds"),
                    {{"apldbio/sds/plate_setup.xml", "<Plate><Rows>8</Rows><Columns>12</Columns></Plate>"},
                     {"apldbio/sds/multicomponent_data.txt", table}});
    dialogs.paths = {dir.file("run.eds")};
    menu_entry("File", "Open instrument run (.eds)")->trigger();
    ASSERT_TRUE(imports.window_QS->isVisible());
    // Unlike the RDML path, the readings are already in program.raw while the window still asks
    // for the cycle length, under Cycle and not Time.
    ASSERT_EQ(app->program.raw.at("Cycle").size(), static_cast<std::size_t>(kCycles));
    EXPECT_NEAR(app->program.raw.at("A1").front(), y.front(), 1e-3);  // single precision
    type(imports.scan_freq_box_QS, "30");
    click(imports.submit_button);
    EXPECT_TRUE(imports.window_QS->isHidden());
    EXPECT_EQ(app->program.double_fitted.size(), 1u);
}

TEST_F(RunFileFixture, DroppedOrRecentRdmlIsToldFromItsContent) {
    // Named .rdml, but plain XML inside: the content tells it is RDML.
    app->run_step([&] { open_given_files(*app, {written("plate.rdml", rdml_file({"FAM"}))}); });
    EXPECT_TRUE(rdml.window->isVisible());
    EXPECT_TRUE(dialogs.messages.empty()) << message_texts().front();
}

TEST_F(RunFileFixture, ExportRdmlWritesTheAnalysisThatReadsBack) {
    dialogs.paths = {written("one.rdml", rdml_file({"FAM"}))};
    menu_entry("File", "Open exported RDML")->trigger();
    type(rdml.field, "30");
    click(rdml.no);
    // Replaces the opened path, so the export's file dialog answers with a new file and the source
    // is not overwritten.
    dialogs.paths = {dir.file("out.rdml")};
    menu_entry("File", "Export RDML")->trigger();
    ASSERT_EQ(dialogs.suffixes.back(), ".rdml");
    RdmlDocument document = read_rdml(dir.file("out.rdml"));
    RdmlPlate plate = rdml_plate(document, choose_rdml(document, {}, {}));
    // The comparison is exact, so the export must write every reading without rounding. The count
    // after the loop is needed because a loop over no wells would pass.
    for (const auto& [key, readings] : plate.wells)
        EXPECT_EQ(readings, app->program.raw.at(key)) << key;
    EXPECT_EQ(plate.wells.size(), 3u);
    EXPECT_EQ(status(), "RDML written to out.rdml");
}

}  // namespace
}  // namespace tavrell
