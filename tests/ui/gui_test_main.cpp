// One QApplication for the whole test executable. Settings and standard
// locations go to Qt's test folders inside a home folder of this process's
// own, so the tests never touch the user's files and two test processes
// (ctest -j) never share a settings store or a recovery folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "ui/app_identity.h"

int main(int argc, char** argv) {
    // Test discovery runs this executable outside ctest's environment too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Before anything reads the home folder; removed again at exit.
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/orvane_ui_tests_XXXXXX");
    if (home->isValid()) {
        const QString root = home->path();
        qputenv("HOME", root.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + "/.config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (root + "/.local/share").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (root + "/.cache").toLocal8Bit());
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    orvane::ui::configure_app_identity(app);
    app.setStyleSheet(orvane::ui::APP_STYLESHEET);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
