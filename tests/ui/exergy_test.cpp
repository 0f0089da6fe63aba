// Exergy in the workbench: the dead state of the Project tab, the Results'
// exergy page, state column and summary lines, and the chart of where the
// exergy goes.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUndoStack>
#include <cmath>
#include <optional>

#include "analysis/exergy.h"
#include "common/number_format.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "ui/exergy_chart.h"
#include "ui/project_document.h"
#include "ui/project_tab.h"
#include "ui/results_tab.h"
#include "ui/results_view.h"

namespace orvane::ui {
namespace {

using testing::q;
using testing::solved;
using testing_support::read_text;

// Fixture for the exergy tests. Its helpers find a results page by its visible tab caption and
// turn displayed text back into numbers, so the tests check what the user sees and not just the
// analysis behind it.
struct Exergy : testing::WindowTest {
    void open_t3() {
        w->load_example([] { return examples::find_example("T3")->build(); });
    }
    // Returns the tab's own widget, which may be a container to search in or, as for "States", the
    // table itself. A missing caption records a failure and returns null, because the fatal ASSERT
    // macros work only in functions returning void.
    QWidget* results_page(const QString& name) const {
        QTabWidget* tabs = w->results_tab->results_tabs;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == name)
                return tabs->widget(i);
        ADD_FAILURE() << "no results page " << name.toStdString();
        return nullptr;
    }
    // Text that does not parse becomes NAN, which spreads through a sum and fails a later
    // EXPECT_NEAR. The cell itself must exist, since its item is dereferenced unchecked.
    static double cell_number(const QTableWidget* table, int row, int column) {
        return parse_number(table->item(row, column)->text().toStdString()).value_or(NAN);
    }
};

TEST_F(Exergy, DeadStateAppliesAsOneStepThatUndoesAndDefaultsStayUnwritten) {
    open_t3();
    ProjectTab* tab = w->project_tab;
    EXPECT_EQ(tab->dead_state_T_edit->text(), "25");
    EXPECT_EQ(tab->dead_state_P_edit->text(), "101.325");
    struct Case {
        const char* T;
        const char* P;
        std::optional<DeadState> expected;
    };
    // The cases run in order on one document, each starting from what the one before left. The
    // refused last case therefore expects 5 and 101.325, the values set by the fourth.
    const Case cases[] = {
        {"15", "95", DeadState{15.0, 95.0}},
        {"25", "101.325", std::nullopt},  // the defaults: unset
        {"", "", std::nullopt},           // empty fields read as the defaults
        {"5", "", DeadState{5.0, 101.325}},
        {"-300", "100", DeadState{5.0, 101.325}},  // refused: below absolute zero
    };
    for (const Case& c : cases) {
        // Copied before Apply so that the undo below has a value to be compared with; in the first
        // case it is unset.
        const std::optional<DeadState> before = w->document->project().dead_state;
        tab->dead_state_T_edit->setText(c.T);
        tab->dead_state_P_edit->setText(c.P);
        tab->apply_project_button->click();
        EXPECT_EQ(w->document->project().dead_state, c.expected) << c.T << " " << c.P;
        const auto path = dir_ / "dead_state.orv";
        ASSERT_TRUE(w->save_to(path.string()));
        // The file is saved while the case is applied, so the key must be in its text exactly when
        // a dead state is set.
        EXPECT_EQ(read_text(path).find("dead_state") != std::string::npos, c.expected.has_value())
            << c.T << " " << c.P;
        // One Apply is one step back.
        w->document->undo_stack()->undo();
        // This needs a separate undo step even for an Apply that changes nothing. In the third
        // case the dead state is unset before and after; without its own step, undo would revert
        // the second case and bring back 15 and 95.
        EXPECT_EQ(w->document->project().dead_state, before) << c.T << " " << c.P;
        EXPECT_EQ(tab->dead_state_T_edit->text(),
                  q(clean_number(before.value_or(DeadState{}).T_C)));
        // Redo also puts the case's result back for the next one to start from.
        w->document->undo_stack()->redo();
        EXPECT_EQ(w->document->project().dead_state, c.expected) << c.T << " " << c.P;
    }

    tab->dead_state_T_edit->setText("10");
    tab->dead_state_P_edit->setText("90");
    tab->apply_project_button->click();
    const auto path = dir_ / "reopened.orv";
    ASSERT_TRUE(w->save_to(path.string()));
    // Resets the fields to the defaults first, so the 10 and 90 checked after loading must come
    // from the file and not from leftover text.
    w->new_project();
    EXPECT_EQ(tab->dead_state_T_edit->text(), "25");
    ASSERT_TRUE(w->load_path(path.string(), false));
    EXPECT_EQ(w->document->project().dead_state, (DeadState{10.0, 90.0}));
    EXPECT_EQ(tab->dead_state_T_edit->text(), "10");
    EXPECT_EQ(tab->dead_state_P_edit->text(), "90");
}

TEST_F(Exergy, ResultsShowTheAnalysisOfTheSolvedCycle) {
    open_t3();
    ASSERT_TRUE(solved(*w));
    const SolveResult& result = *w->document->solve_result();
    // Computed here from the same project and result as the window's, to serve as the reference
    // for the displayed texts.
    const ExergyAnalysis exergy = analyse_exergy(w->document->project(), result);
    ASSERT_TRUE(exergy.available) << exergy.reason;

    QWidget* page = results_page("Exergy");
    ASSERT_NE(page, nullptr);
    const auto* table = page->findChild<QTableWidget*>(EXERGY_TABLE_OBJECT_NAME);
    ASSERT_NE(table, nullptr);
    // Only the first six headings are pinned down; columns after them are left open.
    EXPECT_EQ(testing::column_headings(table).mid(0, 6),
              (QStringList{"Component", "Fuel E_F [kW]", "Product E_P [kW]", "Destroyed E_D [kW]",
                           "Share of E_D [%]", QString::fromUtf8("\u03b5 [%]")}));
    ASSERT_EQ(static_cast<std::size_t>(table->rowCount()), exergy.components.size());
    double shares = 0.0;
    for (int row = 0; row < table->rowCount(); ++row) {
        const ExergyComponent& c = exergy.components[static_cast<std::size_t>(row)];
        EXPECT_EQ(table->item(row, 0)->text(), q(c.name));
        EXPECT_EQ(table->item(row, 0)->toolTip(), q(c.formula));
        EXPECT_EQ(table->item(row, 3)->text(), q(format_fixed(c.destruction_kW, 2)));
        EXPECT_EQ(table->item(row, 5)->text(),
                  c.efficiency ? q(format_fixed(100.0 * *c.efficiency, 2)) : QString("-"));
        // Adds up the displayed texts, not the exact values, so rounding may cost up to 0.005 a
        // row: ten rows allow a total from 99.95 to 100.05.
        shares += cell_number(table, row, 4);
    }
    // Each share is rounded to two decimals.
    EXPECT_NEAR(shares, 100.0, 0.005 * table->rowCount());
    const auto* balance = page->findChild<QLabel*>(EXERGY_BALANCE_OBJECT_NAME);
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(balance->text(), exergy_balance_text(exergy));

    // The states' flow exergy comes last.
    const auto* states = qobject_cast<QTableWidget*>(results_page("States"));
    ASSERT_NE(states, nullptr);
    const int last = states->columnCount() - 1;
    EXPECT_EQ(testing::column_headings(states).last(), "Ex [kW]");
    EXPECT_EQ(testing::column_headings(states).first(), "State");
    // Rows are matched to the analysis by index, so the table must keep the order of its states.
    for (int row = 0; row < states->rowCount(); ++row) {
        const ExergyState& s = exergy.states[static_cast<std::size_t>(row)];
        EXPECT_EQ(states->item(row, 0)->text(), q(s.name));
        EXPECT_EQ(states->item(row, last)->text(), q(format_fixed(s.flow_kW, 2)));
    }

    // The summary box ends with the plant's efficiency and destruction.
    QStringList metrics;
    for (const QLabel* label : results_page("Summary")->findChildren<QLabel*>(METRIC_OBJECT_NAME))
        metrics << label->text();
    ASSERT_GE(metrics.size(), 2);
    // Counted from the end, so metrics ahead of these two do not matter. The efficiency is a
    // fraction shown in percent: 0.4 reads "40.00".
    EXPECT_EQ(metrics.mid(metrics.size() - 2),
              (QStringList{q(format_fixed(100.0 * *exergy.plant.efficiency, 2)),
                           q(format_fixed(exergy.plant.destruction_kW, 2))}));
}

TEST_F(Exergy, TheChartStepsFromTheFuelDownToTheProducts) {
    open_t3();
    ASSERT_TRUE(solved(*w));
    const ExergyAnalysis exergy =
        analyse_exergy(w->document->project(), *w->document->solve_result());
    ASSERT_TRUE(exergy.available) << exergy.reason;
    // The dialog is built but never executed, so no modal loop holds up the test.
    ExergyChartDialog dialog(nullptr, exergy, "T3");
    const std::vector<WaterfallBar>& bars = dialog.chart->bars;
    ASSERT_GE(bars.size(), 3u);
    const double fuel = exergy.plant.fuel_kW();
    EXPECT_EQ(bars.front().kind, WaterfallBar::Kind::Fuel);
    EXPECT_DOUBLE_EQ(bars.front().low_kW, 0.0);
    EXPECT_DOUBLE_EQ(bars.front().high_kW, fuel);
    EXPECT_EQ(bars.back().kind, WaterfallBar::Kind::Product);
    EXPECT_DOUBLE_EQ(bars.back().high_kW, exergy.plant.products_kW());
    for (std::size_t i = 1; i + 1 < bars.size(); ++i) {
        EXPECT_NE(bars[i].kind, WaterfallBar::Kind::Fuel);
        EXPECT_NE(bars[i].kind, WaterfallBar::Kind::Product);
        // Each step starts where the one before ended, biggest first.
        const double previous_end = i == 1 ? bars[0].high_kW : bars[i - 1].low_kW;
        // With fuel 100 and steps of 30 and 20, the bars span 0 to 100, 70 to 100 and 50 to 70.
        // The first step hangs from the top of the fuel bar, later ones from the bottom of the
        // step before.
        EXPECT_DOUBLE_EQ(bars[i].high_kW, previous_end) << bars[i].label;
        // The first step has no earlier step to compare with, and a bar labelled "Other" may be
        // taller than its predecessor.
        if (i > 1 && bars[i].label.rfind("Other", 0) != 0) {
            EXPECT_LE(bars[i].high_kW - bars[i].low_kW, bars[i - 1].high_kW - bars[i - 1].low_kW);
        }
    }
    // What the steps leave is the products, up to the balance.
    EXPECT_NEAR(bars[bars.size() - 2].low_kW, exergy.plant.products_kW(),
                std::abs(exergy.plant.balance_kW()) + 1e-6 * fuel);

    const QImage image = dialog.chart->render_image(QSize(900, 560));
    ASSERT_FALSE(image.isNull());
    EXPECT_FALSE(image.allGray());  // the coloured bars are drawn
    const auto path = dir_ / "exergy.png";
    dialog.chart->save_image(QString::fromStdString(path.string()), QSize(800, 500));
    // Reading the file back also proves that it was written: an image that fails to load is null
    // and has size 0 by 0.
    EXPECT_EQ(QImage(QString::fromStdString(path.string())).size(), QSize(800, 500));
    EXPECT_EQ(dialog.save_image_button->text(), QString::fromUtf8(SAVE_IMAGE_TEXT));
    EXPECT_EQ(dialog.copy_image_button->text(), COPY_IMAGE_TEXT);
}

}  // namespace
}  // namespace orvane::ui
