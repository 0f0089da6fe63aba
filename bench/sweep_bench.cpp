// A 200-point sweep of the reheat Rankine example (T3) over its boiler outlet
// temperature with the built-in backends, serial and on two threads.

#include <benchmark/benchmark.h>

#include "analysis/sweep.h"
#include "domain/examples.h"

using namespace orvane;

namespace {

void BM_SweepReheatRankine(benchmark::State& state) {
    const Project base = examples::build_t3_reheat_rankine();
    const auto params = discover_parameters(base);
    const SweepParameter* boiler_t = nullptr;
    for (const auto& p : params)
        if (p.label == "Boiler: Outlet temperature")
            boiler_t = &p;
    const auto values = linspace(450.0, 600.0, 200);
    const int jobs = static_cast<int>(state.range(0));
    int successes = 0;
    for (auto _ : state) {
        const SweepResult r = run_sweep(base, *boiler_t, values, std::nullopt, jobs);
        successes = r.success_count();
    }
    state.counters["points_solved"] = successes;
}
BENCHMARK(BM_SweepReheatRankine)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
