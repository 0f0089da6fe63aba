// Builds the main window over a worked example (or a project file) and saves
// a picture of it:
//   orvane_screenshot EXAMPLE_ID|FILE.orvane OUTPUT.png [WIDTH HEIGHT]
// scripts/screenshots runs it under a virtual X display for the README's pictures.

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "domain/examples.h"
#include "ui/app_identity.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orvane::ui::configure_app_identity(app);
    app.setStyleSheet(orvane::ui::APP_STYLESHEET);
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr,
                     "usage: orvane_screenshot EXAMPLE_ID|FILE.orvane OUTPUT.png [WIDTH HEIGHT]\n");
        return 2;
    }
    const auto* example = orvane::examples::find_example(argv[1]);
    std::optional<orvane::Project> project;
    if (example) {
        project = example->build();
    } else {
        try {
            project = orvane::Project::load(std::filesystem::path(argv[1]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "no example with the id %s, nor a project file: %s\n", argv[1],
                         e.what());
            return 2;
        }
    }
    orvane::ui::MainWindow window(std::move(*project));
    if (argc == 5)
        window.resize(std::atoi(argv[3]), std::atoi(argv[4]));
    window.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();  // let the layout settle
    window.canvas->fit_view();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
