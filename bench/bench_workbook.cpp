// Time to read workbooks through the workbook view: every sheet decoded and every cell read,
// for the example exports, the real CFX and 7500 files when present, and a sheet of a million
// cells (numbers and short texts) written once.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include "engine/workbook.hpp"

namespace {

namespace fs = std::filesystem;

// Reads every sheet and every cell; returns a figure that depends on all of them.
double read_all(const std::string& path) {
    tavrell::Workbook book = tavrell::Workbook::open(path);
    double sum = 0;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        tavrell::Sheet sheet = book.sheet(i);
        for (std::size_t r = 0; r < sheet.rows(); ++r)
            for (std::size_t c = 0; c < sheet.columns(); ++c) {
                const tavrell::CellValue& value = sheet.cell(r, c);
                sum += tavrell::is_text(value)
                           ? static_cast<double>(std::get<std::string>(value).size())
                           : std::get<double>(value);
            }
    }
    return sum;
}

void BM_ReadWorkbook(benchmark::State& state, const std::string& path) {
    if (!fs::exists(path)) {
        state.SkipWithError(("absent: " + path).c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(read_all(path));
}

// A sheet of 1000 x 1000 cells, every fourth a short text, the others numbers.
std::string million_cells() {
    static const std::string path = [] {
        fs::path p = fs::temp_directory_path() / "tavrell-bench-million.xlsx";
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(p.c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
        for (lxw_row_t r = 0; r < 1000; ++r)
            for (lxw_col_t c = 0; c < 1000; ++c) {
                if (c % 4 == 0)
                    worksheet_write_string(sheet, r, c, "A1 FAM", nullptr);
                else
                    worksheet_write_number(sheet, r, c, r * 0.25 + c, nullptr);
            }
        workbook_close(book);
        return p.string();
    }();
    return path;
}

const std::string kExamples = TAVRELL_EXAMPLES;
const std::string kRealdata = TAVRELL_REALDATA;

BENCHMARK_CAPTURE(BM_ReadWorkbook, cfx_example, kExamples + "/cfx_plate.xlsx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWorkbook, quantstudio_example, kExamples + "/quantstudio_plate.xlsx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWorkbook, ariamx_example, kExamples + "/ariamx_plate.xlsx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWorkbook, real_cfx384, kRealdata + "/cfx_wgatool_mda384_backslashzip.xlsx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWorkbook, real_7500_xls, kRealdata + "/qs_rdml_7500_std.xls")
    ->Unit(benchmark::kMillisecond);

void BM_ReadMillionCells(benchmark::State& state) {
    const std::string path = million_cells();
    for (auto _ : state)
        benchmark::DoNotOptimize(read_all(path));
}
BENCHMARK(BM_ReadMillionCells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
