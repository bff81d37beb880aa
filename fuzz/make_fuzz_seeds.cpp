// Writes the generated seeds of the fuzz corpora into the folder given: small workbooks of
// the three export layouts in the parts form (fuzz_support.hpp), an analysis file and a
// calibration layout. The test fixtures are added to the corpora by fuzz/run.sh.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "engine/number_text.hpp"
#include "engine/workbook.hpp"
#include "fuzz/fuzz_support.hpp"
#include "tests/common/xls_fixture.hpp"
#include "tests/common/zip_fixture.hpp"
#include "storage/analysis_file.hpp"
#include "storage/calibration_file.hpp"
#include "storage/rdml_file.hpp"

using namespace tavrell;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<CellValue>>;
// One sheet as rows of cells from column A on; an empty inner vector is a row without cells that
// still takes a row number.
struct SheetRows {
    std::string name;
    Rows rows;
};

// Serves both element text and the quoted sheet name attribute, hence the quote; ">" may stand as
// it is in either place.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '<' ? "&lt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

// A sheet part; texts inline or as indexes into `strings` (which it extends).
std::string sheet_xml(const Rows& rows, std::vector<std::string>* strings) {
    std::string xml =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<dimension ref=\"A1\"/><sheetData>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        xml += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const CellValue& v = rows[r][c];
            // The reference comes from the loop positions, not from the cells written so far. An
            // empty text writes no cell, yet the next one keeps its column: a row starting with E
            // has its first cell in column B.
            std::string ref = cell_name(r, c);
            if (!is_text(v)) {
                xml += "<c r=\"" + ref + "\"><v>" + number_text(Number(std::get<double>(v))) +
                       "</v></c>";
            } else if (!std::get<std::string>(v).empty()) {
                const auto& text = std::get<std::string>(v);
                if (strings) {
                    // Each text is appended even if an equal one is there already, so its index is
                    // the new size minus one. It is stored unescaped; parts_form escapes it when
                    // it writes the table.
                    strings->push_back(text);
                    xml += "<c r=\"" + ref + "\" t=\"s\"><v>" +
                           std::to_string(strings->size() - 1) + "</v></c>";
                } else {
                    xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + escaped(text) +
                           "</t></is></c>";
                }
            }
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// Builds a whole workbook as one text that parts_of can split again. Sheet i (from 0) is tied
// together by its number i + 1: the first has r:id rId1, whose target worksheets/sheet1.xml is
// relative to xl/ and so names the part xl/worksheets/sheet1.xml.
std::string parts_form(const std::vector<SheetRows>& sheets, bool shared_strings) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string out;
    auto part = [&](const std::string& name, const std::string& body) {
        // parts_of finds a later marker by the newline before it, so each part but the first is
        // preceded by one; the split drops it again and the body comes back unchanged.
        out += (out.empty() ? "" : "\n") + std::string(fuzz::kPartMarker) + name + "\n" + body;
    };
    part("[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    part("_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    std::string workbook = "<workbook xmlns:r=\"" + rel + "\"><sheets>";
    std::string rels = "<Relationships>";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        std::string id = "rId" + std::to_string(i + 1);
        workbook += "<sheet name=\"" + escaped(sheets[i].name) + "\" sheetId=\"" +
                    std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel +
                "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
    }
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    part("xl/workbook.xml", workbook + "</sheets></workbook>");
    part("xl/_rels/workbook.xml.rels", rels);
    // One table serves all sheets and its indexes run on from sheet to sheet. In the cfx layout
    // the first sheet takes 0 to 3 (Cycle, A1, B2 with its spaces, H12) and "File Name" on the
    // second gets 4. The table part must therefore be written after the last sheet.
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        part("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
             sheet_xml(sheets[i].rows, shared_strings ? &strings : nullptr));
    if (shared_strings) {
        std::string sst = "<sst count=\"" + std::to_string(strings.size()) + "\">";
        for (const auto& s : strings)
            sst += "<si><t>" + escaped(s) + "</t></si>";
        part("xl/sharedStrings.xml", sst + "</sst>");
    }
    return out;
}

// Makes a text cell, so that rows can mix texts and numbers in one braced list.
CellValue T(const std::string& s) {
    return s;
}
// An empty text: it holds a column's place in a row, and sheet_xml writes no cell for it.
const CellValue E = std::string();

// A curve that rises and levels off at 1000 + 50 * well, so that wells stay 50 apart. Well 0 reads
// about 407 at cycle 1 (1000 - 800 * 0.741) and about 561 at cycle 2.
double reading(std::size_t well, std::size_t cycle) {
    return 1000.0 + 50.0 * static_cast<double>(well) -
           800.0 * std::exp(-0.3 * static_cast<double>(cycle));
}

// Column A stays empty, so the header starts at B1 and the first data cell is B2.
// refused_cfx_seeds searches the XML made from these rows for those references and for the texts
// A1 and H12: change them together.
Rows cfx_rows() {
    Rows rows{{E, T("Cycle"), T("A1"), T(" B2 "), T("H12")}};
    for (std::size_t c = 1; c <= 5; ++c)
        rows.push_back({E, double(c), reading(0, c), reading(1, c), reading(2, c)});
    return rows;
}

Rows aria_rows() {
    const std::size_t cycles = 3;
    Rows rows{{T("Amplification Plots")}, {T("Well"), T("Cycle"), T("Fluorescence (R)")}};
    const char* wells[] = {"A1, Standard 1", "B7", "C3,x"};
    // Each block is a well heading and three cycle rows, with an empty row between blocks but none
    // after the last. The headings fall on rows 3, 8 and 13 of 16. The labels vary: a name after a
    // comma and a space, no name, and a comma without a space.
    for (std::size_t k = 0; k < 3; ++k) {
        rows.push_back({T(wells[k])});
        for (std::size_t c = 1; c <= cycles; ++c)
            rows.push_back({E, double(c), reading(k, c)});
        if (k < 2)
            rows.push_back({});
    }
    return rows;
}

Rows quantstudio_rows() {
    Rows rows{{T("Well"), T("Well Position"), T("Cycle"), T("FAM"), T("ROX")}};
    for (std::size_t c = 1; c <= 2; ++c)
        for (std::size_t w = 0; w < 96; ++w) {
            // Wells run along the rows of a plate with 12 columns: w = 13 gives the letter A + 1
            // and the column 1 + 1, so "B2", listed as well number 14. With two cycles of 96 wells
            // the sheet has 192 rows below its header.
            std::string key = std::string(1, char('A' + w / 12)) + std::to_string(w % 12 + 1);
            rows.push_back({double(w + 1), T(key), double(c), reading(w, c), 500.0});
        }
    return rows;
}

// The values come from no calculation and need not agree with one another. They cover the forms
// that the file's text has to carry: whole and fractional numbers, a negative one with an
// exponent, a result that is a mark, a well listed twice, infinity and NaN.
AnalysisState analysis() {
    AnalysisState s;
    s.raw["A1"] = {100, 200.5, 300};
    s.raw["B2"] = {110, 210, 290};
    s.raw["Time"] = {30, 60, 90};
    s.lag_splitted["A1"] = {200.5, 300};
    FitRecord fit;
    fit.params = {500, 0.02, 100, 0.001, 900};
    fit.chi_square = 1.5;
    for (auto& row : fit.covariance)
        row.fill(std::numeric_limits<double>::infinity());
    s.double_fitted["A1"] = fit;
    SingleFitRecord single;
    single.params = {500, 0.02, 900};
    // NaN compares unequal to itself; the analysis-file target compares the written texts, so this
    // value does not upset its check.
    single.chi_square = std::nan("");
    s.single_fitted["A1"] = single;
    s.result["A1"] = ResultValue(Number::whole(10));
    s.result["B2"] = ResultValue::mark();
    s.calib_all["A1"] = Number::whole(10);
    s.calib_eff["A1"] = Number::whole(10);
    s.outer["B2"] = Number(2.5);
    s.zero["C3"] = Number(0.0);
    s.x_minutes = {0.5, 1.0, 1.5};
    s.average_k2 = Number(0.001);
    s.calAmplitude = {500};
    s.x_pmol = {Number::whole(10)};
    s.slope = Number(50.0);
    s.intercept = Number(-1e-05);
    s.is_calibration_ready = true;
    s.split_j = 2;
    s.runtwarn = {"A1", "A1"};
    s.min_cal = Number::whole(10);
    s.empty_wells = {"B2"};
    s.wrong_k2 = {"H12"};
    return s;
}

// The CFX seed with one change to its text: workbooks that are refused as damaged, for the
// refusals' paths to be in the corpus from the start.
std::vector<std::pair<std::string, std::string>> refused_cfx_seeds() {
    // Inline strings keep the header texts inside the sheet part, where the searches for ">A1<"
    // and ">H12<" find them.
    const std::string cfx = parts_form({{"Sheet1", cfx_rows()}}, false);
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string text = cfx;
        // Replaces the first match only. If the seed no longer holds the text, find gives npos and
        // replace throws, so no unchanged workbook is written under a refusal's name.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Adds the attributes a0 to a64 to the sheet's root element; its own xmlns follows them, which
    // makes 66.
    std::string many = "<worksheet";
    for (int i = 0; i < 65; ++i)
        many += " a" + std::to_string(i) + "=\"\"";
    // The marker line is part of the match so that the XML declaration lands at the very start of
    // the sheet part, the one place where XML allows it. In not_utf8 below, the byte E9 opens a
    // three-byte sequence but "<" follows it.
    const std::string sheet_start = "@@ xl/worksheets/sheet1.xml\n";
    return {
        {"repeated_attribute", changed("<c r=\"B1\"", "<c r=\"B1\" r=\"B9\"")},
        {"many_attributes", changed("<worksheet", many)},
        {"nul_reference", changed(">A1<", ">A1&#0;zz<")},
        {"surrogate_reference", changed(">H12<", ">H12&#xD800;<")},
        {"control_escape", changed(">A1<", ">A1_x0001_<")},
        {"latin1_declared",
         changed(sheet_start, sheet_start + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")},
        {"not_utf8", changed(">A1<", ">A1\xE9<")},
        {"reference_contradicts_row", changed("<row r=\"2\"><c r=\"B2\"", "<row r=\"2\"><c r=\"B9\"")},
    };
}

// .xls workbooks the reader refuses: a record with many CONTINUE pieces of no data, and a
// text cell holding a lone UTF-16 surrogate.
void write_refused_xls(const fs::path& folder) {
    fs::create_directories(folder);
    std::string globals = test::biff_record(0x0022, std::string(2, '\0'));
    // A CONTINUE record extends the record before it, so these 2000 pieces must come right after
    // the two-byte one.
    for (int i = 0; i < 2000; ++i)
        globals += test::biff_record(0x003C, "");
    test::write_xls((folder / "continue_pieces.xls").string(), test::biff8_stream(globals, ""));
    const std::string label = std::string("\0\0\0\0\0\0\x02\0\x01", 9) + "A\0" + "\x00\xD8";
    test::write_xls((folder / "lone_surrogate.xls").string(),
                    test::biff8_stream("", test::biff_record(0x0204, label)));
}

// Binary mode keeps the bytes as given, including the \r\n line ends of the run-file seeds. An
// existing file of the same name is replaced.
void write(const fs::path& folder, const std::string& name, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << text;
}

// Zip containers refused before their directory is read: one whose directory would lie beyond
// the file, one whose end record lists more entries than any container may hold.
std::vector<std::pair<std::string, std::string>> refused_zip_seeds() {
    std::string outside = test::zip_directory_bomb(3);
    // Overwrites the eight-byte directory size, low byte first, with 0x40000000, which is 1 GiB.
    // The explicit length 8 is needed because the literal contains NUL bytes, and replacing eight
    // bytes with eight leaves the other offsets valid.
    outside.replace(outside.size() - test::kBombDirectorySizeFromEnd, 8,
                    std::string("\0\0\0\x40\0\0\0\0", 8));
    std::string crowded = test::zip_directory_bomb(3);
    // The two eight-byte entry counts stand just before the directory size. Both become 0x030D40,
    // which is 200,000 and so twice kMostZipEntries.
    crowded.replace(crowded.size() - test::kBombDirectorySizeFromEnd - 16, 16,
                    std::string("\x40\x0D\x03\0\0\0\0\0\x40\x0D\x03\0\0\0\0\0", 16));
    return {{"zip_directory_outside", outside}, {"zip_entries_over_bound", crowded}};
}

// RDML as plain XML (so mutations reach the elements) and as the zip the program writes; run
// files of both forms in the parts form.
void write_run_file_seeds(const fs::path& out) {
    AnalysisState s;
    s.raw["A1"] = {1.5, 2.5, 3.0};
    // Two readings against three times: a well may stop before the plate's last cycle, which the
    // RDML target accepts as long as it has a reading and no more than there are cycles.
    s.raw["B2"] = {4.0, 5.0};
    s.raw["Time"] = {30.0, 60.0, 90.0};
    s.calib_all["A1"] = Number(2.5);
    s.outer["A1"] = Number(2.5);
    write(out / "rdml", "plate.xml", rdml_document(s));
    write(out / "rdml", "plate.rdml", rdml_file_bytes(s));
    // Written by hand: the run's format is "free format", the reaction is identified by the well
    // name B7, and melting data (mdp) follows the two amplification points.
    write(out / "rdml", "v10_free_format.xml",
          "<rdml xmlns=\"http://www.rdml.org\" version=\"1.0\"><sample id=\"s\"><type>std</type>"
          "<quantity><value>0.0025</value><unit>nMol</unit></quantity></sample><target id=\"t\">"
          "<dyeId>FAM</dyeId></target><experiment id=\"e\"><run id=\"r\"><pcrFormat>free format"
          "</pcrFormat><react id=\"B7\"><sample id=\"s\"/><data><tar id=\"t\"/><adp><cyc>1</cyc>"
          "<fluor>0.5</fluor></adp><adp><cyc>2</cyc><fluor>0.7</fluor></adp><mdp><tmp>60</tmp>"
          "<fluor>1</fluor></mdp></data></react></run></experiment></rdml>");
    // Well 0 is listed at cycle 0 alone and well 1 at cycles 0 and 1, so the wells do not cover
    // the same cycles. The line of tabs before 0.06 carries a further value without a well or dye
    // of its own.
    write(out / "eds", "older_form",
          "@@ apldbio/sds/plate_setup.xml\n<Plate><Rows>8</Rows><Columns>12</Columns></Plate>\n"
          "@@ apldbio/sds/experiment.xml\n<Experiment><RunState>COMPLETE</RunState></Experiment>\n"
          "@@ apldbio/sds/multicomponent_data.txt\nStepOne v2.0 MulticomponentData\r\n\r\n"
          "WELL\tCYCLE\tDYE LIST\tMSE\tSIGNAL DATA\tPURE_DYE_DATA\r\n"
          "0\t0\tFAM\t6657.1\t842270.7\t1.0\r\n\t\t\t\t\t0.06\r\n"
          "0\t0\tROX\t6657.1\t363171.06\t0.01\r\n0\t0\t6657.1\t0\t1\tFAM\t6.1\t844747.8\t1.0\r\n"
          "1\t0\tFAM\t1.0\t5.5\t1.0\r\n1\t1\tFAM\t1.0\t6.5\t1.0\r\n");
    // The three fluorescences match the three collection points. These span two stages, and cycle
    // 1 occurs in both, so a cycle number alone does not identify a point.
    write(out / "eds", "newer_form",
          "@@ setup/plate_setup.json\n{\"blockType\": \"384-Well Block\"}\n"
          "@@ primary/multicomponent_data.json\n{\"collectionPoints\": [{\"stage\": 2, \"cycle\": 1},"
          " {\"stage\": 2, \"cycle\": 2}, {\"stage\": 3, \"cycle\": 1}], \"wellData\": [{\"wellIndex\":"
          " 25, \"dyeData\": [{\"dyeName\": \"FAM\", \"fluorescences\": [1.5, 2.5, 9.0]}]}]}\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The folder is the one argument; any other count ends with status 2 before anything is
    // written.
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds FOLDER\n";
        return 2;
    }
    fs::path out = argv[1];
    // The cfx layout has its data on the first sheet. The other two have it on the second, after a
    // sheet that holds just a title or a heading.
    const std::vector<std::pair<std::string, std::vector<SheetRows>>> layouts = {
        {"cfx", {{"Sheet1", cfx_rows()}, {"Run Information", {{T("File Name"), T("x")}}}}},
        {"ariamx", {{"Sheet1", {{T("Amplification Plots")}}}, {"Plots", aria_rows()}}},
        {"quantstudio", {{"Results", {{T("Well")}}}, {"Multicomponent Data", quantstudio_rows()}}},
    };
    for (const auto& [target, sheets] : layouts) {
        // Three layouts in two string forms make six workbooks. Each goes to its own reader's
        // corpus and to the workbook layer's, twelve files in all.
        for (bool shared : {false, true}) {
            std::string name = target + (shared ? "_shared_strings" : "_inline_strings");
            write(out / ("reader_" + target), name, parts_form(sheets, shared));
            write(out / "workbook", name, parts_form(sheets, shared));
        }
    }
    write_refused_xls(out / "workbook");
    for (const auto& [name, text] : refused_cfx_seeds()) {
        write(out / "workbook", name, text);
        // The damaged workbooks derive from the CFX seed, so the CFX reader's corpus gets them as
        // well.
        write(out / "reader_cfx", name, text);
    }
    write(out / "analysis_file", "complete.dntp", analysis_text(analysis()));
    // A state with nothing set, the counterpart of the filled one above.
    write(out / "analysis_file", "fresh.dntp", analysis_text(AnalysisState{}));
    OrderedMap<Number> layout;
    // A whole number, a fraction and a value small enough for an exponent, the same variety as in
    // analysis().
    layout["A1"] = Number::whole(10);
    layout["B2"] = Number(2.5);
    layout["H12"] = Number(1e-05);
    write(out / "calibration_file", "layout.calib", calibration_text(layout));
    write(out / "calibration_file", "empty.calib", "{}");
    write_run_file_seeds(out);
    // These are raw containers, not the parts form: rebuilding them from parts would write a new,
    // correct directory and lose the altered fields. All three targets take zip input, so each
    // gets both.
    for (const auto& [name, bytes] : refused_zip_seeds())
        for (const char* target : {"workbook", "rdml", "eds"})
            write(out / target, name, bytes);
    // Written as literal text, since the point is the values themselves: a negative amount and a
    // zero, then NaN and Infinity, which standard JSON has no tokens for.
    write(out / "calibration_file", "negative.calib", "{\"A1\": -2, \"B2\": 0}");
    write(out / "calibration_file", "not_finite.calib", "{\"A1\": NaN, \"B2\": Infinity}");
    return 0;
}
