// Hostile and broken files of every kind the program opens, each refused with a message
// while the loaded analysis stays exactly as it was.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/core_program.hpp"
#include "engine/safe_save.hpp"
#include "storage/analysis_file.hpp"
#include "storage/calibration_file.hpp"
#include "storage/json.hpp"
#include "storage/stored_file.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using test::TempDir;

namespace {

std::string example(const std::string& name) {
    return test::fixture("../../examples/" + name);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string first_half(const std::string& path) {
    std::string bytes = test::read_file(path);
    return bytes.substr(0, bytes.size() / 2);
}

// An analysis with traces, a time axis and a calibration layout loaded.
void load_analysis(FitterProgram& p) {
    p.process_data_CFX(p.filereader_CFX(example("cfx_plate.xlsx")), "30");
    p.calib_all["A1"] = Number::whole(10);
}

// The analysis file's text with one member's value replaced by a text, a kind no member has.
std::string with_text_member(const std::string& text, const std::string& name) {
    Json file = parse_json(text);
    for (auto& member : *file.get<JsonObject>())
        if (member.name == name)
            member.value = Json("wrong");
    return json_text(file);
}

struct Case {
    std::string what;
    std::function<void(FitterProgram&)> open;  // opens the hostile file as the program does
    std::string message;                       // a part of the refusal's message
};

std::function<void(FitterProgram&)> analysis_file(const std::string& path) {
    return [path](FitterProgram& p) { read_analysis_file(path, p.state()); };
}

std::function<void(FitterProgram&)> calibration_file(const std::string& path) {
    return
        [path](FitterProgram& p) { p.calib_all = read_calibration_text(read_stored_file(path)); };
}

std::string inline_text(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// A Multicomponent Data sheet of one cycle whose well A2 reads `a2_reading` as written.
std::string quantstudio_export(const TempDir& dir, const std::string& name,
                               const std::string& a2_reading) {
    std::string rows = "<row r=\"1\">" + inline_text("A1", "Well") + inline_text("B1", "Cycle") +
                       inline_text("C1", "FAM") + "</row>";
    for (int i = 0; i < 96; ++i) {
        std::string r = std::to_string(i + 2);
        std::string key = index_to_keys(i / 12 + 1, i % 12 + 1);
        rows += "<row r=\"" + r + "\">" + inline_text("A" + r, key) + "<c r=\"B" + r +
                "\"><v>1</v></c><c r=\"C" + r + "\"><v>" + (key == "A2" ? a2_reading : "5") +
                "</v></c></row>";
    }
    test::Parts parts = test::minimal_parts(test::sheet_xml(rows));
    for (auto& [name, content] : parts)
        if (name == "xl/workbook.xml")
            content.replace(content.find("\"Data\""), 6, "\"Multicomponent Data\"");
    std::string path = dir.file("quantstudio_" + name + ".xlsx");
    test::write_zip(path, parts);
    return path;
}

}  // namespace

TEST(Survival, HostileFilesAreRefusedAndChangeNothing) {
    TempDir dir;
    std::vector<Case> cases;

    // A zip bomb: a sheet part that unpacks to more than the 256 MiB a part may have.
    std::string bomb = dir.file("bomb.xlsx");
    test::write_zip(bomb, test::minimal_parts(test::sheet_xml(std::string(257u << 20, ' '))));
    cases.push_back({"zip bomb", [bomb](FitterProgram& p) { p.filereader_CFX(bomb); },
                     "is too large to be a plate export"});

    // A sheet declaring and reaching a million rows over 26 columns.
    std::string tall = dir.file("million_rows.xlsx");
    test::write_zip(tall,
                    test::minimal_parts(test::sheet_xml(
                        R"(<row r="1"><c r="B1" t="inlineStr"><is><t>Cycle</t></is></c></row>)"
                        R"(<row r="1000000"><c r="Z1000000"><v>1</v></c></row>)",
                        "", R"(<dimension ref="A1:Z1000000"/>)")));
    cases.push_back({"a million rows", [tall](FitterProgram& p) { p.filereader_CFX(tall); },
                     "is too large to be a plate export"});

    // One long shared text in every cell: a small file whose cells hold 300 MiB of text.
    std::string repeated = dir.file("repeated_text.xlsx");
    std::string rows;
    for (int r = 1; r <= 300; ++r)
        rows += "<row><c t=\"s\"><v>0</v></c></row>";
    test::write_zip(repeated, test::minimal_parts(
                                  test::sheet_xml(rows),
                                  "<sst><si><t>" + std::string(1u << 20, 'x') + "</t></si></sst>"));
    cases.push_back({"a long text in every cell",
                     [repeated](FitterProgram& p) { p.filereader_CFX(repeated); },
                     "is too large to be a plate export"});

    std::string xlsx = dir.file("truncated.xlsx");
    write_file(xlsx, first_half(example("ariamx_plate.xlsx")));
    cases.push_back({"truncated .xlsx", [xlsx](FitterProgram& p) { p.filereader_AriaMx(xlsx); },
                     "The workbook is damaged"});

    std::string xls = dir.file("truncated.xls");
    write_file(xls, first_half(test::fixture("readers/quantstudio_layout.xls")));
    cases.push_back({"truncated .xls", [xls](FitterProgram& p) { p.filereader_QuantStudio(xls); },
                     "The .xls workbook is damaged"});

    const std::string analysis = analysis_text(AnalysisState{});
    std::string dntp = dir.file("truncated.dntp");
    write_file(dntp, analysis.substr(0, analysis.size() / 2));
    cases.push_back({"truncated .dntp", analysis_file(dntp), "The file is not valid JSON"});

    std::string calib = dir.file("truncated.calib");
    write_file(calib, first_half(example("calibration.calib")));
    cases.push_back({"truncated .calib", calibration_file(calib), "The file is not valid JSON"});

    std::string nested_dntp = dir.file("nested.dntp");
    write_file(nested_dntp, "{\"raw_data\": " + std::string(100000, '['));
    cases.push_back({"deeply nested .dntp", analysis_file(nested_dntp), "nested more than 64"});

    std::string nested_calib = dir.file("nested.calib");
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"A1\": ";
    write_file(nested_calib, objects);
    cases.push_back(
        {"deeply nested .calib", calibration_file(nested_calib), "nested more than 64"});

    std::string many = dir.file("many_values.dntp");
    std::string zeros = "{\"raw_data\": {\"A1\": [0";
    for (int i = 0; i < 10'000'000; ++i)
        zeros += ",0";
    write_file(many, zeros + "]}}");
    cases.push_back(
        {"10 million values in a .dntp", analysis_file(many), "more than 9000000 values"});

    std::string huge = dir.file("huge.dntp");
    write_file(huge, analysis);
    std::filesystem::resize_file(huge, kMaxStoredFileBytes + 1);  // sparse: costs no disk
    cases.push_back({"oversized .dntp", analysis_file(huge), "larger than 256 MB"});

    const Json parsed = parse_json(analysis);
    const JsonObject& members = *parsed.get<JsonObject>();
    EXPECT_EQ(members.size(), 32u);
    for (const auto& member : members) {
        std::string path = dir.file("wrong_" + member.name + ".dntp");
        write_file(path, with_text_member(analysis, member.name));
        cases.push_back({"a text in member " + member.name, analysis_file(path),
                         "Member \"" + member.name + "\""});
    }

    // Files that are no regular files: opening a FIFO would wait for a writer for ever, a
    // device would feed bytes without end.
    std::string fifo = dir.file("fifo.xlsx");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({"a FIFO as export", [fifo](FitterProgram& p) { p.filereader_CFX(fifo); },
                     fifo + " is not a regular file"});
    cases.push_back({"a FIFO as .calib", calibration_file(fifo), fifo + " is not a regular file"});
    cases.push_back(
        {"a device as .dntp", analysis_file("/dev/zero"), "/dev/zero is not a regular file"});
    cases.push_back({"a folder as export",
                     [&dir](FitterProgram& p) { p.filereader_AriaMx(dir.path()); },
                     dir.path() + " is not a regular file"});

    std::string time_well = dir.file("time_well.xlsx");
    test::write_xlsx(time_well, {{"Data", {{test::E, test::T("Cycle"), test::T("Time")}}}});
    cases.push_back({"a well named Time",
                     [time_well](FitterProgram& p) { p.filereader_CFX(time_well); },
                     "The heading of column C names a well \"Time\""});

    std::string overflow = quantstudio_export(dir, "overflow", "1e400");
    cases.push_back(
        {"a reading of 1e400", [overflow](FitterProgram& p) { p.filereader_QuantStudio(overflow); },
         "The reading of well A2 in row 3 of the Multicomponent Data sheet is not a finite "
         "number (inf)."});

    // Text of 10 MB where a message quotes it: a reading, and a .calib key.
    std::string long_reading = quantstudio_export(dir, "long", std::string(10u << 20, 'y'));
    cases.push_back({"a reading of 10 MB",
                     [long_reading](FitterProgram& p) { p.filereader_QuantStudio(long_reading); },
                     "is not a number: '" + std::string(80, 'y') + "...'"});
    std::string long_key = dir.file("long_key.calib");
    write_file(long_key, "{\"" + std::string(10u << 20, 'B') + "\": 1.0}");
    cases.push_back({"a .calib key of 10 MB", calibration_file(long_key),
                     "Entry \"" + std::string(80, 'B') + "...\" does not name a well"});

    FitterProgram program;
    load_analysis(program);
    const AnalysisState loaded = program.state();
    ASSERT_EQ(loaded, loaded);  // holds no NaN, so == tells it unchanged
    for (const auto& c : cases) {
        std::string message = test::failure_of([&] { c.open(program); });
        EXPECT_NE(message.find(c.message), std::string::npos)
            << c.what << ": " << message.substr(0, 1000);
        EXPECT_LT(message.size(), 1000u) << c.what;  // a file's text is quoted short
        EXPECT_EQ(program.state(), loaded) << c.what;
    }
}

// The analysis of the largest plate a workbook may hold: every reading in raw_data and again in
// lag_splitted, with the time axis in each.
namespace {

constexpr std::size_t kBudgetWells = 96, kBudgetCycles = 40'815;  // a CFX export, 40,816 x 98

AnalysisState analysis_at_the_cell_budget() {
    AnalysisState saved;
    std::vector<double> times(kBudgetCycles);
    for (std::size_t i = 0; i < kBudgetCycles; ++i)
        times[i] = 30.0 * static_cast<double>(i);
    for (std::size_t w = 0; w < kBudgetWells; ++w) {
        std::vector<double> readings(kBudgetCycles);
        for (std::size_t i = 0; i < kBudgetCycles; ++i)
            readings[i] = 1000.0 + static_cast<double>(i % 977) / 7.0 + static_cast<double>(w);
        std::string key = std::to_string(w);
        key.insert(0, 1, 'W');
        saved.raw[key] = readings;
        saved.lag_splitted[key] = readings;
    }
    saved.raw["Time"] = times;
    saved.lag_splitted["Time"] = times;
    return saved;
}

}  // namespace

// What the program saved, it opens again.
TEST(Survival, TheAnalysisOfAPlateAtTheCellBudgetReopens) {
    AnalysisState saved = analysis_at_the_cell_budget();
    const std::string text = analysis_text(saved);
    saved = {};
    test::ChildOutcome outcome = test::run_in_child([&] {
        AnalysisState opened;
        std::string failure = test::failure_of([&] { read_analysis_text(text, opened); });
        if (!failure.empty())
            return failure;
        return std::to_string(opened.raw.size()) + " " +
               std::to_string(opened.lag_splitted.at("W95").size()) + " " +
               std::to_string(opened.raw.at("W95").back());
    });
    ASSERT_TRUE(outcome.finished) << "the child did not finish";
    EXPECT_EQ(outcome.result, "97 40815 " + std::to_string(1000.0 + (40'814 % 977) / 7.0 + 95));
#if !defined(__SANITIZE_ADDRESS__)
    // Measured (release): 202 MiB, the text and the readings once (a value tree of every
    // reading took 524).
    EXPECT_LT(outcome.peak_mib, 300);
#endif
    RecordProperty("peak", std::to_string(outcome.peak_mib) + " MiB");
}

// The desktop opens such a file from the disk in pieces: its text is never held whole.
TEST(Survival, TheFileOfAPlateAtTheCellBudgetReopensFromTheDiskInPieces) {
    TempDir dir;
    const std::string path = dir.file("plate.dntp");
    save_text(path, analysis_text(analysis_at_the_cell_budget()));
    test::ChildOutcome outcome = test::run_in_child([&] {
        AnalysisState opened;
        std::string failure = test::failure_of([&] { read_analysis_file(path, opened); });
        return failure.empty() ? std::to_string(opened.lag_splitted.at("W95").size()) : failure;
    });
    ASSERT_TRUE(outcome.finished) << "the child did not finish";
    EXPECT_EQ(outcome.result, "40815");
#if !defined(__SANITIZE_ADDRESS__)
    // Measured (release): 66 MiB, the readings once (202 with the file's whole text held).
    EXPECT_LT(outcome.peak_mib, 120);
#endif
    RecordProperty("peak", std::to_string(outcome.peak_mib) + " MiB");
}

// Values within the value cap that are not numbers in lists of numbers (nulls, tiny texts,
// empty lists, numbers in a list that also holds a text) each cost a whole value of the parsed
// tree: a small file of millions of them is refused while it is read, within bounded memory,
// and changes nothing.
TEST(Survival, AnAnalysisFileOfMillionsOfTinyValuesIsRefusedWithinBoundedMemory) {
    struct Case {
        std::string item;  // repeated 8.9 million times
        std::string last;  // after them
    };
    for (const Case& c :
         {Case{"null", "null"}, Case{"\"x\"", "\"x\""}, Case{"[]", "[]"}, Case{"1", "\"x\""}}) {
        std::string text = "{\"raw_data\": {\"A1\": [";
        text.reserve(text.size() + 8'900'000 * (c.item.size() + 2));
        for (int i = 0; i < 8'900'000; ++i)
            text += c.item + ", ";
        text += c.last + "]}}";
        test::ChildOutcome outcome = test::run_in_child([&] {
            AnalysisState opened;
            opened.split_j = 7;
            std::string failure = test::failure_of([&] { read_analysis_text(text, opened); });
            return failure + (opened.split_j == 7 ? "" : " (changed)");
        });
        ASSERT_TRUE(outcome.finished) << c.item << ": the child did not finish";
        EXPECT_EQ(outcome.result,
                  "This is not a valid analysis file. The file holds more than 1000000 values "
                  "other than numbers in lists of numbers, far more than any stored analysis.")
            << c.item;
#if !defined(__SANITIZE_ADDRESS__)
        // Measured (release): 146 to 163 MiB; 1.2 GiB while every value was held whole.
        EXPECT_LT(outcome.peak_mib, 300) << c.item;
#endif
        RecordProperty(c.item + " then " + c.last, std::to_string(outcome.peak_mib) + " MiB");
    }
}

// The batch writes such an analysis's file in pieces: neither its text (72 MB) nor a value tree
// of it is held beside the analysis.
TEST(Survival, TheAnalysisOfAPlateAtTheCellBudgetIsSavedInPieces) {
    const AnalysisState saved = analysis_at_the_cell_budget();
    TempDir dir;
    const std::string path = dir.file("plate.dntp");
    const test::ChildOutcome before = test::run_in_child([] { return std::string(); });
    test::ChildOutcome outcome = test::run_in_child([&] {
        return test::failure_of([&] {
            save_pieces(path, [&](const PutPiece& put) { write_analysis_text(saved, put); });
        });
    });
    ASSERT_TRUE(outcome.finished) << "the child did not finish";
    EXPECT_EQ(outcome.result, "");
    EXPECT_EQ(test::read_file(path), analysis_text(saved));
#if !defined(__SANITIZE_ADDRESS__)
    // Measured (release): a few MiB above what the process held before (the text and a value
    // tree of every reading took about 390 MiB more).
    EXPECT_LT(outcome.peak_mib - before.peak_mib, 32);
#endif
    RecordProperty("peak", std::to_string(outcome.peak_mib - before.peak_mib) + " MiB more");
}
