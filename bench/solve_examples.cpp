// Solves every worked example and sample repeatedly and prints one row each:
// status, counts, minimiser work and the median wall time of one solve (a
// fresh solver each time; building the project is not timed).
//
//   bench_solve_examples [--min-ms M] [--min-repeats N] [--only ID]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "domain/examples.h"
#include "solver/solve.h"

using namespace orvane;

namespace {

// Target of each row: the scripted reference time divided by 50, in ms.
double target_ms(const std::string& id) {
    static const std::pair<const char*, double> REFERENCE_MS[] = {
        {"T1", 8.2},
        {"T2", 8.0},
        {"T3", 14.7},
        {"T4", 19.9},
        {"T7", 1.1},
        {"T8", 0.7},
        {"F1", 10.9},
        {"F2", 2.2},
        {"F3", 19.5},
        {"F4", 4.8},
        {"C1", 41.5},
        {"RANKINE_SAMPLE", 8.0},
        {"BRAYTON_SAMPLE", 0.7},
    };
    // A linear search is enough for so short a table. T1 gives 8.2 / 50 = 0.164 ms.
    for (const auto& [key, ms] : REFERENCE_MS)
        if (id == key)
            return ms / 50.0;
    // Negative marks an id without a reference time; main then prints "-" for both target and
    // ratio.
    return -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    double min_total_ms = 300.0;
    int min_repeats = 21;
    std::string only;
    // Options are read as name and value pairs, so a last name without a value is ignored, and an
    // unknown name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--min-ms")
            min_total_ms = std::atof(argv[i + 1]);
        else if (a == "--min-repeats")
            min_repeats = std::atoi(argv[i + 1]);
        else if (a == "--only")
            only = argv[i + 1];
    }

    std::vector<const examples::ExampleSpec*> all;
    for (const auto& e : examples::EXAMPLES)
        all.push_back(&e);
    for (const auto& e : examples::SAMPLES)
        all.push_back(&e);

    std::printf("%-22s %-31s %8s %9s %5s %9s %9s %10s %10s %6s\n", "id", "status", "unknowns",
                "equations", "rank", "res.eval", "jac.eval", "median ms", "target ms", "ratio");
    for (const auto* spec : all) {
        // The id must match exactly; if none does, only the header is printed.
        if (!only.empty() && spec->example_id != only)
            continue;
        const Project project = spec->build();
        SolveResult result = solve_project(project);  // warm-up, and the row's figures
        std::vector<double> times;
        double total = 0.0;
        // Both minimums must be met. With the defaults, a 50 ms solve stops after 21 repeats,
        // already past 300 ms, while a 0.2 ms solve needs about 1,500.
        while (static_cast<int>(times.size()) < min_repeats || total < min_total_ms) {
            const auto start = std::chrono::steady_clock::now();
            result = solve_project(project);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            times.push_back(ms);
            total += ms;
            // Bounds the sample count for very quick solves: at the default 300 ms, those
            // averaging under 0.003 ms end here.
            if (times.size() >= 100000)
                break;
        }
        // Puts just the middle element in its sorted place, which is all the median needs and
        // cheaper than a full sort. The index must equal the one read below: 21 times give index
        // 10, and an even count such as 22 takes the upper middle, index 11.
        std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2),
                         times.end());
        const double median = times[times.size() / 2];
        const double target = target_ms(spec->example_id);
        char target_text[32] = "-";
        char ratio_text[32] = "-";
        if (target > 0) {
            std::snprintf(target_text, sizeof target_text, "%.3f", target);
            // Above 1 means slower than the target: a median of 0.2 ms against 0.164 ms prints
            // 1.22.
            std::snprintf(ratio_text, sizeof ratio_text, "%.2f", median / target);
        }
        // The status text is copied into a std::string to get a terminated C string for %s; the
        // temporary lives until the printf call has finished.
        std::printf("%-22s %-31s %8d %9d %5d %9d %9d %10.4f %10s %6s\n", spec->example_id.c_str(),
                    std::string(status_text(result.status)).c_str(), result.unknown_count,
                    result.equation_count, result.jacobian_rank, result.residual_evaluations,
                    result.jacobian_evaluations, median, target_text, ratio_text);
    }
    return 0;
}
