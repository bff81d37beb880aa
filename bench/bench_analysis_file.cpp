// Time to write and to read back the analysis file of a large plate: 96 wells of 40,815
// readings each in raw and in lag_splitted (the plate at the workbook cell budget), as one
// text, and read from the disk in pieces.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "engine/core_program.hpp"
#include "engine/safe_save.hpp"
#include "storage/analysis_file.hpp"

namespace {

tavrell::AnalysisState large_plate() {
    constexpr std::size_t kWells = 96, kCycles = 40'815;
    tavrell::AnalysisState s;
    std::vector<double> times(kCycles);
    for (std::size_t i = 0; i < kCycles; ++i)
        times[i] = 30.0 * static_cast<double>(i);
    s.raw["Time"] = times;
    s.lag_splitted["Time"] = times;
    for (std::size_t w = 0; w < kWells; ++w) {
        std::vector<double> readings(kCycles);
        for (std::size_t i = 0; i < kCycles; ++i)
            readings[i] = 1000.0 + static_cast<double>(i % 977) / 7.0 + static_cast<double>(w);
        std::string key = std::to_string(w);
        key.insert(0, 1, 'W');  // not "W" + ...: GCC 12 warns falsely of an overlapping copy
        s.raw[key] = readings;
        s.lag_splitted[key] = readings;
    }
    return s;
}

const tavrell::AnalysisState& plate() {
    static const tavrell::AnalysisState state = large_plate();
    return state;
}

void BM_WriteText(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrell::analysis_text(plate()).size());
}

void BM_ReadText(benchmark::State& state) {
    const std::string text = tavrell::analysis_text(plate());
    for (auto _ : state) {
        tavrell::AnalysisState opened;
        tavrell::read_analysis_text(text, opened);
        benchmark::DoNotOptimize(opened.raw.size());
    }
}

void BM_ReadFileInPieces(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bench-analysis-" + std::to_string(getpid()) + ".dntp"))
                                 .string();
    tavrell::save_text(path, tavrell::analysis_text(plate()));
    for (auto _ : state) {
        tavrell::AnalysisState opened;
        tavrell::read_analysis_file(path, opened);
        benchmark::DoNotOptimize(opened.raw.size());
    }
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileInPieces)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
