// The grid's operations on the calibration maps: they keep calib_all, calib_eff, outer and zero
// consistent, so that no earlier exclusion or rejection outlives the user's change.
#include <gtest/gtest.h>

#include "engine/calibration_wells.hpp"
#include "engine/core_program.hpp"

namespace tavrell {
namespace {

// A calculated plate: A1 and A2 in the line, A3 excluded by the user, A4 rejected.
AnalysisState calibrated() {
    AnalysisState s;
    s.calib_all = {{"A1", Number(1.0)}, {"A2", Number(2.0)}, {"A3", Number(3.0)},
                   {"A4", Number(4.0)}};
    s.calib_eff = {{"A1", Number(1.0)}, {"A2", Number(2.0)}};
    s.outer = {{"A3", Number(3.0)}};
    s.zero = {{"A4", Number(4.0)}};
    return s;
}

TEST(CalibrationWells, RemovingAWellTakesItOutOfEveryMap) {
    for (const char* key : {"A1", "A3", "A4"}) {
        AnalysisState s = calibrated();
        remove_from_calibration(s, key);
        SCOPED_TRACE(key);
        EXPECT_FALSE(s.calib_all.contains(key) || s.calib_eff.contains(key) ||
                     s.outer.contains(key) || s.zero.contains(key));
        EXPECT_EQ(s.calib_all.size(), 3u);  // the others stay
    }
}

TEST(CalibrationWells, ExcludingKeepsTheShownOrTheKnownAmount) {
    AnalysisState s = calibrated();
    exclude(s, "A1", Number(1.5));
    EXPECT_FALSE(s.calib_eff.contains("A1"));
    EXPECT_EQ(s.outer.at("A1"), Number(1.5));
    exclude(s, "A2", std::nullopt);  // the text was emptied by a header selection
    EXPECT_EQ(s.outer.at("A2"), Number(2.0));
    exclude(s, "B1", std::nullopt);  // no known amount: nothing to keep
    EXPECT_FALSE(s.outer.contains("B1"));
}

TEST(CalibrationWells, TakingBackEndsTheExclusionWithTheShownAmount) {
    AnalysisState s = calibrated();
    take_back(s, "A3", Number(3.5));
    EXPECT_FALSE(s.outer.contains("A3"));
    EXPECT_EQ(s.calib_all.at("A3"), Number(3.5));
    take_back(s, "A2", std::nullopt);
    EXPECT_EQ(s.calib_all.at("A2"), Number(2.0));
    set_amount(s, "B1", Number::whole(7));
    EXPECT_EQ(s.calib_all.at("B1"), Number::whole(7));
}

TEST(CalibrationWells, HeadersSelectTheirRowOrColumnOfThePlate) {
    using Wells = std::vector<std::pair<int, int>>;
    EXPECT_EQ(header_wells(kPlate96, 0, 3).size(), 8u);
    EXPECT_EQ(header_wells(kPlate96, 0, 3).back(), std::pair(8, 3));
    EXPECT_EQ(header_wells(kPlate96, 2, 0).back(), std::pair(2, 12));
    EXPECT_EQ(header_wells(kPlate384, 16, 0).size(), 24u);
    EXPECT_EQ(header_wells(PlateFormat(2, 1), 0, 1), (Wells{{1, 1}, {2, 1}}));
}

}  // namespace
}  // namespace tavrell
