// Solve time, residual evaluations and peak memory against network size, for
// a long pipe run (a Source, N pipes, a Sink) and a closed air ring of N/4
// compressor-heater-turbine-cooler stages, with the built-in fluid models.
// Each size runs in a fresh process of this program, so that its peak
// resident memory is its own.
//
//   bench_scale [--sizes 10,40,160,640,2560] [--min-ms M] [--coolprop]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "domain/examples.h"
#include "solver/solve.h"

using namespace orvane;

namespace {

struct Row {
    std::string status;
    int evaluations = 0;
    double median_ms = 0.0;
    int repeats = 0;
    long peak_kb = 0;
};

Project build(const std::string& family, int n) {
    return family == "pipe" ? examples::make_pipe_run(n) : examples::make_compression_ring(n / 4);
}

// Solves one network repeatedly (at least once, until min_ms have passed) in this process.
Row measure(const std::string& family, int n, double min_ms) {
    const Project project = build(family, n);
    // Loading a property library belongs to no solve: a one-stage network first.
    solve_project(build(family, 4));
    std::vector<double> times;
    Row row;
    double total = 0.0;
    while (times.empty() || (total < min_ms && times.size() < 21)) {
        const auto t0 = std::chrono::steady_clock::now();
        const SolveResult r = solve_project(project);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        times.push_back(ms);
        total += ms;
        row.status = std::string(status_text(r.status));
        row.evaluations = r.residual_evaluations;
    }
    std::sort(times.begin(), times.end());
    row.median_ms = times[times.size() / 2];
    row.repeats = static_cast<int>(times.size());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    row.peak_kb = usage.ru_maxrss;
    return row;
}

std::vector<int> parse_sizes(const std::string& text) {
    std::vector<int> sizes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        sizes.push_back(std::atoi(item.c_str()));
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes{10, 40, 160, 640, 2560};
    double min_ms = 300.0;
    bool coolprop = false;
    std::string one_family;
    int one_size = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sizes" && i + 1 < argc)
            sizes = parse_sizes(argv[++i]);
        else if (a == "--min-ms" && i + 1 < argc)
            min_ms = std::atof(argv[++i]);
        else if (a == "--coolprop")
            coolprop = true;
        else if (a == "--one" && i + 2 < argc) {
            one_family = argv[++i];
            one_size = std::atoi(argv[++i]);
        }
    }
    if (!coolprop)
        setenv("ORVANE_COOLPROP_LIBRARY", "/nonexistent/libCoolProp.so", 1);

    if (!one_family.empty()) {
        const Row r = measure(one_family, one_size, min_ms);
        std::printf("%s\t%d\t%.6f\t%d\t%ld\n", r.status.c_str(), r.evaluations, r.median_ms,
                    r.repeats, r.peak_kb);
        return 0;
    }

    // This program's own path, read once; each size runs in a child of it.
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "bench_scale: cannot find its own program file.\n");
        return 1;
    }
    self[length] = '\0';

    std::printf("%-6s %6s  %-20s %10s %8s %10s %8s\n", "family", "N", "status", "solve [s]",
                "repeats", "residuals", "peak MB");
    for (const std::string family : {"pipe", "ring"}) {
        for (int n : sizes) {
            std::string command = "'";
            command.append(self);
            command.append("' --one ").append(family).append(" ").append(std::to_string(n));
            command.append(" --min-ms ").append(std::to_string(min_ms));
            if (coolprop)
                command.append(" --coolprop");
            // The child is this program: its path and arguments are our own.
            FILE* child = popen(command.c_str(), "r");
            char line[512] = {};
            const bool read = child && std::fgets(line, sizeof line, child);
            if (child)
                pclose(child);
            if (!read) {
                std::printf("%-6s %6d  (the run failed)\n", family.c_str(), n);
                continue;
            }
            char status[128] = {};
            int evaluations = 0, repeats = 0;
            double ms = 0.0;
            long peak_kb = 0;
            std::sscanf(line, "%127[^\t]\t%d\t%lf\t%d\t%ld", status, &evaluations, &ms, &repeats,
                        &peak_kb);
            std::printf("%-6s %6d  %-20s %10.6f %8d %10d %8.1f\n", family.c_str(), n, status,
                        ms / 1000.0, repeats, evaluations, static_cast<double>(peak_kb) / 1024.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
