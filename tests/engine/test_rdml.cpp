/*
 * Takes RDML documents through reading, choosing a run and dye, and laying the chosen readings out
 * on a plate, and checks the plate, the standards or the refusal. Small documents are composed as
 * strings by nested helpers: points go into a react, reacts into a run, runs into a document.
 * Exports of real instruments cover the same path where they are present, and the tests that need
 * them skip where they are not. The document and the choice made from it are passed on together,
 * to rdml_plate or rdml_standards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/readers/rdml.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using test::failure_of;

namespace {

// A small RDML document: `runs` goes into one experiment.
std::string rdml(const std::string& runs, const std::string& head = "",
                 const std::string& version = "1.3") {
    // `head` lands before the dye and the target, which is where tests put samples or a second
    // target. Only the target 't' with the dye FAM is declared here; another one must come in
    // through `head`.
    return "<?xml version=\"1.0\"?><rdml xmlns=\"http://www.rdml.org\" version=\"" + version +
           "\">" + head +
           "<dye id=\"FAM\"/><target id=\"t\"><type>toi</type><dyeId id=\"FAM\"/></target>"
           "<experiment id=\"e\">" +
           runs + "</experiment></rdml>";
}

// Cycles and readings are strings, so that a test can put text into the XML that the reader must
// refuse, such as a cycle "1.5" or a reading "NaN".
std::string points(const std::vector<std::pair<std::string, std::string>>& cyc_fluor) {
    std::string xml;
    for (const auto& [c, f] : cyc_fluor)
        xml += "<adp><cyc>" + c + "</cyc><fluor>" + f + "</fluor></adp>";
    return xml;
}

std::string react(const std::string& id, const std::string& adp, const std::string& target = "t",
                  const std::string& sample = "s") {
    return "<react id=\"" + id + "\"><sample id=\"" + sample + "\"/><data><tar id=\"" + target +
           "\"/>" + adp + "</data></react>";
}

// `format` is the raw XML of the rows and columns. The label elements stay the same for every
// size, since reactions are placed by the counts.
std::string run(const std::string& reactions, const std::string& format = "<rows>8</rows>"
                                                                          "<columns>12</columns>",
                const std::string& id = "r") {
    return "<run id=\"" + id + "\"><pcrFormat>" + format +
           "<rowLabel>ABC</rowLabel><columnLabel>123</columnLabel></pcrFormat>" + reactions +
           "</run>";
}

const std::string kThree = points({{"1", "10"}, {"2", "20"}, {"3", "30"}});

// Runs all three steps with neither run nor dye named, so the document must leave exactly one
// choice. A refusal by any step comes out as an exception, which lets failure_of cover them alike.
RdmlPlate plate_of(const std::string& xml) {
    RdmlDocument document = read_rdml_bytes(xml);
    return rdml_plate(document, choose_rdml(document, std::nullopt, std::nullopt));
}

std::string real(const std::string& name) {
    return test::real_export(name);
}

}  // namespace

// ---- The given files ----------------------------------------------------------------------------

struct RealRdml {
    const char* file;
    const char* run;  // null: the file leaves no choice
    const char* dye;
    int rows, columns;
    std::size_t wells;
    std::size_t cycles;
    const char* first_well;
    const char* eleventh_well;  // the key of the eleventh reaction: 37 on the CFX file
    // 0 stands for "not checked": the comparison below is left out for it.
    double first_reading;
};

TEST(RdmlReader, ReadsEachGivenFileAsItsExpectationsSay) {
    const RealRdml cases[] = {
        {"rdml_stepone_std_v10.rdml", nullptr, nullptr, 8, 12, 24, 40, "A1", "B3", 0.689337},
        {"rdml_cfx96_two_runs_v11.rdml", "Amp Step 3_FAM", "FAM", 8, 12, 30, 41, "A1", "D1", 0},
        {"rdml_cfx96_two_runs_v11.rdml", "Amp Step 3_Cy5", "Cy5", 8, 12, 30, 41, "A1", "D1", 0},
        {"rdml_lc96_four_targets_v11.rdml", nullptr, "Hex", 8, 12, 96, 50, "A1", "A11", 0},
        {"rdml_lc480_oc3_384.rdml", nullptr, nullptr, 16, 24, 42, 45, "A1", "A11", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.dye ? c.dye : ""));
        const std::string path = real(c.file);
        // GTEST_SKIP leaves the whole test, not just this row, so the first absent file ends the
        // loop.
        if (path.empty())
            GTEST_SKIP() << "the shared real files are absent: ../shared/realdata";
        RdmlDocument document = read_rdml(path);
        // A std::string must not be built from a null pointer, so null becomes an empty optional,
        // which leaves the choice to choose_rdml.
        auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
        RdmlChoice choice = choose_rdml(document, opt(c.run), opt(c.dye));
        RdmlPlate plate = rdml_plate(document, choice);
        EXPECT_EQ(plate.rows, c.rows);
        EXPECT_EQ(plate.columns, c.columns);
        EXPECT_EQ(plate.wells.size(), c.wells);
        // front() on an empty vector is undefined, so a wrong count has to stop the test here.
        ASSERT_EQ(plate.cycles.size(), c.cycles);
        EXPECT_EQ(plate.cycles.front(), 1.0);
        EXPECT_EQ(plate.wells.begin()->first, c.first_well);
        // The iterator arithmetic needs at least eleven wells; the smallest row of the table has
        // 24. On the CFX file the eleventh reaction is 37 = 3 × 12 + 1, the first well of row D.
        EXPECT_EQ((plate.wells.begin() + 10)->first, c.eleventh_well);
        for (const auto& [well, readings] : plate.wells)
            EXPECT_EQ(readings.size(), c.cycles) << well;
        if (c.first_reading != 0) {
            EXPECT_EQ(plate.wells.begin()->second.front(), c.first_reading);
        }
    }
}

TEST(RdmlReader, ListsTheChoicesOfAFileWithSeveralRunsOrDyes) {
    const std::string cfx = real("rdml_cfx96_two_runs_v11.rdml");
    const std::string lc96 = real("rdml_lc96_four_targets_v11.rdml");
    if (cfx.empty() || lc96.empty())
        GTEST_SKIP() << "the shared real files are absent: ../shared/realdata";
    RdmlDocument two_runs = read_rdml(cfx);
    // A choice is a pair of run and dye, so the three Cy5 targets share one entry and the file
    // offers two choices, not four.
    EXPECT_EQ(failure_of([&] { choose_rdml(two_runs, std::nullopt, std::nullopt); }),
              "The RDML file holds amplification data of several runs or dyes: run 'Amp Step "
              "3_FAM', dye 'FAM' (target EvaGreen); run 'Amp Step 3_Cy5', dye 'Cy5' (targets "
              "Cy5, Cy5-2, Cy5-2_rr). Choose one of them.");
    // Comparing the text does not show the exception's type, by which this refusal can be told
    // from others.
    EXPECT_THROW(choose_rdml(two_runs, std::nullopt, std::nullopt), RdmlChoiceNeeded);
    // The dye is enough, because a single run holds Cy5.
    EXPECT_EQ(choose_rdml(two_runs, std::nullopt, "Cy5").run_id, "Amp Step 3_Cy5");
    // Run and dye both occur in the file, but not together: the pair is refused instead of falling
    // back on one of the two.
    EXPECT_EQ(failure_of([&] { choose_rdml(two_runs, "Amp Step 3_FAM", "Cy5"); }),
              "The RDML file holds no amplification data of run 'Amp Step 3_FAM' with dye 'Cy5'; "
              "it holds run 'Amp Step 3_FAM', dye 'FAM' (target EvaGreen); run 'Amp Step 3_Cy5', "
              "dye 'Cy5' (targets Cy5, Cy5-2, Cy5-2_rr).");

    RdmlDocument four_dyes = read_rdml(lc96);
    auto choices = rdml_choices(four_dyes);
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choice_text(choices[0]),
              "run '65aeb1ec-b377-4ef6-b03f-92898d47488b', dye 'FAM' (targets "
              "FAM@30116ec1-44f6-4c9c-9c69-5d6f00226d4e, FAM@bACT)");
    EXPECT_EQ(choices[3].dye, "Cy5");
}

TEST(RdmlReader, RefusesAFileOfMeltingCurvesOnly) {
    const std::string path = real("rdml_v13_melt_only.rdml");
    if (path.empty())
        GTEST_SKIP() << "the shared real files are absent: ../shared/realdata";
    RdmlDocument document = read_rdml(path);
    // The words in brackets set this apart from a document without any data, whose message ends
    // after "amplification data".
    EXPECT_EQ(failure_of([&] { choose_rdml(document, std::nullopt, std::nullopt); }),
              "The RDML file holds no amplification data (only melting curves).");
}

TEST(RdmlReader, OffersTheStandardsInNanomolesAndNamesOtherUnits) {
    // s1 and s2 are standards in nMol, s3 is a standard in another unit, and u has a usable unit
    // but is not a standard. Reactions 1 to 4 put them on A1 to A4.
    const std::string head =
        "<sample id=\"s1\"><type>std</type><quantity><value>0.0025</value><unit>nMol</unit>"
        "</quantity></sample>"
        "<sample id=\"s2\"><type>std</type><quantity><value>1.2e-2</value><unit>nMol</unit>"
        "</quantity></sample>"
        "<sample id=\"s3\"><type>std</type><quantity><value>100</value><unit>cop</unit>"
        "</quantity></sample>"
        "<sample id=\"u\"><type>unkn</type><quantity><value>5</value><unit>nMol</unit>"
        "</quantity></sample>";
    RdmlDocument document = read_rdml_bytes(
        rdml(run(react("1", kThree, "t", "s1") + react("2", kThree, "t", "s2") +
                 react("3", kThree, "t", "s3") + react("4", kThree, "t", "u")),
             head));
    RdmlStandards standards =
        rdml_standards(document, choose_rdml(document, std::nullopt, std::nullopt));
    // u on A4 is left out without a note, for its type is unkn; s3 on A3 is left out too, but its
    // unit is reported.
    ASSERT_EQ(standards.pmol.size(), 2u);
    // From nMol to pmol the value grows by 1000: 0.0025 becomes 2.5 and 1.2e-2 becomes 12.
    EXPECT_EQ(standards.pmol.at("A1").value, 2.5);  // exactly, not 2.5000000000000004
    EXPECT_EQ(standards.pmol.at("A2").value, 12.0);
    EXPECT_EQ(standards.ignored_units, std::vector<std::string>{"cop"});

    const std::string real_file = real("rdml_stepone_std_v10.rdml");
    if (real_file.empty())
        GTEST_SKIP() << "the shared real files are absent: ../shared/realdata";
    RdmlDocument stepone = read_rdml(real_file);
    auto given = rdml_standards(stepone, choose_rdml(stepone, std::nullopt, std::nullopt));
    EXPECT_TRUE(given.pmol.empty());
    EXPECT_EQ(given.ignored_units, std::vector<std::string>{"other"});
}

TEST(RdmlReader, DecimalScalingIsExact) {
    // scaled_text writes v × 10^-3 and scaled_decimal reads it back × 10^3, so v must return to
    // the last bit. 0.1 + 0.2 is 0.30000000000000004 and needs all 17 digits, so a rounded text
    // would fail.
    for (double v : {2.5, 0.3, 1e-05, 12.0, 1.5e+16, 0.1 + 0.2}) {
        std::string text = scaled_text(v, -3);
        EXPECT_EQ(scaled_decimal(text, 3), v) << text;
    }
    // The shift goes into the exponent, so the digits stay those of 2.5.
    EXPECT_EQ(scaled_text(2.5, -3), "2.5E-3");
    EXPECT_EQ(scaled_decimal("0.3", 3), 300.0);
    EXPECT_FALSE(scaled_decimal("NaN", 3));
}

// ---- Wells, plates and readings -----------------------------------------------------------------

TEST(RdmlReader, PlacesReactionIdsOnWells) {
    struct Case {
        std::string format;
        std::vector<std::string> ids;
        std::vector<std::string> wells;
        // The rows of the plate the run is placed on, not those in the file: 6 × 8 ends up on the
        // 8-row plate.
        int rows;
    };
    // Numeric ids count along the rows from 1: with 12 columns B1 is 13, with 24 columns it is 25
    // and with 8 it is 9. An id may also be the well key itself.
    const Case cases[] = {
        {"<rows>8</rows><columns>12</columns>", {"1", "12", "13", "96"}, {"A1", "A12", "B1", "H12"}, 8},
        {"<rows>16</rows><columns>24</columns>", {"1", "25", "384"}, {"A1", "B1", "P24"}, 16},
        {"<rows>6</rows><columns>8</columns>", {"9", "48"}, {"B1", "F8"}, 8},
        {"<rows>8</rows><columns>12</columns>", {"C10", "H1"}, {"C10", "H1"}, 8},
    };
    for (const auto& c : cases) {
        std::string reactions;
        for (const auto& id : c.ids)
            reactions += react(id, kThree);
        RdmlPlate plate = plate_of(rdml(run(reactions, c.format)));
        std::vector<std::string> wells;
        for (const auto& [key, r] : plate.wells)
            wells.push_back(key);
        EXPECT_EQ(wells, c.wells) << c.format;
        EXPECT_EQ(plate.rows, c.rows);
    }
    // RDML 1.0: a named format, or free format with well keys as ids.
    const std::string v10 =
        "<rdml xmlns=\"http://www.rdml.org\" version=\"1.0\"><target id=\"t\"><dyeId>FAM"
        "</dyeId></target><experiment id=\"e\"><run id=\"r\"><pcrFormat>FORMAT</pcrFormat>" +
        react("ID", kThree) + "</run></experiment></rdml>";
    // Each call fills a fresh copy of the template. FORMAT is replaced first, so a format text
    // that held "ID" would catch the second replacement.
    auto v10_with = [&](const std::string& format, const std::string& id) {
        std::string xml = v10;
        xml.replace(xml.find("FORMAT"), 6, format);
        xml.replace(xml.find("ID"), 2, id);
        return plate_of(xml);
    };
    EXPECT_EQ(v10_with("free format", "B7").wells.begin()->first, "B7");
    // Free format names no size, so the key decides: row N lies beyond H and needs the 16-row
    // plate.
    EXPECT_EQ(v10_with("free format", "N20").rows, 16);
    // 14 = 12 + 2 is the second well of row B; the column count comes from the named format.
    EXPECT_EQ(v10_with("96-well plate; A1-H12", "14").wells.begin()->first, "B2");
}

TEST(RdmlReader, RefusesWhatCannotBeRead) {
    struct Case {
        std::string xml;
        std::string message;
    };
    const std::string rotor = "<rows>72</rows><columns>1</columns>";
    // Each document breaks one rule and is otherwise readable, so the message shows which rule
    // refused it. Reactions '1' and 'A1' clash because both name the first well.
    const Case cases[] = {
        {rdml(run(react("1", kThree)), "", "2.0"),
         "The RDML file is of RDML version '2.0'; versions 1.0 to 1.4 are read."},
        {"<plate version=\"1.3\"/>", "The RDML file is not RDML: its XML root is <plate>, not <rdml>."},
        {rdml(run(react("1", kThree), rotor)),
         "The RDML file lays the run 'r' out on 72 rows \u00d7 1 column, which cannot be placed on "
         "a plate of 8 \u00d7 12 or 16 \u00d7 24 wells."},
        {rdml(run(react("97", kThree))),
         "The RDML file holds a reaction '97' in the run 'r' that names no well of its plate of 8 "
         "rows \u00d7 12 columns."},
        {rdml(run(react("1", kThree) + react("A1", kThree))),
         "The RDML file holds two reactions for the well A1 in the run 'r'."},
        {rdml(run(react("1", points({{"1", "1"}, {"2", "2"}, {"4", "4"}})))),
         "The RDML file has no reading of the well A1 for cycle 3: a well's readings must not "
         "leave out a cycle."},
        {rdml(run(react("2", points({{"1", "1"}, {"2", "2"}, {"2", "2"}})))),
         "The RDML file holds two readings of the well A2 for cycle 2."},
        {rdml(run(react("1", kThree) + react("2", points({{"1", "1"}, {"2", "2"}})))),
         "The RDML file has readings of the well A2 up to cycle 2 only, while the run goes on to "
         "cycle 3: they cannot be placed on the run's cycles."},
        {rdml(run(react("1", points({{"1.5", "1"}})))),
         "The RDML file gives the well A1 a cycle 1.5 that is not a whole number."},
        {rdml(run(react("1", points({{"1", "NaN"}})))),
         "The RDML file holds a fluorescence that is not a finite number ('NaN') in reaction '1' "
         "of run 'r'."},
        {rdml(run("<react id=\"1\"><sample id=\"s\"/><data><tar id=\"t\"/>" + kThree +
                  "</data><data><tar id=\"t2\"/>" + kThree + "</data></react>"),
              "<target id=\"t2\"><type>toi</type><dyeId id=\"FAM\"/></target>"),
         "The RDML file holds two sets of readings of the dye 'FAM' for the well A1 (targets 't' "
         "and 't2'): which one to read is not clear."},
        {rdml(""), "The RDML file holds no amplification data."},
        {rdml(run(react("1", kThree))) + "<more/>",
         "The RDML file is damaged: its XML document is not well-formed XML (more than one "
         "root element)."},
    };
    for (const auto& c : cases) {
        std::string message = failure_of([&] { plate_of(c.xml); });
        if (c.message.empty())
            EXPECT_NE(message, "") << c.xml;
        else
            EXPECT_EQ(message, c.message) << c.xml;
    }
}

TEST(RdmlReader, KeepsAWellThatStartsLateOnTheLastCycles) {
    // A2 gives cycle 3 before cycle 2; its readings come out in cycle order.
    RdmlPlate plate = plate_of(rdml(
        run(react("1", kThree) + react("2", points({{"3", "7"}, {"2", "6"}})))));  // any order
    EXPECT_EQ(plate.cycles, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(plate.wells.at("A1"), (std::vector<double>{10, 20, 30}));
    // Two readings in a run of three cycles stand for cycles 2 and 3: a short trace is aligned to
    // the end. A well that stops before the last cycle has no place in this scheme and is refused.
    EXPECT_EQ(plate.wells.at("A2"), (std::vector<double>{6, 7}));
}

TEST(RdmlReader, ReadsTheRdmlDocumentOfAZipWhateverItsName) {
    test::TempDir dir;
    const std::string document = rdml(run(react("5", kThree)));
    // The upper-case ending still counts as XML, and the text entry beside it is passed over.
    test::write_zip(dir.file("a.rdml"), {{"other.txt", "x"}, {"Export.XML", document}});
    // The bytes are recognised as a zip by their content, with no file name to go by.
    EXPECT_EQ(plate_of(test::read_file(dir.file("a.rdml"))).wells.begin()->first, "A5");
    // Both entries are XML, so the root element decides which one is the RDML document.
    test::write_zip(dir.file("b.rdml"),
                    {{"app_data.xml", "<app/>"}, {"data/run.xml", document}});
    EXPECT_EQ(read_rdml(dir.file("b.rdml")).runs.size(), 1u);
    test::write_zip(dir.file("c.rdml"), {{"a.xml", "<app/>"}, {"b.xml", "<b/>"}});
    EXPECT_EQ(failure_of([&] { read_rdml(dir.file("c.rdml")); }),
              "The RDML file holds no RDML document: no XML file in its zip archive has an <rdml> "
              "root.");
    // The first four bytes are a zip's signature, so the text is refused as a damaged file. Only a
    // part of the message is fixed here.
    test::write_file(dir.file("d.rdml"), "PK\x03\x04 not really a zip");
    EXPECT_NE(failure_of([&] { read_rdml(dir.file("d.rdml")); }).find("The RDML file is damaged"),
              std::string::npos);
}

TEST(RdmlReader, BoundsWhatAHostileFileCanCost) {
    RdmlLimits limits;
    limits.points = 5;
    // Two reactions of three points make 6, one over the limit of 5, while either alone would
    // pass: the points are counted across reactions.
    const std::string six = points({{"1", "1"}, {"2", "2"}, {"3", "3"}});
    EXPECT_EQ(failure_of([&] { read_rdml_bytes(rdml(run(react("1", six) + react("2", six))),
                                               limits); }),
              "The RDML file holds more than 5 amplification points: it is not a plate run.");
}
