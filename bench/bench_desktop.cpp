// The cost of the desktop's unsaved-work check, paid after every handler (a pointer entering a
// grid cell included): comparing the analysis with the one last seen, and, where a fit holds
// NaN and so compares unequal to itself, writing both as analysis-file text. On the example
// CFX plate fitted (96 wells, 60 readings each).
#include <benchmark/benchmark.h>

#include <limits>

#include "engine/core_program.hpp"
#include "storage/analysis_file.hpp"

namespace {

using tavrell::AnalysisState;
using tavrell::FitterProgram;

const AnalysisState& fitted_plate() {
    static const AnalysisState state = [] {
        FitterProgram p;
        p.process_data_CFX(p.filereader_CFX(std::string(TAVRELL_EXAMPLES) + "/cfx_plate.xlsx"),
                           "30");
        p.curve_analysis();
        p.double_fitting();
        return p.state();
    }();
    return state;
}

// The common case: nothing changed, and the states compare equal member by member.
void BM_UnchangedAnalysisCompared(benchmark::State& run) {
    const AnalysisState a = fitted_plate();
    const AnalysisState b = fitted_plate();
    for (auto _ : run)
        benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_UnchangedAnalysisCompared)->Unit(benchmark::kMicrosecond);

// A fit holding NaN: both states written as analysis-file text and the texts compared.
void BM_UnchangedAnalysisWithNaNComparedAsText(benchmark::State& run) {
    AnalysisState a = fitted_plate();
    a.double_fitted.begin().value().covariance[0][0] = std::numeric_limits<double>::quiet_NaN();
    const AnalysisState b = a;
    for (auto _ : run) {
        const bool same = a == b || tavrell::analysis_text(a) == tavrell::analysis_text(b);
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_UnchangedAnalysisWithNaNComparedAsText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
