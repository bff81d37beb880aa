// Workbooks built to exhaust memory or to show one sheet to the program and another to a
// spreadsheet program: each is refused with a message, within bounded memory, and leaves the
// loaded analysis as it was. Each case runs in a child process whose peak memory is measured.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core_program.hpp"
#include "engine/layouts.hpp"
#include "engine/workbook.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using test::TempDir;

namespace {

// Far below what the machine holds, far above what reading a plate export takes.
constexpr long kMostMemoryMiB = 1536;

// `count` sheets, each a million cells of one number in 26 columns, compressed once.
std::string many_full_sheets(const TempDir& dir, std::size_t count) {
    std::string row = "<row>";
    for (int c = 0; c < 26; ++c)
        row += "<c><v>1</v></c>";
    row += "</row>";
    std::string rows;
    for (int r = 0; r < 40'000; ++r)
        rows += row;
    test::Parts sheets;
    std::vector<std::string> names;
    for (std::size_t n = 1; n <= count; ++n) {
        sheets.push_back({"Sheet" + std::to_string(n), ""});
        names.push_back(test::sheet_part(n));
    }
    test::Parts parts = test::workbook_parts(sheets);
    std::erase_if(parts, [](const auto& p) { return p.first.starts_with("xl/worksheets/"); });
    std::string path = dir.file("sixty_sheets.xlsx");
    test::write_zip_repeating(path, parts, test::sheet_xml(rows), names);
    return path;
}

// One sheet of 16 million empty cells in rows of a thousand: 64 MB of "<c/>" in a file of
// some 70 KB.
std::string empty_cell_bomb(const TempDir& dir) {
    std::string row = "<row>";
    for (int i = 0; i < 1000; ++i)
        row += "<c/>";
    row += "</row>";
    std::string rows;
    rows.reserve(row.size() * 16'000);
    for (int r = 0; r < 16'000; ++r)
        rows += row;
    std::string path = dir.file("empty_cells.xlsx");
    test::write_zip(path, test::minimal_parts(test::sheet_xml(rows)));
    return path;
}

// One sheet just within the budget: 3.9 million cells, each a copy of one 32-byte shared text.
std::string sheet_at_the_budget(const TempDir& dir) {
    std::string row = "<row>";
    for (int c = 0; c < 26; ++c)
        row += R"(<c t="s"><v>0</v></c>)";
    row += "</row>";
    std::string rows;
    rows.reserve(row.size() * 150'000);
    for (int r = 0; r < 150'000; ++r)
        rows += row;
    std::string path = dir.file("at_the_budget.xlsx");
    test::write_zip(path,
                    test::minimal_parts(test::sheet_xml(rows),
                                        "<sst><si><t>" + std::string(32, 't') + "</t></si></sst>"));
    return path;
}

// A CFX sheet, and before it in the archive an entry that resolves to the same part.
std::string aliased_part(const TempDir& dir) {
    std::string path = dir.file("aliased.xlsx");
    test::Parts parts = test::minimal_parts(test::sheet_xml(
        R"(<row r="1"><c r="B1" t="inlineStr"><is><t>Cycle</t></is></c>
           <c r="C1" t="inlineStr"><is><t>A1</t></is></c></row>
           <row r="2"><c r="B2"><v>1</v></c><c r="C2"><v>5</v></c></row>)"));
    parts.insert(parts.begin(), {"XL/Foo/../Worksheets/SHEET1.XML", test::sheet_xml("")});
    test::write_zip(path, parts);
    return path;
}

// Every sheet of the workbook read in turn, as a viewer of the whole workbook would.
void read_every_sheet(const std::string& path) {
    Workbook workbook = Workbook::open(path);
    for (std::size_t i = 0; i < workbook.sheet_count(); ++i)
        workbook.sheet(i);
}

struct Case {
    std::string what;
    std::function<void(FitterProgram&)> open;
    std::string message;  // a part of the refusal's message
};

// The refusal's message, with " (analysis changed)" behind it when the analysis changed.
std::string refusal(const Case& c) {
    FitterProgram program;
    program.process_data_CFX(program.filereader_CFX(test::fixture("../../examples/cfx_plate.xlsx")),
                             "30");
    const AnalysisState loaded = program.state();
    std::string message = test::failure_of([&] { c.open(program); });
    return message + (program.state() == loaded ? "" : " (analysis changed)");
}

}  // namespace

TEST(Survival, HostileWorkbooksAreRefusedWithinBoundedMemory) {
    TempDir dir;
    const std::string sixty = many_full_sheets(dir, 60);
    const std::string bomb = empty_cell_bomb(dir);
    const std::string aliased = aliased_part(dir);
    const std::string at_the_budget = sheet_at_the_budget(dir);
    const std::string too_large = "too large to be a plate export";
    const std::vector<Case> cases = {
        {"60 full sheets, every sheet read", [&](FitterProgram&) { read_every_sheet(sixty); },
         too_large},
        {"60 full sheets as AriaMx", [&](FitterProgram& p) { p.filereader_AriaMx(sixty); },
         "does not contain the desired sheet ('Amplification Plots'"},
        {"60 full sheets as CFX", [&](FitterProgram& p) { p.filereader_CFX(sixty); },
         "does not contain the desired headings"},
        {"60 full sheets, layout told from the workbook",
         [&](FitterProgram&) { detect_layout(sixty); }, "the layout cannot be told"},
        {"empty-cell bomb as CFX", [&](FitterProgram& p) { p.filereader_CFX(bomb); }, too_large},
        {"empty-cell bomb as AriaMx", [&](FitterProgram& p) { p.filereader_AriaMx(bomb); },
         "does not contain the desired sheet"},
        {"a sheet within the budget, read whole as CFX",
         [&](FitterProgram& p) { p.filereader_CFX(at_the_budget); },
         "does not contain the desired headings"},
        {"aliased sheet part", [&](FitterProgram& p) { p.filereader_CFX(aliased); },
         "The workbook is damaged: it holds two entries for the part 'xl/worksheets/sheet1.xml'"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        test::ChildOutcome outcome = test::run_in_child([&] { return refusal(c); });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(outcome.finished) << c.what << ": the child did not finish";
        EXPECT_NE(outcome.result.find(c.message), std::string::npos)
            << c.what << ": " << outcome.result;
        EXPECT_EQ(outcome.result.find("(analysis changed)"), std::string::npos) << c.what;
        EXPECT_LT(outcome.peak_mib, kMostMemoryMiB) << c.what;
        // Recorded for the reader of the test report, never asserted: speed is for benchmarks.
        RecordProperty(c.what, std::to_string(outcome.peak_mib) + " MiB, " +
                                   std::to_string(took.count()) + " s");
    }
}

TEST(Survival, RunningOutOfMemoryIsARefusalNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves the address space this test would limit";
#else
    TempDir dir;
    const std::string path = sheet_at_the_budget(dir);
    test::ChildOutcome outcome = test::run_in_child([&] {
        // 64 MiB more address space than the child holds now: far less than the sheet needs.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit space{now + (rlim_t{64} << 20), now + (rlim_t{64} << 20)};
        setrlimit(RLIMIT_AS, &space);
        return test::failure_of([&] { read_every_sheet(path); });
    });
    ASSERT_TRUE(outcome.finished) << "the child ended by an exception or a crash";
    EXPECT_EQ(outcome.result,
              "The workbook is too large to be read with the memory available; the workbook was "
              "not read.");
#endif
}
