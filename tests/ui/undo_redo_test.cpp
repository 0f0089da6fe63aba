// Undo and redo over the document, copy and paste, and the property editors'
// Enter and select-away rules, driven through the window's panels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest/QTest>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "domain/examples.h"
#include "fixtures.h"
#include "ui/component_library.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/project_tab.h"
#include "ui/scene.h"

namespace orvane::ui {
namespace {

using testing::item_of;
using testing::q;

// Edits projects through the window's actions, canvas and property editors, and takes the text of
// the project file as the measure: two states count as equal when their files match byte for byte.
// The canvas items and tree rows are a second picture of the same model, so many steps also check
// that the panels still agree with it. Random sessions combine both checks over hundreds of steps,
// while the smaller tests start from a three-component plant and pin down single commands,
// messages and names. The change comparison is tested on bare projects without a window, and the
// last tests repeat paste, undo and cancelling on over a thousand components.
std::string file_of(MainWindow& w) {
    return project_file_text(w.document->project());
}

// The canvas and the feature tree show exactly the model: every record has
// its item in project order, drawn where and as the record says, and every
// tree row reads the record's current name.
void expect_panels_agree(MainWindow& w, const std::string& where) {
    const Project& p = w.document->project();
    // Has to stop the function on a mismatch: the loop below steps the item iterator once per
    // record and would run past the end if there were fewer items than records.
    ASSERT_EQ(w.canvas->component_items.size(), p.components.size()) << where;
    auto item = w.canvas->component_items.begin();
    for (const Component& c : p.components) {
        ASSERT_EQ(item->first, c.id) << where;
        // Compares addresses, not contents: an item must refer to the live record in the project.
        // An item still bound to an old copy could look right now and miss the next edit.
        EXPECT_EQ(&item->second->component, &c) << where;
        EXPECT_EQ(item->second->pos(), QPointF(c.x, c.y)) << where << " " << c.name;
        EXPECT_EQ(item->second->rotation(), c.rotation) << where << " " << c.name;
        ++item;
    }
    // The same guard as for the components, since `wire` also advances once per record.
    ASSERT_EQ(w.canvas->connection_items.size(), p.connections.size()) << where;
    auto wire = w.canvas->connection_items.begin();
    for (const Connection& s : p.connections) {
        ASSERT_EQ(wire->first, s.id) << where;
        EXPECT_EQ(&wire->second->connection, &s) << where;
        EXPECT_EQ(wire->second->badge_text(), q(s.name.empty() ? s.id : s.name)) << where;
        ++wire;
    }
    // The tree: one row per loop, then its devices and its states, each in
    // the model's order and under its current name, and no other rows.
    ASSERT_EQ(w.feature_tree->topLevelItemCount(), static_cast<int>(p.loops.size())) << where;
    int l = 0;
    for (const Loop& loop : p.loops) {
        const QTreeWidgetItem* row = w.feature_tree->topLevelItem(l++);
        EXPECT_EQ(row->text(0), q(loop.name)) << where;
        EXPECT_EQ(row->text(1), q(loop.fluid)) << where;
        QStringList devices;
        QStringList states;
        // A stream belongs to the loop of the component it leaves. One that crosses between loops
        // is therefore listed once, under the loop where it starts.
        std::set<std::string> members;
        for (const Component* c : p.components_in_loop(loop.id)) {
            members.insert(c->id);
            // The id is added to the visible text because names can repeat after random renames;
            // without it two swapped rows of the same name would pass.
            devices << q(c->name) + " (" + q(c->kind) + ")" + " " + q(c->id);
        }
        for (const Connection& s : p.connections)
            if (members.count(s.from_component))
                states << q(s.name.empty() ? s.id : s.name) + " " + q(s.id);
        // Builds the same "text id" strings from a group's rows. The id is the second entry of the
        // row's data; value(1) gives an empty string when it is absent, which shows up as a
        // mismatch and not as a crash.
        const auto shown = [](const QTreeWidgetItem* group) {
            QStringList out;
            for (int r = 0; r < group->childCount(); ++r) {
                const QTreeWidgetItem* shown_row = group->child(r);
                out << shown_row->text(0) + " " +
                           shown_row->data(0, FEATURE_TREE_DATA_ROLE).toStringList().value(1);
            }
            return out;
        };
        // Child 0 of a loop's row holds its devices and child 1 its states. Comparing whole lists
        // also catches extra, missing and misplaced rows.
        EXPECT_EQ(shown(row->child(0)), devices) << where;
        EXPECT_EQ(shown(row->child(1)), states) << where;
    }
}

// Random edits through the panels, interleaved with undo and redo. After each
// step the panels agree with the model, and the file at each position of the
// undo stack is always the same bytes.
class RandomSession {
  public:
    // The window is held by reference and must outlive the session. A fixed seed makes a failing
    // run repeatable with the same build.
    RandomSession(MainWindow& window, unsigned seed) : w(window), rng(seed) {}

    void run(int steps) {
        QUndoStack* stack = w.document->undo_stack();
        // Records the state before the first step. The final check reads files[0], so the session
        // must begin with the undo stack at index 0, as in a newly built window.
        files[stack->index()] = file_of(w);
        for (int step = 0; step < steps; ++step) {
            const int count_before = stack->count();
            const int index_before = stack->index();
            const std::string what = one_step();
            const std::string where = "step " + std::to_string(step) + " (" + what + ")";
            expect_panels_agree(w, where);
            // A fatal failure inside expect_panels_agree returns only from that function, so it
            // has to be looked for here to end the run at the first bad step.
            if (::testing::Test::HasFatalFailure())
                return;
            const int index = stack->index();
            // Both numbers are needed. With 5 commands and the index at 4, a new command drops the
            // one that could be redone: the count stays 5 and only the index moves, to 5. Undo and
            // redo also move the index, hence their exclusion by name.
            const bool pushed = what != "undo" && what != "redo" &&
                                (stack->count() != count_before || index != index_before);
            if (pushed) {
                // A new command forgets what could be redone.
                ASSERT_EQ(index, index_before + 1) << where;
                // Positions up to index_before are still reachable by undo and keep their text.
                // With index_before at 3, entries 4 and above go, and the new state is stored as
                // entry 4.
                for (auto it = files.upper_bound(index_before); it != files.end();)
                    it = files.erase(it);
                files[index] = file_of(w);
            } else {
                // Reached by undo, redo and edits that pushed nothing. Each must stand at a
                // position already recorded and give the text stored for it, so a change to the
                // model made without a command fails here.
                ASSERT_TRUE(files.count(index)) << where;
                ASSERT_EQ(file_of(w), files[index]) << where;
            }
        }
        // Walks the whole history in both directions once more, which also visits positions that
        // the random undo steps did not happen to reach.
        while (stack->canUndo())
            w.action_undo->trigger();
        EXPECT_EQ(file_of(w), files[0]);
        expect_panels_agree(w, "after undoing everything");
        while (stack->canRedo())
            w.action_redo->trigger();
        // With nothing left to redo the index equals the count, so this is the text recorded for
        // the last command.
        EXPECT_EQ(file_of(w), files[stack->count()]);
        expect_panels_agree(w, "after redoing everything");
    }

    std::map<int, std::string> files;  // the file at each stack position

  private:
    // Gives a number from 0 to n - 1. n must be at least 1, since the distribution needs its lower
    // bound not to exceed its upper one; callers check for empty lists and missing ports first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Returns a pointer to the record itself, not to a copy. The list must not be empty, and the
    // pointer holds only until an edit removes the record. The iterator is advanced step by step,
    // so the list needs no random access.
    template <class List>
    auto* random_record(List& list) {
        auto it = list.begin();
        std::advance(it, pick(static_cast<int>(list.size())));
        return &*it;
    }

    // Carries out one random action and returns a label for it. run() gives meaning to "undo" and
    // "redo" alone; the other labels serve the failure messages. An action may push one command or
    // none, because run() expects the index to grow by exactly one when something was pushed.
    std::string one_step() {
        Project& p = w.document->project();
        // Of the 15 values, 0 to 2 undo, 3 redoes, 4 adds, 5 to 13 are the cases of the switch and
        // 14 falls to its default. Undo thus comes up in one step of five and redo in one of
        // fifteen, so new commands often land on a stack that still has something to redo.
        const int choice = pick(15);
        if (choice <= 2) {
            // May be tried with nothing left to undo. The index then stays where it is, and run()
            // compares the unchanged file.
            w.action_undo->trigger();
            return "undo";
        }
        if (choice == 3) {
            w.action_redo->trigger();
            return "redo";
        }
        if (choice == 4) {
            static const char* kinds[] = {"Boiler", "Turbine",  "Pump",        "Condenser",
                                          "Mixer",  "Splitter", "Recuperator", "Heater"};
            w.canvas->add_component_at_center(kinds[pick(8)]);
            return "add";
        }
        // The record picked next needs a list that is not empty. An emptied plant can therefore
        // only be undone, redone or added to until it has a component again.
        if (p.components.empty())
            return "nothing";
        Component* c = random_record(p.components);
        switch (choice) {
            case 5: {  // delete a component, a stream, or both
                std::vector<std::string> streams;
                if (!p.connections.empty() && pick(2))
                    streams.push_back(random_record(p.connections)->id);
                // The component is included two times out of three, and a stream half the time
                // when there are any. Both lists can come out empty, one time in six, which tests
                // deleting with nothing selected.
                w.canvas->select(
                    pick(3) ? std::vector<std::string>{c->id} : std::vector<std::string>{},
                    streams);
                w.action_delete->trigger();
                return "delete";
            }
            case 6: {
                ComponentItem* item = item_of(w, *c);
                // Shifts by -5 to 5 steps of 24 along each axis, so by at most 120. Both shifts
                // can be zero, a move that goes nowhere. Only the item is moved here; that the
                // record follows is checked by expect_panels_agree.
                item->setPos(c->x + 24.0 * (pick(11) - 5), c->y + 24.0 * (pick(11) - 5));
                return "move";
            }
            case 7:
                w.canvas->select({c->id});
                w.action_rotate->trigger();
                return "rotate";
            case 8: {  // onto any port, occupied or not, maybe across loops
                // May be the same component as `c`, so a component can also be connected to
                // itself.
                Component* to = random_record(p.components);
                const ComponentSpec& from_spec = COMPONENT_SPECS.at(c->kind);
                const ComponentSpec& to_spec = COMPONENT_SPECS.at(to->kind);
                // Some kinds have no port on one side, and pick(0) would have no valid range.
                if (from_spec.outputs == 0 || to_spec.inputs == 0)
                    return "nothing";
                // A connection takes two clicks, first an outlet and then an inlet, and the pair
                // must amount to one command at most.
                w.canvas->port_clicked(c->id, PortDirection::Out, pick(from_spec.outputs));
                w.canvas->port_clicked(to->id, PortDirection::In, pick(to_spec.inputs));
                return "connect";
            }
            case 9: {  // the component editor, sometimes with a field that does not parse
                w.canvas->select({c->id});
                PropertiesTab* tab = w.properties_tab;
                for (auto& [key, editor] : tab->property_editors()) {
                    auto* line = qobject_cast<QLineEdit*>(editor);
                    // Editors that are not line edits are skipped, and each line edit is changed
                    // one time in three. An apply can thus carry several changes, one or none.
                    if (!line || pick(3) != 0)
                        continue;
                    // Only 50 names are possible, so renames do collide. The other fields get a
                    // number from 1 to 900, or one time in four a text that does not parse.
                    if (key == NAME_EDITOR_KEY)
                        line->setText("Part " + QString::number(pick(50)));
                    else
                        line->setText(pick(4) ? QString::number(pick(900) + 1) : "abc");
                }
                tab->apply_button()->click();
                return "apply component";
            }
            case 10: {
                if (p.connections.empty())
                    return "nothing";
                Connection* s = random_record(p.connections);
                w.canvas->select({}, {s->id});
                PropertiesTab* tab = w.properties_tab;
                for (auto& [key, line] : tab->constraint_editors()) {
                    // Of six values, 0 sets a number from 10 to 509, 1 clears the constraint, 2
                    // types something that is not a number, and 3 to 5 leave the field alone, so
                    // half the fields keep what they had.
                    const int r = pick(6);
                    if (r == 0)
                        line->setText(QString::number(pick(500) + 10));
                    else if (r == 1)
                        line->setText("");
                    else if (r == 2)
                        line->setText("oops");
                }
                // Renames one time in four, and with just two names to choose from, so several
                // streams soon share a name.
                if (pick(4) == 0)
                    static_cast<QLineEdit*>(*tab->property_editors().get(NAME_EDITOR_KEY))
                        ->setText(pick(2) ? "Feed" : "State 9");
                // Sends the signal of the Enter key directly, so this case applies by Enter where
                // the component case uses the button.
                emit static_cast<QLineEdit*>(*tab->property_editors().get(NAME_EDITOR_KEY))
                    ->returnPressed();
                return "apply stream";
            }
            case 11: {
                std::vector<std::string> group{c->id};
                Component* other = random_record(p.components);
                // The second pick can be the same record. Its id is then not added again, and the
                // group has one member.
                if (other != c)
                    group.push_back(other->id);
                w.canvas->select(group);
                if (pick(2)) {
                    w.action_copy->trigger();
                    // Copying must not touch the undo stack: the step covers both actions, and
                    // run() accepts one new command for the two together.
                    w.action_paste->trigger();
                    return "copy and paste";
                }
                w.action_duplicate->trigger();
                return "duplicate";
            }
            case 12:
                w.project_tab->add_loop_button->click();
                return "add loop";
            case 13: {
                // Keeps at least one loop in the project.
                if (p.loops.size() < 2)
                    return "nothing";
                w.document->delete_loop(random_record(p.loops)->id);
                return "delete loop";
            }
            default: {
                ProjectTab* tab = w.project_tab;
                // One time in three the mass flow does not parse while the other fields are valid,
                // so a partly refused apply must still be undone exactly. Name, fluid, title and
                // flow are applied by one click and may push only one command.
                tab->mass_flow_edit->setText(pick(3) ? QString::number(pick(20) + 1) : "lots");
                tab->loop_name_edit->setText("Loop " + QString::number(pick(9)));
                tab->fluid_combo->setCurrentIndex(pick(tab->fluid_combo->count()));
                tab->title_edit->setText("Plant " + QString::number(pick(5)));
                tab->apply_project_button->click();
                return "loop settings";
            }
        }
    }

    MainWindow& w;
    std::mt19937 rng;
};

TEST(UndoRedo, RandomSessionsOverTheWorkedExamplesUndoAndRedoByteForByte) {
    struct Case {
        const char* example;
        unsigned seed;
    };
    const Case cases[] = {{"T1", 11u}, {"T4", 23u}, {"C2", 37u}, {"F3", 41u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.example);
        MainWindow w(examples::find_example(c.example)->build());
        // Taken apart from the session's own record, so that the last comparison does not depend
        // on its bookkeeping.
        const std::string start = file_of(w);
        RandomSession session(w, c.seed);
        session.run(300);
        if (HasFatalFailure())
            return;
        // Guards against a session that passes because nearly all of its 300 steps did nothing.
        EXPECT_GT(w.document->undo_stack()->count(), 20);
        // run() ends with everything redone, so the stack has to be emptied again here.
        while (w.document->undo_stack()->canUndo())
            w.action_undo->trigger();
        EXPECT_EQ(file_of(w), start);
        // Index 0 is the state the window was opened with, so coming back to it must also clear
        // the unsaved mark.
        EXPECT_FALSE(w.document->is_dirty());
    }
}

// The order of the records is the order of the tables and the file: a
// change tells of it only when records that stay change places.
TEST(ModelChange, TellsOfANewOrderOnlyWhenRecordsThatStayChangePlaces) {
    struct Case {
        const char* target;  // letters of the records kept, in order; '+' a new one
        bool reordered;
    };
    // "A+B+CD" puts new records between the old ones, yet A, B, C and D still follow each other,
    // so it is no reordering. "BACD" swaps two records that stay. "DCBA+" turns the order round
    // and adds one as well.
    const Case cases[] = {{"ABCD+", false},  {"ACD", false}, {"+ABCD", false}, {"D", false},
                          {"A+B+CD", false}, {"BACD", true}, {"ACB", true},    {"DCBA+", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Project before;
        for (int i = 0; i < 4; ++i)
            before.add_component("Heater", 240.0 * i, 0.0);
        // Joins the heaters in a row, giving three streams: A to B, B to C and C to D.
        for (int i = 0; i + 1 < 4; ++i)
            before.add_connection(std::next(before.components.begin(), i)->id, 0,
                                  std::next(before.components.begin(), i + 1)->id, 0);
        // Starting from a copy keeps the ids, the loop and the settings equal, so only the record
        // lists can differ.
        Project target = before;
        target.components.clear();
        for (const char* k = c.target; *k; ++k) {
            // A letter is turned into a position in the original list: 'C' - 'A' is 2, the third
            // heater. The record is copied with its id, which makes it count as kept and not as
            // new.
            if (*k == '+')
                target.components.push_back(Component{new_id("cmp"), "Heater", "Heater 9"});
            else
                target.components.push_back(*std::next(before.components.begin(), *k - 'A'));
        }
        // The streams follow the same pattern over their three records.
        std::list<Connection> streams;
        // There is no stream D, so "DCBA+" becomes C, B, A and "D" leaves no stream at all. A
        // stream may name a heater that the target lacks, as in "ACD"; only the records are
        // compared here, not whether the plant is complete.
        for (const char* k = c.target; *k; ++k)
            if (*k >= 'A' && *k <= 'C')
                streams.push_back(*std::next(before.connections.begin(), *k - 'A'));
        target.connections = streams;
        // Comparing alone tells of the same change and leaves both as they were.
        const ModelChange compared = compare_states(before, target);
        Project live = before;
        const ModelChange change = apply_state(live, target);
        EXPECT_EQ(compared.components_added, change.components_added);
        EXPECT_EQ(compared.components_removed, change.components_removed);
        EXPECT_EQ(compared.connections_removed, change.connections_removed);
        EXPECT_EQ(compared.settings_changed, change.settings_changed);
        EXPECT_EQ(compared.connection_order_changed, change.connection_order_changed);
        // A new order of the components is reported as changed settings. Nothing else among the
        // settings differs in these cases, so the flag can stand for the order alone.
        EXPECT_EQ(change.settings_changed, c.reordered);
        EXPECT_EQ(change.connection_order_changed, c.reordered);
        EXPECT_EQ(
            change.components_added.size(),
            static_cast<std::size_t>(std::count(c.target, c.target + std::strlen(c.target), '+')));
        // The reported change could be right while the result is not, so the whole project is
        // compared after applying it.
        EXPECT_EQ(live.to_dict(), target.to_dict());
    }
    // A moved record and a renamed one.
    Project before;
    const std::string a = before.add_component("Heater", 0.0, 0.0).id;
    const std::string b = before.add_component("Heater", 240.0, 0.0).id;
    Project target = before;
    target.components.front().x = 48.0;
    target.components.back().name = "Reheater";
    const ModelChange compared = compare_states(before, target);
    // A change of position is listed as moved and a change of name as changed. Comparing the full
    // lists shows that neither heater appears in both.
    EXPECT_EQ(compared.components_moved, std::vector<std::string>{a});
    EXPECT_EQ(compared.components_changed, std::vector<std::string>{b});
    // Checked before apply_state writes to the same project, since afterwards x would be 48 in any
    // case.
    EXPECT_EQ(before.components.front().x, 0.0);
    const ModelChange applied = apply_state(before, target);
    EXPECT_EQ(applied.components_moved, compared.components_moved);
    EXPECT_EQ(applied.components_changed, compared.components_changed);
}

// A shown window over a ring of sixty heaters: deleting one takes two wires
// off the scene after their records are gone, and the scene asks each wire
// for its bounds (badge text included) as it leaves. Undo and redo bring the
// same records back and forth.
TEST(UndoRedo, DeletesAndUndoesOnAShownLargeCanvas) {
    Project ring;
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(
            ring.add_component("Heater", 120.0 + 230.0 * (i % 10), 110.0 + 175.0 * (i / 10)).id);
    // The remainder closes the ring: heater 59 feeds heater 0. Each heater thus has one wire in
    // and one out, and deleting any of them removes two.
    for (std::size_t i = 0; i < ids.size(); ++i)
        ring.add_connection(ids[i], 0, ids[(i + 1) % ids.size()], 0);
    MainWindow w(std::move(ring));
    w.show();
    w.canvas->fit_view();
    QApplication::processEvents();
    const std::string start = file_of(w);
    // One victim from the middle of the list and one from each end, because putting a record back
    // in first or last place is where a restored order is most easily lost.
    for (const std::size_t victim : {35u, 0u, 59u}) {
        w.canvas->select({ids[victim]});
        w.action_delete->trigger();
        // Lets the shown canvas repaint while the records are gone; an item still referring to a
        // deleted record would be used at this point.
        QApplication::processEvents();
        expect_panels_agree(w, "delete " + std::to_string(victim));
        const std::string deleted = file_of(w);
        for (int round = 0; round < 3; ++round) {
            w.action_undo->trigger();
            QApplication::processEvents();
            expect_panels_agree(w, "undo " + std::to_string(victim));
            EXPECT_EQ(file_of(w), start);
            w.action_redo->trigger();
            QApplication::processEvents();
            expect_panels_agree(w, "redo " + std::to_string(victim));
            EXPECT_EQ(file_of(w), deleted);
        }
        // Leaves the ring whole for the next victim. The following delete then also has to discard
        // this one's redo.
        w.action_undo->trigger();
        QApplication::processEvents();
    }
    EXPECT_EQ(file_of(w), start);
}

// Boiler 1 (0, 0) → Turbine 1 (300, 0), Pump 1 (0, 200), all in Loop 1.
struct Editing : ::testing::Test {
    MainWindow w;
    std::string boiler, turbine, pump;
    // The plant is built by document commands, so the undo stack is not empty when a test starts.
    // Marking it clean makes this point, and not the empty project, the saved state.
    void SetUp() override {
        boiler = w.document->add_component("Boiler", 0, 0).id;
        turbine = w.document->add_component("Turbine", 300, 0).id;
        pump = w.document->add_component("Pump", 0, 200).id;
        w.document->connect_ports(boiler, 0, turbine, 0);
        w._mark_clean();
    }
    Project& project() { return w.document->project(); }
};

TEST_F(Editing, TheEditMenuNamesTheCommandAndFollowsTheStack) {
    // "Undo Connect State 1" comes from the last command of SetUp, and redo is bare because
    // nothing has been undone yet.
    EXPECT_EQ(testing::action_texts(w.edit_menu->actions()),
              (QStringList{"Undo Connect State 1", "Redo", "|", "Cut", "Copy", "Paste", "Duplicate",
                           "Select All", "|", "Rotate 90", "Flip", "Delete"}));
    EXPECT_FALSE(w.action_redo->isEnabled());
    EXPECT_EQ(w.action_undo->shortcut(), QKeySequence(QKeySequence::Undo));
    EXPECT_EQ(w.action_redo->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}));
    EXPECT_EQ(w.action_cut->shortcut(), QKeySequence("Ctrl+X"));
    EXPECT_EQ(w.action_copy->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(w.action_paste->shortcut(), QKeySequence("Ctrl+V"));
    EXPECT_EQ(w.action_duplicate->shortcut(), QKeySequence("Ctrl+D"));

    w.canvas->select({boiler});
    w.action_delete->trigger();
    EXPECT_EQ(w.action_undo->text(), "Undo Delete Boiler 1");
    w.action_undo->trigger();
    // An undone command moves its name to the redo entry, while the undo entry falls back to the
    // command before it.
    EXPECT_EQ(w.action_redo->text(), "Redo Delete Boiler 1");
    EXPECT_EQ(w.action_undo->text(), "Undo Connect State 1");
    w.action_undo->trigger();
    EXPECT_EQ(w.action_redo->text(), "Redo Connect State 1");
}

TEST_F(Editing, UndoingBackToTheSavedStateMakesTheWindowCleanAgain) {
    const QString clean_title = w.windowTitle();
    w.canvas->select({pump});
    w.action_rotate->trigger();
    EXPECT_TRUE(w.document->is_dirty());
    const QString suffix = QString::fromUtf8(" — Orvane Studio");
    // The next line cuts off as many characters as the suffix has, which gives the project's part
    // of the title only if the title really ends that way.
    ASSERT_TRUE(clean_title.endsWith(suffix));
    // The star stands directly after the project's part, before the suffix: the suffix is cut off,
    // "*" is added and the suffix is put back.
    EXPECT_EQ(w.windowTitle(), clean_title.chopped(suffix.size()) + "*" + suffix);
    w.action_undo->trigger();
    EXPECT_FALSE(w.document->is_dirty());
    EXPECT_EQ(w.windowTitle(), clean_title);
    // The saved state lies behind the redone command, so moving forward from it counts as a change
    // again.
    w.action_redo->trigger();
    EXPECT_TRUE(w.document->is_dirty());
}

TEST_F(Editing, UndoOfADeleteRestoresIdsNamesSettingsAndOrderByteForByte) {
    // These writes go straight to the record; commit then turns both into one command. Without it
    // the later undo would have no state holding the efficiency and rotation to return to.
    project().component(turbine).properties.set("efficiency", 0.77);
    project().component(turbine).rotation = 180;
    w.document->commit("Edit Turbine 1");
    const std::string before = file_of(w);
    w.canvas->select({turbine});
    w.action_delete->trigger();
    EXPECT_EQ(project().components.size(), 2u);
    // The only stream ended at the turbine and goes with it, within the same command, so one undo
    // has to bring back both.
    EXPECT_TRUE(project().connections.empty());
    w.action_undo->trigger();
    EXPECT_EQ(file_of(w), before);
    expect_panels_agree(w, "after undo");
    // The restored wire is routed between the restored bodies.
    const ConnectionItem* wire = w.canvas->connection_items.begin()->second;
    EXPECT_FALSE(wire->route().empty());
}

TEST_F(Editing, ConnectingOntoAnOccupiedOutletIsUndoneWithTheReplacedStream) {
    const std::string before = file_of(w);
    const std::string old_id = project().connections.front().id;
    // Outlet 0 of the boiler already feeds the turbine. The second click therefore replaces that
    // stream: the count stays at one, but the id is new.
    w.canvas->port_clicked(boiler, PortDirection::Out, 0);
    w.canvas->port_clicked(pump, PortDirection::In, 0);
    ASSERT_EQ(project().connections.size(), 1u);
    EXPECT_NE(project().connections.front().id, old_id);
    // The new stream takes over the freed name, so this text equals that of the command before it.
    // Only the ids tell the two streams apart.
    EXPECT_EQ(w.action_undo->text(), "Undo Connect State 1");
    w.action_undo->trigger();
    EXPECT_EQ(file_of(w), before);
    ASSERT_EQ(w.canvas->connection_items.size(), 1u);
    EXPECT_EQ(w.canvas->connection_items.begin()->first, old_id);
}

TEST_F(Editing, OneDragIsOneMoveCommand) {
    w.show();
    QApplication::processEvents();
    w.canvas->view->centerOn(150, 100);
    QApplication::processEvents();
    QWidget* viewport = w.canvas->view->viewport();
    // A point on the boiler's body but away from its centre, mapped after the view has been
    // centred so that it stays valid during the drag.
    const QPoint start = w.canvas->view->mapFromScene(QPointF(-20, 20));
    const int before = w.document->undo_stack()->count();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // Five moves of 20 pixels each, ending 100 pixels up. The intermediate positions must not
    // become commands of their own, so the count below grows by one and not by five.
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(viewport, start + QPoint(0, -20 * i));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(0, -100));
    // Only the direction is checked, as the distance in the scene depends on the view.
    EXPECT_LT(project().component(boiler).y, 0.0);
    EXPECT_EQ(w.document->undo_stack()->count(), before + 1);
    EXPECT_EQ(w.action_undo->text(), "Undo Move Boiler 1");
    w.action_undo->trigger();
    EXPECT_EQ(project().component(boiler).y, 0.0);
    EXPECT_EQ(item_of(w, boiler)->pos(), QPointF(0, 0));
}

TEST_F(Editing, AMoveKeepsTheResultAndAnEditDropsIt) {
    // An otherwise empty result is enough, since the test asks only whether the document still
    // holds one.
    SolveResult held;
    held.success = true;
    w.document->hold_result(held);
    // Moves the item itself, the way the canvas does. Undoing the move must keep the result as
    // well, whereas deleting the pump changes the plant.
    item_of(w, pump)->setPos(0, 300);
    EXPECT_TRUE(w.document->solve_result());
    w.action_undo->trigger();
    EXPECT_TRUE(w.document->solve_result());
    w.canvas->select({pump});
    w.action_delete->trigger();
    EXPECT_FALSE(w.document->solve_result());
}

TEST_F(Editing, EnterInAFieldAppliesTheEditor) {
    w.canvas->select({boiler});
    auto* name =
        static_cast<QLineEdit*>(*w.properties_tab->property_editors().get(NAME_EDITOR_KEY));
    name->setText("HP Boiler");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(project().component(boiler).name, "HP Boiler");
    // The command is named after the component as it is called once the edit is applied, not by
    // its old name.
    EXPECT_EQ(w.action_undo->text(), "Undo Edit HP Boiler");
    EXPECT_EQ(w.statusBar()->currentMessage(), "Applied properties to HP Boiler.");
}

TEST_F(Editing, SelectingAwayAppliesUnappliedChangesAsOneCommand) {
    w.canvas->select({boiler});
    PropertiesTab* tab = w.properties_tab;
    const ComponentSpec& spec = COMPONENT_SPECS.at("Boiler");
    const FieldSpec* number_field = nullptr;
    const FieldSpec* other_number = nullptr;
    // Takes the first two number fields the catalogue lists, so the test does not depend on
    // particular keys. If the second was found, the first was too, so checking the second is
    // enough.
    for (const FieldSpec& f : spec.fields) {
        if (f.kind != "float")
            continue;
        if (!number_field)
            number_field = &f;
        else if (!other_number)
            other_number = &f;
    }
    ASSERT_NE(other_number, nullptr);
    static_cast<QLineEdit*>(*tab->property_editors().get(number_field->key))->setText("12.5");
    static_cast<QLineEdit*>(*tab->property_editors().get(other_number->key))->setText("many");
    static_cast<QLineEdit*>(*tab->property_editors().get(NAME_EDITOR_KEY))->setText("B-1");
    const PropertyValue* stored = project().component(boiler).properties.get(other_number->key);
    ASSERT_NE(stored, nullptr);
    // A copy, because `stored` points into the record that the coming apply may change; comparing
    // through the pointer could compare the value with itself.
    const PropertyValue kept = *stored;
    const int before = w.document->undo_stack()->count();

    // The change of selection is what applies the three edits. The number and the name are
    // accepted and the text "many" is refused, without holding back the other two or the new
    // selection.
    w.canvas->select({turbine});
    const Component& b = project().component(boiler);
    EXPECT_EQ(b.name, "B-1");
    EXPECT_EQ(std::get<double>(*b.properties.get(number_field->key)), 12.5);
    EXPECT_EQ(*b.properties.get(other_number->key), kept);  // refused on its own
    EXPECT_EQ(w.statusBar()->currentMessage(),
              q(other_number->label) + " must be a number - that field was not changed.");
    // Two accepted fields still make one command, so a single undo takes back the whole visit to
    // the editor.
    EXPECT_EQ(w.document->undo_stack()->count(), before + 1);
    EXPECT_EQ(tab->edited_component_id(), turbine);
    // Selecting away again without typing adds nothing.
    w.canvas->select({pump});
    EXPECT_EQ(w.document->undo_stack()->count(), before + 1);
}

TEST_F(Editing, UndoShowsTheModelsValuesInTheOpenEditor) {
    w.canvas->select({boiler});
    auto* name =
        static_cast<QLineEdit*>(*w.properties_tab->property_editors().get(NAME_EDITOR_KEY));
    name->setText("Renamed");
    w.properties_tab->apply_button()->click();
    w.action_undo->trigger();
    // Looked up again after the undo, so the test does not rely on the earlier pointer should the
    // editor have been rebuilt with new widgets.
    name = static_cast<QLineEdit*>(*w.properties_tab->property_editors().get(NAME_EDITOR_KEY));
    EXPECT_EQ(name->text(), "Boiler 1");
    EXPECT_FALSE(w.properties_tab->has_unapplied_changes());
}

// --------------------------------------------------------------- clipboard

TEST_F(Editing, CopyPutsTheGroupOnTheClipboardAsOurTypeAndAsText) {
    w.canvas->select({boiler, turbine});
    w.action_copy->trigger();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasFormat(FRAGMENT_MIME_TYPE));
    const JsonValue doc = parse_json(data->data(FRAGMENT_MIME_TYPE).toStdString());
    EXPECT_EQ(doc.as_object().get("components")->as_array().size(), 2u);
    // Only the two components were selected. The stream is copied because both of its ends are in
    // the group.
    EXPECT_EQ(doc.as_object().get("connections")->as_array().size(), 1u);
    // The plain text is the same document, which is what allows a group to be pasted from text
    // alone, as a later test does.
    EXPECT_EQ(data->text().toStdString(), data->data(FRAGMENT_MIME_TYPE).toStdString());
    EXPECT_FALSE(w.document->is_dirty());
}

TEST_F(Editing, PasteGivesNewIdsCatalogueNamesAndAFreeSpot) {
    w.canvas->select({boiler, turbine});
    w.action_copy->trigger();
    w.action_paste->trigger();
    ASSERT_EQ(project().components.size(), 5u);
    ASSERT_EQ(project().connections.size(), 2u);
    auto it = project().components.begin();
    // Pasted records are added after the three existing ones, so the copies start at position 3,
    // in the order of the group.
    std::advance(it, 3);
    const Component& b2 = *it;
    const Component& t2 = *std::next(it);
    EXPECT_EQ(b2.name, "Boiler 2");
    EXPECT_EQ(t2.name, "Turbine 2");
    EXPECT_NE(b2.id, boiler);
    const Connection& s2 = project().connections.back();
    EXPECT_EQ(s2.from_component, b2.id);
    EXPECT_EQ(s2.to_component, t2.id);
    EXPECT_EQ(s2.name, "State 2");
    // Same layout, shifted on the grid, no body on another.
    EXPECT_EQ(t2.x - b2.x, 300.0);
    // The original boiler stands at 0, so its copy's x is the shift itself, and a remainder of 0
    // means a whole number of 24-unit grid steps.
    EXPECT_EQ(std::fmod(b2.x, 24.0), 0.0);
    // Two bodies overlap only when they are closer than 110 across and closer than 72 down. Boiler
    // and turbine, 300 apart in the same row, pass on the first distance alone.
    for (const Component& a : project().components)
        for (const Component& b : project().components)
            if (&a != &b) {
                EXPECT_FALSE(std::abs(a.x - b.x) < 110 && std::abs(a.y - b.y) < 72)
                    << a.name << " on " << b.name;
            }
    // The pasted group is selected and is one command.
    EXPECT_EQ(w.canvas->selected_component_ids(), (std::vector<std::string>{b2.id, t2.id}));
    EXPECT_EQ(w.action_undo->text(), "Undo Paste 2 Components");
    w.action_undo->trigger();
    EXPECT_EQ(project().components.size(), 3u);
}

// Each copy is named by its kind and the count of that kind with it, in the
// order of the group; undo and redo of the pastes give back each state whole,
// and the canvas keeps one item per record through them.
TEST_F(Editing, RepeatedPastesNameEachCopyInTurnAndUndoRedoRestoreExactly) {
    // Compares the whole project as text, so ids, order and settings count as well as names.
    const auto state = [&] { return write_json(project().to_dict()); };
    const auto names = [&] {
        std::vector<std::string> out;
        for (const Component& c : project().components)
            out.push_back(c.name);
        return out;
    };
    const std::string start = state();
    w.canvas->select({boiler, turbine, pump});
    // Duplicating turns three components into six. Copying and pasting those six gives twelve, and
    // the streams go from one to two to four.
    w.action_duplicate->trigger();
    const std::string once = state();
    std::vector<std::string> all;
    for (const Component& c : project().components)
        all.push_back(c.id);
    w.canvas->select(all);
    w.action_copy->trigger();
    w.action_paste->trigger();
    const std::string twice = state();
    // The second group holds two boilers, and its order is kept: Boiler 3 is followed by Turbine 3
    // and Pump 3 before Boiler 4 comes.
    EXPECT_EQ(names(), (std::vector<std::string>{"Boiler 1", "Turbine 1", "Pump 1", "Boiler 2",
                                                 "Turbine 2", "Pump 2", "Boiler 3", "Turbine 3",
                                                 "Pump 3", "Boiler 4", "Turbine 4", "Pump 4"}));
    EXPECT_EQ(project().connections.size(), 4u);
    // Goes back two commands, forward two and back one again, so each state is reached from the
    // neighbouring ones. The expected texts are references to the locals above, which outlive the
    // table.
    const struct {
        QAction* action;
        const std::string& expected;
    } steps[] = {{w.action_undo, once},
                 {w.action_undo, start},
                 {w.action_redo, once},
                 {w.action_redo, twice},
                 {w.action_undo, once}};
    for (const auto& step : steps) {
        step.action->trigger();
        QApplication::processEvents();
        EXPECT_EQ(state(), step.expected);
        EXPECT_EQ(w.canvas->component_items.size(), project().components.size());
        EXPECT_EQ(w.canvas->connection_items.size(), project().connections.size());
    }
}

TEST_F(Editing, CutRemovesAndPasteBringsBack) {
    w.canvas->select({pump});
    w.action_cut->trigger();
    EXPECT_EQ(project().components.size(), 2u);
    EXPECT_EQ(w.action_undo->text(), "Undo Cut Pump 1");
    w.action_paste->trigger();
    EXPECT_EQ(project().components.size(), 3u);
    // With the original gone the copy is the first pump again, so it gets the number 1 and not 2.
    EXPECT_EQ(project().components.back().name, "Pump 1");
}

TEST_F(Editing, DuplicateLeavesTheClipboardAlone) {
    QApplication::clipboard()->setText("hello");
    w.canvas->select({turbine});
    w.action_duplicate->trigger();
    EXPECT_EQ(project().components.back().name, "Turbine 2");
    // The command is named after the copy, not after the turbine it was made from.
    EXPECT_EQ(w.action_undo->text(), "Undo Duplicate Turbine 2");
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    // Text that is not a group of ours pastes nothing.
    w.action_paste->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), NOTHING_TO_PASTE_MESSAGE);
}

// A group whose positions are not finite or lie off the canvas (or would,
// once moved to a free spot) is not pasted: the canvas would show nothing and
// the next save would hold NaN. The status line says which record is at fault.
TEST_F(Editing, PasteRefusesGroupsThatDoNotLieOnTheCanvas) {
    // The coordinates go in as raw text without quotes. That lets the group carry NaN and Infinity
    // as bare values.
    auto fragment = [](const char* x, const char* y) {
        return std::string(R"({"format": "orvane-fragment", "components": [{"id": "c", )"
                           R"("kind": "Pump", "name": "Feed pump", "x": )") +
               x + ", \"y\": " + y + "}], \"connections\": []}";
    };
    // The first two positions are not finite and the third is finite but out of range. The fourth
    // lies exactly on the limit and is allowed as it stands; it is refused because moving the copy
    // to a free spot would carry it over the edge.
    const std::tuple<const char*, const char*, QString> refused[] = {
        {"NaN", "0",
         "The \"x\" member of the component \"Feed pump\" is NaN; it must be a finite number."},
        {"0", "Infinity",
         "The \"y\" member of the component \"Feed pump\" is Infinity; it must be a finite "
         "number."},
        {"1e308", "0",
         "The \"x\" member of the component \"Feed pump\" is 1e+308; positions must lie between "
         "-10000000 and 10000000."},
        {"10000000", "0",
         "The copy of \"Feed pump\" would lie beyond the canvas, whose positions run from "
         "-10000000 to 10000000."},
    };
    for (const auto& [x, y, message] : refused) {
        QApplication::clipboard()->setText(QString::fromStdString(fragment(x, y)));
        w.action_paste->trigger();
        EXPECT_EQ(project().components.size(), 3u) << x << ", " << y;
        EXPECT_EQ(w.statusBar()->currentMessage(), message);
    }
    EXPECT_FALSE(w.document->is_dirty());
    // The same group on the canvas is pasted; text that is no group of ours
    // still says there is nothing to paste.
    QApplication::clipboard()->setText(QString::fromStdString(fragment("480", "-96")));
    w.action_paste->trigger();
    ASSERT_EQ(project().components.size(), 4u);
    // The copy is shifted by the same amount along both axes. A shift of 24, for instance, would
    // give x = 504 and y = -72. The test works out the shift from x and so does not fix its size.
    EXPECT_EQ(project().components.back().y, -96.0 + (project().components.back().x - 480.0));
    // This text also holds a NaN, but it is not a group. It must get the general message and not
    // the one about positions.
    QApplication::clipboard()->setText("{\"x\": NaN}");
    w.action_paste->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), NOTHING_TO_PASTE_MESSAGE);
}

TEST(Clipboard, PastesBetweenTwoWindowsIntoTheOtherWindowsActiveLoop) {
    MainWindow source(examples::find_example("T1")->build());
    MainWindow target(examples::build_c2_two_loop_project());
    std::vector<std::string> all;
    for (const Component& c : source.document->project().components)
        all.push_back(c.id);
    source.canvas->select(all);
    source.action_copy->trigger();

    Project& p = target.document->project();
    const Loop& second = *std::next(p.loops.begin());
    // Choosing the loop in the project panel makes it the active one, which decides where pasted
    // components go. The ASSERT below makes sure that this happened before anything is pasted.
    target.project_tab->loop_combo->setCurrentIndex(1);
    ASSERT_EQ(p.active_loop_id, second.id);
    const std::size_t components = p.components.size();
    const std::size_t connections = p.connections.size();
    // The second loop already has states of its own, so they are counted first and added to the
    // expected number afterwards.
    const int second_states = target.feature_tree->topLevelItem(1)->child(1)->childCount();
    target.action_paste->trigger();

    ASSERT_EQ(p.components.size(), components + all.size());
    ASSERT_EQ(p.connections.size(), connections + source.document->project().connections.size());
    std::set<std::string> old_ids(all.begin(), all.end());
    // Skips the components that were there before; the pasted ones follow them at the end of the
    // list.
    auto c = p.components.begin();
    std::advance(c, static_cast<long>(components));
    for (; c != p.components.end(); ++c) {
        EXPECT_EQ(c->loop_id, second.id) << c->name;
        // New ids are given even though the copies go into another project, where the old ones
        // might not have clashed.
        EXPECT_FALSE(old_ids.count(c->id));
    }
    // The pasted streams run in the other loop and are listed there.
    const QTreeWidgetItem* states = target.feature_tree->topLevelItem(1)->child(1);
    EXPECT_EQ(states->childCount(),
              static_cast<int>(source.document->project().connections.size()) + second_states);
    expect_panels_agree(target, "after paste");
    // The source is untouched.
    EXPECT_FALSE(source.document->is_dirty());
}

}  // namespace
}  // namespace orvane::ui

namespace orvane::ui {
namespace {

// Pumps feeding heaters on a grid wider and taller than the canvas's first
// scene rectangle.
Project wide_grid(int pairs) {
    Project project;
    // Places 40 components to a row, pumps at even and heaters at odd numbers. With 600 pairs this
    // makes 1200 components in 30 rows, spread over 9360 by 5568 units.
    for (int i = 0; i < 2 * pairs; ++i) {
        Component& c =
            project.add_component(i % 2 ? "Heater" : "Pump", 240.0 * (i % 40), 192.0 * (i / 40));
        // The heater was just added and is the last record, so the second from the end is the pump
        // it belongs to.
        if (i % 2)
            project.add_connection(std::prev(project.components.end(), 2)->id, 0, c.id, 0);
    }
    return project;
}

TEST(BulkEditing, ALargePasteIsToldOnceCoversTheSceneListsEveryRowAndUndoesWhole) {
    MainWindow w(wide_grid(600));
    QSignalSpy told(w.canvas, &CanvasPanel::selection_changed);
    w.action_select_all->trigger();
    w.action_copy->trigger();
    // Forgets the signals sent by selecting everything, so that the count below belongs to the
    // paste alone.
    told.clear();
    w.action_paste->trigger();
    const Project& project = w.document->project();
    ASSERT_EQ(project.components.size(), 2400u);
    EXPECT_EQ(told.count(), 1);  // the panels hear of the pasted group once
    EXPECT_EQ(w.canvas->selected_component_ids().size(), 1200u);
    EXPECT_EQ(w.canvas->selected_connection_ids().size(), 600u);
    // Every body lies inside the scene, so the view scrolls to each one.
    EXPECT_TRUE(w.canvas->scene->sceneRect().contains(w.canvas->scene->itemsBoundingRect()));
    // The two group rows are fetched once and read again after the undo, so they have to survive
    // it: only the rows under them may be added or removed.
    const QTreeWidgetItem* devices = w.feature_tree->topLevelItem(0)->child(0);
    const QTreeWidgetItem* states = w.feature_tree->topLevelItem(0)->child(1);
    EXPECT_EQ(devices->childCount(), 2400);
    EXPECT_EQ(states->childCount(), 1200);
    // Row 2399 is the last of 2400 and must show the last record, a heater, because heaters have
    // the odd numbers.
    EXPECT_EQ(devices->child(2399)->text(0),
              QString::fromStdString(project.components.back().name + " (Heater)"));
    // One undo must take back all 1200 components and 600 streams, along with the selection of the
    // pasted group.
    w.action_undo->trigger();
    EXPECT_EQ(project.components.size(), 1200u);
    EXPECT_EQ(w.canvas->component_items.size(), 1200u);
    EXPECT_EQ(w.canvas->connection_items.size(), 600u);
    EXPECT_EQ(devices->childCount(), 1200);
    EXPECT_EQ(states->childCount(), 600);
    EXPECT_TRUE(w.canvas->selected_component_ids().empty());
}

TEST(BulkEditing, ACancelledPasteIsTakenBackAndLeavesNothingToRedo) {
    MainWindow w(wide_grid(600));
    w.action_select_all->trigger();
    w.action_copy->trigger();
    const int commands = w.document->undo_stack()->count();
    int asked = 0;
    // Returning false asks the document to stop. The total of 2400 counts the components already
    // present as well as the 1200 being pasted.
    w.document->set_progress_handler([&](const QString& what, std::size_t, std::size_t total) {
        EXPECT_EQ(what, "Paste 1200 Components");
        EXPECT_EQ(total, 2400u);
        ++asked;
        return false;  // Cancel at the first report
    });
    w.action_paste->trigger();
    // Once refused, the change must not ask again.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.statusBar()->currentMessage(), PASTE_CANCELLED_MESSAGE);
    QApplication::processEvents();  // the change is taken back
    EXPECT_EQ(w.document->project().components.size(), 1200u);
    EXPECT_EQ(w.canvas->component_items.size(), 1200u);
    EXPECT_EQ(w.canvas->connection_items.size(), 600u);
    // The cancelled paste must not stay behind as a command, neither to undo nor to redo;
    // otherwise a redo could bring back what the user had stopped.
    EXPECT_EQ(w.document->undo_stack()->count(), commands);
    EXPECT_FALSE(w.document->undo_stack()->canRedo());
    EXPECT_FALSE(w.document->is_dirty());
    // Nothing is left half done: the next paste runs whole.
    w.document->set_progress_handler({});
    w.action_paste->trigger();
    EXPECT_EQ(w.document->project().components.size(), 2400u);
    EXPECT_EQ(w.canvas->component_items.size(), 2400u);
}

TEST(BulkEditing, TheWindowsProgressDialogCancelsOneChangeAndTheNextRunsWhole) {
    MainWindow w(wide_grid(600));
    w.action_select_all->trigger();
    w.action_copy->trigger();
    // A long change reports its progress: the window keeps a dialog for it.
    EXPECT_TRUE(w.document->report_progress(256, 3000));
    auto* dialog = w.findChild<QProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->cancel();
    // The cancelled dialog is noticed at the next report, which returns false and so ends the
    // change.
    EXPECT_FALSE(w.document->report_progress(512, 3000));
    // The dialog is deleted later through a posted event, and this call delivers events of that
    // kind at once. Without it the dialog could still be found as a child of the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.findChild<QProgressDialog*>(), nullptr);  // went with its change
    // The next long change is not taken for the cancelled one.
    w.action_paste->trigger();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // If the earlier cancel were still in force, this paste would be taken back and 1200
    // components would remain.
    EXPECT_EQ(w.document->project().components.size(), 2400u);
    EXPECT_EQ(w.canvas->component_items.size(), 2400u);
    EXPECT_EQ(w.findChild<QProgressDialog*>(), nullptr);
}

}  // namespace
}  // namespace orvane::ui
