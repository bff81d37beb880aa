// The plate formats: which keys are wells of which plate, and where they lie.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "engine/plate_format.hpp"

namespace tavrell {
namespace {

// position() gives a 1-based (row, column): the letter counts the row and the number the column,
// so C10 is (3, 10). A key off the plate, with a leading zero or in lower case gives nothing.
TEST(PlateFormat, TellsTheWellsOfEachPlateAndWhereTheyLie) {
    using Position = std::optional<std::pair<int, int>>;
    struct Case {
        const char* key;
        Position on96;
        Position on384;
    };
    const Case cases[] = {
        {"A1", std::pair{1, 1}, std::pair{1, 1}},
        {"H12", std::pair{8, 12}, std::pair{8, 12}},
        {"C10", std::pair{3, 10}, std::pair{3, 10}},
        {"I1", std::nullopt, std::pair{9, 1}},
        {"A13", std::nullopt, std::pair{1, 13}},
        {"P24", std::nullopt, std::pair{16, 24}},
        {"Q1", std::nullopt, std::nullopt},
        {"A25", std::nullopt, std::nullopt},
        {"A0", std::nullopt, std::nullopt},
        {"A01", std::nullopt, std::nullopt},  // a second name for A1
        {"a1", std::nullopt, std::nullopt},
        {"Cycle", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(kPlate96.position(c.key), c.on96);
        EXPECT_EQ(kPlate384.position(c.key), c.on384);
        // is_plate_well answers for the 96-well plate alone: I1 and P24 lie on the larger plate,
        // yet it says no.
        EXPECT_EQ(is_plate_well(c.key), c.on96.has_value());
    }
}

TEST(PlateFormat, SizesAndCornerWells) {
    // 8 rows by 12 columns make 96, 16 by 24 make 384.
    EXPECT_EQ(kPlate96.wells(), 96);
    EXPECT_EQ(kPlate384.wells(), 384);
    // Both corners are joined into one string, so a single comparison checks A1 and H12.
    EXPECT_EQ(kPlate96.first_key() + " " + kPlate96.last_key(), "A1 H12");
    EXPECT_EQ(kPlate384.last_key(), "P24");
    // Every well's key leads back to its position.
    for (const PlateFormat& plate : {kPlate96, kPlate384})
        for (int row = 1; row <= plate.rows(); ++row)
            for (int column = 1; column <= plate.columns(); ++column)
                ASSERT_EQ(plate.position(plate.key(row, column)), std::pair(row, column));
}

}  // namespace
}  // namespace tavrell
