// The exp of the model kernels against the C library's: the time for arrays of arguments
// as the fits meet them, and a check that every result is the library's double over 10^8
// random arguments across the range the fits meet (BM_ExactExpCheck fails otherwise).
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/random.hpp"
#include "engine/exact_exp.hpp"

using namespace tavrell;

namespace {

using bench::Random;

// Rates of 10^-9 to 10^-2 per second (one in ten negative) against times of 1 s to
// 4 * 10^4 s, both log-uniform: the arguments -k t of decays as the fits meet them, all on
// the library's main path (2^-54 <= |x| < 512) where the vector path works.
void random_arguments(Random& rng, double& a, std::vector<double>& times) {
    a = std::pow(10.0, -9 + 7 * rng.uniform()) * (rng.uniform() < 0.1 ? 1 : -1);
    for (double& t : times)
        t = std::pow(10.0, 4.6 * rng.uniform());
}

// Whether every argument of the array is on the main path, where the vector path works.
bool on_main_path(double a, const std::vector<double>& times) {
    for (double t : times) {
        const double x = std::abs(a * t);
        if (!(x >= 0x1.0p-54 && x < 512))
            return false;
    }
    return true;
}

void BM_ExactExpCheck(benchmark::State& state) {
    constexpr std::int64_t kArguments = 100'000'000;
    std::vector<double> times(64), e(64);
    std::int64_t differing = 0, checked = 0, on_path = 0;
    for (auto _ : state) {
        Random rng{20261218};
        for (checked = 0; checked < kArguments; checked += 64) {
            double rate;
            random_arguments(rng, rate, times);
            exp_of_scaled(rate, times.data(), e.data(), times.size());
            on_path += on_main_path(rate, times) ? 64 : 0;
            for (std::size_t i = 0; i < times.size(); ++i)
                differing += std::bit_cast<std::uint64_t>(e[i]) !=
                             std::bit_cast<std::uint64_t>(std::exp(rate * times[i]));
        }
    }
    state.counters["arguments"] = static_cast<double>(checked);
    state.counters["on_vector_path"] = static_cast<double>(on_path);
    state.counters["differing"] = static_cast<double>(differing);
    state.counters["vector_path"] = exact_vector_exp_in_use() ? 1 : 0;
    if (differing != 0)
        state.SkipWithError(
            (std::to_string(differing) + " results differ from the library's").c_str());
}

void BM_ExpOfDecay(benchmark::State& state, bool library) {
    std::vector<double> times(static_cast<std::size_t>(state.range(0))), e(times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        times[i] = 30.0 * static_cast<double>(i + 1);
    double rate = -0.0031;
    for (auto _ : state) {
        if (library)
            for (std::size_t i = 0; i < times.size(); ++i)
                e[i] = std::exp(rate * times[i]);
        else
            exp_of_scaled(rate, times.data(), e.data(), times.size());
        benchmark::DoNotOptimize(e.data());
        rate = std::nextafter(rate, 0.0);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ExactExpCheck)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpOfDecay, kernel, false)->Arg(48)->Arg(400);
BENCHMARK_CAPTURE(BM_ExpOfDecay, library, true)->Arg(48)->Arg(400);

BENCHMARK_MAIN();
