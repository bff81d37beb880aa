/*
 * Checks both directions between numbers and text: the writers turn doubles, numbers and results
 * into strings that are compared exactly, and the readers turn typed text into an optional that is
 * empty when the text is refused. The larger sets of cases sit in tables, whose loops print a
 * case's text when it fails.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/number_text.hpp"

using namespace tavrell;

TEST(NumberText, ShortestRoundTripFollowsReprRules) {
    const double inf = std::numeric_limits<double>::infinity();
    // Fixed notation serves from 0.0001 up to just below 1e16, and a whole value keeps its ".0".
    // Outside that range the exponent form starts, with at least two exponent digits: 1e15 is
    // written out, 1e16 is "1e+16".
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {10.0, "10.0"},        {0.0001, "0.0001"},
        {1e-05, "1e-05"},      {1.5e16, "1.5e+16"},
        {1e16, "1e+16"},       {1e15, "1000000000000000.0"},
        {0.1, "0.1"},          {2.5, "2.5"},
        {-0.0, "-0.0"},        {0.0, "0.0"},
        {123.456, "123.456"},  {1e100, "1e+100"},
        {-2.5e-7, "-2.5e-07"}, {1.0 / 3, "0.3333333333333333"},
        {inf, "inf"},          {-inf, "-inf"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortest_text(c.value), c.text) << c.text;
    EXPECT_EQ(shortest_text(std::nan("")), "nan");
}

TEST(NumberText, IntegersHaveNoFraction) {
    EXPECT_EQ(number_text(Number::whole(10)), "10");
    EXPECT_EQ(number_text(Number::whole(-3)), "-3");
    EXPECT_EQ(number_text(Number(10.0)), "10.0");
}

TEST(NumberText, ResultsShowOneDecimal) {
    EXPECT_EQ(result_text(Number(12.345)), "12.3");
    // A result shows its one decimal even when it is whole: 7 is "7.0" here, while number_text
    // leaves the whole number 10 as "10".
    EXPECT_EQ(result_text(Number::whole(7)), "7.0");
    // A tie goes to the even digit: 3.25 is 13/4, exact in binary, and shows as 3.2.
    EXPECT_EQ(result_text(Number(3.25)), "3.2");  // binary value just below 3.25
    EXPECT_EQ(result_text(ResultValue::mark()), "x");
}

TEST(NumberText, ReadsDecimalNumbersOnly) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"2", 2.0},
        {"2.", 2.0},
        {".5", 0.5},
        {" 2.5 ", 2.5},
        {"-1e3", -1000.0},
        {"+4E-2", 0.04},
        {"\t7\n", 7.0},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"2,5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e", std::nullopt},
        {"1_0", std::nullopt},
        {"0x10", std::nullopt},
        {".", std::nullopt},
        {"2 5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
    // Overflow is not refused: 1e999 is beyond the largest double and reads as infinity, although
    // the word "inf" is refused above.
    EXPECT_TRUE(std::isinf(*read_number("1e999")));
}

TEST(NumberText, ReadsWholeNumbers) {
    EXPECT_EQ(read_whole_number(" 10 "), 10);
    EXPECT_EQ(read_whole_number("+10"), 10);
    EXPECT_EQ(read_whole_number("-1"), -1);
    EXPECT_EQ(read_whole_number("2.5"), std::nullopt);
    EXPECT_EQ(read_whole_number(""), std::nullopt);
    // Twenty digits exceed even an unsigned 64-bit range, so the result is empty, not clamped to a
    // largest value.
    EXPECT_EQ(read_whole_number("99999999999999999999"), std::nullopt);
}

// Pasted texts carry Unicode spaces that look like blanks; they are trimmed like blanks, and
// what is not white space (a zero-width joiner, a letter) stays.
TEST(NumberText, TrimsAsciiAndUnicodeSpaces) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {" A1\t", "A1"},          {"A1\u00A0", "A1"},       {"\u3000\u2009B7\u202F ", "B7"},
        {"\u00A0", ""},           {"A\u00A01", "A\u00A01"},  // inside a text it is part of it
        {"A1\u200D", "A1\u200D"}, {"C3\xC2", "C3\xC2"},      // a cut UTF-8 sequence is no space
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmed(c.text), c.expected) << c.text;
    // read_number drops the same Unicode spaces before it parses.
    EXPECT_EQ(read_number("\u00A02.5\u00A0"), 2.5);
}
