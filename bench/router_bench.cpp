// Re-routing at a drag step: with 60 components and 60 connections on the
// canvas, moving one component re-routes its two wires, each over a lane graph
// built afresh around all 60 bodies, then spreads every wire that shares a
// lane and places all 60 badges. Goal: under 4 ms for the whole step.
//
// Layout: a 10 x 6 grid at the worked examples' spacing (230 x 175), every
// component's outlet joined to the next one's inlet, row after row, and the
// last back to the first, so every row end runs a long wire back to the start
// of the next row.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <vector>

#include "diagrams/routing.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"

namespace {

using orvane::routing::Point;
using orvane::routing::Rect;

constexpr int COLUMNS = 10;
constexpr int ROWS = 6;
constexpr int COUNT = COLUMNS * ROWS;

// Hand-placed components are never exactly aligned: a fixed jitter of up to
// 20 units gives every body its own lanes, the largest graph this count can
// make (122 x 122 candidate crossings). Without it, aligned bodies share lanes.
bool jitter = true;

Point centre(int i) {
    const double jx = jitter ? ((i * 37) % 41 - 20) : 0.0;
    const double jy = jitter ? ((i * 53) % 41 - 20) * 0.9 : 0.0;
    return {120.0 + 230.0 * (i % COLUMNS) + jx, 110.0 + 175.0 * (i / COLUMNS) + jy};
}

std::vector<Rect> obstacles() {
    std::vector<Rect> out;
    for (int i = 0; i < COUNT; ++i) {
        const Point c = centre(i);
        out.push_back(orvane::routing::body_obstacle({-55, -36, 55, 36}, [c](Point p) {
            return Point{p.x + c.x, p.y + c.y};
        }));
    }
    return out;
}

orvane::routing::Route wire(int from, int to, const std::vector<Rect>& bodies) {
    const Point a = centre(from);
    const Point b = centre(to);
    return orvane::routing::connection_route({a.x + 67, a.y}, a, {b.x - 67, b.y}, b, bodies);
}

// The two wires of component `moved`, from its predecessor and to its successor.
void reroute_two_wires(benchmark::State& state) {
    const int moved = static_cast<int>(state.range(0));
    jitter = state.range(1) != 0;
    const int before = (moved + COUNT - 1) % COUNT;
    const int after = (moved + 1) % COUNT;
    for (auto _ : state) {
        // The obstacles are gathered anew for each wire, as the canvas does.
        benchmark::DoNotOptimize(wire(before, moved, obstacles()));
        benchmark::DoNotOptimize(wire(moved, after, obstacles()));
    }
}
// 0: its inlet wire runs back from the far corner; 30: starts a row;
// 35: mid-row, two short wires.
// Second argument: 1 for the jittered layout, 0 for the aligned one.
BENCHMARK(reroute_two_wires)
    ->ArgNames({"moved", "jitter"})
    ->Args({0, 1})
    ->Args({30, 1})
    ->Args({35, 1})
    ->Args({0, 0})
    ->Args({30, 0})
    ->Unit(benchmark::kMillisecond);

// The whole drag step in plain geometry: the two wires re-routed, then all 60
// wires separated into lanes and all 60 badges placed clear of bodies, labels
// and each other.
void reroute_separate_and_place_badges(benchmark::State& state) {
    const int moved = static_cast<int>(state.range(0));
    jitter = state.range(1) != 0;
    const int before = (moved + COUNT - 1) % COUNT;
    const int after = (moved + 1) % COUNT;
    const std::vector<Rect> bodies = obstacles();
    std::vector<orvane::routing::Route> routes;
    for (int i = 0; i < COUNT; ++i)
        routes.push_back(wire(i, (i + 1) % COUNT, bodies));
    std::vector<Rect> keep_clear;
    for (int i = 0; i < COUNT; ++i) {
        const Point c = centre(i);
        keep_clear.push_back({c.x - 55, c.y - 36, c.x + 55, c.y + 36});
        keep_clear.push_back({c.x - 30, c.y - 60, c.x + 30, c.y - 42});
    }
    const std::vector<orvane::routing::BadgeSize> sizes(COUNT, {52.0, 19.0});
    for (auto _ : state) {
        routes[static_cast<std::size_t>(before)] = wire(before, moved, obstacles());
        routes[static_cast<std::size_t>(moved)] = wire(moved, after, obstacles());
        const auto lanes = orvane::routing::separate_wires(routes, bodies);
        benchmark::DoNotOptimize(orvane::routing::place_badges(lanes, sizes, keep_clear));
    }
}
BENCHMARK(reroute_separate_and_place_badges)
    ->ArgNames({"moved", "jitter"})
    ->Args({0, 1})
    ->Args({30, 1})
    ->Args({35, 1})
    ->Args({0, 0})
    ->Args({30, 0})
    ->Unit(benchmark::kMillisecond);

// The same drag step through the real canvas items: a position change of one
// component item, which writes the model, re-routes its two wires and
// arranges the lanes and badges of all wires.
void drag_step_on_canvas(benchmark::State& state) {
    jitter = true;
    orvane::Project project;
    std::vector<orvane::Component*> parts;
    for (int i = 0; i < COUNT; ++i) {
        const Point c = centre(i);
        parts.push_back(&project.add_component("Heater", c.x, c.y));
    }
    for (int i = 0; i < COUNT; ++i)
        project.add_connection(parts[static_cast<std::size_t>(i)]->id, 0,
                               parts[static_cast<std::size_t>((i + 1) % COUNT)]->id, 0);
    orvane::ui::MainWindow window(std::move(project));
    orvane::ui::ComponentItem* item = *window.canvas->component_items.get(parts[0]->id);
    double dy = 0.0;
    for (auto _ : state) {
        dy = dy > 0.0 ? 0.0 : 1.0;
        item->setPos(centre(0).x, centre(0).y + dy);
    }
}
BENCHMARK(drag_step_on_canvas)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
