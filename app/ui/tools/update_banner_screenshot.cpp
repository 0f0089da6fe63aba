// Offers a release from a manifest file, the way the start-up check does,
// and saves a picture of the window with the update banner:
//   orvane_update_banner_screenshot OUTPUT.png
// Run it under a virtual X display (xvfb-run). The manifest names the build's
// release-download host, so the banner offers "Update now".

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QPixmap>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <fstream>

#include "ui/app_identity.h"
#include "ui/main_window.h"
#include "ui/update_flow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orvane::ui::configure_app_identity(app);
    app.setStyleSheet(orvane::ui::APP_STYLESHEET);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane_update_banner_screenshot OUTPUT.png\n");
        return 2;
    }

    orvane::ui::MainWindow window;
    const orvane::update::UpdateConfig& config = window.update_service().config;
    QTemporaryDir temp;
    const QString manifest = QDir(temp.path()).filePath("version.json");
    std::ofstream(manifest.toStdString())
        << R"({"version": "0.2.0", "url": "https://)" << config.download_host
        << R"(/OrvaneStudio-0.2.0-Setup.exe", "notes": "Sweeps run twice as fast.", "sha256": ")"
        << std::string(64, 'c') << R"(", "size_bytes": 48000000})";
    window.update_service().manifest_url = QUrl::fromLocalFile(manifest).toString().toStdString();

    window.show();
    window.start_update_check();
    QElapsedTimer waited;
    waited.start();
    while (window.update_banner->isHidden() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (window.update_banner->isHidden()) {
        std::fprintf(stderr, "the banner did not appear\n");
        return 1;
    }
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();  // let the layout settle
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
