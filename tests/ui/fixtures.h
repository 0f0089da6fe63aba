#pragma once

// Set-up and read-backs that the workbench tests share: a window whose
// recovery snapshots stay in the test's own folder, a solve that must succeed,
// and what the window shows (status line, canvas items, menu entries, tab and
// column labels), read the same way in every test.

#include <gtest/gtest.h>

#include <QAction>
#include <QList>
#include <QStatusBar>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "test_files.h"
#include "ui/autosave.h"
#include "ui/canvas.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"

namespace orvane::ui::testing {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The message the status bar shows now.
inline QString status_message(MainWindow& w) {
    return w.statusBar()->currentMessage();
}

// The canvas item of a component or connection record; a missing item fails
// the test (and comes back null) instead of crashing it without a word.
inline ComponentItem* item_of(MainWindow& w, std::string_view component_id) {
    ComponentItem* const* item = w.canvas->component_items.get(component_id);
    EXPECT_NE(item, nullptr) << "no canvas item for component " << component_id;
    return item ? *item : nullptr;
}
inline ComponentItem* item_of(MainWindow& w, const Component& c) {
    return item_of(w, c.id);
}
inline ConnectionItem* wire_of(MainWindow& w, std::string_view connection_id) {
    ConnectionItem* const* wire = w.canvas->connection_items.get(connection_id);
    EXPECT_NE(wire, nullptr) << "no canvas wire for connection " << connection_id;
    return wire ? *wire : nullptr;
}
inline ConnectionItem* wire_of(MainWindow& w, const Connection& s) {
    return wire_of(w, s.id);
}

// Texts of a menu's or toolbar's entries in order; a separator reads "|".
inline QStringList action_texts(const QList<QAction*>& actions) {
    QStringList out;
    for (const QAction* a : actions)
        out << (a->isSeparator() ? QString("|") : a->text());
    return out;
}

// The labels of a tab widget's pages, in order.
inline QStringList tab_texts(const QTabWidget* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        out << tabs->tabText(i);
    return out;
}

// The column headings of a table, in order.
inline QStringList column_headings(const QTableWidget* table) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << table->horizontalHeaderItem(c)->text();
    return out;
}

// Runs the window's Solve command. Fails, with the solver's message, unless a
// successful result is held afterwards: ASSERT_TRUE(solved(w)).
inline ::testing::AssertionResult solved(MainWindow& w) {
    w.action_solve->trigger();
    const auto& result = w.document->solve_result();
    if (!result)
        return ::testing::AssertionFailure() << "no result held after Solve";
    if (!result->success)
        return ::testing::AssertionFailure()
               << "Solve failed: " << result->status << ": " << result->message;
    return ::testing::AssertionSuccess();
}

// An empty window whose recovery snapshots go to `recovery` instead of the
// application's data folder, so that tests (and ctest -j) never see each
// other's snapshots. The folder is made on the first snapshot.
inline std::unique_ptr<MainWindow> window_recovering_into(const std::filesystem::path& recovery) {
    auto w = std::make_unique<MainWindow>();
    w->autosave = std::make_unique<AutosaveManager>(w->document, recovery);
    return w;
}

// Each test gets its own folder (dir_, path()) and an empty window `w` whose
// snapshots go to `recovery` inside it. The window goes before the folder.
struct WindowTest : testing_support::TempDirTest {
    std::unique_ptr<MainWindow> w;
    std::filesystem::path recovery;
    void SetUp() override {
        TempDirTest::SetUp();
        recovery = dir_ / "recovery";
        w = window_recovering_into(recovery);
    }
    void TearDown() override {
        w.reset();
        TempDirTest::TearDown();
    }
};

}  // namespace orvane::ui::testing
