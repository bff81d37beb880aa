// The File menu's analysis file and the "Easy calibration" layout file, on the real widgets.
#include <sys/stat.h>

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core_program.hpp"
#include "engine/number_text.hpp"
#include "storage/analysis_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/engine/load_calibration_plate.hpp"
#include "tests/ui/test_shell_fixture.hpp"
#include "ui/file_menu.hpp"
#include "ui/plate_grid.hpp"

namespace tavrell {
namespace {

// Binary mode keeps the text byte for byte. The stream is a temporary that closes at the end of
// the statement, so the file is complete on return; a failed write goes unnoticed.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class FileMenu : public test::ShellFixture {
  protected:
    test::TempDir dir;

    std::string text(int row, int column) const { return cell(row, column)->text().toStdString(); }
    std::string colour(int row, int column) const { return button_colour(*app, row, column); }

    // Saves the current analysis to a file through the menu handler and returns its path.
    std::string saved_analysis(const std::string& name) {
        std::string path = dir.file(name);
        // Queued before the call, because save_file asks for a path as it runs and the scripted
        // dialog answers from this list; with none queued it counts as cancelled.
        dialogs.paths.push_back(path);
        save_file(*app);
        return path;
    }
};

// A second, freshly started program, as after closing and starting again.
struct FreshProgram {
    // Declared before app, whose initialiser uses it; members are destroyed in reverse, so the
    // program also goes before the dialogs it was built with.
    test::ScriptedDialogs dialogs;
    std::unique_ptr<App> app = build_app(dialogs);

    void open(const std::string& path) {
        dialogs.paths.push_back(path);
        open_dntp(*app);
    }
};

TEST_F(FileMenu, SaveAsksWithTheAnalysisFiltersAndWritesTheState) {
    calibration_plate::load(app->program);
    std::string path = saved_analysis("plate.dntp");
    EXPECT_EQ(dialogs.filters.back(), "dNTP (*.dntp);;All Files (*.*)");
    EXPECT_EQ(dialogs.suffixes.back(), ".dntp");
    EXPECT_EQ(test::read_file(path), analysis_text(app->program));

    save_file(*app);  // cancelled: nothing written, nothing said
    EXPECT_TRUE(dialogs.messages.empty());
    // A default iterator is the end, so this counts the entries of the folder: plate.dntp and
    // nothing from the cancelled save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(FileMenu, CalibratedAnalysisReopensWithTheSameResultsChartAndMarks) {
    calibration_plate::load(app->program);
    app->program.calib_calc();
    std::string path = saved_analysis("plate.dntp");

    FreshProgram fresh;
    int repaints = fresh.dialogs.repaints;
    fresh.open(path);
    EXPECT_EQ(fresh.dialogs.filters.back(), "dNTP files (*.dntp)");
    EXPECT_TRUE(fresh.dialogs.messages.empty());
    const FitterProgram& opened = fresh.app->program;
    EXPECT_EQ(analysis_text(opened), test::read_file(path));  // recalculation gave the same state
    EXPECT_EQ(opened.ax2, app->program.ax2);                  // and the same calibration chart
    EXPECT_FALSE(opened.ax2.series.empty());
    EXPECT_EQ(fresh.dialogs.repaints, repaints + 1);

    for (const auto& w : calibration_plate::kWells) {
        SCOPED_TRACE(w.key);
        auto [row, column] = keys_to_index(w.key);
        // Follows the order of precedence of the marks: a well in calib_eff is orange, else one in
        // outer or zero is grey, and a sample stays white.
        std::string expected_colour = kWhite;
        if (opened.calib_eff.contains(w.key))
            expected_colour = kOrange;
        else if (opened.outer.contains(w.key) || opened.zero.contains(w.key))
            expected_colour = kGrey;
        EXPECT_EQ(button_colour(*fresh.app, row, column), expected_colour);
        EXPECT_EQ(fresh.app->button[row][column]->text().toStdString(),
                  result_text(opened.result.at(w.key)));
    }
    EXPECT_EQ(button_colour(*fresh.app, 1, 7), kGrey);    // A7, excluded by the user
    EXPECT_EQ(fresh.app->button[1][1]->text(), "0.5");    // A1, its known amount
    EXPECT_EQ(fresh.app->button[2][2]->text(), "x");      // B2, the failure mark
    EXPECT_EQ(button_colour(*fresh.app, 8, 12), kWhite);  // H12: no fit in the file
}

// The file holds fits and nine calibration wells but no calculation, so opening must not start
// one. The wells are not orange although calib_all knows them, since orange follows calib_eff,
// which calib_calc fills.
TEST_F(FileMenu, AnalysisSavedBeforeCalculationOpensWithoutOne) {
    calibration_plate::load(app->program);
    std::string path = saved_analysis("fitted.dntp");

    FreshProgram fresh;
    fresh.open(path);
    const FitterProgram& opened = fresh.app->program;
    EXPECT_TRUE(fresh.dialogs.messages.empty());
    EXPECT_FALSE(opened.is_calibration_ready);
    EXPECT_TRUE(opened.result.empty());
    EXPECT_TRUE(opened.ax2.series.empty());
    EXPECT_EQ(opened.calib_all.size(), 9u);
    for (int row = 1; row < kGridRows; ++row) {
        for (int column = 1; column < kGridColumns; ++column) {
            SCOPED_TRACE(testing::Message() << column << "," << row);
            // A7 is excluded, so grey; the other calibration wells follow calib_eff (empty).
            bool excluded = row == 1 && column == 7;
            EXPECT_EQ(button_colour(*fresh.app, row, column), excluded ? kGrey : kWhite);
            EXPECT_TRUE(fresh.app->button[row][column]->text().isEmpty());
        }
    }
}

// Here the flag and the results disagree: the flag alone decides about recalculating and showing
// texts, while the colours come from calib_eff whatever the flag says.
TEST_F(FileMenu, ResultsAreShownOnlyWhenTheFileIsCalibrated) {
    calibration_plate::load(app->program);
    app->program.calib_calc();
    app->program.is_calibration_ready = false;  // results held, but no calculation completed
    std::string path = saved_analysis("results_only.dntp");

    FreshProgram fresh;
    fresh.open(path);
    EXPECT_EQ(analysis_text(fresh.app->program), test::read_file(path));  // no calculation ran
    EXPECT_EQ(button_colour(*fresh.app, 1, 1), kOrange);                  // A1 is in calib_eff
    for (const auto& w : calibration_plate::kWells) {
        auto [row, column] = keys_to_index(w.key);
        EXPECT_TRUE(fresh.app->button[row][column]->text().isEmpty()) << w.key;
    }
}

TEST_F(FileMenu, FitsUnderKeysThatNameNoWellMarkNothing) {
    calibration_plate::load(app->program);
    // Three ways to miss a plate of rows A to H and columns 1 to 12: an unknown row, a column past
    // the end, and column 0, which would hit the row headers if it were used as an index.
    for (const char* key : {"Z9", "A13", "A0"}) {
        app->program.double_fitted[key] = app->program.double_fitted.at("C4");
        app->program.raw[key] = app->program.raw.at("C4");
    }
    app->program.calib_calc();
    std::string path = saved_analysis("odd_keys.dntp");

    FreshProgram fresh;
    fresh.open(path);
    EXPECT_TRUE(fresh.dialogs.messages.empty());
    // Nothing is lost on opening: the number of results matches the program that saved the file,
    // and the real well C4 is shown as usual.
    EXPECT_EQ(fresh.app->program.result.size(), app->program.result.size());
    EXPECT_EQ(fresh.app->button[3][4]->text().toStdString(),
              result_text(fresh.app->program.result.at("C4")));
}

// Opening marks wells on top of what the grid shows and does not clear it first. H12, which the
// file does not mark, keeps its colour and text, and the text in the box of A1 stays, while A1
// itself turns orange by the file.
TEST_F(FileMenu, OpeningOverAGridKeepsWhatTheFileDoesNotMark) {
    calibration_plate::load(app->program);
    app->program.calib_calc();
    std::string path = saved_analysis("plate.dntp");
    set_role(8, 12, Role::Calibration);  // H12: no fit in the file
    set_text(8, 12, "7.5");
    app->plate.set_box_text(1, 1, "0.5");

    dialogs.paths.push_back(path);
    open_dntp(*app);
    EXPECT_EQ(colour(8, 12), kOrange);
    EXPECT_EQ(text(8, 12), "7.5");
    EXPECT_EQ(app->textboxes[1][1]->text(), "0.5");
    EXPECT_EQ(colour(1, 1), kOrange);
}

TEST_F(FileMenu, FailedRecalculationIsShownAndTheGridStillMarked) {
    calibration_plate::load(app->program);
    app->program.calib_calc();
    // Cleared after the calculation, so the file still says it is calibrated; opening then
    // recalculates and finds no wells for the line.
    app->program.calib_all.clear();  // no calibration wells left for the line
    std::string path = saved_analysis("broken_line.dntp");

    FreshProgram fresh;
    int repaints = fresh.dialogs.repaints;
    fresh.open(path);
    ASSERT_EQ(fresh.dialogs.messages.size(), 1u);
    EXPECT_EQ(fresh.dialogs.messages[0].title, "Error");
    EXPECT_NE(fresh.dialogs.messages[0].text.find("calibration wells were not specified"),
              std::string::npos);
    EXPECT_EQ(fresh.dialogs.repaints, repaints + 1);
    EXPECT_EQ(button_colour(*fresh.app, 1, 7), kGrey);  // A7 stays in outer
}

TEST_F(FileMenu, BrokenAnalysisFileIsRefusedAndChangesNothing) {
    calibration_plate::load(app->program);
    app->program.calib_calc();
    const std::string before = analysis_text(app->program);
    // A real save serves as the base, so the truncated case differs from a valid file in nothing
    // but its last ten characters.
    std::string good = test::read_file(saved_analysis("plate.dntp"));
    set_role(2, 3, Role::LeftOut);
    set_text(2, 3, "kept");
    int repaints = dialogs.repaints;

    struct Case {
        const char* what;
        std::string text;
    };
    // The cases fail at different depths: the first two do not parse as JSON, the third parses but
    // lacks members, and the last is a list where an object is expected.
    const Case cases[] = {
        {"not JSON", "not an analysis"},
        {"truncated", good.substr(0, good.size() - 10)},
        {"a member missing", "{\"raw_data\": {}}"},
        {"a wrong kind", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("broken.dntp");
        write_file(path, c.text);
        dialogs.messages.clear();
        dialogs.paths.push_back(path);
        open_dntp(*app);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Error");
        EXPECT_NE(dialogs.messages[0].text.find("not a valid analysis file"), std::string::npos);
        EXPECT_EQ(analysis_text(app->program), before);
        EXPECT_EQ(colour(2, 3), kGrey);
        EXPECT_EQ(text(2, 3), "kept");
        // Refused before anything is taken over, hence no repaint, unlike a file that reads well
        // but fails in the recalculation, which repaints once.
        EXPECT_EQ(dialogs.repaints, repaints);
    }

    dialogs.messages.clear();
    dialogs.paths.push_back(dir.file("missing.dntp"));
    open_dntp(*app);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(analysis_text(app->program), before);
}

TEST_F(FileMenu, FailedSaveShowsWhyAndKeepsTheOldFile) {
    std::string path = dir.file("old.dntp");
    write_file(path, "old content");
    chmod(path.c_str(), 0444);
    dialogs.paths.push_back(path);
    save_file(*app);
    // The other failure is a folder that does not exist. Both handlers report and return, so the
    // two messages come in the order of the calls.
    dialogs.paths.push_back(dir.file("no/such/folder/a.calib"));
    save_cal(*app);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_NE(dialogs.messages[0].text.find(path), std::string::npos);
    EXPECT_EQ(dialogs.messages[1].title, "Error");
    EXPECT_EQ(test::read_file(path), "old content");
}

TEST_F(FileMenu, LayoutIsSavedWithExcludedWellsAndImportedBackTheSame) {
    calibration_plate::load(app->program);
    app->program.calib_calc();
    // The round trip says little without an excluded well, so the test stops here if A7 is not in
    // outer after the calculation.
    ASSERT_TRUE(app->program.outer.contains("A7"));
    std::string path = dir.file("layout.calib");
    dialogs.paths.push_back(path);
    save_cal(*app);
    EXPECT_EQ(dialogs.filters.back(), "Calib (*.calib);;All Files (*.*)");
    EXPECT_EQ(dialogs.suffixes.back(), ".calib");
    std::string written = test::read_file(path);
    // Searching backwards from position 0 can match only at the start, so this checks how the file
    // begins. Amounts keep their own spelling: 1 stays whole and 4.0 keeps its decimal.
    EXPECT_EQ(written.rfind("{\"A1\": 0.5, \"A2\": 1, \"A3\": 2, \"A4\": 4.0, ", 0), 0u);
    EXPECT_NE(written.find("\"A7\": 3"), std::string::npos);

    const OrderedMap<Number> saved = app->program.calib_all;
    const std::string state_before = analysis_text(app->program);
    app->program.calib_all.clear();
    dialogs.paths.push_back(path);
    import_cal(*app);
    EXPECT_EQ(dialogs.filters.back(), "Calib files (*.calib)");
    EXPECT_EQ(app->program.calib_all, saved);
    // Steps through both maps side by side, so the wells must also come back in the order they
    // were saved.
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), app->program.calib_all.begin()));
    EXPECT_EQ(analysis_text(app->program), state_before);  // nothing else changed
}

TEST_F(FileMenu, ImportMarksTheLayoutsWellsWithTheirAmounts) {
    // Stands for an earlier calculation. Importing a layout replaces calib_all but starts no
    // calculation, so this entry and the flag must survive and nothing is repainted.
    app->program.calib_eff["C3"] = Number(1.0);
    app->program.is_calibration_ready = true;
    int repaints = dialogs.repaints;
    std::string path = dir.file("layout.calib");
    write_file(path, "{\"A1\": 10, \"B12\": 2.5, \"H3\": 1e-05}");
    dialogs.paths.push_back(path);
    import_cal(*app);

    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(app->program.calib_all.at("A1"), Number::whole(10));
    // Column comes first here, while colour and text take the row first: {12, 2} is B12 and {3, 8}
    // is H3.
    const struct {
        int column, row;
        const char* text;
    } marked[] = {{1, 1, "10"}, {12, 2, "2.5"}, {3, 8, "1e-05"}};
    for (const auto& m : marked) {
        SCOPED_TRACE(m.text);
        EXPECT_EQ(colour(m.row, m.column), kOrange);
        EXPECT_EQ(text(m.row, m.column), m.text);
        EXPECT_EQ(app->textboxes[m.row][m.column]->text().toStdString(), m.text);
    }
    EXPECT_EQ(app->program.calib_eff.size(), 1u);
    EXPECT_TRUE(app->program.is_calibration_ready);
    EXPECT_EQ(dialogs.repaints, repaints);
}

// The import replaces calib_all rather than adding to it, so an empty layout leaves no wells; the
// grid is marked only for wells the file names, so A1 keeps its old orange and text.
TEST_F(FileMenu, EmptyLayoutEmptiesCalibAllAndLeavesTheGrid) {
    app->program.calib_all["A1"] = Number(10.0);
    set_role(1, 1, Role::Calibration);
    set_text(1, 1, "10.0");
    std::string path = dir.file("empty.calib");
    write_file(path, "{}");
    dialogs.paths.push_back(path);
    import_cal(*app);
    EXPECT_TRUE(app->program.calib_all.empty());
    EXPECT_EQ(colour(1, 1), kOrange);
    EXPECT_EQ(text(1, 1), "10.0");
}

TEST_F(FileMenu, BrokenLayoutIsRefusedAndChangesNothing) {
    app->program.calib_all["A1"] = Number(10.0);
    // The first layout starts with a good well, which must not be taken over when Q1 behind it is
    // refused. The second has an amount that is text, the third is no JSON.
    for (const char* broken : {"{\"A1\": 10.0, \"Q1\": 5.0}", "{\"A1\": \"ten\"}", "A1=10"}) {
        SCOPED_TRACE(broken);
        std::string path = dir.file("broken.calib");
        write_file(path, broken);
        dialogs.messages.clear();
        dialogs.paths.push_back(path);
        import_cal(*app);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Error");
        EXPECT_NE(dialogs.messages[0].text.find("not a valid calibration setup file"),
                  std::string::npos);
        EXPECT_EQ(app->program.calib_all.size(), 1u);
        // A1 sits in calib_all but was not marked on the grid, so orange here would come from a
        // partly imported file.
        EXPECT_EQ(colour(1, 1), kWhite);
        EXPECT_TRUE(text(1, 1).empty());
    }
    import_cal(*app);  // cancelled
    EXPECT_EQ(app->program.calib_all.size(), 1u);
}

}  // namespace
}  // namespace tavrell

namespace tavrell {
namespace {

// Over a loaded 96-well plate, an analysis file of a 384-well plate and a calibration setup
// beyond H12 are refused with a message, and nothing changes; without a plate loaded the
// 384-well analysis opens on the 16 x 24 grid.
TEST_F(FileMenu, FilesOfThe384WellPlateAreRefusedOverA96WellPlate) {
    calibration_plate::load(app->program);
    app->program.calib_calc();
    // The 96-well state plus one trace under P24, the last well of 16 rows by 24 columns, is
    // enough to make this a 384-well file.
    AnalysisState plate384 = app->program.state();
    plate384.raw["P24"] = plate384.raw.begin()->second;
    const std::string dntp = dir.file("plate384.dntp");
    write_file(dntp, analysis_text(plate384));
    const std::string calib = dir.file("layout384.calib");
    // A1 is on both plates and I23 only on the larger one, so the message has to name I23.
    write_file(calib, R"({"A1": 2.0, "I23": 4.0})");
    const std::string before = analysis_text(app->program);

    // The two paths answer in turn: the analysis for open_dntp, the layout for import_cal.
    dialogs.paths = {dntp, calib};
    open_dntp(*app);
    import_cal(*app);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].text,
              "This analysis file holds a 384-well plate, but a 96-well plate is loaded. Reset "
              "everything first to open it.");
    EXPECT_EQ(dialogs.messages[1].text,
              "The calibration setup names well I23, which is not on the 96-well plate of this "
              "analysis (A1 to H12).");
    EXPECT_EQ(analysis_text(app->program), before);
    EXPECT_EQ(app->plate.format(), kPlate96);

    FreshProgram fresh;
    fresh.open(dntp);
    EXPECT_TRUE(fresh.dialogs.messages.empty());
    EXPECT_EQ(fresh.app->plate.format(), kPlate384);
    EXPECT_EQ(fresh.app->button.size(), 17u);
}

}  // namespace
}  // namespace tavrell
