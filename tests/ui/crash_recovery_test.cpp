// A process killed in the middle of a long run of saves and snapshots leaves
// every project file and snapshot either old or new, never torn, and the next
// start offers the snapshot back.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>

#include "dialog_driver.h"
#include "test_files.h"
#include "ui/app.h"
#include "ui/autosave.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

using testing::DialogDriver;

// The generation a file of the crash writer holds; fails the test when the
// file is not one whole generation.
long generation_of(const Project& p) {
    const std::string prefix = "Generation ";
    EXPECT_EQ(p.title.rfind(prefix, 0), 0u) << p.title;
    const long g = std::stol(p.title.substr(prefix.size()));
    EXPECT_EQ(static_cast<long>(p.components.size()), g % 30 + 1) << p.title;
    EXPECT_EQ(static_cast<long>(p.connections.size()), g % 30) << p.title;
    int i = 0;
    for (const Component& c : p.components)
        EXPECT_EQ(QString::fromStdString(c.name), QString("G%1 #%2").arg(g).arg(i++)) << p.title;
    return g;
}

struct CrashRecovery : testing_support::TempDirTest {};

TEST_F(CrashRecovery, KilledWritersLeaveWholeFilesAndTheNextStartOffersTheSnapshot) {
    for (const long kill_after : {2L, 9L, 40L}) {
        const fs::path folder = dir_ / ("run" + std::to_string(kill_after));
        fs::create_directories(folder);
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        writer.setProcessEnvironment(env);
        writer.start(ORVANE_CRASH_WRITER, {QString::fromStdString(folder.string())});
        ASSERT_TRUE(writer.waitForStarted(30000));
        long reported = 0;
        while (reported < kill_after) {
            if (!writer.canReadLine()) {
                ASSERT_TRUE(writer.waitForReadyRead(60000))
                    << writer.readAllStandardError().toStdString();
                continue;
            }
            const QString line = QString::fromUtf8(writer.readLine()).trimmed();
            ASSERT_TRUE(line.startsWith("round ")) << line.toStdString();
            reported = line.mid(6).toLong();
        }
        writer.kill();  // SIGKILL: no handler, no clean-up
        ASSERT_TRUE(writer.waitForFinished(30000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

        // The project file is one whole generation, at least the last reported one.
        const Project saved = Project::load(folder / "plant.orvane");
        EXPECT_GE(generation_of(saved), reported);

        // So is the snapshot; its metadata is whole too.
        MainWindow next;
        next.autosave = std::make_unique<AutosaveManager>(next.document, folder / "recovery");
        ASSERT_TRUE(next.autosave->has_recovery()) << kill_after;
        const long snapshot = generation_of(next.autosave->load_recovery());
        EXPECT_GE(snapshot, reported);
        const JsonObject info = next.autosave->recovery_info();
        ASSERT_FALSE(info.empty());
        EXPECT_EQ(info.get("original_path")->as_string(), (folder / "plant.orvane").string());
        const std::string meta_title = info.get("title")->as_string();
        EXPECT_GE(std::stol(meta_title.substr(11)), reported);

        // The next start offers the snapshot and restores it.
        DialogDriver answers;
        answers.box(QMessageBox::Yes);
        open_start_file_or_offer_recovery(next, {"orvane"});
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Orvane - Recover unsaved work");
        EXPECT_TRUE(answers.seen[0].text.contains(QString::fromStdString(meta_title)));
        EXPECT_EQ(generation_of(next.document->project()), snapshot);
        EXPECT_TRUE(next.document->is_dirty());
        EXPECT_EQ(next.document->file_path(), (folder / "plant.orvane").string());
    }
}

}  // namespace
}  // namespace orvane::ui
