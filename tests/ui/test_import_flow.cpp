// The import dialogs from the File menu through the readers and the time axis:
// the more-files loop, the segments of the segment window and their failures.
#include <xlsxwriter.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "engine/values.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/timing_cases.hpp"
#include "tests/ui/test_import_fixture.hpp"
#include "ui/app.hpp"
#include "ui/grid_handlers.hpp"
#include "ui/import_dialogs.hpp"
#include "ui/plate_grid.hpp"

namespace tavrell {
namespace {

using test::ImportFixture;

// Follows imports from the menu through the readers to the time axis and the fits. Small workbooks
// are written from known curves, so both the joined times and the fitted values can be checked
// against numbers. Fixtures prepare the two-file CFX run and the open segment window; their tests
// then type, click and read the program's state. Refused segments must leave the window and its
// texts as they were. The last tests check what closing or cancelling does to an analysis already
// loaded.
std::string example(const std::string& name) {
    return test::fixture("../../examples/" + name);
}

// Times k * step + offset for k = 1 ... n.
std::vector<double> axis(int n, double step, double offset = 0.0) {
    // The first time is one step, not 0: axis(30, 60, 900) runs from 960 to 2700.
    std::vector<double> times;
    for (int k = 1; k <= n; ++k)
        times.push_back(k * step + offset);
    return times;
}

// A two-phase rise after a lag of three readings; the lag's increments grow
// towards the rise.
struct Well {
    // The key is the plate position written as the column heading. The numbers are the amplitudes
    // and rates of the two exponentials in rise().
    std::string key;
    double A1, k1, A2, k2;
};

std::vector<double> rise(const Well& w, const std::vector<double>& times) {
    std::vector<double> y;
    // With this sum the curve is 500 at time 0 and climbs towards 500 + A1 + A2. For the first
    // well that is 500 to 2220.
    const double y0 = 500 + w.A1 + w.A2;
    for (double t : times)
        y.push_back(y0 - w.A1 * std::exp(-w.k1 * t) - w.A2 * std::exp(-w.k2 * t));
    return y;
}

// Takes a copy and replaces its first three readings, so at least five are needed. The step from
// reading 3 to 4 is the measure for the lag.
std::vector<double> with_lag(std::vector<double> y) {
    const double first = y[4] - y[3];
    // Runs backwards because each value is built from the one after it. The steps into readings 3,
    // 2 and 1 are about 0.77, 0.53 and 0.3 of the measure, so they shrink towards the start.
    for (int i = 2; i >= 0; --i)
        y[i] = y[i + 1] - first * (0.3 + 0.7 * i / 3.0);
    return y;
}

// write_cfx takes its headings from here by index, so traces must come in this order and be no
// more than these three.
const std::vector<Well> kWells = {{"A1", 920, 0.004, 800, 0.0004},
                                  {"B2", 1400, 0.0042, 820, 0.00038},
                                  {"C3", 620, 0.0039, 790, 0.00041}};

// A CFX export: "Cycle" in B1, one column per well, cycles 1 ... n.
void write_cfx(const std::string& path, int cycles,
               const std::vector<std::vector<double>>& traces) {
    // libxlsxwriter counts rows and columns from 0, so row 0, column 1 is the cell B1.
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(sheet, 0, 1, "Cycle", nullptr);
    for (int k = 1; k <= cycles; ++k)
        worksheet_write_number(sheet, k, 1, k, nullptr);
    for (std::size_t w = 0; w < traces.size(); ++w) {
        // Two columns further on: A stays empty and B holds the cycles, so the first well goes to
        // C.
        const auto column = static_cast<lxw_col_t>(w + 2);
        worksheet_write_string(sheet, 0, column, kWells[w].key.c_str(), nullptr);
        for (int k = 0; k < cycles; ++k)
            worksheet_write_number(sheet, k + 1, column, traces[w][k], nullptr);
    }
    // Closing writes the file; until then there is nothing on disk to read.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

// A measurement in two CFX files: 30 readings 30 s apart, then 30 readings 60 s
// apart.
class TwoFileFixture : public ImportFixture {
  protected:
    // Must be declared before the two paths, since members are initialised in order and the paths
    // are made from it.
    test::TempDir dir;
    std::string first = dir.file("first.xlsx");
    std::string second = dir.file("second.xlsx");
    // The expected joined axis of 60 times: 30 to 900 in steps of 30, then 960 to 2700 in steps of
    // 60. The second part starts from the last time of the first.
    std::vector<double> times = [] {
        std::vector<double> t = axis(30, 30);
        for (double later : axis(30, 60, 900))
            t.push_back(later);
        return t;
    }();

    void SetUp() override {
        ImportFixture::SetUp();
        std::vector<std::vector<double>> early, late;
        for (const Well& well : kWells) {
            // Each curve is computed over the joined axis and cut afterwards, so the second file
            // continues the first. Both files number their cycles from 1, and the program has to
            // shift the second one itself.
            const std::vector<double> y = with_lag(rise(well, times));
            early.emplace_back(y.begin(), y.begin() + 30);
            late.emplace_back(y.begin() + 30, y.end());
        }
        write_cfx(first, 30, early);
        write_cfx(second, 30, late);
    }

    // First file with cycle length 30 and "Yes", then the second with 60.
    void open_both() {
        // The menu entry takes the first path and "Yes" the second. A further request finds no
        // path and counts as cancelled.
        dialogs.paths = {first, second};
        menu_entry("File", "Open exported CFX")->trigger();
        ASSERT_TRUE(imports.window_CFX->isVisible());
        type(imports.scan_freq_box, "30");
        click(imports.yes_CFX);
        ASSERT_TRUE(imports.window_CFX->isVisible());
        EXPECT_EQ(imports.scan_freq_box->text(),
                  "");  // a fresh field for the next file
        // The second length is typed but not confirmed, so the caller can end the loop with "No"
        // or "Yes".
        type(imports.scan_freq_box, "60");
    }

    void expect_both_loaded() {
        // Compared exactly: the times are whole seconds, which a double holds without rounding.
        EXPECT_EQ(app->program.raw.at("Time"), times);
        for (const Well& well : kWells)
            EXPECT_EQ(app->program.raw.at(well.key).size(), times.size()) << well.key;
    }
};

TEST_F(TwoFileFixture, YesThenNoLoadsBothFiles) {
    open_both();
    click(imports.no_CFX);
    EXPECT_TRUE(imports.window_CFX->isHidden());
    expect_both_loaded();
    // One repaint for two files: the canvas is drawn at the end of the loop, not after each file.
    EXPECT_EQ(dialogs.repaints, 1);
}

TEST_F(TwoFileFixture, YesThenCancelledDialogLoadsTheSame) {
    open_both();
    click(imports.yes_CFX);  // the dialog for a third file is cancelled
    EXPECT_TRUE(imports.window_CFX->isHidden());
    expect_both_loaded();
    EXPECT_EQ(dialogs.repaints, 1);
    // Three requests: from the menu entry, from the first "Yes" and from the second one, which was
    // cancelled.
    EXPECT_EQ(dialogs.filters, (std::vector<std::string>{"", "", ""}));
}

// Both ends of the more-files loop fit both files' traces as one run, on the
// joined time axis.
TEST_F(TwoFileFixture, YesThenNoAndYesThenCancelGiveTheSameFits) {
    open_both();
    click(imports.no_CFX);
    // Copied before the reset, which empties the program's map.
    const OrderedMap<FitRecord> fits = app->program.double_fitted;
    menu_entry("File", "Reset everything")->trigger();
    open_both();
    click(imports.yes_CFX);
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(app->program.double_fitted.size(), kWells.size());
    for (const Well& well : kWells) {
        SCOPED_TRACE(well.key);
        const FitRecord& fit = app->program.double_fitted.at(well.key);
        for (int p = 0; p < 5; ++p)
            EXPECT_NEAR(fit.params[p], fits.at(well.key).params[p],
                        1e-9 * std::abs(fits.at(well.key).params[p]));
        // The values that made the traces must come back within 1 %, which checks the joined axis
        // too: a wrong step or offset in the second file would bend the curve.
        EXPECT_NEAR(fit.params[kA1], well.A1, 0.01 * well.A1);
        EXPECT_NEAR(fit.params[kK1], well.k1, 0.01 * well.k1);
        EXPECT_NEAR(fit.params[kK2], well.k2, 0.01 * well.k2);
    }
}

// A file the processing refuses: the message, and the loop goes on to the next
// file.
TEST_F(ImportFixture, RefusedProcessingIsShownAndYesAsksForTheNextFile) {
    test::TempDir dir;
    const std::string path = dir.file("numbered.xlsx");
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(sheet, 0, 1, "Cycle", nullptr);
    // The reader accepts this workbook, and the refusal comes later, when "Yes" processes it. That
    // order is why the window opens first.
    worksheet_write_number(sheet, 0, 2, 7, nullptr);  // a heading that is a number
    worksheet_write_number(sheet, 1, 1, 1, nullptr);
    worksheet_write_number(sheet, 1, 2, 100, nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    dialogs.paths = {path};
    menu_entry("File", "Open exported CFX")->trigger();
    type(imports.scan_freq_box, "30");
    click(imports.yes_CFX);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    // Hidden although the file failed, because the request for the next file was cancelled and
    // that ends the loop.
    EXPECT_TRUE(imports.window_CFX->isHidden());
    EXPECT_EQ(dialogs.filters.size(),
              2u);  // the dialog for the next file, cancelled
    // The refused file must leave no partial data behind.
    EXPECT_TRUE(app->program.raw.empty());
}

TEST_F(ImportFixture, AriaMxExampleIsLoadedWithItsCycleLength) {
    dialogs.paths = {example("ariamx_plate.xlsx")};
    menu_entry("File", "Open exported AriaMx")->trigger();
    ASSERT_TRUE(imports.window_AriaMx->isVisible());
    type(imports.scan_freq_box_Aria, "30");
    click(imports.no_AriaMx);
    EXPECT_TRUE(imports.window_AriaMx->isHidden());
    // 60 readings at 30 s: the times run from 30 to 1800.
    EXPECT_EQ(app->program.raw.at("Time"), axis(60, 30));
    // "Time" and 96 wells.
    EXPECT_EQ(app->program.raw.size(), 97u);
}

// Return in a field presses the pop-up's main button ("No"; "Submit"), Return on a focused
// button presses that button, and Escape closes the pop-up like its close control.
TEST_F(ImportFixture, ReturnAndEscapeWorkAsInADialog) {
    // Plain pointers are enough here, as the table is built inside the test, where the dialogs
    // already exist.
    struct Popup {
        const char* entry;
        const char* file;
        QWidget* window;
        QLineEdit* field;
    };
    const Popup popups[] = {
        {"Open exported CFX", "cfx_plate.xlsx", imports.window_CFX, imports.scan_freq_box},
        {"Open exported AriaMx", "ariamx_plate.xlsx", imports.window_AriaMx,
         imports.scan_freq_box_Aria},
        {"Open exported QuantStudio/StepOne", "quantstudio_plate.xlsx", imports.window_QS,
         imports.scan_freq_box_QS},
    };
    for (const Popup& popup : popups) {
        SCOPED_TRACE(popup.entry);
        // Clears the plate of the previous pass. Its "Time" column would otherwise make the check
        // after Escape fail.
        menu_entry("File", "Reset everything")->trigger();
        dialogs.paths = {example(popup.file)};
        menu_entry("File", popup.entry)->trigger();
        ASSERT_TRUE(popup.window->isVisible());
        type(popup.field, "30");
        QTest::keyClick(popup.field, Qt::Key_Escape);
        EXPECT_TRUE(popup.window->isHidden());
        EXPECT_FALSE(app->program.raw.contains("Time"));

        // The path is given again, as the first opening has used it.
        dialogs.paths = {example(popup.file)};
        menu_entry("File", popup.entry)->trigger();
        type(popup.field, "30");
        // Emptied after the menu entry has asked for its file, so a request found below can come
        // just from Return.
        dialogs.filters.clear();
        QTest::keyClick(popup.field, Qt::Key_Return);
        EXPECT_TRUE(dialogs.filters.empty());  // not "Yes": no next file asked for
        EXPECT_TRUE(popup.window->isHidden());
        EXPECT_EQ(app->program.double_fitted.size(), 96u);
        EXPECT_EQ(message_texts(), std::vector<std::string>{});
    }
    // "Yes" with the focus: Return asks for the next file.
    dialogs.filters.clear();
    open_cycle_length_window(*app, *find_layout("cfx"));
    type(imports.scan_freq_box, "30");
    // Return depends on the focus: from the field it acts as "No", and from this button it must
    // act as "Yes".
    imports.yes_CFX->setFocus();
    QTest::keyClick(imports.yes_CFX, Qt::Key_Return);
    // One request, made by the "Yes" handler, since the window was opened here without the menu.
    EXPECT_EQ(dialogs.filters, std::vector<std::string>{""});
}

// ---- QuantStudio/StepOne ----

class QuantStudioFixture : public ImportFixture {
  protected:
    // Each test of this fixture starts with the example read and the segment window open.
    void SetUp() override {
        ImportFixture::SetUp();
        open_example();
    }

    // Also used inside tests to import again. It reads the file anew, which clears the earlier
    // readings, times and segment rows.
    void open_example() {
        dialogs.paths = {example("quantstudio_plate.xlsx")};
        menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
        ASSERT_TRUE(imports.window_QS->isVisible());
    }

    // Types the rows' texts into the segment fields, row by row.
    void fill(const std::vector<std::vector<QString>>& rows) {
        // The number of rows must match the window, but a row may have fewer texts than fields,
        // and the remaining fields are then left untouched.
        ASSERT_EQ(imports.Cycle_list.size(), rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t f = 0; f < rows[r].size(); ++f)
                type(imports.Cycle_list[r][f], rows[r][f]);
    }
};

TEST_F(QuantStudioFixture, ReadClearsTheEarlierAnalysisAndTheGrid) {
    EXPECT_EQ(app->program.raw.size(), 97u);  // 96 wells and "Cycle"
    EXPECT_FALSE(app->program.raw.contains("Time"));
    // Reading alone repaints, as it clears the earlier charts. Tests that count repaints after
    // "Submit" therefore take their starting value after the import.
    EXPECT_EQ(dialogs.repaints, 1);
    imports.window_QS->close();
    // Set after the first import, so that the second one has something to clear.
    app->program.calib_all["A1"] = Number(2.0);
    set_role(1, 1, Role::Calibration);
    open_example();
    EXPECT_TRUE(app->program.calib_all.empty());
    EXPECT_EQ(button_colour(*app, 1, 1), kWhite);
}

TEST_F(QuantStudioFixture, SubmitUsesTheFirstAndTheThirdRow) {
    click(imports.plus_button);
    click(imports.plus_button);
    // The middle row gets 99 and 99, which fit neither the data nor the other rows. If it were
    // still used, the submit would fail or give other times.
    fill({{"30", "20"}, {"99", "99"}, {"60", "40"}});
    click(minus_of(imports.Box_list[1]));
    flush_deletions();
    click(imports.submit_button);
    // 20 readings at 30 s end at 600; 40 more at 60 s run from 660 to 3000. Together they are the
    // 60 readings of the plate.
    std::vector<double> expected = axis(20, 30);
    for (double t : axis(40, 60, 600))
        expected.push_back(t);
    EXPECT_EQ(app->program.raw.at("Time"), expected);
}

TEST_F(QuantStudioFixture, PlusThenMinusSubmitsTheIntervalAlone) {
    click(imports.plus_button);
    click(minus_of(imports.Box_list[1]));
    flush_deletions();
    // The count field is still there after "-", and 7 does not match the 60 readings. It must be
    // ignored, because a single row covers the whole run.
    fill({{"30", "7"}});
    click(imports.submit_button);
    EXPECT_EQ(app->program.raw.at("Time"), axis(60, 30));
}

TEST_F(QuantStudioFixture, SecondImportShowsAFreshWindow) {
    click(imports.plus_button);
    click(imports.plus_button);
    fill({{"30", "20"}, {"60", "20"}, {"30", "20"}});
    // Closed with three filled rows, so both the rows and their texts are there to be cleared by
    // the next import.
    imports.window_QS->close();
    open_example();
    flush_deletions();
    // Back at 0, so the next "+" counts as the first again.
    EXPECT_EQ(app->program.split_j, 0);
    EXPECT_EQ(imports.Box_list, std::vector<QWidget*>{imports.scan_box_QS});
    EXPECT_EQ(segment_texts(), (std::vector<std::vector<std::string>>{{""}}));
    EXPECT_EQ(imports.window_QS->findChildren<QLineEdit*>().size(), 1);
}

TEST_F(QuantStudioFixture, EachFailureOfTheSegmentsLeavesTheWindowOpen) {
    struct Case {
        // The number of "+" clicks, so the window then has added_rows + 1 rows, the number fill()
        // expects.
        int added_rows;
        std::vector<std::vector<QString>> rows;
        const char* message;
    };
    // Each case fails for one reason. In the third, the counts 50 and 5 add up to 55, while the
    // plate has 60 readings.
    const Case cases[] = {
        {0, {{""}}, "You must type the time intervals of plate reading!"},
        {1, {{"30", "30"}, {"30", ""}}, "You must fill all of the input fields!"},
        {1,
         {{"30", "50"}, {"30", "5"}},
         "The number of the cycles does not match with data length"},
        {0, {{"2.5"}}, "You must type numbers (integers) into the input fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new import per case, so rows and texts of the previous case cannot reach this one.
        open_example();
        for (int i = 0; i < c.added_rows; ++i)
            click(imports.plus_button);
        fill(c.rows);
        // Emptied after the import and the typing, so just the messages of "Submit" are compared.
        dialogs.messages.clear();
        const int repaints = dialogs.repaints;
        click(imports.submit_button);
        EXPECT_EQ(message_texts(), std::vector<std::string>{std::string("Error: ") + c.message});
        EXPECT_TRUE(imports.window_QS->isVisible());
        EXPECT_EQ(dialogs.repaints, repaints);
        // The typed texts must survive, so that the user can correct one field instead of typing
        // them all again.
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            for (std::size_t f = 0; f < c.rows[r].size(); ++f)
                EXPECT_EQ(imports.Cycle_list[r][f]->text(), c.rows[r][f]);
        imports.window_QS->close();
    }
}

// Intervals must be whole seconds above 0 typed as digits, like the cycle length, and no
// interval or count may be so large that the times are no longer exact: one message each, the
// window stays open with the texts, and no time axis is made.
TEST_F(QuantStudioFixture, SegmentsMustBeDigitsAboveZeroAndNotTooLarge) {
    const std::string integers = "Error: You must type numbers (integers) into the input fields";
    const std::string zero = "input error: The time intervals must be at least 1 second";
    const std::string large =
        "input error: The time intervals and cycle numbers can be at most 1000000";
    struct Case {
        int added_rows;
        std::vector<std::vector<QString>> rows;
        std::string message;
    };
    // In the cases with counts 20 and 40 the sum is right, so the space or the zero interval alone
    // is to blame. The huge count also misses the data length, which shows that the size is tested
    // before the sum. "00" is zero by value, though its text is not "0".
    const Case cases[] = {
        {0, {{"-30"}}, integers},
        {0, {{" 30"}}, integers},
        {0, {{"30 "}}, integers},
        {1, {{"30", " 20"}, {"60", "40"}}, integers},
        {0, {{"0"}}, zero},
        {1, {{"30", "20"}, {"00", "40"}}, zero},
        {0, {{"1000001"}}, large},
        {0, {{"99999999999999999999"}}, large},
        {1, {{"30", "99999999999999999999"}, {"60", "40"}}, large},
    };
    for (const Case& c : cases) {
        // Names the last row's interval, which tells apart most cases that share a message.
        SCOPED_TRACE(c.message + " for " + c.rows.back().front().toStdString());
        open_example();
        for (int i = 0; i < c.added_rows; ++i)
            click(imports.plus_button);
        fill(c.rows);
        dialogs.messages.clear();
        click(imports.submit_button);
        EXPECT_EQ(message_texts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(imports.window_QS->isVisible());
        // The import in this pass cleared any earlier time axis, so a "Time" column could come
        // just from this submit.
        EXPECT_FALSE(app->program.raw.contains("Time"));
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            for (std::size_t f = 0; f < c.rows[r].size(); ++f)
                EXPECT_EQ(imports.Cycle_list[r][f]->text(), c.rows[r][f]);
        // hide() sends no close event, unlike close(), so the handling of an abandoned import is
        // not run here.
        imports.window_QS->hide();
    }
}

// The pop-ups take exactly the timings that the batch takes (the batch's side is in its own
// suite, on the same table).
TEST_F(ImportFixture, CycleLengthWindowsTakeTheTimingsTheBatchTakes) {
    for (const test::CycleLengthCase& c : test::kCycleLengthCases) {
        SCOPED_TRACE("'" + c.text + "'");
        // The window is opened directly with no export read, so this checks just whether the
        // length is taken.
        open_cycle_length_window(*app, *find_layout("cfx"));
        type(imports.scan_freq_box, QString::fromStdString(c.text));
        click(imports.no_CFX);
        EXPECT_EQ(imports.window_CFX->isHidden(), c.usable);
        // Does nothing after a usable length, and closes the window that a refused one left open.
        imports.window_CFX->hide();
    }
}

TEST_F(QuantStudioFixture, SegmentWindowTakesTheTimingsTheBatchTakes) {
    // Read once from the example loaded by SetUp. The loop imports the same file again, so the
    // number holds for each case.
    const auto cycles = static_cast<long long>(app->program.raw.at("Cycle").size());
    for (const test::SegmentsCase& c : test::kSegmentsCases) {
        const auto rows = test::completed(c.rows, cycles);
        SCOPED_TRACE(test::segments_option(rows));
        open_example();
        // Starts at 1 because the window already has its first row.
        for (std::size_t i = 1; i < rows.size(); ++i)
            click(imports.plus_button);
        std::vector<std::vector<QString>> texts;
        for (const auto& row : rows) {
            auto& fields = texts.emplace_back();
            for (const std::string& f : row)
                fields.push_back(QString::fromStdString(f));
        }
        fill(texts);
        dialogs.messages.clear();
        click(imports.submit_button);
        // Hidden means that the timing was taken. The next check asks for the matching silence, so
        // a window that closes with an error would fail.
        EXPECT_EQ(imports.window_QS->isHidden(), c.usable) << test::segments_option(rows);
        EXPECT_EQ(dialogs.messages.empty(), c.usable);
        imports.window_QS->hide();
    }
}

// Closing the segment window without "Submit" abandons the import: the analysis, the charts
// and the grid are as they were before the file was chosen, and the next import starts clean.
TEST_F(ImportFixture, ClosedSegmentWindowBringsBackTheEarlierAnalysis) {
    dialogs.paths = {example("cfx_plate.xlsx")};
    menu_entry("File", "Open exported CFX")->trigger();
    type(imports.scan_freq_box, "30");
    click(imports.no_CFX);
    // A role set by hand after the fit, so the test covers the user's own changes and not just
    // what the import made.
    button_click_handler(*app, 1, 1);  // A1 becomes a calibration well
    ASSERT_EQ(button_colour(*app, 1, 1), kOrange);
    const AnalysisState before = app->program.state();
    // The panels are compared apart from the state, so both must be brought back.
    const std::vector<Panel> panels = app->program.fig.panels;

    dialogs.paths = {example("quantstudio_plate.xlsx")};
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    ASSERT_TRUE(imports.window_QS->isVisible());
    // A complete interval is typed, so the close is told apart from "Submit" by the action alone.
    type(imports.scan_freq_box_QS, "30");
    const int repaints = dialogs.repaints;
    EXPECT_TRUE(imports.window_QS->close());

    EXPECT_TRUE(app->program.state() == before);
    EXPECT_EQ(app->program.fig.panels, panels);
    EXPECT_EQ(button_colour(*app, 1, 1), kOrange);
    // The exact number does not matter here, just that the canvas was drawn again after the close.
    EXPECT_GT(dialogs.repaints, repaints);  // the earlier charts are on the canvas again
    const auto* results = app->results_window->findChild<QTableView*>("results_view");
    EXPECT_EQ(results->model()->rowCount(), 96);  // the results table follows it back

    dialogs.messages.clear();
    dialogs.paths = {example("cfx_plate.xlsx")};
    menu_entry("File", "Open exported CFX")->trigger();
    type(imports.scan_freq_box, "30");
    click(imports.no_CFX);
    EXPECT_EQ(message_texts(), std::vector<std::string>{});
    // A CFX import adds its readings to those loaded, so twice the length shows that the restored
    // plate is really in use. After a lost or half-restored one the length would differ.
    EXPECT_EQ(app->program.raw.at("A1").size(), 2 * before.raw.at("A1").size());
}

TEST_F(QuantStudioFixture, CancelledDialogKeepsTheLoadedPlate) {
    fill({{"30"}});
    click(imports.submit_button);
    // The window is already hidden by the submit. Closing it now must not count as abandoning the
    // import, so the state is copied after this line.
    imports.window_QS->close();
    set_role(1, 1, Role::Calibration);
    const AnalysisState before = app->program.state();
    const int repaints = dialogs.repaints;
    // No path is left, so the dialog is cancelled, and the loaded plate must stay because clearing
    // waits for a file.
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    EXPECT_TRUE(app->program.state() == before);
    EXPECT_EQ(button_colour(*app, 1, 1), kOrange);
    EXPECT_EQ(dialogs.repaints, repaints);
    EXPECT_TRUE(imports.window_QS->isHidden());
}

}  // namespace
}  // namespace tavrell
