// A process killed in the middle of a long run of saves and snapshots leaves
// every project file and snapshot either old or new, never torn, and the next
// start offers the snapshot back.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "dialog_driver.h"
#include "fixtures.h"
#include "test_files.h"
#include "ui/app.h"
#include "ui/autosave.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

using testing::DialogDriver;
using testing::window_recovering_into;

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

// A crash writer that reports its rounds on standard output.
struct Writer {
    QProcess process;
    long reported = 0;

    void start(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(ORVANE_CRASH_WRITER, arguments);
        ASSERT_TRUE(process.waitForStarted(30000));
    }
    // Reads reports until at least `rounds` rounds are done.
    void wait_for(long rounds) {
        while (reported < rounds) {
            if (!process.canReadLine()) {
                ASSERT_TRUE(process.waitForReadyRead(60000))
                    << process.readAllStandardError().toStdString();
                continue;
            }
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            ASSERT_TRUE(line.startsWith("round ")) << line.toStdString();
            reported = line.mid(6).toLong();
        }
    }
    void kill() {
        process.kill();  // SIGKILL: no handler, no clean-up
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    }
};

std::vector<std::string> temp_files_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".orvane_", 0) == 0)
            out.push_back(e.path().filename().string());
    return out;
}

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
        const auto next = window_recovering_into(folder / "recovery");
        ASSERT_TRUE(next->autosave->has_recovery()) << kill_after;
        const long snapshot = generation_of(next->autosave->load_recovery());
        EXPECT_GE(snapshot, reported);
        const JsonObject info = next->autosave->recovery_info();
        ASSERT_FALSE(info.empty());
        EXPECT_EQ(info.get("original_path")->as_string(), (folder / "plant.orvane").string());
        const std::string meta_title = info.get("title")->as_string();
        EXPECT_GE(std::stol(meta_title.substr(11)), reported);

        // The next start offers the snapshot and restores it.
        DialogDriver answers;
        answers.box(QMessageBox::Yes);
        open_start_file_or_offer_recovery(*next, {"orvane"});
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Orvane - Recover unsaved work");
        EXPECT_TRUE(answers.seen[0].text.contains(QString::fromStdString(meta_title)));
        EXPECT_EQ(generation_of(next->document->project()), snapshot);
        EXPECT_TRUE(next->document->is_dirty());
        EXPECT_EQ(next->document->file_path(), (folder / "plant.orvane").string());
    }
}

// Two instances edit different projects and share the recovery folder; both
// are killed in the middle of their autosaves. The next start offers the
// newest snapshot and restores it whole; a second start while the first still
// runs offers the other one, never the snapshot the first has taken; a third
// start offers nothing.
TEST_F(CrashRecovery, TwoKilledInstancesEachGetTheirOwnProjectBack) {
    constexpr int ROUNDS = 20;
    int offered = 0, restored_whole = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path folder = dir_ / ("round" + std::to_string(round));
        const fs::path recovery = folder / "recovery";
        const std::array<std::string, 2> tags = {"a", "b"};
        std::array<Writer, 2> writers;
        for (std::size_t i = 0; i < 2; ++i) {
            fs::create_directories(folder / tags[i]);
            writers[i].start({QString::fromStdString((folder / tags[i]).string()),
                              QString::fromStdString(recovery.string()),
                              QString::fromStdString(tags[i])});
        }
        // Different kill points, so that each writer dies at some other step of a save.
        for (std::size_t i = 0; i < 2; ++i)
            writers[i].wait_for(1 + (round * 7 + static_cast<long>(i) * 3) % 11);
        for (auto& w : writers)
            w.kill();

        std::vector<std::unique_ptr<MainWindow>> starts;
        std::set<std::string> restored_paths;
        for (int start = 0; start < 3; ++start) {
            auto window = window_recovering_into(recovery);
            DialogDriver answers;
            if (start < 2)
                answers.box(QMessageBox::Yes);
            open_start_file_or_offer_recovery(*window, {"orvane"});
            if (start == 2) {
                EXPECT_TRUE(answers.seen.empty());
                break;
            }
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_EQ(answers.seen[0].title, "Orvane - Recover unsaved work");
            ++offered;
            ASSERT_TRUE(window->document->file_path());
            const fs::path file = *window->document->file_path();
            const std::string tag = file.parent_path().filename().string();
            const std::size_t i = tag == "a" ? 0 : 1;
            ASSERT_EQ(file, folder / tags[i] / "plant.orvane");
            EXPECT_TRUE(restored_paths.insert(file.string()).second) << "offered twice";
            const Project& p = window->document->project();
            const long generation = generation_of(p);
            EXPECT_EQ(p.title, "Generation " + std::to_string(generation) + " of " + tag);
            EXPECT_GE(generation, writers[i].reported);
            EXPECT_TRUE(window->document->is_dirty());
            if (!HasFailure())
                ++restored_whole;
            starts.push_back(std::move(window));
        }
        // The killed writes' temporary files are gone from the recovery folder.
        EXPECT_EQ(temp_files_in(recovery), std::vector<std::string>{});
        // Saving a restored project also sweeps its own folder.
        for (auto& w : starts) {
            ASSERT_TRUE(w->save_to(*w->document->file_path()));
            EXPECT_EQ(temp_files_in(fs::path(*w->document->file_path()).parent_path()),
                      std::vector<std::string>{});
        }
    }
    std::printf("[ crash    ] %d rounds, %d snapshots offered, %d projects restored whole\n",
                ROUNDS, offered, restored_whole);
    EXPECT_EQ(offered, 2 * ROUNDS);
    EXPECT_EQ(restored_whole, 2 * ROUNDS);
}

}  // namespace
}  // namespace orvane::ui
