// The fitting run (lag trimming and the double and single fits of every well) on a
// synthetic 96-well plate, on a synthetic plate of hard wells, on a 384-well plate beside the
// four 96-well plates it is made of, and on the real CFX exports where they are present.
// bench/scipy_reference.py builds the same plates and times SciPy's curve_fit path on them.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/random.hpp"
#include "engine/core_program.hpp"
#include "engine/fitter.hpp"

using namespace tavrell;

namespace {

using bench::Random;

constexpr double kCycleSeconds = 30.0;

// Realistic kinetics: a lag of a few cycles, a fast phase carrying most of the rise and a
// slow phase, with noise of a few tenths of a percent. Every eighth well from the fourth on
// has rates close together, every eighth from the seventh on a slow phase that barely bends
// within the run: the wells that need many evaluations. The wells take the keys from `first`
// on in a plate of `columns` columns, so four such plates fill a 384-well plate.
void make_plate(AnalysisState& s, int cycles, std::uint64_t seed = 20240611, int first = 0,
                int columns = 12) {
    Random rng{seed};
    std::vector<double> time;
    for (int i = 0; i < cycles; ++i)
        time.push_back(kCycleSeconds * (i + 1));
    s.raw["Time"] = time;
    for (int w = 0; w < 96; ++w) {
        double a1 = 2000 + 18000 * rng.uniform();
        double k1 = 0.004 + 0.012 * rng.uniform();
        double a2 = (0.2 + 0.4 * rng.uniform()) * a1;
        double k2 = k1 * (0.04 + 0.08 * rng.uniform());
        if (w % 8 == 3)
            k2 = k1 / (1.3 + 0.4 * rng.uniform());
        if (w % 8 == 6)
            k2 = 2e-6 + 3e-6 * rng.uniform();
        double baseline = 500 + 1000 * rng.uniform();
        double lag = kCycleSeconds * (2 + std::floor(4 * rng.uniform()));
        double sigma = 0.003 * (a1 + a2) + 5;
        std::vector<double> trace;
        for (double t : time) {
            double rise = 0;
            if (t >= lag)
                rise = a1 * (1 - std::exp(-k1 * (t - lag))) + a2 * (1 - std::exp(-k2 * (t - lag)));
            trace.push_back(baseline + rise + sigma * rng.normal());
        }
        int well = first + w;
        s.raw[index_to_keys(well / columns + 1, well % columns + 1)] = trace;
    }
}

// Every fourth well a straight rise with noise: the two phases cannot be told apart and a
// double fit needs some 10^5 model evaluations. The others as in make_plate.
void make_hard_plate(AnalysisState& s) {
    make_plate(s, 60);
    Random rng{20261218};
    const std::vector<double> time = s.raw["Time"];
    for (int w = 0; w < 96; w += 4) {
        double slope = 2 + 4 * rng.uniform();
        double baseline = 500 + 1000 * rng.uniform();
        double sigma = 10 + 10 * rng.uniform();
        std::vector<double> trace;
        for (double t : time)
            trace.push_back(baseline + slope * t + sigma * rng.normal());
        s.raw[index_to_keys(w / 12 + 1, w % 12 + 1)] = trace;
    }
}

// Times fitting runs over the plate with the given worker threads (0: one per core).
void run_fitting(benchmark::State& state, const AnalysisState& plate, unsigned threads) {
    FitterProgram program;
    program.fitting_threads = threads;
    const std::int64_t fits_before = fits_made();
    const std::int64_t evaluations_before = model_evaluations_made();
    for (auto _ : state) {
        program.state() = plate;
        program.ax.clear();
        program.curve_analysis();
        program.double_fitting();
        benchmark::DoNotOptimize(program.average_k2);
    }
    const double fits = static_cast<double>(fits_made() - fits_before);
    state.counters["evaluations_per_fit"] =
        static_cast<double>(model_evaluations_made() - evaluations_before) / fits;
    state.counters["fits_per_run"] = fits / static_cast<double>(state.iterations());
}

void BM_FittingRun(benchmark::State& state) {
    AnalysisState plate;
    make_plate(plate, static_cast<int>(state.range(0)));
    run_fitting(state, plate, static_cast<unsigned>(state.range(1)));
}

void BM_HardPlate(benchmark::State& state) {
    AnalysisState plate;
    make_hard_plate(plate);
    run_fitting(state, plate, static_cast<unsigned>(state.range(0)));
}

// Four 96-well plates of 60 readings, fitted one after another, and the 384-well plate that
// holds the same wells, fitted at once: the larger plate keeps every core busy for longer, so
// it should take no more than the four.
constexpr int kQuarterCycles = 60;
constexpr std::uint64_t kQuarterSeed = 20261219;

void BM_FourPlates96(benchmark::State& state) {
    std::vector<AnalysisState> plates(4);
    for (int q = 0; q < 4; ++q)
        make_plate(plates[q], kQuarterCycles, kQuarterSeed + q);
    FitterProgram program;
    program.fitting_threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        for (const AnalysisState& plate : plates) {
            program.state() = plate;
            program.ax.clear();
            program.curve_analysis();
            program.double_fitting();
            benchmark::DoNotOptimize(program.average_k2);
        }
    }
}

void BM_Plate384(benchmark::State& state) {
    AnalysisState plate;
    for (int q = 0; q < 4; ++q)
        make_plate(plate, kQuarterCycles, kQuarterSeed + q, 96 * q, 24);
    run_fitting(state, plate, static_cast<unsigned>(state.range(0)));
}

// A real CFX export (cycle length 30 s), or the run skipped when it is not present.
void real_cfx_plate(benchmark::State& state, const char* name) {
    FitterProgram reader;
    try {
        reader.process_data_CFX(reader.filereader_CFX(std::string(TAVRELL_REALDATA "/") + name),
                                "30");
    } catch (const std::exception& e) {
        state.SkipWithError(
            (std::string("the real CFX export is not present: ") + e.what()).c_str());
        return;
    }
    run_fitting(state, reader.state(), static_cast<unsigned>(state.range(0)));
}

// The real CFX export of 96 wells and 48 readings (cycle length 30 s) whose hardest well
// needs 436,362 evaluations.
void BM_RealCfxPlate(benchmark::State& state) {
    real_cfx_plate(state, "cfx_wgatool_lmd96_backslashzip.xlsx");
}

// The real CFX export of 384 wells and 48 readings.
void BM_RealCfxPlate384(benchmark::State& state) {
    real_cfx_plate(state, "cfx_wgatool_mda384_backslashzip.xlsx");
}

}  // namespace

// Arguments: cycles, worker threads (0: one per core).
BENCHMARK(BM_FittingRun)
    ->ArgsProduct({{40, 60, 120, 400}, {0, 1}})
    ->ArgNames({"cycles", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HardPlate)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RealCfxPlate)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FourPlates96)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plate384)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RealCfxPlate384)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
