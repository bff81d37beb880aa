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
#include "engine/number_text.hpp"
#include "engine/readers/readers.hpp"
#include "engine/workbook.hpp"
#include "tests/common/budget_exports.hpp"
#include "tests/common/test_support.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;
using test::ariamx_at_the_budget;
using test::cfx_at_the_budget;
using test::quantstudio_at_the_budget;
using test::reading;
using test::T;
using test::TempDir;

namespace {

// What a lab computer spares for reading one file (AddressSanitizer's shadow memory and
// quarantine take far more).
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMostMemoryMiB = 1536;
#else
constexpr long kMostMemoryMiB = 300;
#endif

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
        // 204 MiB: the sheet; 483 while the CFX reader held a copy of every cell beside it.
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

// A lab's largest plate export is read by its reader within the memory a lab computer spares:
// the sheet and the readings, never a copy of every cell beside the sheet.
TEST(Survival, ExportsAtTheCellBudgetAreReadWithin300MiB) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's memory says nothing of the release build's peak";
#endif
    TempDir dir;
    struct Export {
        std::string layout;
        std::string path;
        ExportTraces (*read)(const std::string&);
        std::size_t cycles;
    };
    const std::vector<Export> exports = {
        {"CFX", cfx_at_the_budget(dir), read_cfx, 40'815},
        {"AriaMx", ariamx_at_the_budget(dir), read_ariamx, 10'400},
        {"QuantStudio", quantstudio_at_the_budget(dir), read_quantstudio, 10'400},
    };
    for (const auto& e : exports) {
        test::ChildOutcome outcome = test::run_in_child([&] {
            std::string read;
            std::string failure = test::failure_of([&] {
                ExportTraces traces = e.read(e.path);
                const auto& h12 = traces.wells.at("H12");
                read = std::to_string(traces.wells.size()) + " wells, " +
                       std::to_string(traces.cycles.at(0).size()) + " cycles, H12 " +
                       shortest_text(h12.at(0)) + " .. " + shortest_text(h12.back());
            });
            return failure.empty() ? read : failure;
        });
        ASSERT_TRUE(outcome.finished) << e.layout << ": the child did not finish";
        const std::size_t n = e.cycles;
        EXPECT_EQ(outcome.result, "96 wells, " + std::to_string(n) + " cycles, H12 " +
                                      shortest_text(reading(1, 95)) + " .. " +
                                      shortest_text(reading(n, 95)))
            << e.layout;
        // Measured (release): CFX 96, AriaMx 96, QuantStudio 122 MiB (CFX 204 while the
        // reader copied every column's cells before converting the first).
        EXPECT_LT(outcome.peak_mib, kMostMemoryMiB) << e.layout;
        RecordProperty(e.layout, std::to_string(outcome.peak_mib) + " MiB");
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
