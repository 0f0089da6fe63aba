// An exchanger between two fluid loops on a real window: choosing the loop of
// its cold side, drawing streams into another loop, a loop whose flow the
// network sets, and a temperature cross after a solve.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <functional>

#include "fixtures.h"
#include "ui/guided_panel.h"
#include "ui/project_tab.h"
#include "ui/properties_tab.h"
#include "ui/results_tab.h"

namespace orvane::ui {
namespace {

using testing::q;
using testing::status_message;

// Two open water loops: "Hot Water" runs Hot In (80 °C) through the hot side
// of "Exchanger" to Hot Out; "Cold Water" holds Cold In (20 °C) and Cold Out,
// not yet joined to anything. Both sources give 1 kg/s at 200 kPa. The
// exchanger's cold side is still in the hot loop. It is asked for a duty of
// 300 kW, more than the streams can exchange, and holds a minimum
// temperature difference its "Duty" mode ignores.
Project two_water_loops() {
    Project p;
    Loop& hot = p.active_loop();
    hot.name = "Hot Water";
    const std::string hot_id = hot.id;
    auto source = [&](const char* name, double x, double y, double T_C) {
        Component& c = p.add_component("Source", x, y, name);
        c.properties.set("P_out_kPa", 200.0);
        c.properties.set("T_out_C", T_C);
        c.properties.set("mass_flow_kg_s", 1.0);
        return c.id;
    };
    const std::string hot_in = source("Hot In", 0, 0, 80.0);
    Component& hx = p.add_component("Counterflow Heat Exchanger", 240, 120, "Exchanger");
    hx.properties.set("spec", std::string("Duty"));
    hx.properties.set("duty_kW", 300.0);
    hx.properties.set("min_dT_K", 5.0);
    const std::string hx_id = hx.id;
    const std::string hot_out = p.add_component("Sink", 480, 0, "Hot Out").id;
    p.add_connection(hot_in, 0, hx_id, 0);
    p.add_connection(hx_id, 0, hot_out, 0);
    p.add_loop("Cold Water");  // new devices go to it
    source("Cold In", 480, 240, 20.0);
    p.add_component("Sink", 0, 240, "Cold Out");
    p.active_loop_id = hot_id;
    return p;
}

struct CoupledLoops : testing::WindowTest {
    void SetUp() override {
        WindowTest::SetUp();
        w->document->replace_project(two_water_loops(), std::nullopt);
    }
    Project& project() { return w->document->project(); }
    Component& component(const char* name) {
        for (Component& c : project().components)
            if (c.name == name)
                return c;
        ADD_FAILURE() << "no component " << name;
        return project().components.front();
    }
    const Loop& loop(const char* name) {
        for (const Loop& l : project().loops)
            if (l.name == name)
                return l;
        ADD_FAILURE() << "no loop " << name;
        return project().loops.front();
    }
    std::string file() { return project_file_text(project()); }
    QUndoStack* stack() { return w->document->undo_stack(); }
    // Clicks an outlet, then an inlet, as in Connect mode.
    void draw(const char* from, int outlet, const char* to, int inlet) {
        w->canvas->port_clicked(component(from).id, PortDirection::Out, outlet);
        w->canvas->port_clicked(component(to).id, PortDirection::In, inlet);
    }
    // Adds a stream and commits it as the user's earlier step.
    void add_stream(const char* from, int outlet, const char* to, int inlet) {
        project().add_connection(component(from).id, outlet, component(to).id, inlet);
        w->document->commit("Connect");
    }
    QComboBox* cold_loop_choice() { return w->properties_tab->cold_loop_combo(); }
};

QStringList items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// ------------------------------------------------------- Properties tab

TEST_F(CoupledLoops, ChoosingTheColdSideLoopIsOneStepThatUndoTakesBackWithItsStreams) {
    // A stream from the hot loop already feeds the cold side: the move takes it off.
    project().add_component("Source", 240, 360, "Feed");  // in Hot Water
    add_stream("Feed", 0, "Exchanger", 1);
    const std::string before = file();
    const int steps = stack()->index();

    w->canvas->select({component("Exchanger").id});
    ASSERT_NE(cold_loop_choice(), nullptr);
    EXPECT_EQ(items(cold_loop_choice()), (QStringList{"Hot Water", "Cold Water"}));
    EXPECT_EQ(cold_loop_choice()->currentText(), "Hot Water");
    // A name typed but not applied stays in its field through the choice.
    auto* name_edit =
        qobject_cast<QLineEdit*>(*w->properties_tab->property_editors().get(NAME_EDITOR_KEY));
    name_edit->setText("Recovery Exchanger");

    QTest::keyClick(cold_loop_choice(), Qt::Key_Down);  // the user picks "Cold Water"
    EXPECT_EQ(component("Exchanger").cold_loop_id, loop("Cold Water").id);
    EXPECT_EQ(project().connections.size(), 2u);
    EXPECT_EQ(w->canvas->connection_items.size(), 2u);
    EXPECT_EQ(stack()->index(), steps + 1);
    EXPECT_EQ(stack()->undoText(), "Move the cold side of Exchanger to Cold Water");
    EXPECT_EQ(status_message(*w),
              "The cold side of Exchanger is now in Cold Water. 1 stream(s) from another loop "
              "were taken off.");
    EXPECT_EQ(name_edit->text(), "Recovery Exchanger");
    EXPECT_EQ(component("Exchanger").name, "Exchanger");
    EXPECT_TRUE(w->properties_tab->has_unapplied_changes());
    const std::string after = file();

    stack()->undo();
    EXPECT_EQ(file(), before);  // the loop and the stream, with its id and name
    EXPECT_EQ(w->canvas->connection_items.size(), 3u);
    ASSERT_NE(cold_loop_choice(), nullptr);
    EXPECT_EQ(cold_loop_choice()->currentText(), "Hot Water");

    stack()->redo();
    EXPECT_EQ(file(), after);
    EXPECT_EQ(w->canvas->connection_items.size(), 2u);
    ASSERT_NE(cold_loop_choice(), nullptr);
    EXPECT_EQ(cold_loop_choice()->currentText(), "Cold Water");
}

TEST_F(CoupledLoops, TheColdSideChoiceListsEveryLoopAndOnlyExchangersHaveIt) {
    w->canvas->select({component("Exchanger").id});
    w->project_tab->add_loop_button->click();
    ASSERT_NE(cold_loop_choice(), nullptr);
    EXPECT_EQ(items(cold_loop_choice()), (QStringList{"Hot Water", "Cold Water", "Loop 3"}));
    EXPECT_EQ(cold_loop_choice()->currentText(), "Hot Water");
    // Choosing the loop the side is in already records nothing.
    const int steps = stack()->index();
    emit cold_loop_choice()->activated(0);
    EXPECT_EQ(stack()->index(), steps);

    w->canvas->select({component("Hot In").id});
    EXPECT_EQ(cold_loop_choice(), nullptr);
}

// --------------------------------------------------------------- canvas

TEST_F(CoupledLoops, DrawingFromAnotherLoopToAFreeColdPortMovesTheColdSideInOneStep) {
    struct Case {
        const char* from;
        int outlet;
        const char* to;
        int inlet;
    };
    const Case cases[] = {{"Cold In", 0, "Exchanger", 1}, {"Exchanger", 1, "Cold Out", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const std::string before = file();
        const int steps = stack()->index();

        draw(c.from, c.outlet, c.to, c.inlet);
        EXPECT_EQ(component("Exchanger").cold_loop_id, loop("Cold Water").id);
        ASSERT_EQ(project().connections.size(), 3u);
        const Connection& added = project().connections.back();
        EXPECT_EQ(added.from_component, component(c.from).id);
        EXPECT_EQ(added.to_component, component(c.to).id);
        EXPECT_EQ(w->canvas->connection_items.size(), 3u);
        EXPECT_EQ(stack()->index(), steps + 1);
        EXPECT_EQ(status_message(*w),
                  "Connected: State 3 - the cold side of Exchanger is now in Cold Water.");
        const std::string after = file();

        stack()->undo();  // one undo takes back the stream and the move
        EXPECT_EQ(file(), before);
        EXPECT_EQ(component("Exchanger").cold_loop_id, loop("Hot Water").id);
        EXPECT_EQ(w->canvas->connection_items.size(), 2u);
        stack()->redo();
        EXPECT_EQ(file(), after);
        stack()->undo();
    }
}

TEST_F(CoupledLoops, DrawingAcrossLoopsAnywhereElseIsRefusedAndChangesNothing) {
    const std::string hot_side =
        "The hot side of \"Exchanger\" is in the loop \"Hot Water\"; a stream there cannot "
        "come from the loop \"Cold Water\".";
    const std::string cold_side =
        "The cold side of \"Exchanger\" is in the loop \"Hot Water\"; a stream there cannot "
        "come from the loop \"Cold Water\".";
    struct Case {
        const char* name;
        std::function<void(CoupledLoops&)> set_up;
        const char* from;
        int outlet;
        const char* to;
        int inlet;
        std::string message;
    };
    const auto hot_loop_feed = [](CoupledLoops& t) {
        t.project().add_component("Source", 240, 360, "Feed");
        t.add_stream("Feed", 0, "Exchanger", 1);
    };
    const auto hot_loop_drain = [](CoupledLoops& t) {
        t.project().add_component("Sink", 240, 360, "Drain");
        t.add_stream("Exchanger", 1, "Drain", 0);
    };
    const Case cases[] = {
        {"to the hot inlet", {}, "Cold In", 0, "Exchanger", 0, hot_side},
        {"from the hot outlet", {}, "Exchanger", 0, "Cold Out", 0, hot_side},
        {"to an occupied cold inlet", hot_loop_feed, "Cold In", 0, "Exchanger", 1, cold_side},
        // The free inlet would take the drain's stream off with the move.
        {"to a cold inlet whose outlet is taken", hot_loop_drain, "Cold In", 0, "Exchanger", 1,
         cold_side},
        {"between two other components",
         {},
         "Cold In",
         0,
         "Hot Out",
         0,
         CrossLoopConnectionError().what()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->document->replace_project(two_water_loops(), std::nullopt);
        if (c.set_up)
            c.set_up(*this);
        const std::string before = file();
        const int steps = stack()->index();

        draw(c.from, c.outlet, c.to, c.inlet);
        EXPECT_EQ(status_message(*w), q(c.message));
        EXPECT_EQ(file(), before);
        EXPECT_EQ(stack()->index(), steps);
        EXPECT_EQ(w->canvas->connection_items.size(), project().connections.size());
    }
}

// ---------------------------------------------------------- Project tab

TEST_F(CoupledLoops, FlowSetByTheNetworkIsUndoableAndWrittenOnlyWhenSet) {
    ProjectTab* tab = w->project_tab;
    QCheckBox* check = tab->mass_flow_solved_check;
    EXPECT_EQ(check->text(), "Flow set by the network");
    tab->loop_combo->setCurrentIndex(1);  // Cold Water
    EXPECT_FALSE(check->isChecked());
    check->click();
    tab->apply_project_button->click();
    EXPECT_TRUE(loop("Cold Water").mass_flow_solved);
    EXPECT_FALSE(loop("Hot Water").mass_flow_solved);
    EXPECT_TRUE(w->document->is_dirty());

    stack()->undo();
    EXPECT_FALSE(loop("Cold Water").mass_flow_solved);
    EXPECT_FALSE(check->isChecked());
    stack()->redo();
    EXPECT_TRUE(loop("Cold Water").mass_flow_solved);
    EXPECT_TRUE(check->isChecked());

    // The file holds the flag for the one loop that has it.
    const std::string file_path = path("plant.orvane");
    ASSERT_TRUE(w->save_to(file_path));
    const JsonValue doc = parse_json(testing_support::read_text(file_path));
    const JsonArray& loops = doc.as_object().get("loops")->as_array();
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].as_object().get("mass_flow_solved"), nullptr);
    ASSERT_NE(loops[1].as_object().get("mass_flow_solved"), nullptr);
    EXPECT_EQ(*loops[1].as_object().get("mass_flow_solved"), JsonValue(true));

    ASSERT_TRUE(w->load_path(file_path, false));
    EXPECT_TRUE(loop("Cold Water").mass_flow_solved);
    EXPECT_TRUE(check->isChecked());  // the saved active loop is Cold Water
    tab->loop_combo->setCurrentIndex(0);
    EXPECT_FALSE(check->isChecked());

    // Cleared again, the loop writes no flag at all.
    tab->loop_combo->setCurrentIndex(1);
    check->click();
    tab->apply_project_button->click();
    EXPECT_FALSE(loop("Cold Water").mass_flow_solved);
    ASSERT_TRUE(w->save_to(file_path));
    EXPECT_EQ(testing_support::read_text(file_path).find("mass_flow_solved"), std::string::npos);
}

// -------------------------------------------------- temperature cross

// The texts the guided panel shows, top to bottom.
QStringList shown_texts(const GuidedPanel& panel) {
    QStringList out;
    for (int i = 0; i < panel.body->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(panel.body->itemAt(i)->widget());
        if (label && !label->isHidden())
            out << label->text();
    }
    return out;
}

TEST_F(CoupledLoops, ATemperatureCrossComesFirstInTheResultsAndTheGuidedPanel) {
    draw("Cold In", 0, "Exchanger", 1);
    draw("Exchanger", 1, "Cold Out", 0);
    ASSERT_EQ(project().connections.size(), 4u);
    ASSERT_TRUE(testing::solved(*w));

    // 300 kW takes the hot water far below the cold water's 20 °C inlet.
    const SolveResult& result = *w->document->solve_result();
    ASSERT_EQ(result.warnings.size(), 2u);
    const SolveWarning& cross = result.warnings[0];
    EXPECT_TRUE(cross.temperature_cross);
    EXPECT_NE(cross.message.find("Exchanger: temperature cross - the hot stream is "),
              std::string::npos)
        << cross.message;
    EXPECT_LT(cross.given, 0.0);
    const SolveWarning& ignored = result.warnings[1];
    EXPECT_FALSE(ignored.temperature_cross);
    EXPECT_EQ(ignored.key, "min_dT_K");

    const QStringList panel = shown_texts(*w->guided_panel);
    ASSERT_GE(panel.size(), 2);
    EXPECT_EQ(panel[0], QString::fromUtf8("\u26a0  ") + q(cross.message));
    EXPECT_EQ(panel[1], "Solved, but an exchanger's temperatures cross");
    EXPECT_EQ(w->guided_panel->level, "needs_info");

    EXPECT_EQ(w->results_tab->results_diagnosis_label->text(),
              QString::fromUtf8("Temperatures that cross:\n\u2022 ") + q(cross.message) +
                  QString::fromUtf8("\n\nInputs not used as given:\n\u2022 ") + q(ignored.message));
}

}  // namespace
}  // namespace orvane::ui
