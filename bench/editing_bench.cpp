// Undo and redo of a delete, as the user sees them: the command, the canvas
// and panels following it, and the repaint, on the worked example T4 and on
// the 60-component canvas of the router benchmark. Goal: under 5 ms each, so
// the change shows within one frame. Times are the GUI thread's CPU time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QUndoStack>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <vector>

#include "domain/examples.h"
#include "ui/main_window.h"
#include "ui/project_document.h"

namespace {

constexpr int COLUMNS = 10;
constexpr int ROWS = 6;
constexpr int COUNT = COLUMNS * ROWS;

// The router benchmark's layout: a jittered 10 x 6 grid, each outlet joined
// to the next inlet, the last back to the first.
orvane::Project sixty_components() {
    orvane::Project project;
    std::vector<std::string> ids;
    for (int i = 0; i < COUNT; ++i) {
        const double jx = (i * 37) % 41 - 20;
        const double jy = ((i * 53) % 41 - 20) * 0.9;
        ids.push_back(project
                          .add_component("Heater", 120.0 + 230.0 * (i % COLUMNS) + jx,
                                         110.0 + 175.0 * (i / COLUMNS) + jy)
                          .id);
    }
    for (int i = 0; i < COUNT; ++i)
        project.add_connection(ids[static_cast<std::size_t>(i)], 0,
                               ids[static_cast<std::size_t>((i + 1) % COUNT)], 0);
    return project;
}

// A shown window over the canvas (0: T4, 1: 60 components) in which one
// component with its two streams has just been deleted.
struct DeletedOne {
    orvane::ui::MainWindow window;
    explicit DeletedOne(int canvas)
        : window(canvas == 0 ? orvane::examples::find_example("T4")->build() : sixty_components()) {
        window.show();
        window.canvas->fit_view();
        QApplication::processEvents();
        const auto& components = window.document->project().components;
        const std::string victim = std::next(components.begin(), canvas == 0 ? 1 : 35)->id;
        window.canvas->select({victim});
        window.action_delete->trigger();
        QApplication::processEvents();
    }
};

// CPU seconds of this thread: on a machine shared with other work the wall
// clock mostly measures waiting for a core.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds for the step, with the repaint that follows it when `repaint`.
double timed(const std::function<void()>& step, bool repaint) {
    const double start = thread_seconds();
    step();
    if (repaint)
        QApplication::processEvents();
    return thread_seconds() - start;
}

void undo_delete(benchmark::State& state) {
    DeletedOne scene(static_cast<int>(state.range(0)));
    QUndoStack* stack = scene.window.document->undo_stack();
    const bool repaint = state.range(1) != 0;
    for (auto _ : state) {
        state.SetIterationTime(timed([stack] { stack->undo(); }, repaint));
        stack->redo();
        QApplication::processEvents();
    }
}

void redo_delete(benchmark::State& state) {
    DeletedOne scene(static_cast<int>(state.range(0)));
    QUndoStack* stack = scene.window.document->undo_stack();
    const bool repaint = state.range(1) != 0;
    for (auto _ : state) {
        stack->undo();
        QApplication::processEvents();
        state.SetIterationTime(timed([stack] { stack->redo(); }, repaint));
    }
}

// canvas 0: the T4 example, 1: the 60-component canvas; repaint 1: the time
// includes painting the shown window, 0: the command and the panels only.
BENCHMARK(undo_delete)
    ->ArgNames({"canvas", "repaint"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(redo_delete)
    ->ArgNames({"canvas", "repaint"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A shown window over `n` streamed-together pumps and heaters on a grid, with
// all of them copied to the clipboard as Copy leaves them.
struct CopiedAll {
    orvane::ui::MainWindow window;
    explicit CopiedAll(int n) : window(grid_of(n)) {
        window.show();
        QApplication::processEvents();
        std::vector<std::string> ids;
        for (const orvane::Component& c : window.document->project().components)
            ids.push_back(c.id);
        QApplication::clipboard()->setText(
            QString::fromStdString(orvane::ui::fragment_text(window.document->project(), ids)));
    }
    // Built record by record: the benchmark measures the paste, not the setup.
    static orvane::Project grid_of(int n) {
        orvane::Project project;
        const int columns = 1 + static_cast<int>(std::sqrt(static_cast<double>(n)));
        for (int i = 0; i < n; ++i) {
            const bool pump = i % 2 == 0;
            orvane::Component& c = project.add_component(
                pump ? "Pump" : "Heater", 240.0 * (i % columns), 192.0 * (i / columns),
                std::string(pump ? "Pump " : "Heater ") + std::to_string(i / 2 + 1));
            if (i % 2 == 1)
                project.connections.push_back(orvane::Connection{
                    orvane::new_id("st"), std::prev(project.components.end(), 2)->id, 0, c.id, 0});
        }
        project.renumber_states();
        return project;
    }
};

// Paste of `n` components onto a canvas that holds them already, then undo
// and redo of the paste, each with the repaint that follows.
// Goal: 100,000 components in under 10 s each.
// The wires are routed on every core: the wall clock shows what the other
// cores add, the GUI thread's time what a shared machine's waiting hides.
void paste_many(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CopiedAll scene(n);
        QUndoStack* stack = scene.window.document->undo_stack();
        double wall[3] = {};
        const auto walled = [&](int k, const std::function<void()>& step) {
            const auto start = std::chrono::steady_clock::now();
            const double seconds = timed(step, true);
            wall[k] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return seconds;
        };
        const double paste = walled(0, [&] { scene.window.canvas->paste(); });
        const double undo = walled(1, [stack] { stack->undo(); });
        const double redo = walled(2, [stack] { stack->redo(); });
        if (scene.window.document->project().components.size() != static_cast<std::size_t>(2 * n))
            state.SkipWithError("the paste did not add every component");
        state.SetIterationTime(paste);
        state.counters["paste_s"] = paste;
        state.counters["undo_s"] = undo;
        state.counters["redo_s"] = redo;
        state.counters["paste_wall_s"] = wall[0];
        state.counters["undo_wall_s"] = wall[1];
        state.counters["redo_wall_s"] = wall[2];
    }
}

BENCHMARK(paste_many)
    ->ArgName("components")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
