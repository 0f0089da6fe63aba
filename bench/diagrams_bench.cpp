// Cost of opening a cycle diagram and of repainting the plot widget.
//
// BM_OpenReheatRankineTs: the T-s diagram of the reheat Rankine example (T3)
// with the built-in water model, from a held solve result to the first paint
// done: curves built (six processes of 23 property evaluations each), the
// plot widget made and painted once at its size in the diagram dialog.
// Target: under 100 ms.
//
// BM_OpenReheatRankineTsDialog: the same, the way the user meets it: the
// curves built and the whole diagram dialog (plot, state table, component
// table, summary) made, shown at 1340 × 800 and painted once.
// Target: under 100 ms.
//
// BM_PaintWithDome: one repaint of the widget at 1340 × 800 with a closed
// 4-state cycle of 97 points over a synthetic 180-sample dome (359 points),
// the shape of a Rankine T-s diagram with CoolProp present.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>

#include "diagrams/diagrams.h"
#include "domain/examples.h"
#include "solver/solve.h"
#include "ui/plot_widget.h"
#include "ui/results_dialog.h"

namespace orvane {
namespace {

// The plot's share of the 1340 × 800 diagram dialog.
constexpr int PLOT_WIDTH = 860;
constexpr int PLOT_HEIGHT = 780;

// Times repeated openings against the 100 ms goal. The very first opening in
// the process also loads fonts and glyph caches; it is reported apart as
// cold_ms (measured once per benchmark, kept in the caller's slot).
template <typename Open>
void time_openings(benchmark::State& state, std::optional<double>& cold_ms, Open open) {
    if (!cold_ms) {
        const auto start = std::chrono::steady_clock::now();
        open();
        cold_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    for (auto _ : state)
        open();
    state.counters["cold_ms"] = *cold_ms;
    state.counters["target_ms"] = 100.0;
}

void BM_OpenReheatRankineTs(benchmark::State& state) {
    const Project project = examples::build_t3_reheat_rankine();
    const SolveResult result = solve_project(project);
    if (!result.success) {
        state.SkipWithError("T3 did not solve");
        return;
    }
    const AxisDefinition axes = axis_definition(PlotType::Ts);
    QImage image(PLOT_WIDTH, PLOT_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    auto open = [&] {
        ui::CleanPlotWidget plot(build_curves(project, result, PlotType::Ts),
                                 QString::fromStdString(project.title + " - " + axes.title),
                                 QString::fromStdString(axes.xlabel),
                                 QString::fromStdString(axes.ylabel), axes.log_x, axes.log_y);
        plot.resize(PLOT_WIDTH, PLOT_HEIGHT);
        plot.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    };
    static std::optional<double> cold_ms;
    time_openings(state, cold_ms, open);
}

void BM_OpenReheatRankineTsDialog(benchmark::State& state) {
    const Project project = examples::build_t3_reheat_rankine();
    const SolveResult result = solve_project(project);
    if (!result.success) {
        state.SkipWithError("T3 did not solve");
        return;
    }
    auto open = [&] {
        ui::ResultsDialog dialog(nullptr, build_curves(project, result, PlotType::Ts), PlotType::Ts,
                                 result, project, project.components);
        dialog.show();
        const QPixmap first_paint = dialog.grab();
        benchmark::DoNotOptimize(first_paint.cacheKey());
        dialog.close();
    };
    static std::optional<double> cold_ms;
    time_openings(state, cold_ms, open);
}

// A dome shaped like water's on T-s: a parabola-like arch over s = 0 .. 9.
std::vector<XY> synthetic_dome(int samples) {
    std::vector<XY> liquid, vapour;
    for (int i = 0; i < samples; ++i) {
        const double u = 0.5 - 0.5 * std::cos(std::numbers::pi * i / (samples - 1));
        const double T = 0.01 + 373.9 * u;
        const double width = 4.5 * std::sqrt(1.0 - u);
        liquid.push_back({4.4 - width, T});
        vapour.push_back({4.4 + width * 1.05, T});
    }
    const XY apex = {(liquid.back().x + vapour.back().x) / 2,
                     (liquid.back().y + vapour.back().y) / 2};
    liquid.back() = apex;
    liquid.insert(liquid.end(), vapour.rbegin() + 1, vapour.rend());
    return liquid;
}

void BM_PaintWithDome(benchmark::State& state) {
    Curve curve;
    curve.name = "Steam Loop - Water";
    const XY corners[4] = {{0.6, 45.0}, {0.62, 47.0}, {6.6, 500.0}, {8.0, 45.8}};
    for (int k = 0; k <= 4; ++k) {
        const XY a = corners[k % 4], b = corners[(k + 1) % 4];
        curve.cycle.push_back(a);
        if (k == 4)
            break;
        for (int i = 1; i < 24; ++i)
            curve.cycle.push_back({a.x + (b.x - a.x) * i / 24.0, a.y + (b.y - a.y) * i / 24.0});
    }
    curve.states = std::vector<XY>(std::begin(corners), std::end(corners));
    curve.labels = {"State 1", "State 2", "State 3", "State 4"};
    curve.closed = true;
    curve.saturation = synthetic_dome(180);

    const AxisDefinition axes = axis_definition(PlotType::Ts);
    ui::CleanPlotWidget plot({curve}, "Rankine - T-s Diagram", QString::fromStdString(axes.xlabel),
                             QString::fromStdString(axes.ylabel), false, false);
    plot.resize(1340, 800);
    QImage image(1340, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        plot.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["cycle_points"] = static_cast<double>(curve.cycle.size());
    state.counters["dome_points"] = static_cast<double>(curve.saturation.size());
}

BENCHMARK(BM_OpenReheatRankineTs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenReheatRankineTsDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintWithDome)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
    // The built-in water model, whether or not CoolProp is installed here.
    qputenv("ORVANE_COOLPROP_LIBRARY", "/nonexistent/orvane/libCoolProp.so");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
