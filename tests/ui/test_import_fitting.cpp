// The import dialogs up to the fitted curves: every example export from the File menu, the
// fitting run after "No", after a cancelled file dialog and after "Submit".
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/values.hpp"
#include "tests/common/test_support.hpp"
#include "tests/ui/test_import_fixture.hpp"
#include "ui/app.hpp"
#include "ui/import_dialogs.hpp"

namespace tavrell {
namespace {

using test::ImportFixture;

// Imports the example exports through the File menu and follows them to the fitted curves. The
// three formats are expected to give the same fits, with the CFX result as the measure. Other
// tests run the fitting from a cancelled dialog, or make it fail by setting the cycle numbers to
// 0. Changes to the data must come after the menu entry has read the file and before the button
// that processes it.
std::string example(const std::string& name) {
    return test::fixture("../../examples/" + name);
}

// Divides by the expected value, which must therefore not be 0.
double relative_error(double value, double expected) {
    return std::abs(value - expected) / std::abs(expected);
}

// Equal sizes together with each expected key being present mean that the two maps hold the same
// wells. A failed ASSERT leaves just this helper; the calling test goes on.
void expect_same_fits(const OrderedMap<FitRecord>& fits, const OrderedMap<FitRecord>& expected) {
    ASSERT_EQ(fits.size(), expected.size());
    for (const auto& [key, record] : expected) {
        ASSERT_TRUE(fits.contains(key)) << key;
        for (int p = 0; p < 5; ++p)
            EXPECT_LT(relative_error(fits.at(key).params[p], record.params[p]), 1e-9)
                << key << " parameter " << p;
    }
}

class FittingFixture : public ImportFixture {
  protected:
    // Everything drawn and fitted, and no wait cursor left behind.
    void expect_fitted(std::size_t wells) {
        EXPECT_EQ(message_texts(), std::vector<std::string>{});
        EXPECT_EQ(app->program.double_fitted.size(), wells);
        EXPECT_FALSE(app->program.ax.series.empty());
        // Null means that no override cursor is left on Qt's stack.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // at_time_zero: every cycle number read is made 0, so every reading lies at time 0 and
    // the fitting run fails.
    void open_cfx_example(const char* cycle_length, bool at_time_zero = false) {
        dialogs.paths = {example("cfx_plate.xlsx")};
        menu_entry("File", "Open exported CFX")->trigger();
        // The menu entry has filled export_read by now, and "No" turns it into times. Changing it
        // between the two is what makes the run fail.
        if (at_time_zero)
            for (auto& cycles : app->imports->export_read->cycles)
                std::fill(cycles.begin(), cycles.end(), 0.0);
        type(imports.scan_freq_box, cycle_length);
        click(imports.no_CFX);
    }
};

TEST_F(FittingFixture, EveryExampleExportGivesAllFittedCurves) {
    open_cfx_example("30");
    expect_fitted(96);
    // A copy, because the reset below clears the program's own map.
    const OrderedMap<FitRecord> cfx_fits = app->program.double_fitted;
    EXPECT_EQ(dialogs.repaints, 1);

    // A CFX or AriaMx import adds to the loaded readings, so the earlier plate has to go first.
    // The QuantStudio import below clears it by itself.
    menu_entry("File", "Reset everything")->trigger();
    dialogs.paths = {example("ariamx_plate.xlsx")};
    menu_entry("File", "Open exported AriaMx")->trigger();
    type(imports.scan_freq_box_Aria, "30");
    click(imports.no_AriaMx);
    expect_fitted(96);
    expect_same_fits(app->program.double_fitted, cfx_fits);

    dialogs.paths = {example("quantstudio_plate.xlsx")};
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    type(imports.scan_freq_box_QS, "30");
    // Taken after the menu entry, as reading a QuantStudio file repaints too.
    const int repaints = dialogs.repaints;
    click(imports.submit_button);
    EXPECT_TRUE(imports.window_QS->isHidden());
    EXPECT_EQ(dialogs.repaints, repaints + 1);
    expect_fitted(96);
    expect_same_fits(app->program.double_fitted, cfx_fits);
}

TEST_F(FittingFixture, CancelledCfxDialogRefitsAFinishedAnalysis) {
    open_cfx_example("30");
    const OrderedMap<FitRecord> fits = app->program.double_fitted;
    // The results and the drawing are removed but the readings stay, so what is found afterwards
    // must come from a new run.
    app->program.double_fitted.clear();
    app->program.lag_splitted.clear();
    app->program.ax.clear();
    const int repaints = dialogs.repaints;
    menu_entry("File", "Open exported CFX")->trigger();  // cancelled
    EXPECT_TRUE(imports.window_CFX->isHidden());
    EXPECT_EQ(dialogs.repaints, repaints + 1);
    expect_fitted(96);
    expect_same_fits(app->program.double_fitted, fits);
}

TEST_F(FittingFixture, FailedFittingRunIsShownAndTheCanvasRepaintedAllTheSame) {
    open_cfx_example("30", true);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_TRUE(imports.window_CFX->isHidden());
    // The window is hidden and the canvas repainted before the failure is known to the user's next
    // step; the next test shows that "Submit" does neither.
    EXPECT_EQ(dialogs.repaints, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FittingFixture, FailedFittingAfterSubmitKeepsTheWindowOpen) {
    dialogs.paths = {example("quantstudio_plate.xlsx")};
    menu_entry("File", "Open exported QuantStudio/StepOne")->trigger();
    // A reference into raw, kept across the failed run. The correction below is written through
    // it, so it must still point at the live column.
    std::vector<double>& cycles = app->program.raw["Cycle"];
    const std::vector<double> read = cycles;
    std::fill(cycles.begin(), cycles.end(), 0.0);  // every reading at time 0
    type(imports.scan_freq_box_QS, "30");
    const int repaints = dialogs.repaints;
    click(imports.submit_button);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_TRUE(imports.window_QS->isVisible());
    // Unlike "No", a failed "Submit" repaints nothing.
    EXPECT_EQ(dialogs.repaints, repaints);
    // Corrected, the same window submits from the start.
    dialogs.messages.clear();
    cycles = read;
    click(imports.submit_button);
    EXPECT_TRUE(imports.window_QS->isHidden());
    expect_fitted(96);
}

}  // namespace
}  // namespace tavrell
