// Undo and redo of a delete, as the user sees them: the command, the canvas
// and panels following it, and the repaint, on the worked example T4 and on
// the 60-component canvas of the router benchmark. Goal: under 5 ms each, so
// the change shows within one frame. Times are the GUI thread's CPU time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QUndoStack>
#include <ctime>
#include <functional>
#include <vector>

#include "domain/examples.h"
#include "ui/main_window.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
