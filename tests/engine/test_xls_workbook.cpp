// The .xls reader on the committed workbooks of tests/fixtures/readers/make_xls_fixtures.py
// (xlwt's and hand-built records), on damaged containers, and on a real instrument export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "engine/core_program.hpp"
#include "engine/number_text.hpp"
#include "engine/workbook.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using tavrell::test::failure_of;
using tavrell::test::fixture;

namespace {

// What the generator wrote: per file, its sheets in order, each with its size and cells.
struct ExpectedSheet {
    std::string name;
    // A sheet for which the table has no "!size" row keeps 0 x 0.
    std::size_t rows = 0, columns = 0;
    std::map<std::string, std::string> cells;  // cell name -> "n:number" or "t:text"
};
using ExpectedBook = std::vector<ExpectedSheet>;

// Each row of the table is one cell: file, sheet, cell name and value, parted by tabs. A row whose
// sheet name differs from that of the file's last sheet opens a new sheet, so the rows of one
// sheet must stand together, and their order in the table is the sheet order the test expects.
std::map<std::string, ExpectedBook> expected_books() {
    std::map<std::string, ExpectedBook> books;
    // A table that cannot be opened gives no lines and so an empty map; the check for at least 4
    // books catches that.
    std::ifstream in(fixture("readers/xls_cells.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string file, sheet, cell, value;
        std::getline(fields, file, '\t');
        std::getline(fields, sheet, '\t');
        std::getline(fields, cell, '\t');
        // Read to the end of the line, not to the next tab, so a tab inside a text value is kept.
        std::getline(fields, value);
        ExpectedBook& book = books[file];
        if (book.empty() || book.back().name != sheet)
            book.push_back(ExpectedSheet{sheet, 0, 0, {}});
        // A value such as "5x3" sets 5 rows and 3 columns, and the row is not stored as a cell.
        if (cell == "!size")
            std::sscanf(value.c_str(), "%zux%zu", &book.back().rows, &book.back().columns);
        else
            book.back().cells[cell] = value;
    }
    return books;
}

std::string shown(const CellValue& v) {
    // The prefix keeps a number and a text with the same digits apart: the number 1 must not pass
    // for the text "1".
    return is_text(v) ? "t:" + std::get<std::string>(v) : "n:" + shortest_text(std::get<double>(v));
}

// The expected value in the same form: numbers through the same shortest text.
std::string normalised(const std::string& value) {
    // Parsing and printing again lets two spellings of one double match, so "n:1.50" and "n:1.5"
    // give the same string. Texts stay as they are, even when they look like numbers.
    if (value.starts_with("n:"))
        return "n:" + shortest_text(std::stod(value.substr(2)));
    return value;
}

const std::string kDamaged = "The .xls workbook is damaged: ";

}  // namespace

TEST(XlsWorkbook, ReadsEveryCellAsTheGeneratorWroteIt) {
    auto books = expected_books();
    // With an empty table the loop below would compare nothing and the test would pass.
    ASSERT_GE(books.size(), 4u);
    for (const auto& [file, sheets] : books) {
        Workbook workbook = Workbook::open(fixture("readers/" + file));
        // A mismatch stops the test here, since the loop asks the workbook for every sheet index
        // the table has.
        ASSERT_EQ(workbook.sheet_count(), sheets.size()) << file;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const ExpectedSheet& want = sheets[i];
            EXPECT_EQ(workbook.sheet_name(i), want.name) << file;
            const Sheet& sheet = workbook.sheet(i);
            EXPECT_EQ(sheet.rows(), want.rows) << file << " " << want.name;
            EXPECT_EQ(sheet.columns(), want.columns) << file << " " << want.name;
            for (std::size_t r = 0; r < sheet.rows(); ++r)
                for (std::size_t c = 0; c < sheet.columns(); ++c) {
                    auto cell = want.cells.find(cell_name(r, c));
                    // A cell missing from the table must read as an empty text, shown as "t:", and
                    // not as the number 0.
                    std::string expected =
                        cell == want.cells.end() ? "t:" : normalised(cell->second);
                    EXPECT_EQ(shown(sheet.cell(r, c)), expected)
                        << file << " " << want.name << " " << cell_name(r, c);
                }
        }
    }
}

TEST(XlsWorkbook, RefusesWhatCannotBeReadAndSaysWhy) {
    test::TempDir dir;
    const std::string whole = test::read_file(fixture("readers/biff8_difat.xls"));
    const std::string truncated = dir.file("truncated.xls");
    test::write_file(truncated, whole.substr(0, whole.size() / 2));
    const std::string header_only = dir.file("header_only.xls");
    // The header of this container format takes 512 bytes, so a cut at 300 falls inside it, while
    // the half file above still has its header whole.
    test::write_file(header_only, whole.substr(0, 300));
    const std::pair<std::string, std::string> cases[] = {
        {fixture("readers/damaged_fat_cycle.xls"),
         kDamaged + "one of its sector chains runs in a cycle."},
        {fixture("readers/damaged_sector_past_end.xls"),
         kDamaged + "it refers to a sector past the end of the file."},
        {fixture("readers/damaged_stream_longer_than_file.xls"),
         kDamaged + "a stream is longer than the file."},
        {truncated,
         kDamaged + "it holds fewer sectors than its header declares (it may be cut short)."},
        {header_only, kDamaged + "it ends before its header does."},
        {fixture("readers/encrypted_filepass.xls"),
         "The workbook is encrypted (protected by a password). Save it without a password in "
         "the spreadsheet program and open it again."},
        {fixture("readers/not_a_workbook.xls"),
         "The file is an Office document but not an Excel workbook: it holds no workbook "
         "stream."},
    };
    // The whole message is compared, so a file refused for another reason fails too. Opening alone
    // must refuse it: no sheet is asked for.
    for (const auto& [path, message] : cases)
        EXPECT_EQ(failure_of([&] { Workbook::open(path); }), message) << path;
}

TEST(XlsWorkbook, SheetsBeyondTheLimitsAreRefused) {
    WorkbookLimits limits;
    limits.cells = 20;  // the sheet "Cells" holds 27 values
    const std::string path = fixture("readers/biff8_records.xls");
    // The 7 shared texts stay under 20, so it is the sheet's own cells that pass this limit.
    // Asking for sheet(0) in the same call has them counted, whether that happens on opening or on
    // reading the sheet.
    EXPECT_EQ(failure_of([&] { Workbook::open(path, limits).sheet(0); }),
              "The workbook is too large to be a plate export: its sheets span more than 20 cells; "
              "the workbook was not read.");
    // Back to the defaults, so the limit of 20 cells cannot be what refuses the file in the text
    // check.
    limits = WorkbookLimits{};
    limits.text_bytes = 30;
    EXPECT_NE(failure_of([&] { Workbook::open(path, limits).sheet(0); }).find("too large"),
              std::string::npos);
    limits.part_bytes = 2000;  // the file has 3072 bytes
    EXPECT_NE(failure_of([&] { Workbook::open(path, limits); }).find("too large"),
              std::string::npos);

    // The shared texts count as soon as the workbook is opened: 7 texts of 38 bytes.
    limits = WorkbookLimits{};
    limits.cells = 6;
    EXPECT_NE(failure_of([&] { Workbook::open(path, limits); }).find("more than 6 cells"),
              std::string::npos);
    limits = WorkbookLimits{};
    limits.text_bytes = 37;
    EXPECT_NE(failure_of([&] { Workbook::open(path, limits); }).find("more than 37 bytes"),
              std::string::npos);
    // A total equal to the limit is accepted: 38 bytes pass under 38 and were refused under 37.
    // failure_of gives an empty string when nothing fails.
    limits.text_bytes = 38;
    EXPECT_EQ(failure_of([&] { Workbook::open(path, limits); }), "");
}

TEST(XlsWorkbook, ADamagedFileLeavesTheAnalysisAsItWas) {
    FitterProgram p;
    // A good file is loaded first, because in an empty program a reader that cleared the state
    // before failing would go unnoticed.
    p.filereader_QuantStudio(fixture("readers/quantstudio_layout.xls"));
    const AnalysisState before = p.state();
    using Read = std::function<void(FitterProgram&, const std::string&)>;
    // All three readers work on the same p. The last entry is a pointer to a member function,
    // which std::function calls on its first argument, the program.
    for (const Read& read :
         {Read([](FitterProgram&q, const std::string&path) { q.filereader_CFX(path); }),
          Read([](FitterProgram&q, const std::string&path) { q.filereader_AriaMx(path); }),
          Read(&FitterProgram::filereader_QuantStudio)}) {
        std::string message =
            failure_of([&] { read(p, fixture("readers/damaged_fat_cycle.xls")); });
        EXPECT_EQ(message, kDamaged + "one of its sector chains runs in a cycle.");
        EXPECT_EQ(p.state(), before);
    }
}

// A real ABI 7500 Fast export (BIFF8): an empty text in its shared texts and cells outside the
// declared dimensions, 96 wells of which 72 have empty dye cells, 40 cycles.
TEST(XlsWorkbook, RealQuantStudioExportReadsAsTheLayoutRulesSay) {
    const std::string path = fixture("../../../shared/realdata/qs_rdml_7500_std.xls");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "the real export " << path << " is not here; the test was skipped";
    Workbook workbook = Workbook::open(path);
    ASSERT_EQ(workbook.sheet_count(), 2u);
    EXPECT_EQ(workbook.sheet_name(0), "Sample Setup");
    EXPECT_EQ(workbook.sheet(0).columns(), 12u);  // column L lies outside DIMENSIONS
    // 96 wells by 40 cycles make 3840 rows, and 8 more bring the sheet to 3848.
    EXPECT_EQ(workbook.sheet(1).rows(), 8u + 96 * 40);

    FitterProgram p;
    p.filereader_QuantStudio(path);
    p.process_data_QS({{"30"}});
    // 96 wells less the 72 with empty dye cells leave 24, and "Cycle" and "Time" are added. A
    // mismatch stops the test, as the lines below step back two entries from the end.
    ASSERT_EQ(p.raw.size(), 24u + 2);
    EXPECT_EQ(p.raw.begin()->first, "A1");
    EXPECT_EQ((p.raw.end() - 2)->first, "Cycle");
    EXPECT_EQ((p.raw.end() - 1)->first, "Time");
    for (const auto& [key, values] : p.raw)
        EXPECT_EQ(values.size(), 40u) << key;
    EXPECT_EQ(p.raw["Cycle"].front(), 1.0);
    EXPECT_EQ(p.raw["Cycle"].back(), 40.0);
    // 40 cycles times the "30" given to process_data_QS make 1200.
    EXPECT_EQ(p.raw["Time"].back(), 1200.0);
    // The tolerance is relative, one part in a million, which is about 0.84 here.
    EXPECT_NEAR(p.raw["A1"].front(), 842270.6875, 1e-6 * 842270.6875);
}

// The damaged .xls files the fuzzers kept: each is refused as damaged, never read as a workbook
// without the sheet or heading a reader looks for.
TEST(XlsWorkbook, DamagedFilesFoundByFuzzingAreRefusedAsUnreadable) {
    for (const char* target : {"workbook", "reader_cfx", "reader_ariamx", "reader_quantstudio"})
        for (const auto& path : test::regression_inputs(target)) {
            std::string message = failure_of([&] {
                Workbook workbook = Workbook::open(path);
                // Damage may lie in a single sheet and show only when that sheet is read, so
                // opening is not enough. A file that gets through all of this leaves an empty
                // message, which fails the check below.
                for (std::size_t i = 0; i < workbook.sheet_count(); ++i)
                    workbook.sheet(i);
            });
            EXPECT_TRUE(message.starts_with(kDamaged)) << path << ": " << message;
        }
}
