// Time per plate of tavrell-batch on the example exports of the three layouts: reading,
// fitting, calculation, Excel report and analysis file, with one job and with three.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <benchmark/benchmark.h>

#include "batch/batch.hpp"

namespace {

std::string example(const char* name) {
    return std::string(TAVRELL_EXAMPLES) + "/" + name;
}

void BM_BatchExamplePlates(benchmark::State& state) {
    const auto output = std::filesystem::temp_directory_path() / "tavrell-bench-batch";
    const std::vector<std::string> args = {"--cycle-length",
                                           "30",
                                           "--calibration",
                                           example("calibration.calib"),
                                           "--output",
                                           output.string(),
                                           "--jobs",
                                           std::to_string(state.range(0)),
                                           example("cfx_plate.xlsx"),
                                           example("ariamx_plate.xlsx"),
                                           example("quantstudio_plate.xlsx")};
    for (auto _ : state) {
        std::ostringstream out, err;
        if (tavrell::batch::run_batch(args, out, err) != tavrell::batch::kExitSuccess)
            state.SkipWithError(err.str().c_str());
    }
    std::filesystem::remove_all(output);
    const double plates = 3.0 * static_cast<double>(state.iterations());
    state.counters["per_plate"] =
        benchmark::Counter(plates, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BatchExamplePlates)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two parts of a plate's time: the analysis (worker thread) and the writing of the
// report and the analysis file (main thread), on the example CFX export.
const tavrell::batch::Options& example_options() {
    static const tavrell::batch::Options options = [] {
        tavrell::batch::Options o;
        o.cycle_length = "30";
        o.plates = {{{{example("cfx_plate.xlsx"), ""}}, "cfx_plate"}};
        return o;
    }();
    return options;
}

void BM_AnalyseExamplePlate(benchmark::State& state) {
    const auto& o = example_options();
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrell::batch::analyse_plate(o.plates[0], o, std::nullopt));
}
BENCHMARK(BM_AnalyseExamplePlate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteExampleReport(benchmark::State& state) {
    const auto& o = example_options();
    auto analysis = tavrell::batch::analyse_plate(o.plates[0], o, std::nullopt);
    const auto path = std::filesystem::temp_directory_path() / "tavrell-bench-report.xlsx";
    for (auto _ : state)
        analysis.program->export_to_Excel(path.string());
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteExampleReport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the report's charts need no display
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
