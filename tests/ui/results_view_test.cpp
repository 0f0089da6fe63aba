// The state table, component table and summary page built from solve results.
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <cmath>
#include <limits>
#include <memory>

#include "domain/examples.h"
#include "fixtures.h"
#include "solver/solver.h"
#include "ui/results_view.h"

namespace orvane::ui {
namespace {

using testing::column_headings;

// Reads the displayed text of one row. item() returns null for a cell that was never filled, so
// the table under test must set an item in each column, with "-" for a missing value.
QStringList row(const QTableWidget* table, int r) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << table->item(r, c)->text();
    return out;
}

// The group boxes of a summary page, in order, with their form rows as
// (label, value) text pairs.
struct Box {
    QString title;
    std::vector<std::pair<QString, QString>> rows;
    // Holds only the value labels of ordinary form rows. Spanning rows and boxes without a form
    // appear in rows alone, so the two lists can differ in length.
    std::vector<QLabel*> values;
};

std::vector<Box> boxes(QWidget* summary) {
    auto* scroll = summary->findChild<QScrollArea*>();
    EXPECT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->widgetResizable());
    std::vector<Box> out;
    // Searching direct children only keeps a group box nested inside another from being counted as
    // a page section of its own.
    for (QGroupBox* group :
         scroll->widget()->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        Box box{group->title(), {}, {}};
        if (auto* form = qobject_cast<QFormLayout*>(group->layout())) {
            for (int r = 0; r < form->rowCount(); ++r) {
                auto* label = form->itemAt(r, QFormLayout::LabelRole);
                auto* field = form->itemAt(r, QFormLayout::FieldRole);
                auto* span = form->itemAt(r, QFormLayout::SpanningRole);
                // A spanning row has no separate label item, so it has to be handled before the
                // label and field are used below. Its text goes in the first half of the pair and
                // the second half stays empty.
                if (span) {
                    box.rows.push_back({qobject_cast<QLabel*>(span->widget())->text(), ""});
                    continue;
                }
                auto* value = qobject_cast<QLabel*>(field->widget());
                box.rows.push_back({qobject_cast<QLabel*>(label->widget())->text(), value->text()});
                box.values.push_back(value);
            }
        } else {
            // A box without a form layout, such as one holding plain notes, gives one row per
            // label, again with an empty second half.
            for (QLabel* label : group->findChildren<QLabel*>())
                box.rows.push_back({label->text(), ""});
        }
        out.push_back(box);
    }
    return out;
}

// A hand-made result over two loops.
SolveResult two_loop_result() {
    // Built by hand so that each displayed figure can be worked out from a known input. Fields
    // left unset here are the ones the tables must show as "-".
    SolveResult r;
    r.success = true;
    r.status = SolveStatus::FullyConstrained;
    r.message = "All thermodynamic states are uniquely determined.";
    r.unknown_count = 12;
    r.equation_count = 13;
    r.jacobian_rank = 12;
    r.residual_rms = 1.5e-9;
    StateResult a;
    a.name = "State 1";
    a.P_kPa = 15000.0;
    a.T_C = 500.0;
    a.h_kJ_kg = 3308.6;
    a.s_kJ_kgK = 6.3443;
    a.mdot_kg_s = 1.0;
    a.phase = "superheated vapor";
    a.loop_name = "Steam";
    // State 2 starts as a copy of State 1, so the two differ only in name, quality and loop.
    // Quality stays unset in State 1, which gives one example of each display.
    StateResult b = a;
    b.name = "State 2";
    b.x = 0.85;
    b.loop_name = "Helium";
    r.states.set("st_a", a);
    r.states.set("st_b", b);
    ComponentResult pump;
    // This name must not reach the table, which takes names from the component list; there the
    // same id is called "Feed Pump".
    pump.name = "Old name";
    pump.kind = "Pump";
    pump.work_kW = -15.1;
    // The drop is inlet minus outlet, so a pump has a negative one. The table turns the sign
    // round: -14990 is shown as "+14990.00".
    pump.pressure_drop_kPa = -14990.0;
    pump.loop_name = "Steam";
    ComponentResult pipe;
    pipe.kind = "Pipe";
    pipe.reynolds = 123456.0;
    pipe.friction_factor = 0.0185;
    // A zero that was set, as opposed to a value that is absent: it must be shown as "0.000" and
    // not as "-".
    pipe.minor_loss_K = 0.0;
    pipe.loop_name = "Helium";
    r.components.set("cmp_pump", pump);
    r.components.set("cmp_pipe", pipe);
    Summary steam{.computed = true, .heat_input_kW = 100.0, .thermal_efficiency = 0.35};
    Summary helium{.computed = true, .heat_input_kW = 50.0};  // efficiency NaN
    r.loop_summaries.set("Steam", steam);
    r.loop_summaries.set("Helium", helium);
    // The heat input is the sum over the two loops, 100 + 50 = 150. Net work is given only here,
    // not in the loop summaries.
    r.summary = {.computed = true, .heat_input_kW = 150.0, .net_work_kW = 45.5};
    return r;
}

TEST(ResultsView, SummaryRowLabelsFromKeys) {
    // The last part of a key becomes the unit in brackets when it is one, and the other words are
    // capitalised. The COP case shows that the letters after the first are put in lower case.
    const std::pair<const char*, const char*> cases[] = {
        {"heat_input_kW", "Heat Input [kW]"},       {"heat_rejected_kW", "Heat Rejected [kW]"},
        {"gross_work_kW", "Gross Work [kW]"},       {"parasitic_work_kW", "Parasitic Work [kW]"},
        {"net_work_kW", "Net Work [kW]"},           {"thermal_efficiency", "Thermal Efficiency"},
        {"refrigeration_COP", "Refrigeration Cop"},
    };
    for (const auto& [key, label] : cases)
        EXPECT_EQ(summary_row_label(key), label) << key;
}

TEST(ResultsView, BaseTableForm) {
    // The table is made without a parent widget, so the test owns it and the smart pointer deletes
    // it.
    std::unique_ptr<QTableWidget> table(_base_table({"A", "B"}));
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(column_headings(table.get()), (QStringList{"A", "B"}));
    EXPECT_TRUE(table->alternatingRowColors());
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
}

TEST(ResultsView, SingleLoopTablesFromARealSolve) {
    Project project = examples::make_rankine_sample();
    // A decorative component has no result and gets no row.
    project.add_component("Smiley Face", 0.0, 0.0);
    // The solve comes before the renaming below, so the result still carries the old name. That is
    // what makes the name check on the first row meaningful.
    const SolveResult result = solve_project(project);
    ASSERT_TRUE(result.success) << result.message;
    // The table shows the component's current name, not the one at solve time.
    project.components.front().name = "Renamed Boiler";

    std::unique_ptr<QTableWidget> states(build_state_table(result));
    EXPECT_EQ(column_headings(states.get()),
              (QStringList{"State", "P [kPa]", QString::fromUtf8("T [°C]"), "h [kJ/kg]",
                           QString::fromUtf8("s [kJ/(kg·K)]"), "x", QString::fromUtf8("ṁ [kg/s]"),
                           "Phase"}));
    // One row for each of the four states of the cycle. The component table further down also has
    // four rows although the project now holds five components, because the decorative one is
    // skipped.
    ASSERT_EQ(states->rowCount(), 4);
    EXPECT_EQ(row(states.get(), 0)[0], "State 1");
    // Fixed decimals per quantity, so that a column lines up.
    EXPECT_EQ(row(states.get(), 0)[1], "15000.00");
    EXPECT_EQ(row(states.get(), 0)[2], "500.00");
    EXPECT_EQ(row(states.get(), 0)[5], "-");       // superheated: no quality
    EXPECT_EQ(row(states.get(), 2)[5], "0.0000");  // saturated liquid
    EXPECT_EQ(row(states.get(), 0)[7], "superheated vapor");

    std::unique_ptr<QTableWidget> table(build_component_table(result, project.components));
    EXPECT_EQ(column_headings(table.get()),
              (QStringList{"Component", "Type", "Q [kW]", "W [kW]", QString::fromUtf8("ΔP [kPa]"),
                           "V out [m/s]", "Re", "f", "K"}));
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(row(table.get(), 0)[0], "Renamed Boiler");
    EXPECT_EQ(row(table.get(), 0)[1], "Boiler");
    EXPECT_EQ(row(table.get(), 0)[3], "0.00");
    // Columns 5 to 8 are outlet velocity, Reynolds number, friction factor and K. The boiler has
    // no value for them, while its work in column 3 is a real zero and is printed as one.
    for (int c = 5; c < 9; ++c)
        EXPECT_EQ(row(table.get(), 0)[c], "-");
}

TEST(ResultsView, MultiLoopTablesCarryALoopColumn) {
    const SolveResult result = two_loop_result();
    std::unique_ptr<QTableWidget> states(build_state_table(result));
    EXPECT_EQ(column_headings(states.get()).last(), "Loop");
    // The whole row is compared to fix the decimals of each column: two for pressure, temperature
    // and enthalpy, four for entropy, three for mass flow. The loop name comes last, at index 8.
    EXPECT_EQ(row(states.get(), 0),
              (QStringList{"State 1", "15000.00", "500.00", "3308.60", "6.3443", "-", "1.000",
                           "superheated vapor", "Steam"}));
    EXPECT_EQ(row(states.get(), 1)[5], "0.8500");
    EXPECT_EQ(row(states.get(), 1)[8], "Helium");

    // The list puts the pipe before the pump, while the result was filled in the opposite order.
    // The rows must follow the list, and the face has no result entry, so it drops out.
    std::list<Component> components;
    components.push_back(Component{"cmp_pipe", "Pipe", "Line", 0, 0, {}, "", 0});
    components.push_back(Component{"cmp_none", "Smiley Face", "Face", 0, 0, {}, "", 0});
    components.push_back(Component{"cmp_pump", "Pump", "Feed Pump", 0, 0, {}, "", 0});
    std::unique_ptr<QTableWidget> table(build_component_table(result, components));
    ASSERT_EQ(table->rowCount(), 2);  // project order, the face skipped
    // Number formats for a pipe: 123456.0 loses its decimals, 0.0185 gets five and K gets three.
    // Heat and work were never set and still read "0.00", unlike the velocity, which reads "-".
    EXPECT_EQ(row(table.get(), 0), (QStringList{"Line", "Pipe", "0.00", "0.00", "0.00", "-",
                                                "123456", "0.01850", "0.000", "Helium"}));
    // The pump's rise reads as a rise: outlet minus inlet, with its sign.
    EXPECT_EQ(row(table.get(), 1), (QStringList{"Feed Pump", "Pump", "0.00", "-15.10", "+14990.00",
                                                "-", "-", "-", "-", "Steam"}));

    // One loop's states only: no Loop column.
    SolveResult one = result;
    // With these two entries gone, only Steam is left among the states and components, and the
    // Loop column has to disappear. The component list passed below still contains the pipe, so it
    // is the result that decides.
    one.states.erase("st_b");
    one.components.erase("cmp_pipe");
    std::unique_ptr<QTableWidget> single(build_state_table(one));
    EXPECT_EQ(column_headings(single.get()).last(), "Phase");
    std::unique_ptr<QTableWidget> single_components(build_component_table(one, components));
    EXPECT_EQ(column_headings(single_components.get()).last(), "K");
}

TEST(ResultsView, MultiLoopSummaryHasABoxPerLoopAndACombinedBox) {
    Project project(ProjectInit{.title = "Plant"});
    std::unique_ptr<QWidget> summary(build_summary_widget(two_loop_result(), project));
    const std::vector<Box> found = boxes(summary.get());
    // One box for the solution, one for each of the two loops and one for the combined figures.
    // The indexes used below depend on that order.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].title, "Solution");
    const std::vector<std::pair<QString, QString>> solution{
        {"Status", "Fully constrained"},
        {"Message", "All thermodynamic states are uniquely determined."},
        {"Unknowns / equations", "12 / 13"},
        {"Jacobian rank", "12"},
        {"Residual RMS", "1.5000e-09"},
    };
    EXPECT_EQ(found[0].rows, solution);
    EXPECT_EQ(found[1].title, "Steam");
    EXPECT_EQ(found[1].rows[0], std::make_pair(QString("Heat Input [kW]"), QString("100.00")));
    // An efficiency as a percentage.
    EXPECT_EQ(found[1].rows[5],
              std::make_pair(QString("Thermal Efficiency [%]"), QString("35.00")));
    EXPECT_EQ(found[2].title, "Helium");
    EXPECT_EQ(found[2].rows[5].second, "-");  // NaN efficiency
    EXPECT_EQ(found[3].title, "Plant - combined");
    EXPECT_EQ(found[3].rows[4], std::make_pair(QString("Net Work [kW]"), QString("45.50")));
    // Starts at 1 because the Solution box holds solver facts, not cycle figures; only the latter
    // must carry the "metric" object name.
    for (std::size_t b = 1; b < found.size(); ++b)
        for (QLabel* value : found[b].values)
            EXPECT_EQ(value->objectName(), "metric");
}

TEST(ResultsView, FailedResultSummaryShowsNotesAndNoMetric) {
    Project project(ProjectInit{.title = "Plant", .fluid = "Helium"});
    // A result made from an error text alone, with no loop summaries and no residual. The text
    // becomes its single issue, which is what the notes box shows.
    SolveResult failed = solver_error_result("Unrecognized fluid 'Unobtainium'.");
    std::unique_ptr<QWidget> summary(build_summary_widget(failed, project));
    const std::vector<Box> found = boxes(summary.get());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].rows[4], std::make_pair(QString("Residual RMS"), QString("-")));
    // Without loop summaries there is a single cycle box, titled with the project's title and
    // fluid.
    EXPECT_EQ(found[1].title, "Plant - Helium");
    ASSERT_EQ(found[1].rows.size(), 1u);
    EXPECT_EQ(found[1].rows[0].first, "No cycle-level metric was identified.");
    EXPECT_EQ(found[2].title, "Solver notes");
    ASSERT_EQ(found[2].rows.size(), 1u);
    EXPECT_EQ(found[2].rows[0].first, "- Unrecognized fluid 'Unobtainium'.");

    // Without issues there is no notes box.
    failed.issues.clear();
    // The widget is built afresh from the changed result; the first one, built before the issues
    // were cleared, is not reused. The solution and cycle boxes remain.
    std::unique_ptr<QWidget> quiet(build_summary_widget(failed, project));
    EXPECT_EQ(boxes(quiet.get()).size(), 2u);
}

TEST(ResultsView, SummaryNamesThePropertyModelBelowTheSolution) {
    // The built-in steam model and CoolProp's water must never be taken for one
    // another: the summary says which one produced the numbers.
    Project project(ProjectInit{.title = "Plant"});
    struct Case {
        const char* name;
        const char* note;
        QString text;
    };
    // The cases cover a name with a note, a name that lists one model per loop, and a name with an
    // empty note. In the last one no line break may trail after the name.
    const Case cases[] = {
        {"Approximate water/steam",
         "Built-in approximate steam model; install CoolProp for design-grade properties.",
         "Property model: Approximate water/steam\nBuilt-in approximate steam model; install "
         "CoolProp for design-grade properties."},
        {"Steam Loop: CoolProp / Water | Refrigerant Loop: CoolProp / R134a",
         "Real-fluid properties from CoolProp.",
         "Property model: Steam Loop: CoolProp / Water | Refrigerant Loop: CoolProp / R134a\n"
         "Real-fluid properties from CoolProp."},
        {"Incompressible / Sodium", "", "Property model: Incompressible / Sodium"},
    };
    for (const Case& c : cases) {
        SolveResult result = two_loop_result();
        result.backend_name = c.name;
        result.backend_note = c.note;
        EXPECT_EQ(property_model_text(result), c.text);
        std::unique_ptr<QWidget> summary(build_summary_widget(result, project));
        // Found by its object name, since a search by type alone would return whichever label of
        // the page came first.
        auto* label = summary->findChild<QLabel*>(PROPERTY_MODEL_OBJECT_NAME);
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->text(), c.text);
        EXPECT_TRUE(label->wordWrap());
        // It sits right after the "Solution" box, before the cycle summaries.
        auto* content = summary->findChild<QScrollArea*>()->widget();
        // Index 0 is the Solution box, so index 1 puts the label directly below it and ahead of
        // the loop boxes.
        const int at = content->layout()->indexOf(label);
        EXPECT_EQ(at, 1);
        EXPECT_EQ(qobject_cast<QGroupBox*>(content->layout()->itemAt(0)->widget())->title(),
                  "Solution");
    }

    // A solve that failed before any backend was built names none.
    const SolveResult failed = solver_error_result("Unrecognized fluid 'Unobtainium'.");
    // With no backend name the text is empty, and the page then leaves the label out altogether
    // instead of showing a blank one.
    EXPECT_EQ(property_model_text(failed), "");
    std::unique_ptr<QWidget> summary(build_summary_widget(failed, project));
    EXPECT_EQ(summary->findChild<QLabel*>(PROPERTY_MODEL_OBJECT_NAME), nullptr);
}

TEST(ResultsView, RealSolveOfTheRankineSampleNamesTheBuiltInSteamModel) {
    // The suite runs the workbench on the built-in models.
    const Project project = examples::make_rankine_sample();
    const SolveResult result = NetworkSolver(project).solve();
    ASSERT_TRUE(result.success);
    std::unique_ptr<QWidget> summary(build_summary_widget(result, project));
    auto* label = summary->findChild<QLabel*>(PROPERTY_MODEL_OBJECT_NAME);
    ASSERT_NE(label, nullptr);
    // The line break at the end of the expected start shows that the whole name was matched and
    // that a note follows, without fixing the wording of that note.
    EXPECT_TRUE(label->text().startsWith("Property model: Approximate water/steam\n"));
}

}  // namespace
}  // namespace orvane::ui
