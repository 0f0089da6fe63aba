// Saves and snapshots without pause until it is killed:
//   orvane_crash_writer FOLDER
// Round N gives the window's project the title "Generation N" and N % 30 + 1
// heaters named "G{N} #{i}" in a chain, saves it to FOLDER/plant.orvane, takes
// a recovery snapshot in FOLDER/recovery through the autosave tick, and then
// prints "round N". The crash-recovery test kills it at an arbitrary moment.

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ui/autosave.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane_crash_writer FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::filesystem::path folder = argv[1];
    const std::string plant = (folder / "plant.orvane").string();

    orvane::ui::MainWindow window;
    window.autosave =
        std::make_unique<orvane::ui::AutosaveManager>(window.document, folder / "recovery");
    window.document->set_file_path(plant);
    orvane::Project& project = window.document->project();
    for (long round = 1;; ++round) {
        // The canvas is never drawn, so no item refers to the records replaced here.
        project.components.clear();
        project.connections.clear();
        project.title = "Generation " + std::to_string(round);
        const std::string id = std::to_string(round);
        const orvane::Component* previous = nullptr;
        for (long i = 0; i <= round % 30; ++i) {
            const orvane::Component& heater = project.add_component(
                "Heater", 100.0 * static_cast<double>(i), 0.0, "G" + id + " #" + std::to_string(i));
            if (previous)
                project.add_connection(previous->id, 0, heater.id, 0);
            previous = &heater;
        }
        window._mark_dirty();
        project.save(plant);
        if (!window.autosave->maybe_autosave())
            return 1;
        std::printf("round %ld\n", round);
        std::fflush(stdout);
    }
}
