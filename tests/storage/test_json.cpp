/*
 * Pins down the JSON layer under the stored files: json_text writes a Json value, parse_json reads
 * one, and most checks send text or values through both to see that nothing changes. A Number
 * carries a flag telling integers from reals, and objects are lists of members, so number kinds,
 * member order and repeated names can be kept. Lists of numbers have two in-memory forms, chosen
 * by the NumberLists argument, which must give the same text. The later tests cover refusals:
 * where the fault is, how deep a text may nest and how large its tokens may grow.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "storage/json.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A real keeps its decimal point when written, so real(10.0) gives 10.0 where whole(10) gives 10.
Json real(double v) {
    return Json(Number(v));
}
Json whole(double v) {
    return Json(Number::whole(v));
}
Json object1(const std::string& name, Json value) {
    return Json(JsonObject{{name, std::move(value)}});
}

// One value with its expected text; the description is printed when the two differ.
struct WriterCase {
    const char* what;
    Json value;
    std::string text;
};

}  // namespace

TEST(JsonWriter, WritesEachValueInTheFilesForm) {
    const WriterCase cases[] = {
        {"integer", whole(10), "10"},
        {"negative integer", whole(-3), "-3"},
        {"real with a whole value", real(10.0), "10.0"},
        {"smallest positional real", real(0.0001), "0.0001"},
        {"small real in exponent form", real(1e-05), "1e-05"},
        {"largest positional real", real(1e15), "1000000000000000.0"},
        {"large real in exponent form", real(1.5e16), "1.5e+16"},
        {"shortest round trip", real(0.1 + 0.2), "0.30000000000000004"},
        {"negative zero", real(-0.0), "-0.0"},
        {"not a number", real(std::nan("")), "NaN"},
        {"infinity", real(kInf), "Infinity"},
        {"minus infinity", real(-kInf), "-Infinity"},
        {"null", Json(), "null"},
        {"true", Json(true), "true"},
        {"false", Json(false), "false"},
        {"failure mark", Json("x"), "\"x\""},
        {"standard escapes", Json("q\"b\\n\nr\rt\tb\bf\f"), R"("q\"b\\n\nr\rt\tb\bf\f")"},
        {"control characters", Json(std::string("a\x01\x1f\x7f", 4)), R"("a\u0001\u001f\u007f")"},
        {"non-ASCII key", object1("\xC2\xB5M", whole(1)), R"({"\u00b5M": 1})"},
        {"beyond the basic plane", Json("\xF0\x9F\x98\x80"), R"("\ud83d\ude00")"},
        {"invalid UTF-8 byte", Json("a\xFF"), R"("a\ufffd")"},
        {"empty containers", Json(JsonArray{Json(JsonObject{}), Json(JsonArray{})}), "[{}, []]"},
        {"separators and member order",
         Json(JsonObject{{"b", Json(JsonArray{whole(1), real(2.5)})}, {"a", Json()}}),
         R"({"b": [1, 2.5], "a": null})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_text(c.value), c.text) << c.what;
}

TEST(JsonReader, KeepsIntegersApartFromReals) {
    // The spelling decides the kind, not the value: 1e2 is a real because of its exponent although
    // it equals 100, and -0 is an integer. 12345678901234 does not fit in 32 bits but is below
    // 2^53, so a double holds it exactly.
    Json v = parse_json("[10, 10.0, 1e2, -0, 12345678901234, 0.0001]");
    const auto& a = *v.get<JsonArray>();
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(*a[0].get<Number>(), Number::whole(10));
    EXPECT_EQ(*a[1].get<Number>(), Number(10.0));
    EXPECT_EQ(*a[2].get<Number>(), Number(100.0));
    EXPECT_TRUE(a[3].get<Number>()->integer);
    EXPECT_EQ(*a[4].get<Number>(), Number::whole(12345678901234.0));
    EXPECT_EQ(a[5].get<Number>()->value, 0.0001);
}

// A list of numbers only is held compactly, keeping which were integers; a list that holds
// anything else is a list of values. Either way the text written back is the same.
TEST(JsonReader, CompactListsHoldTheSameValuesAndTextAsItemLists) {
    // All four items are numbers, so the list takes the compact form, in which each item still has
    // its own integer flag.
    Json v = parse_json("[10, 10.0, -0, NaN]", NumberLists::compact);
    const auto* numbers = v.get<JsonNumbers>();
    ASSERT_NE(numbers, nullptr);
    ASSERT_EQ(numbers->size(), 4u);
    EXPECT_EQ((*numbers)[0], Number::whole(10));
    EXPECT_EQ((*numbers)[1], Number(10.0));
    EXPECT_TRUE((*numbers)[2].integer);
    EXPECT_TRUE(std::isnan((*numbers)[3].value));
    const char* texts[] = {
        "[10, 10.0, 0, -0.0, NaN, -Infinity, 1e-05]",
        "[1, \"a\", 2.5]",
        "[1, 2, null, true]",
        "[1, [2, 3.0], {\"a\": [4]}, 5]",
        "[[1.5, 2], [], [3, \"x\"]]",
        "{\"A1\": [1, 2], \"B1\": [], \"C1\": [[0.25]]}",
    };
    for (const char* text : texts) {
        EXPECT_EQ(json_text(parse_json(text, NumberLists::compact)), text) << text;
        EXPECT_EQ(json_text(parse_json(text)), text) << text;
    }
    // Asking for compact lists does not promise them: a mixed list and an empty one still arrive
    // as JsonArray, so code that reads with NumberLists::compact must handle both forms. Without
    // that argument even a list of numbers is a JsonArray.
    EXPECT_NE(parse_json("[1, \"a\"]", NumberLists::compact).get<JsonArray>(), nullptr);
    EXPECT_NE(parse_json("[]", NumberLists::compact).get<JsonArray>(), nullptr);
    EXPECT_NE(parse_json("[1, 2]").get<JsonArray>(), nullptr);
}

TEST(JsonReader, AcceptsTheNonFiniteTokens) {
    // Standard JSON has no such tokens; they are read here because the writer produces them for
    // non-finite reals.
    Json v = parse_json("[NaN, Infinity, -Infinity]");
    const auto& a = *v.get<JsonArray>();
    EXPECT_TRUE(std::isnan(a[0].get<Number>()->value));
    EXPECT_EQ(a[1].get<Number>()->value, kInf);
    EXPECT_EQ(a[2].get<Number>()->value, -kInf);
    EXPECT_FALSE(a[1].get<Number>()->integer);
}

TEST(JsonReader, KeepsMemberOrderAndRepeats) {
    // The second H12 neither replaces the first nor is refused, so a caller that needs unique
    // names has to look for repeats itself.
    Json v = parse_json(R"({"H12": 1, "A1": 2, "H12": 3})");
    const auto& o = *v.get<JsonObject>();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].name, "H12");
    EXPECT_EQ(o[1].name, "A1");
    EXPECT_EQ(o[2].name, "H12");
}

TEST(JsonReader, DecodesEscapesToUtf8AndWritesThemBackTheSame) {
    // The raw string passes the backslashes on to the parser. In memory the name is plain UTF-8,
    // and the writer has to restore the same escapes, down to the lower-case hex digits.
    std::string text = R"({"\u00b5M \ud83d\ude00": ["q\"\\\n\u0001\u007f", "x"]})";
    Json v = parse_json(text);
    EXPECT_EQ(v.get<JsonObject>()->front().name, "\xC2\xB5M \xF0\x9F\x98\x80");
    EXPECT_EQ(json_text(v), text);
}

TEST(JsonReader, ReadsBackWhatTheWriterWrote) {
    // Includes the smallest positive double, 5e-324, and the largest finite one. The comparison is
    // exact, since a stored value must not drift by even the last bit.
    for (double d : {0.1, 1.0 / 3, 6.02214076e23, 5e-324, 1.7976931348623157e308, -2.5e-7}) {
        Json v = parse_json(json_text(real(d)));
        EXPECT_EQ(v.get<Number>()->value, d);
    }
}

TEST(JsonReader, RefusesWhatIsNotOneJsonValue) {
    const char* bad[] = {
        "",               // empty
        "hello",          // not JSON
        "{\"a\": [1, 2",  // truncated
        "{\"a\": 1} {}",  // two values
        "{'a': 1}",       // wrong quotes
        "[1,]",           // trailing comma
        "\"a\xC3\"",      // invalid UTF-8
    };
    for (const char* text : bad)
        EXPECT_THROW(parse_json(text), Failure) << text;
    // The explicit length of 5 keeps the NUL and what follows in the string; built from the
    // literal alone it would end after the first {} and be valid.
    EXPECT_THROW(parse_json(std::string("{}\0{}", 5)), Failure) << "NUL byte";
}

TEST(JsonReader, RefusalSaysWhereTheTextIsWrong) {
    try {
        parse_json("[1, 2, oops]");
        FAIL();
    } catch (const Failure& f) {
        // Bytes are counted from 1: the o of oops has offset 7 and is reported as byte 8.
        EXPECT_STREQ(f.what(), "The file is not valid JSON: Invalid value (at byte 8).");
    }
}

// A text is read in pieces of 64 KiB: a refusal far into it names its byte all the same, counted
// after a byte order mark, and a NUL byte anywhere is found before any other fault.
TEST(JsonReader, RefusalsFarIntoALongTextSayWhere) {
    const std::string mark = "\xEF\xBB\xBF";
    // The list starts with 2 bytes and grows by 3, so it stops at exactly 200,000 bytes, which
    // puts the faults added after it in the fourth 64 KiB piece.
    std::string list = "[1";
    while (list.size() < 200'000)
        list += ", 1";
    // Positions follow from the 200,000 bytes of the list. In the first case the comma and space
    // take 200,001 and 200,002, so oops starts at 200,003, and the mark in the second does not
    // shift that. In the third the NUL is byte 200,005 and is reported although oops stands at
    // byte 2. In the last the first bracket closes the list at 200,001 and the second is the extra
    // value at 200,002.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {list + ", oops]", "Invalid value (at byte " + std::to_string(list.size() + 3) + ")"},
        {mark + list + ", oops]",
         "Invalid value (at byte " + std::to_string(list.size() + 3) + ")"},
        {"[oops" + list.substr(1) + std::string(1, '\0') + "]",
         "binary data (at byte " + std::to_string(list.size() + 5) + ")"},
        {mark + list + "]]", "The document root must not be followed by other values (at byte " +
                                 std::to_string(list.size() + 2) + ")"},
    };
    for (const auto& c : cases) {
        const std::string message = test::failure_of([&] { parse_json(c.text); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // The same long list without a fault reads whole across the pieces, and the mark is not
    // written back.
    EXPECT_EQ(json_text(parse_json(mark + list + "]", NumberLists::compact)), list + "]");
}

TEST(JsonReader, RefusesDeepNestingWithoutExhaustingTheStack) {
    // A million open brackets must end in a Failure; a stack overflow would take the whole test
    // program down.
    std::string deep(1'000'000, '[');
    EXPECT_THROW(parse_json(deep), Failure);
    // Exactly kMaxJsonDepth nested lists are still read, and one more around them is refused.
    std::string allowed = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_NO_THROW(parse_json(allowed));
    std::string over = "[" + allowed + "]";
    EXPECT_THROW(parse_json(over), Failure);
}

TEST(JsonReader, SkipsAByteOrderMark) {
    EXPECT_EQ(parse_json("\xEF\xBB\xBF{}").get<JsonObject>()->size(), 0u);
}

// A token is gathered whole before it becomes a value: one far beyond what any stored file
// holds is refused while it is read, and so are texts that together grow beyond their bound
// (read with compact lists, as the stored files are). Tokens of the longest length always
// taken are read.
TEST(JsonReader, RefusesHugeTextsWhileTheyAreRead) {
    const std::string longest(kMaxJsonTokenBytes, 'w');
    // More than twice the longest length that must be read, so it is over the limit with room to
    // spare.
    const std::string beyond(2 * kMaxJsonTokenBytes + 1, '7');
    std::string many = "[";
    // The loop adds a text while the total before it is still within the bound, so the last one
    // takes the sum past it. With a bound of four such texts, total would run from 0 to 4 lengths
    // and five texts would go in.
    for (std::size_t total = 0; total <= kMaxJsonTextBytes; total += longest.size())
        many += "\"" + longest + "\", ";
    // Each text leaves a comma behind, so a last number is needed before the bracket to keep the
    // list valid.
    many += "1]";
    const struct {
        std::string what;
        std::string text;
        std::string message;  // empty: read
    } cases[] = {
        {"the longest text", "[\"" + longest + "\"]", ""},
        {"the longest member name", "{\"" + longest + "\": 1}", ""},
        {"a longer text", "[1, \"" + beyond + "\"]", "a text or number longer than 16 MiB"},
        {"a longer member name", "{\"" + beyond + "\": 1}", "a text or number longer than 16 MiB"},
        {"a longer number", "[0." + beyond + "]", "a text or number longer than 16 MiB"},
        {"texts beyond their bound", many, "more than 64 MiB of texts"},
    };
    for (const auto& c : cases) {
        const std::string message =
            test::failure_of([&] { parse_json(c.text, NumberLists::compact); });
        // failure_of gives an empty string when nothing is thrown, which is what the readable
        // cases expect.
        if (c.message.empty())
            EXPECT_EQ(message, "") << c.what;
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
    EXPECT_EQ(test::failure_of([&] { parse_json(many); }), "");  // a tree of texts, unbounded
}
