// Replays the workbooks the fuzzers found (tests/fixtures/regressions/): the workbook layer
// and each reader with its processing keep their contract on them.
#include <string>

#include <gtest/gtest.h>

#include "fuzz/reader_contract.hpp"
#include "tests/common/test_support.hpp"

using namespace tavrell;

TEST(Regressions, WorkbookLayerKeepsItsContractOnFoundInputs) {
    auto files = test::regression_inputs("workbook");
    EXPECT_FALSE(files.empty());
    for (const auto& file : files)
        EXPECT_EQ(fuzz::workbook_fault(file, WorkbookLimits{}), "") << file;
}

TEST(Regressions, ReadersKeepTheirContractOnFoundInputs) {
    const std::pair<const char*, const char*> targets[] = {
        {"reader_cfx", "cfx"},
        {"reader_ariamx", "ariamx"},
        {"reader_quantstudio", "quantstudio"},
    };
    for (const auto& [target, instrument] : targets) {
        auto files = test::regression_inputs(target);
        EXPECT_FALSE(files.empty()) << target;
        for (const auto& file : files)
            EXPECT_EQ(fuzz::reader_fault(instrument, file), "") << file;
    }
}
