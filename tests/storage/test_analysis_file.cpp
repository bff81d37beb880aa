/*
 * Writes analyses as JSON text and reads them back, checks the exact written form, and gives the
 * reader altered texts to see what it accepts and what it refuses. A hand-made state with every
 * stored field set is the reference. The helpers edit its text as a list of members, so that a
 * file can differ from a valid one in a single place. Reading is all or nothing: a good text
 * replaces every stored field, and a refused one leaves the state untouched.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "storage/analysis_file.hpp"
#include "storage/json.hpp"

using namespace tavrell;

namespace {

// Standard JSON has no such number; the file holds the bare word Infinity for it, so it needs
// tests of its own.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The covariance is deliberately not symmetric: element [0][1] is 1.25 and [1][0] is 0.5, so a
// reader that swapped rows and columns would be caught. These values are exact in binary, which
// lets the tests compare them for equality.
FitRecord fit(double a1) {
    FitRecord r;
    r.params = {a1, 0.02, 300.5, 0.001, 2500.0};
    r.chi_square = 1.25e-3;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            r.covariance[i][j] = (i + 1) * 0.25 + j;
    return r;
}

// The shorter record: three parameters, the chi-square and a 3 x 3 covariance, which makes five
// items in the file against seven for a double fit.
SingleFitRecord single_fit(double a1) {
    SingleFitRecord r;
    r.params = {a1, 0.015, 2400.0};
    r.chi_square = 3.5;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.covariance[i][j] = i == j ? kInf : 0.0;  // not estimated
    return r;
}

// An analysis with every stored field set, in an order other than the plate's.
AnalysisState calibrated_analysis() {
    AnalysisState s;
    // C3 is put in before A1 throughout, so a writer or reader that sorted the wells would fail
    // the comparisons.
    s.raw["C3"] = {100.0, 150.5, 180.25};
    s.raw["A1"] = {90.0, 140.0, 170.0};
    s.raw["Time"] = {0.0, 30.0, 60.0};
    s.lag_splitted["C3"] = {150.5, 180.25};
    s.lag_splitted["A1"] = {140.0, 170.0};
    s.double_fitted["C3"] = fit(1234.5);
    s.double_fitted["A1"] = fit(-7.25e-5);
    s.single_fitted["C3"] = single_fit(1200.0);
    // A value large enough to be written with an exponent, as 1e+20.
    s.single_fitted["A1"] = single_fit(1e20);
    s.result["C3"] = ResultValue(Number(12.34));
    s.result["A1"] = ResultValue::mark();
    s.calib_all["C3"] = Number(10.0);
    // Number::whole is written as 20 and Number(10.0) as 10.0. Both kinds are mixed here because
    // the file must keep the difference.
    s.calib_all["B2"] = Number::whole(20);
    s.calib_eff["C3"] = Number(10.0);
    s.outer["B2"] = Number::whole(20);
    s.zero["H12"] = Number(5.5);
    s.x_minutes = {0.0, 0.5, 1.0};
    s.average_k2 = Number(0.001);
    s.calAmplitude = {1234.5};
    s.x_pmol = {Number(10.0), Number::whole(20)};
    s.slope = Number(123.4);
    s.intercept = Number(-0.5);
    s.R2 = Number(0.99876);
    s.is_calibration_ready = true;
    s.split_j = 3;
    s.runtwarn = {"A1", "A1"};  // repeats are kept
    s.optwarn = {"C3"};
    s.min_cal = Number(10.0);
    s.max_cal = Number::whole(20);
    s.outer_results = {"A1"};
    s.empty_wells = {"A1"};
    s.Akaike_single = {"C3"};
    s.equal_k1_k2 = {"A1"};
    s.wrong_k1 = {"A1"};
    s.wrong_k2 = {"C3"};
    s.negative_A1 = {"A1"};
    s.close_to_zero = {"A1"};
    s.A1_high_error = {"A1"};
    s.param_high_error = {"C3", "A1"};
    return s;
}

// The text must hold a JSON object, as there is no check before the dereference. Members are
// returned by value, copied while the parsed document still exists.
JsonObject members_of(const std::string& text) {
    return *parse_json(text).get<JsonObject>();
}

// Replaces the value where it stands, so the order of members is kept; an unknown name changes
// nothing. The value is moved into the match, so the name must occur only once.
std::string with_member(const std::string& text, const std::string& name, Json value) {
    JsonObject members = members_of(text);
    for (auto& m : members)
        if (m.name == name)
            m.value = std::move(value);
    return json_text(Json(std::move(members)));
}

// Goes through the parser and the writer again, so what comes out is valid JSON that lacks just
// this member.
std::string without_member(const std::string& text, const std::string& name) {
    JsonObject members = members_of(text);
    std::erase_if(members, [&](const JsonMember& m) { return m.name == name; });
    return json_text(Json(std::move(members)));
}

// Makes reals, even from whole values: 10.0 is written as 10.0. Tests that need an integer use
// Number::whole.
Json numbers(std::initializer_list<double> values) {
    JsonArray a;
    for (double v : values)
        a.push_back(Json(Number(v)));
    return Json(std::move(a));
}

}  // namespace

TEST(AnalysisFile, FreshAnalysisIsWrittenWithEveryMemberInOrder) {
    // Pins names, order, spacing and defaults in one comparison. The slope and intercept start as
    // the integer 0, while average_k2, R2, min_cal and max_cal start as null.
    EXPECT_EQ(analysis_text(AnalysisState{}),
              "{\"raw_data\": {}, \"lag_splitted\": {}, \"double_fitted\": {}, "
              "\"single_fitted\": {}, \"result\": {}, \"calib_all\": {}, \"calib_eff\": {}, "
              "\"outer\": {}, \"zero\": {}, \"x_minutes\": [], \"average_k2\": null, "
              "\"calAmplitude\": [], \"x_pmol\": [], \"slope\": 0, \"intercept\": 0, "
              "\"R2\": null, \"calib_ready\": false, \"split_j\": 0, \"runtwarn\": [], "
              "\"optwarn\": [], \"min_cal\": null, \"max_cal\": null, \"outer_results\": [], "
              "\"empty_wells\": [], \"Akaike_single\": [], \"equal_k1_k2\": [], "
              "\"wrong_k1\": [], \"wrong_k2\": [], \"negative_A1\": [], \"close_to_zero\": [], "
              "\"A1_high_error\": [], \"param_high_error\": []}");
}

TEST(AnalysisFile, RecordsAndValuesAreWrittenInTheirFileForm) {
    std::string text = analysis_text(calibrated_analysis());
    // A record is a flat list of the five parameters and the chi-square, followed by the
    // covariance as a list of rows. The first row, 0.25 to 4.25, runs over the second index.
    EXPECT_NE(text.find("\"double_fitted\": {\"C3\": [1234.5, 0.02, 300.5, 0.001, 2500.0, "
                        "0.00125, [[0.25, 1.25, 2.25, 3.25, 4.25], [0.5, "),
              std::string::npos);
    EXPECT_NE(text.find("\"single_fitted\": {\"C3\": [1200.0, 0.015, 2400.0, 3.5, "
                        "[[Infinity, 0.0, 0.0], [0.0, Infinity, 0.0], [0.0, 0.0, Infinity]]], "
                        "\"A1\": [1e+20, "),
              std::string::npos);
    EXPECT_NE(text.find("\"result\": {\"C3\": 12.34, \"A1\": \"x\"}"), std::string::npos);
    EXPECT_NE(text.find("\"calib_all\": {\"C3\": 10.0, \"B2\": 20}"), std::string::npos);
    EXPECT_NE(text.find("\"calib_ready\": true, \"split_j\": 3, \"runtwarn\": [\"A1\", \"A1\"]"),
              std::string::npos);
    // The whole analysis is a single line of text.
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(AnalysisFile, RoundTripRestoresEveryStoredFieldExactly) {
    AnalysisState saved = calibrated_analysis();
    std::string text = analysis_text(saved);
    AnalysisState opened;
    read_analysis_text(text, opened);
    EXPECT_EQ(opened, saved);  // values, integer-ness and map order
    // Names the order outright: the first well put in is the first one read back.
    EXPECT_EQ(opened.raw.begin()->first, "C3");
    // Writing the reopened analysis gives the same text, so repeated saving does not alter a file.
    EXPECT_EQ(analysis_text(opened), text);
}

// The one member table writes and reads alike: every member of every kind, with the null
// and empty forms too, comes back as written, and the file holds the 32 members once each.
TEST(AnalysisFile, WriterAndReaderAgreeOnEveryMember) {
    AnalysisState nulls;  // null numbers, empty maps and lists
    // A fresh analysis has a slope of 0, so the null form has to be set by hand.
    nulls.slope.reset();
    for (const AnalysisState& saved : {calibrated_analysis(), nulls}) {
        const std::string text = analysis_text(saved);
        // The target starts out full, so that for the second analysis a member the reader passed
        // over would keep its old value and show. For the first one the 99 makes sure that the
        // target differs before reading.
        AnalysisState opened = calibrated_analysis();
        opened.split_j = 99;
        read_analysis_text(text, opened);
        EXPECT_EQ(opened, saved);
        JsonObject members = members_of(text);
        EXPECT_EQ(members.size(), 32u);
        // Counts each name among all members; together with the total of 32 this rules out a
        // repeated member that hides a missing one.
        for (const JsonMember& m : members)
            EXPECT_EQ(std::count_if(members.begin(), members.end(),
                                    [&](const JsonMember& n) { return n.name == m.name; }),
                      1)
                << m.name;
    }
}

TEST(AnalysisFile, NotANumberSurvivesTheRoundTrip) {
    AnalysisState saved = calibrated_analysis();
    // A NaN is unequal to itself, so the whole states cannot be compared here; each place is
    // looked at on its own instead.
    saved.double_fitted["C3"].covariance[2][2] = std::nan("");
    saved.x_minutes = {-kInf, std::nan("")};
    AnalysisState opened;
    read_analysis_text(analysis_text(saved), opened);
    EXPECT_TRUE(std::isnan(opened.double_fitted["C3"].covariance[2][2]));
    EXPECT_EQ(opened.x_minutes[0], -kInf);
    EXPECT_TRUE(std::isnan(opened.x_minutes[1]));
}

TEST(AnalysisFile, OpeningReplacesStoredFieldsAndKeepsTheOthers) {
    AnalysisState state = calibrated_analysis();
    // This value has no member in the file, so reading must leave it alone, while the stored
    // fields fall back to those of a fresh analysis.
    state.AIC_single = -12.5;
    read_analysis_text(analysis_text(AnalysisState{}), state);
    EXPECT_TRUE(state.raw.empty());
    EXPECT_TRUE(state.result.empty());
    EXPECT_FALSE(state.is_calibration_ready);
    EXPECT_EQ(state.slope, OptNumber(Number::whole(0)));
    EXPECT_EQ(state.AIC_single, -12.5);
}

TEST(AnalysisFile, ReadsFilesOfOtherToolsInTheSameForm) {
    // Integers where our program writes reals, members of other names, a repeated well.
    std::string text = analysis_text(AnalysisState{});
    // A1 comes twice, with Time in between. It keeps the first place and takes the second value,
    // 7.5, which leaves two entries.
    text = with_member(text, "raw_data",
                       Json(JsonObject{{"A1", Json(JsonArray{Json(Number::whole(5))})},
                                       {"Time", numbers({0.0})},
                                       {"A1", numbers({7.5})}}));
    text = with_member(text, "slope", Json());
    // A real without a fraction is accepted for the whole-number member and read as 2; the refusal
    // test below uses 1.5.
    text = with_member(text, "split_j", Json(Number(2.0)));
    JsonObject members = members_of(text);
    // An unknown member is passed over, not refused.
    members.push_back({"comment", Json("made by hand")});
    AnalysisState opened;
    read_analysis_text(json_text(Json(std::move(members))), opened);
    ASSERT_EQ(opened.raw.size(), 2u);
    EXPECT_EQ(opened.raw.begin()->first, "A1");  // first place, last value
    EXPECT_EQ(opened.raw["A1"], std::vector<double>{7.5});
    EXPECT_FALSE(opened.slope.has_value());
    EXPECT_EQ(opened.split_j, 2);
}

TEST(AnalysisFile, RefusesBrokenFilesAndChangesNothing) {
    const std::string good = analysis_text(calibrated_analysis());
    // Parentheses, not braces: six copies of one number, one item short of a double fit record.
    JsonArray short_record(6, Json(Number(1.0)));
    // Has the right five rows but only two items in each, so the fault lies inside the seventh
    // item and the message must name the place down to the row.
    Json bad_covariance = parse_json(
        "[1.0, 2.0, 3.0, 4.0, 5.0, 6.0, [[1.0, 2.0], [1.0, 2.0], [1.0, 2.0], [1.0, 2.0], "
        "[1.0, 2.0]]]");
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Each message is the part that tells where the fault is. Null is refused for the intercept
    // although the slope may be null. The double fit put in as a single fit is member 2 of the
    // good file, counted from 0, and has seven items where five are wanted.
    const Case cases[] = {
        {"not JSON", "Tavrell analysis", "The file is not valid JSON"},
        {"empty file", "", "The file is not valid JSON"},
        {"truncated file", good.substr(0, good.size() / 2), "The file is not valid JSON"},
        {"not an object", "[1, 2]", "The file must be a JSON object"},
        {"a member missing", without_member(good, "lag_splitted"),
         "The member \"lag_splitted\" is missing."},
        {"a text for a number", with_member(good, "intercept", Json("0")),
         "Member \"intercept\" must be a number."},
        {"null for a number", with_member(good, "intercept", Json()),
         "Member \"intercept\" must be a number."},
        {"a number for the flag", with_member(good, "calib_ready", Json(Number::whole(1))),
         "Member \"calib_ready\" must be true or false."},
        {"a fraction for split_j", with_member(good, "split_j", Json(Number(1.5))),
         "Member \"split_j\" must be a whole number."},
        {"a number in a flag list", with_member(good, "runtwarn", numbers({1.0})),
         "Member \"runtwarn\", item 1 must be a text"},
        {"a trace with a text",
         with_member(good, "raw_data", Json(JsonObject{{"A1", Json(JsonArray{Json("1")})}})),
         "Member \"raw_data\", entry \"A1\", item 1 must be a number."},
        {"a fit record of 6 items",
         with_member(good, "double_fitted", Json(JsonObject{{"A1", Json(short_record)}})),
         "Member \"double_fitted\", entry \"A1\" must be a list of 7 items."},
        {"a 5 x 2 covariance",
         with_member(good, "double_fitted", Json(JsonObject{{"A1", bad_covariance}})),
         "Member \"double_fitted\", entry \"A1\", item 7, item 1 must be a list of 5 items."},
        {"a double fit record as single fit",
         with_member(good, "single_fitted", members_of(good)[2].value),
         "Member \"single_fitted\", entry \"C3\" must be a list of 5 items."},
        {"another text as result",
         with_member(good, "result", Json(JsonObject{{"A1", Json("n/a")}})),
         "Member \"result\", entry \"A1\" must be a number or \"x\"."},
        {"a list for a map", with_member(good, "calib_eff", numbers({10.0})),
         "Member \"calib_eff\" must be a JSON object"},
    };
    for (const auto& c : cases) {
        // A new state for every case, so that damage done by one cannot affect the next.
        AnalysisState state = calibrated_analysis();
        state.raw["E5"] = {1.0};  // differs from the good file, so a partial read would show
        const AnalysisState before = state;
        try {
            read_analysis_text(c.text, state);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Failure& f) {
            std::string message = f.what();
            // Each refusal opens with the same sentence; the detail is looked for after it,
            // anywhere in the text.
            EXPECT_EQ(message.rfind("This is not a valid analysis file. ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        }
        // Stands after the try block, so it is checked whether the text was refused or accepted.
        EXPECT_EQ(state, before) << c.what;
    }
}

// A file holds no plate format: an analysis of wells beyond H12 reopens as a 384-well one.
TEST(AnalysisFile, WellsUpToP24ReopenAsA384WellAnalysis) {
    AnalysisState saved = calibrated_analysis();
    // The state already holds a well H12, the last of a 96-well plate, and still counts as one.
    // The wells added next lie beyond it.
    EXPECT_EQ(saved.plate_format(), kPlate96);
    saved.raw["P24"] = {95.0, 145.0, 175.0};
    saved.double_fitted["P24"] = fit(800.0);
    saved.result["P24"] = ResultValue(Number(3.5));
    // I13 is given only a calibration amount, with no trace or fit.
    saved.calib_all["I13"] = Number(4.0);
    AnalysisState opened;
    read_analysis_text(analysis_text(saved), opened);
    EXPECT_EQ(opened, saved);
    // Nothing in the file names the format, so the opened analysis has to derive it from its
    // wells.
    EXPECT_EQ(opened.plate_format(), kPlate384);
    EXPECT_EQ((opened.raw.end() - 1)->first, "P24");
}
