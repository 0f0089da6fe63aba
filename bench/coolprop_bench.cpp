// Solve times over the property library this process loads (the real CoolProp
// from lib/, or the file ORVANE_COOLPROP_LIBRARY names): every worked example
// and sample, the median of repeated fresh solves, then a 200-point sweep of
// the reheat Rankine example (T3) over its boiler outlet temperature, serial
// and on two threads. Prints one table; the status and backend columns show
// what was measured.
//
//   bench_coolprop [--min-ms M] [--min-repeats N] [--sweeps N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analysis/sweep.h"
#include "domain/examples.h"
#include "solver/solve.h"

using namespace orvane;

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    double min_total_ms = 1000.0;
    int min_repeats = 11;
    int sweeps = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--min-ms")
            min_total_ms = std::atof(argv[i + 1]);
        else if (a == "--min-repeats")
            min_repeats = std::atoi(argv[i + 1]);
        else if (a == "--sweeps")
            sweeps = std::atoi(argv[i + 1]);
    }

    std::vector<const examples::ExampleSpec*> all;
    for (const auto& e : examples::EXAMPLES)
        all.push_back(&e);
    for (const auto& e : examples::SAMPLES)
        all.push_back(&e);

    std::printf("%-22s %-18s %-66s %7s %10s\n", "case", "status", "backend", "repeats",
                "median ms");
    for (const auto* spec : all) {
        const Project project = spec->build();
        SolveResult result = solve_project(project);  // warm-up, and the row's figures
        std::vector<double> times;
        double total = 0.0;
        while (static_cast<int>(times.size()) < min_repeats || total < min_total_ms) {
            const auto start = std::chrono::steady_clock::now();
            result = solve_project(project);
            times.push_back(elapsed_ms(start));
            total += times.back();
        }
        std::printf("%-22s %-18s %-66s %7zu %10.3f\n", spec->example_id.c_str(),
                    std::string(status_text(result.status)).c_str(), result.backend_name.c_str(),
                    times.size(), median(times));
    }

    const Project t3 = examples::build_t3_reheat_rankine();
    const auto params = discover_parameters(t3);
    const SweepParameter* boiler_t = nullptr;
    for (const auto& p : params)
        if (p.label == "Boiler: Outlet temperature")
            boiler_t = &p;
    if (!boiler_t) {
        std::fprintf(stderr, "T3 has no boiler outlet temperature to sweep\n");
        return 1;
    }
    const auto values = linspace(450.0, 600.0, 200);
    for (int jobs : {1, 2}) {
        std::vector<double> times;
        int solved = 0;
        for (int i = 0; i < std::max(sweeps, 1); ++i) {
            const auto start = std::chrono::steady_clock::now();
            const SweepResult r = run_sweep(t3, *boiler_t, values, std::nullopt, jobs);
            times.push_back(elapsed_ms(start));
            solved = r.success_count();
        }
        const std::string name = "T3 sweep x200 jobs " + std::to_string(jobs);
        const std::string status = std::to_string(solved) + "/200 solved";
        std::printf("%-22s %-18s %-66s %7zu %10.3f\n", name.c_str(), status.c_str(), "",
                    times.size(), median(times));
    }
    return 0;
}
