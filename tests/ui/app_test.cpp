/*
 * Checks the application's identity, its stylesheet and its start-up, the last both inside the
 * test process and as a separate program. The in-process tests read the QApplication that already
 * exists, so identity and stylesheet must have been applied to it before they run. The separate
 * run gets a temporary home, so that files it leaves behind can be listed.
 */
#include "ui/app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include "ui/app_identity.h"
#include "ui/main_window.h"

namespace orvane::ui {
namespace {

TEST(AppIdentity, NamesAndIcon) {
    EXPECT_EQ(QApplication::applicationName(), "Orvane");
    EXPECT_EQ(QApplication::organizationName(), "Orvane Studio");
    EXPECT_EQ(QApplication::applicationDisplayName(), "Orvane Studio");
    const QIcon icon = app_icon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(QPixmap(LOGO_PATH).isNull());
    configure_app_identity(*qApp);  // safe to repeat
    EXPECT_EQ(QApplication::applicationName(), "Orvane");
}

TEST(AppStylesheet, CarriesTheThemeRules) {
    for (const char* rule :
         {"QMainWindow, QDialog { background: #f4f6f8; }",
          "QToolBar QToolButton:checked { background: #1261a0; color: #ffffff; }",
          "QMenu::item:selected { background: #1261a0; color: #ffffff; }",
          "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }"})
        EXPECT_TRUE(APP_STYLESHEET.contains(rule)) << rule;
    EXPECT_EQ(qApp->styleSheet(), APP_STYLESHEET);
}

TEST(RunApp, SmokeTestBuildsAndClosesTheWindowInProcess) {
    QByteArray program = "orvane";
    QByteArray flag = "--smoke-test";
    // argv needs writable char pointers, which is why the texts live in byte arrays, and it ends
    // with a null entry that argc does not count.
    char* argv[] = {program.data(), flag.data(), nullptr};
    int argc = 2;
    EXPECT_EQ(run_app(argc, argv), 0);
    // Hidden windows are listed here too, so the main window must have been destroyed, not just
    // closed from view.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<MainWindow*>(w), nullptr);
}

// Files below a folder, recursively.
QStringList files_under(const QString& folder) {
    QStringList out;
    // Hidden files are included, so a dot file written by the program is found as well.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

TEST(RunApp, SmokeTestProcessExitsZeroAndWritesNoSettingsOrRecovery) {
    QTemporaryDir home, runtime;
    ASSERT_TRUE(QDir(home.path()).mkpath("config"));
    ASSERT_TRUE(QDir(home.path()).mkpath("data"));
    ASSERT_TRUE(QDir(home.path()).mkpath("cache"));
    // The XDG rules want the runtime folder open to its owner alone, that is mode 0700.
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(ORVANE_GUI, {"--smoke-test"});
    // False on a time-out after 60 seconds or a failed start; the exit status would mean nothing
    // then.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The cache folder is left out on purpose of these checks: files there do not fail the test.
    EXPECT_EQ(files_under(home.path() + "/config"), QStringList());
    EXPECT_EQ(files_under(home.path() + "/data"), QStringList());
}

}  // namespace
}  // namespace orvane::ui
