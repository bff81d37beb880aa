// Replays the stored-file texts the fuzzers found (tests/fixtures/regressions/): both readers
// keep their contract on them.
#include <string>

#include <gtest/gtest.h>

#include "fuzz/stored_file_contract.hpp"
#include "storage/json.hpp"
#include "tests/common/test_support.hpp"

using namespace tavrell;

TEST(Regressions, StoredFileReadersKeepTheirContractOnFoundInputs) {
    for (const auto& file : test::regression_inputs("analysis_file"))
        EXPECT_EQ(fuzz::analysis_fault(test::read_file(file)), "") << file;
    for (const auto& file : test::regression_inputs("calibration_file"))
        EXPECT_EQ(fuzz::calibration_fault(test::read_file(file)), "") << file;
}

TEST(Regressions, ZeroWithAnyExponentReadsAsZero) {
    // The JSON parser's own conversion read 0e304 as about 1e-63. (Read as JSON: a
    // calibration layout now refuses an amount of 0.)
    Json parsed = parse_json("{\"A1\": 0e304, \"B1\": 0.0e-400, \"C1\": -0E5}");
    ASSERT_NE(parsed.get<JsonObject>(), nullptr);
    ASSERT_EQ(parsed.get<JsonObject>()->size(), 3u);
    for (const auto& member : *parsed.get<JsonObject>())
        EXPECT_EQ(member.value.get<Number>()->value, 0.0) << member.name;
}

TEST(Regressions, LoneSurrogateEscapesAreWrittenBackAsRead) {
    // They were written as replacement characters, so two member names could become one.
    const char* text = R"({"\udc00": 1, "\udfff": 2, "\ud83d\ude00": 3})";
    EXPECT_EQ(json_text(parse_json(text)), text);
}
