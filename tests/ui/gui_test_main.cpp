// One QApplication for the whole test executable. Settings and standard
// locations go to Qt's test folders, so the tests never touch the user's own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "ui/app.h"

int main(int argc, char** argv) {
    // Test discovery runs this executable outside ctest's environment too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    orvane::ui::configure_app_identity(app);
    app.setStyleSheet(orvane::ui::APP_STYLESHEET);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
