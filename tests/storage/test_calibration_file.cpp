/*
 * Checks both directions of the calibration setup text: calibration_text turns an ordered map from
 * well names to amounts into one JSON object, and read_calibration_text turns it back or throws
 * Failure. The order of the wells and the difference between integer and real amounts have to
 * survive the round trip, so several checks compare whole texts. Whether a well exists on the
 * plate at hand is a separate step after reading: the reader takes names up to P24, and
 * refuse_layout_off_plate then holds the layout against one plate.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/number_text.hpp"
#include "storage/calibration_file.hpp"
#include "storage/stored_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;

TEST(CalibrationFile, WritesTheLayoutInItsOrder) {
    OrderedMap<Number> layout;
    EXPECT_EQ(calibration_text(layout), "{}");
    layout["A1"] = Number(10.0);
    layout["B1"] = Number(20.0);
    EXPECT_EQ(calibration_text(layout), "{\"A1\": 10.0, \"B1\": 20.0}");
    // Wells come out in the order they were added, not sorted by name: H12 stays before C10. An
    // amount made by Number::whole is written without a decimal point, so 5 stays 5 while
    // Number(10.0) gives 10.0.
    layout["H12"] = Number::whole(5);
    layout["C10"] = Number(0.125);
    EXPECT_EQ(calibration_text(layout), "{\"A1\": 10.0, \"B1\": 20.0, \"H12\": 5, \"C10\": 0.125}");
}

TEST(CalibrationFile, SaveThenImportGivesTheSameLayout) {
    OrderedMap<Number> layout;
    layout["H12"] = Number(2.5);
    layout["A1"] = Number::whole(10);
    layout["D7"] = Number(1e-05);
    OrderedMap<Number> imported = read_calibration_text(calibration_text(layout));
    EXPECT_EQ(imported, layout);
    // States the order on its own: H12 was added first and must still come first, although A1
    // precedes it on the plate.
    EXPECT_EQ(imported.begin()->first, "H12");
}

TEST(CalibrationFile, ReadsTheExampleLayoutAndWritesItBackUnchanged) {
    // Three steps up from the fixture path lead to the directory that holds examples/.
    auto project =
        std::filesystem::path(test::fixture("")).parent_path().parent_path().parent_path();
    std::string text = read_stored_file((project / "examples" / "calibration.calib").string());
    OrderedMap<Number> layout = read_calibration_text(text);
    EXPECT_EQ(layout.size(), 12u);
    EXPECT_EQ(layout.begin()->first, "A1");
    // The example has to match the writer byte for byte, so a change to the spacing or the number
    // form of calibration_text fails here.
    EXPECT_EQ(calibration_text(layout), text);
}

TEST(CalibrationFile, EmptyLayoutAndIntegerAmounts) {
    EXPECT_TRUE(read_calibration_text("{}").empty());
    OrderedMap<Number> layout = read_calibration_text("{\"A1\": 10, \"B1\": 10.0}");
    EXPECT_EQ(number_text(layout["A1"]), "10");
    EXPECT_EQ(number_text(layout["B1"]), "10.0");
    // Both amounts are the double 10.0; the integer kind affects how the number is written, not
    // its value.
    EXPECT_EQ(layout["A1"].value, 10.0);
}

TEST(CalibrationFile, RefusesWhatIsNotALayout) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message is a fragment looked up in the refusal. Z9 has a row past P, A25 a column past
    // 24 and A0 a column below 1; A01 and a1 show that a name must be spelled exactly, with no
    // leading zero and a capital letter.
    const Case cases[] = {
        {"A1 = 10", "The file is not valid JSON"},
        {"{\"A1\": 10.0", "The file is not valid JSON"},
        {"[10.0]", "The file must be a JSON object"},
        {"{\"Z9\": 1.0}", "Entry \"Z9\" does not name a well of the plate (A1 to P24)."},
        {"{\"A1\": 1.0, \"A25\": 1.0}", "Entry \"A25\" does not name a well"},
        {"{\"A0\": 1.0}", "Entry \"A0\" does not name a well"},
        {"{\"A01\": 1.0}", "Entry \"A01\" does not name a well"},
        {"{\"a1\": 1.0}", "Entry \"a1\" does not name a well"},
        {"{\"Time\": 1.0}", "Entry \"Time\" does not name a well"},
        {"{\"A1\": \"10\"}", "Entry \"A1\" must be a number."},
        {"{\"A1\": null}", "Entry \"A1\" must be a number."},
        {"{\"A1\": [10.0]}", "Entry \"A1\" must be a number."},
    };
    for (const auto& c : cases) {
        try {
            read_calibration_text(c.text);
            // This failure is not fatal, so the remaining cases still run.
            ADD_FAILURE() << c.text << ": accepted";
        } catch (const Failure& f) {
            std::string message = f.what();
            // rfind from position 0 can match at the start alone, which makes this a test for the
            // prefix.
            EXPECT_EQ(message.rfind("This is not a valid calibration setup file. ", 0), 0u);
            EXPECT_NE(message.find(c.message), std::string::npos) << c.text << ": " << message;
        }
    }
}

// An amount of a standard is a finite number above 0: anything else is refused naming the
// entry (the batch and the desktop read the same way).
TEST(CalibrationFile, RefusesAmountsThatAreNoPositiveFiniteNumber) {
    // NaN and Infinity pass as JSON numbers, so the refusal comes from the check of the amount and
    // can name the entry. The message shows the amount as a real, whatever its form in the text:
    // -2 is reported as -2.0 and 0 as 0.0.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"A1\": 10.0, \"A2\": NaN}", "Entry \"A2\" must be a finite number above 0, not nan."},
        {"{\"A2\": Infinity}", "Entry \"A2\" must be a finite number above 0, not inf."},
        {"{\"A2\": -Infinity}", "Entry \"A2\" must be a finite number above 0, not -inf."},
        {"{\"B3\": -2}", "Entry \"B3\" must be a finite number above 0, not -2.0."},
        {"{\"B3\": 0}", "Entry \"B3\" must be a finite number above 0, not 0.0."},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(test::failure_of([&] { read_calibration_text(text); }),
                  std::string("This is not a valid calibration setup file. ") + message)
            << text;
    // The bound is 0 itself, with no smallest amount above it.
    EXPECT_EQ(read_calibration_text("{\"A1\": 1e-300}").at("A1").value, 1e-300);
}

// A layout of wells beyond H12 is read for a 384-well plate and refused for a 96-well one,
// naming its first well off that plate.
TEST(CalibrationFile, LayoutBeyondH12FitsOnlyA384WellPlate) {
    const std::string text = R"({"A1": 2.0, "P24": 4.0, "I1": 6.0})";
    const OrderedMap<Number> layout = read_calibration_text(text);
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(calibration_text(layout), text);
    EXPECT_NO_THROW(refuse_layout_off_plate(layout, kPlate384));
    try {
        refuse_layout_off_plate(layout, kPlate96);
        ADD_FAILURE() << "a layout beyond H12 must not fit a 96-well plate";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(),
                     "The calibration setup names well P24, which is not on the 96-well plate of "
                     "this analysis (A1 to H12).");
    }
    const std::string example = test::fixture("readers/quantstudio_384.calib");
    EXPECT_EQ(read_calibration_text(read_stored_file(example)).size(), 12u);
}
