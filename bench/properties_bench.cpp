// Cost of one property call of each built-in backend: state_ph, h_pt, h_ps and
// h_px, the four calls the solver makes in its residual loop. Inputs sweep a
// small table across the regions of each model so that no single branch is
// measured alone.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "properties/builtin_backends.h"

namespace orvane {
namespace {

struct Input {
    double P_kPa, second;
};

// Pressures and enthalpies spread over liquid, wet and superheated water (and
// the same numbers as plain states of the gas and the liquid).
constexpr std::array<Input, 8> PH = {{{10.0, 150.0},
                                      {101.325, 418.0},
                                      {101.325, 1500.0},
                                      {500.0, 2800.0},
                                      {3000.0, 900.0},
                                      {8000.0, 3400.0},
                                      {15000.0, 2500.0},
                                      {0.5, 2600.0}}};
constexpr std::array<Input, 4> PT = {
    {{101.325, 25.0}, {101.325, 150.0}, {8000.0, 295.0}, {500.0, 400.0}}};
constexpr std::array<Input, 4> PS = {{{101.325, 0.5}, {101.325, 4.0}, {8000.0, 6.8}, {10.0, 8.5}}};
constexpr std::array<Input, 4> PX = {{{10.0, 0.0}, {101.325, 0.5}, {3000.0, 0.9}, {15000.0, 1.0}}};

std::unique_ptr<FluidBackend> make(int which) {
    switch (which) {
        case 0:
            return std::make_unique<ApproxWaterBackend>();
        case 1:
            return std::make_unique<IdealGasBackend>("Air", 1.005, 0.28705, 1.82e-05);
        default:
            return std::make_unique<IncompressibleLiquidBackend>("Sodium", 1.27, 850.0, 0.0003);
    }
}

const char* label(int which) {
    return which == 0 ? "water" : which == 1 ? "ideal_gas" : "sodium";
}

template <std::size_t N, typename Call>
void run(benchmark::State& state, const std::array<Input, N>& inputs, Call call) {
    const auto backend = make(static_cast<int>(state.range(0)));
    state.SetLabel(label(static_cast<int>(state.range(0))));
    std::size_t i = 0;
    for (auto _ : state) {
        const Input& in = inputs[i];
        i = (i + 1) % N;
        benchmark::DoNotOptimize(call(*backend, in));
    }
}

void BM_state_ph(benchmark::State& state) {
    run(state, PH,
        [](const FluidBackend& b, const Input& in) { return b.state_ph(in.P_kPa, in.second); });
}
void BM_h_pt(benchmark::State& state) {
    run(state, PT,
        [](const FluidBackend& b, const Input& in) { return b.h_pt(in.P_kPa, in.second); });
}
void BM_h_ps(benchmark::State& state) {
    run(state, PS,
        [](const FluidBackend& b, const Input& in) { return b.h_ps(in.P_kPa, in.second); });
}
void BM_h_px(benchmark::State& state) {
    // The gas and the liquid have no quality; only water is measured.
    run(state, PX,
        [](const FluidBackend& b, const Input& in) { return b.h_px(in.P_kPa, in.second); });
}

BENCHMARK(BM_state_ph)->DenseRange(0, 2);
BENCHMARK(BM_h_pt)->DenseRange(0, 2);
BENCHMARK(BM_h_ps)->DenseRange(0, 2);
BENCHMARK(BM_h_px)->Arg(0);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
