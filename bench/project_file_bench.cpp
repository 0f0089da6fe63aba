// Load and save times of a generated project with 2,000 components and 2,000
// connections (goal: both under 50 ms), and load times of a project whose
// metadata object has 10,000 to 100,000 members (goal: linear in the member
// count, 100,000 members well under a second).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "domain/model.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

Project big_project() {
    Project p({.title = "Generated plant \u00b0C"});
    std::vector<std::string> ids;
    ids.reserve(2000);
    int i = 0;
    // Kinds with an inlet and an outlet, so that every link of the chain is valid.
    std::vector<std::string> kinds;
    for (const auto& [kind, spec] : COMPONENT_SPECS)
        if (spec.inputs > 0 && spec.outputs > 0)
            kinds.push_back(kind);
    while (ids.size() < 2000)
        for (const auto& kind : kinds) {
            if (ids.size() < 2000)
                ids.push_back(p.add_component(kind, 10.0 * i, 0.5 * i).id);
            ++i;
        }
    // A long chain plus its closing stream: 2,000 connections in all. Built
    // directly to avoid the quadratic port bookkeeping of add_connection.
    for (std::size_t k = 0; k < ids.size(); ++k) {
        Connection s{.id = new_id("st"),
                     .from_component = ids[k],
                     .to_component = ids[(k + 1) % ids.size()],
                     .name = "State " + std::to_string(k + 1)};
        s.constraints.set("P_kPa", 100.0 + 0.1 * static_cast<double>(k));
        p.connections.push_back(std::move(s));
    }
    return p;
}

const fs::path& bench_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "orvane_bench_project_file";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void BM_SaveProject(benchmark::State& state) {
    const Project p = big_project();
    const fs::path path = bench_dir() / "big.orvane";
    for (auto _ : state)
        p.save(path);
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state) {
    const fs::path path = bench_dir() / "big_load.orvane";
    big_project().save(path);
    for (auto _ : state) {
        Project p = Project::load(path);
        benchmark::DoNotOptimize(p.components.size());
    }
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

void BM_LoadWideMetadata(benchmark::State& state) {
    const fs::path path = bench_dir() / "wide_metadata.orvane";
    Project p;
    for (std::int64_t k = 0; k < state.range(0); ++k)
        p.metadata.set("member_" + std::to_string(k), JsonValue(static_cast<double>(k)));
    p.save(path);
    for (auto _ : state) {
        Project loaded = Project::load(path);
        benchmark::DoNotOptimize(loaded.metadata.size());
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadWideMetadata)
    ->RangeMultiplier(10)
    ->Range(10000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
