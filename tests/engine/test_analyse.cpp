// "Analyse a plate" as one call: the same analysis as its steps one by one, an export's
// refusal named by its path, and a failed calculation told beside the fits it leaves.
#include <gtest/gtest.h>

#include "engine/analyse.hpp"
#include "tests/common/fake_layout.hpp"
#include "tests/common/test_support.hpp"

namespace tavrell {
namespace {

// Gives each test two export files in a temporary folder. dir_ is declared before the paths
// because members are initialised in that order and the paths are made from it.
class AnalysePlate : public ::testing::Test {
  protected:
    AnalysePlate() {
        test::write_fake_export(first_);
        test::write_fake_export(second_);
    }
    test::TempDir dir_;
    const std::string first_ = dir_.file("first.xlsx");
    const std::string second_ = dir_.file("second.xlsx");
    const InstrumentLayout& cfx_ = *find_layout("cfx");
};

TEST_F(AnalysePlate, ContinuesTheMeasurementOverItsExportsAsTheStepsDo) {
    FitterProgram whole;
    const PlateExports plate{
        &cfx_, {{first_, CycleLength{30}}, {second_, CycleLength{60}}}, {}, {}};
    const PlateOutcome outcome = analyse_plate(whole, plate, {});
    EXPECT_EQ(outcome.calculation_failure, "");

    // The same two files go through the single steps, in the same order and with the same cycle
    // lengths, as the reference for the one call.
    FitterProgram steps;
    steps.process_data_CFX(steps.filereader_CFX(first_), "30");
    steps.process_data_CFX(steps.filereader_CFX(second_), "60");
    steps.curve_analysis();
    steps.double_fitting();
    EXPECT_EQ(whole.raw.at(kTimeKey).size(), 60u);
    // The second file continues the time of the first: 30 cycles of 30 and 30 cycles of 60 end at
    // 900 + 1800 = 2700.
    EXPECT_EQ(whole.raw.at(kTimeKey).back(), 30 * 30 + 30 * 60);
    EXPECT_EQ(whole.state(), steps.state());
}

TEST_F(AnalysePlate, NamesARefusedExportAndKeepsTheFitsOfAFailedCalculation) {
    FitterProgram program;
    const std::string missing = dir_.file("missing.xlsx");
    const PlateExports refused{
        &cfx_, {{first_, CycleLength{30}}, {missing, CycleLength{30}}}, {}, {}};
    try {
        analyse_plate(program, refused, {});
        ADD_FAILURE() << "the missing export was read";
    } catch (const ExportRefused& e) {
        EXPECT_EQ(e.path, missing);
        // The message must equal the one that reading the missing file directly gives; `reason`
        // keeps the original exception, which is rethrown to check its type.
        EXPECT_EQ(e.what(), test::failure_of([&] { FitterProgram::filereader_CFX(missing); }));
        EXPECT_THROW(std::rethrow_exception(e.reason), Failure);
    }

    // Here the export is good and the calibration setup is wrong, so the call returns with a
    // message instead of throwing, and both fits remain.
    const PlateExports plate{&cfx_, {{first_, CycleLength{30}}}, {}, {}};
    OrderedMap<Number> off_plate;
    off_plate["P24"] = Number::whole(1);
    FitterProgram fitted;
    const PlateOutcome outcome = analyse_plate(fitted, plate, {off_plate, false});
    EXPECT_EQ(outcome.calculation_failure,
              "The calibration setup names well P24, which is not on the 96-well plate of this "
              "analysis (A1 to H12).");
    EXPECT_EQ(fitted.double_fitted.size(), 2u);
    EXPECT_TRUE(fitted.calib_all.empty());  // refused before anything changed
}

}  // namespace
}  // namespace tavrell
