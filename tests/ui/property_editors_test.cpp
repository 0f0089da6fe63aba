// The Project tab's loop controls and the Properties tab's component and
// connection editors on a real window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeWidget>
#include <QUndoStack>
#include <cmath>

#include "dialog_driver.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "ui/component_library.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/project_tab.h"
#include "ui/scene.h"

namespace orvane::ui {
namespace {

using testing::DialogDriver;
using testing::item_of;
using testing::status_message;
using testing::wire_of;

// Clears first, so that exactly the given items end up selected. Items are added one at a time, so
// a selection of two passes through a state with one selected. An empty list just clears the
// selection.
void select_only(MainWindow& w, std::initializer_list<QGraphicsItem*> items) {
    w.canvas->scene->clearSelection();
    for (QGraphicsItem* item : items)
        item->setSelected(true);
}

// Looked up anew on each call, because a change of selection puts another editor in the scroll
// area and a kept pointer could belong to the old one. Null when the page shown has no form.
QFormLayout* editor_form(MainWindow& w) {
    return w.properties_tab->properties_scroll->widget()->findChild<QFormLayout*>();
}

// Row labels of the shown editor's form, in order.
QStringList form_labels(MainWindow& w) {
    QStringList labels;
    QFormLayout* form = editor_form(w);
    if (!form)
        return labels;
    // Rows hidden by the chosen mode are listed too, because neither rowCount() nor itemAt() looks
    // at visibility. Every row must have a QLabel as its label.
    for (int r = 0; r < form->rowCount(); ++r)
        labels << qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)->widget())->text();
    return labels;
}

// get() returns a pointer to the stored widget pointer, or null for an unknown key, hence the two
// steps. Also null when the editor is not a text field, as with the combo box of "outlet_mode".
QLineEdit* line_editor(MainWindow& w, const char* key) {
    QWidget* const* editor = w.properties_tab->property_editors().get(key);
    return editor ? qobject_cast<QLineEdit*>(*editor) : nullptr;
}

// The property must exist and hold a double: a missing one is dereferenced as null, and std::get
// throws when the value is text.
double number(const Component& c, const char* key) {
    return std::get<double>(*c.properties.get(key));
}

// A window over a condenser feeding a pump through "State 1", clean.
struct Editors : ::testing::Test {
    MainWindow w;
    // These point at the records inside the document's project, so reading through them after an
    // apply shows what was stored, not what an editor displays. They must not be used once the
    // record is deleted; tests that delete copy the ids first.
    Component* condenser = nullptr;
    Component* pump = nullptr;
    Connection* stream = nullptr;
    void SetUp() override {
        condenser = &w.document->project().add_component("Condenser", 0, 0);
        pump = &w.document->project().add_component("Pump", 300, 0);
        stream = &w.document->project().add_connection(condenser->id, 0, pump->id, 0);
        // The records were added to the project directly, past the canvas. After the commit the
        // canvas has the items that item_of() and wire_of() look up.
        w.document->commit("Edit");
        // Comes last, so that a dirty document later in a test is the work of that test and not of
        // this setup.
        w._mark_clean();
    }
    // A held successful result, so that dropping it can be seen.
    void hold_result() {
        SolveResult r;
        // Filled in by hand; no solver runs. The tests only need a result to be there so that they
        // can see it dropped.
        r.success = true;
        r.status = SolveStatus::FullyConstrained;
        w.document->hold_result(r);
        w.results_tab->refresh_results();
    }
};

TEST_F(Editors, HintUnlessExactlyOneComponentOrOneConnection) {
    const QString hint =
        "Select a single device to edit its parameters, or a single stream connection to impose "
        "state constraints (pressure, temperature, enthalpy, entropy, quality, mass flow).";
    // No item, two components, and a component with a connection. The last shows that one of each
    // does not count as a single selection of either.
    const std::vector<std::vector<QGraphicsItem*>> selections{
        {},
        {item_of(w, *condenser), item_of(w, *pump)},
        {item_of(w, *condenser), wire_of(w, *stream)},
    };
    for (const auto& selection : selections) {
        w.canvas->scene->clearSelection();
        for (QGraphicsItem* item : selection)
            item->setSelected(true);
        auto* shown = w.properties_tab->properties_scroll->widget()->findChild<QLabel*>();
        // An ASSERT, because the label is dereferenced right after. The checks that follow make
        // sure that neither a button nor an edited id is left over from an earlier selection.
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), hint) << selection.size();
        EXPECT_TRUE(shown->wordWrap());
        EXPECT_EQ(w.properties_tab->apply_button(), nullptr);
        EXPECT_FALSE(w.properties_tab->edited_component_id());
        EXPECT_FALSE(w.properties_tab->edited_connection_id());
    }
}

TEST_F(Editors, CondenserRowsInFieldOrder) {
    select_only(w, {item_of(w, *condenser)});
    EXPECT_EQ(w.properties_tab->edited_component_id(), condenser->id);
    // The condenser is in Quality mode, yet the temperature and duty rows are listed: the form
    // holds every field and the mode only hides rows. Name comes before the fields of the kind.
    EXPECT_EQ(form_labels(w),
              (QStringList{"Name", "Pressure drop [kPa]", "Outlet constraint",
                           QString::fromUtf8("Outlet temperature [°C]"), "Heat rejected [kW]",
                           QString::fromUtf8("Outlet quality [0–1]"),
                           QString::fromUtf8("Boundary temperature [°C]"), "Rejected heat"}));
    auto* mode = qobject_cast<QComboBox*>(*w.properties_tab->property_editors().get("outlet_mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), "Quality");
    EXPECT_EQ(mode->count(), 3);
    EXPECT_EQ(line_editor(w, NAME_EDITOR_KEY)->text(), "Condenser 1");
    // Numbers as the project file writes them.
    EXPECT_EQ(line_editor(w, "pressure_drop_kPa")->text(), "0.0");
    EXPECT_EQ(line_editor(w, "duty_kW")->text(), "1000.0");
    ASSERT_NE(w.properties_tab->apply_button(), nullptr);
    EXPECT_EQ(w.properties_tab->apply_button()->text(), "Apply Properties");
    const QList<QLabel*> labels =
        w.properties_tab->properties_scroll->widget()->findChildren<QLabel*>();
    // The first two labels are the heading and the description, which stand ahead of the labels of
    // the form rows.
    EXPECT_EQ(labels[0]->text(), "Condenser");
    EXPECT_EQ(labels[1]->text(), "Rejects heat and can impose a saturated-liquid outlet.");
}

TEST_F(Editors, HelpBecomesTheTooltipOfNumberFields) {
    // The fixture has no component with help on a number field, so a pipe is added and committed
    // to get an item that can be selected.
    Component& pipe = w.document->project().add_component("Pipe", 0, 300);
    w.document->commit("Edit");
    select_only(w, {item_of(w, pipe)});
    EXPECT_TRUE(line_editor(w, "elevation_change_m")->toolTip().startsWith("Positive when"));
    EXPECT_TRUE(line_editor(w, "length_m")->toolTip().isEmpty());
    // Small numbers appear in exponent form, 0.000045 as 4.5e-05. The null test turns a missing
    // editor into an empty text, which fails the comparison instead of crashing.
    EXPECT_EQ(w.properties_tab->property_editors().get("roughness_m")
                  ? line_editor(w, "roughness_m")->text()
                  : "",
              "4.5e-05");
}

TEST_F(Editors, StoredChoiceNotAmongTheChoicesShowsAndStoresTheFirst) {
    // Both odd states are set before the selection, because the editor reads the record when it is
    // built.
    condenser->properties.set("outlet_mode", std::string("Enthalpy"));
    condenser->properties.erase("duty_kW");
    select_only(w, {item_of(w, *condenser)});
    auto* mode = qobject_cast<QComboBox*>(*w.properties_tab->property_editors().get("outlet_mode"));
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_EQ(mode->currentText(), "Temperature");
    EXPECT_EQ(line_editor(w, "duty_kW")->text(), "");  // a missing property shows empty
    w.properties_tab->apply_button()->click();
    // Applying writes back the choice on display, so "Enthalpy" is replaced by "Temperature"
    // although nobody touched the combo box.
    EXPECT_EQ(std::get<std::string>(*condenser->properties.get("outlet_mode")), "Temperature");
    EXPECT_FALSE(condenser->properties.contains("duty_kW"));  // empty text: still missing
    EXPECT_EQ(status_message(w), "Heat rejected must be a number - that field was not changed.");
}

TEST_F(Editors, NumberFieldsParsedOneByOne) {
    struct Case {
        const char* text;
        std::optional<double> stored;  // absent: refused, old value kept
        // The default is the message for text that is no number. Cases that parse but lie outside
        // the range give the other message instead.
        const char* refusal = "Pressure drop must be a number - that field was not changed.";
    };
    const char* below = "Pressure drop must be at least 0 kPa - that field was not changed.";
    // Surrounding blanks are ignored and a single underscore between digits is allowed, so "1_000"
    // is 1000 while "1__0" is refused. "-INF" and "NaN" do parse and fail only at the range check,
    // hence the range message. Hexadecimal, "nan(2)" and a trailing unit do not parse at all.
    const Case cases[] = {
        {"12.5", 12.5},           {"  7  ", 7.0},           {"1_000", 1000.0},
        {"1e-3", 0.001},          {"-INF", {}, below},      {"-0.5", {}, below},
        {"NaN", {}, below},       {"", std::nullopt},       {"abc", std::nullopt},
        {"1__0", std::nullopt},   {"12 kPa", std::nullopt}, {"0x1A", std::nullopt},
        {"nan(2)", std::nullopt},
    };
    for (const Case& c : cases) {
        // Puts the old value back before each case, so that a refused text must leave exactly 3.0.
        // Selecting again afterwards builds an editor that shows it.
        condenser->properties.set("pressure_drop_kPa", 3.0);
        select_only(w, {item_of(w, *condenser)});
        line_editor(w, "pressure_drop_kPa")->setText(c.text);
        line_editor(w, "T_out_C")->setText("41");  // another field still applies
        w.properties_tab->apply_button()->click();
        EXPECT_EQ(number(*condenser, "pressure_drop_kPa"), c.stored.value_or(3.0)) << c.text;
        EXPECT_EQ(number(*condenser, "T_out_C"), 41.0) << c.text;
        EXPECT_EQ(status_message(w), c.stored ? "Applied properties to Condenser 1." : c.refusal)
            << c.text;
        // The typed text stays, rejected or not.
        EXPECT_EQ(line_editor(w, "pressure_drop_kPa")->text(), c.text);
    }
}

TEST_F(Editors, AValueOutsideTheFieldsRangeIsRefusedWithTheRange) {
    pump->properties.set("eta_isentropic", 0.8);
    select_only(w, {item_of(w, *pump)});
    // One value above the range and two below it. Zero is refused as well, because the lower bound
    // is 0.0001.
    for (const char* typed : {"1.5", "0", "-1"}) {
        line_editor(w, "eta_isentropic")->setText(typed);
        w.properties_tab->apply_button()->click();
        EXPECT_EQ(number(*pump, "eta_isentropic"), 0.8) << typed;
        EXPECT_EQ(status_message(w),
                  "Isentropic efficiency must be between 0.0001 and 1 - that field was not "
                  "changed.")
            << typed;
    }
    // The upper bound belongs to the range, so exactly 1 is stored.
    line_editor(w, "eta_isentropic")->setText("1");
    w.properties_tab->apply_button()->click();
    EXPECT_EQ(number(*pump, "eta_isentropic"), 1.0);
}

TEST_F(Editors, OnlyTheFieldsTheChosenModeReadsAreShown) {
    Component& heater = w.document->project().add_component("Heater", 0, 300);
    w.document->commit("Edit");
    select_only(w, {item_of(w, heater)});
    QFormLayout* form = editor_form(w);
    ASSERT_TRUE(form);
    // Asks the form about the row and not the widget about itself: the window is never shown here,
    // so isVisible() would be false for all of them.
    auto shown = [&](const char* key) {
        return form->isRowVisible(*w.properties_tab->property_editors().get(key));
    };
    // Temperature mode reads the outlet temperature, not the duty, quality or efficiency.
    EXPECT_TRUE(shown("T_out_C"));
    EXPECT_FALSE(shown("duty_kW"));
    EXPECT_FALSE(shown("outlet_quality"));
    EXPECT_FALSE(shown("efficiency"));
    EXPECT_TRUE(shown("pressure_drop_kPa"));
    auto* mode = qobject_cast<QComboBox*>(*w.properties_tab->property_editors().get("outlet_mode"));
    // Changing the combo box switches the rows at once, before anything is applied. Temperature
    // goes away, and duty comes in together with the efficiency.
    mode->setCurrentText("Duty");
    EXPECT_FALSE(shown("T_out_C"));
    EXPECT_TRUE(shown("duty_kW"));
    EXPECT_TRUE(shown("efficiency"));
}

TEST_F(Editors, TheLastFailingFieldNamesTheMessage) {
    select_only(w, {item_of(w, *condenser)});
    line_editor(w, "pressure_drop_kPa")->setText("x");
    line_editor(w, "outlet_quality")->setText("y");
    // Both fields are refused in one click, but the status bar holds a single message. Fields are
    // handled in form order, so outlet quality replaces the message about pressure drop.
    w.properties_tab->apply_button()->click();
    EXPECT_EQ(status_message(w), "Outlet quality must be a number - that field was not changed.");
}

TEST_F(Editors, ApplyingRenamesDropsTheResultAndMarksDirty) {
    hold_result();
    select_only(w, {item_of(w, *condenser)});
    // Blanks around the name are cut off before it is stored.
    line_editor(w, NAME_EDITOR_KEY)->setText("  Main Condenser  ");
    w.properties_tab->apply_button()->click();
    EXPECT_EQ(condenser->name, "Main Condenser");
    // Even a rename alone drops the held result, and with it go the results tab's status and the
    // export action.
    EXPECT_FALSE(w.document->solve_result());
    EXPECT_EQ(w.results_tab->results_status_label->text(), NOT_SOLVED_TEXT);
    EXPECT_FALSE(w.action_export_csv->isEnabled());
    EXPECT_TRUE(w.document->is_dirty());
    EXPECT_TRUE(w.windowTitle().contains("*"));
    // The search is recursive because devices sit below their loop in the tree. Their entries read
    // "name (kind)".
    const auto devices = w.feature_tree->findItems("Main Condenser (Condenser)",
                                                   Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(devices.size(), 1);
    EXPECT_EQ(status_message(w), "Applied properties to Main Condenser.");

    // A blank name keeps the old one.
    line_editor(w, NAME_EDITOR_KEY)->setText("   ");
    w.properties_tab->apply_button()->click();
    EXPECT_EQ(condenser->name, "Main Condenser");
}

TEST_F(Editors, AnEditorWhoseRecordIsGoneAppliesNothing) {
    select_only(w, {item_of(w, *condenser)});
    // A QPointer turns null when the button is destroyed, so the ASSERT below can tell whether the
    // old editor is still alive before it is clicked.
    QPointer<QPushButton> apply = w.properties_tab->apply_button();
    w.canvas->delete_selected();  // the component and its stream go
    // The deletion itself made the document dirty. Marking it clean here means that only the late
    // click could make it dirty again.
    w._mark_clean();
    ASSERT_TRUE(apply);  // the old editor is discarded later
    apply->click();
    EXPECT_FALSE(w.document->is_dirty());

    EXPECT_FALSE(w.document->is_dirty());
}

TEST_F(Editors, ChangesTypedForADeletedRecordGoWithIt) {
    // Deleting the edited record changes the selection, which applies what was
    // typed, while the record is already gone: nothing is applied.
    const std::string stream_id = stream->id, pump_id = pump->id, pump_name = pump->name;
    // The baseline for counting: an apply that slipped in during a deletion would push a command
    // of its own and make the total more than two higher.
    const int commands = w.document->undo_stack()->count();
    select_only(w, {wire_of(w, *stream)});
    (*w.properties_tab->constraint_editors().get("P_kPa"))->setText("55");
    w.canvas->delete_selected();
    // The pump is still there after the first deletion, which took only the stream. Its new name
    // is typed and never applied.
    select_only(w, {item_of(w, *pump)});
    line_editor(w, NAME_EDITOR_KEY)->setText("Feed Pump");
    w.canvas->delete_selected();
    EXPECT_EQ(w.document->undo_stack()->count(), commands + 2);  // the deletions alone

    // Undone in reverse order: first the pump comes back, then the stream that ends at it. Both
    // must return without the typed text.
    w.document->undo_stack()->undo();
    w.document->undo_stack()->undo();
    // The restored records are read from the project again, by id, and not through the fixture's
    // pointers.
    const Project& project = w.document->project();
    ASSERT_EQ(project.connections.size(), 1u);
    EXPECT_EQ(project.connections.front().id, stream_id);
    EXPECT_FALSE(project.connections.front().constraints.contains("P_kPa"));
    EXPECT_EQ(project.component(pump_id).name, pump_name);
}

TEST_F(Editors, ConnectionEditorRowsAndValues) {
    stream->constraints.set("P_kPa", 10.0);
    stream->constraints.set("x", 0.0);
    select_only(w, {wire_of(w, *stream)});
    EXPECT_EQ(w.properties_tab->edited_connection_id(), stream->id);
    // Seven rows but six constraint editors: the name is no constraint, and its editor is kept
    // under NAME_EDITOR_KEY with the property editors.
    EXPECT_EQ(form_labels(w),
              (QStringList{"Name", "Pressure [kPa]", QString::fromUtf8("Temperature [°C]"),
                           "Enthalpy [kJ/kg]", "Entropy [kJ/(kg K)]",
                           QString::fromUtf8("Vapor quality [0–1]"), "Mass flow [kg/s]"}));
    EXPECT_EQ(w.properties_tab->constraint_editors().size(), 6u);
    EXPECT_EQ((*w.properties_tab->constraint_editors().get("P_kPa"))->text(), "10.0");
    EXPECT_EQ((*w.properties_tab->constraint_editors().get("x"))->text(), "0.0");
    // An empty field means the quantity is unconstrained. That differs from the quality above,
    // where "0.0" is a real constraint.
    EXPECT_EQ((*w.properties_tab->constraint_editors().get("T_C"))->text(), "");
    EXPECT_EQ(w.properties_tab->apply_button()->text(), "Apply Constraints");
    const QList<QLabel*> labels =
        w.properties_tab->properties_scroll->widget()->findChildren<QLabel*>();
    EXPECT_EQ(labels[0]->text(), "Stream: State 1");
    EXPECT_TRUE(labels[1]->text().startsWith(
        QString::fromUtf8("State constraints (User Guide 2.6, Help › User Guide).")));
}

TEST_F(Editors, ConstraintsSetClearedAndRefused) {
    // Pressure and quality are set beforehand so that one click on Apply can show three outcomes:
    // a refused value, a cleared one and a new one.
    stream->constraints.set("P_kPa", 10.0);
    stream->constraints.set("x", 0.0);
    hold_result();
    select_only(w, {wire_of(w, *stream)});
    (*w.properties_tab->constraint_editors().get("P_kPa"))->setText("abc");  // refused: stays 10
    (*w.properties_tab->constraint_editors().get("x"))->setText("  ");  // cleared: unconstrained
    (*w.properties_tab->constraint_editors().get("T_C"))->setText("45.5");  // new constraint
    w.properties_tab->apply_button()->click();
    // The refusal of "abc" keeps the old pressure and does not stop the other two changes from
    // being stored.
    EXPECT_EQ(*stream->constraints.get("P_kPa"), 10.0);
    EXPECT_FALSE(stream->constraints.contains("x"));
    EXPECT_EQ(*stream->constraints.get("T_C"), 45.5);
    EXPECT_EQ(status_message(w), "Pressure must be a number - that constraint was not changed.");
    // The result is dropped even though one of the entries was refused, since the others changed
    // the stream.
    EXPECT_FALSE(w.document->solve_result());
    EXPECT_TRUE(w.document->is_dirty());

    (*w.properties_tab->constraint_editors().get("P_kPa"))->setText("");
    w.properties_tab->property_editors().get(NAME_EDITOR_KEY);
    line_editor(w, NAME_EDITOR_KEY)->setText(" Feed ");
    w.properties_tab->apply_button()->click();
    // An empty text removes the constraint without complaint, whereas an empty number field of a
    // component is refused.
    EXPECT_FALSE(stream->constraints.contains("P_kPa"));
    EXPECT_EQ(stream->name, "Feed");
    EXPECT_EQ(status_message(w), "Applied constraints to Feed.");
    // Streams are listed in the tree by name alone, without the kind in parentheses that devices
    // carry.
    EXPECT_EQ(w.feature_tree->findItems("Feed", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
}

// ---------------------------------------------------------------- Project tab

struct ProjectTab : ::testing::Test {
    MainWindow w;
    // Makes sure that a dirty document in these tests comes from the test's own clicks.
    void SetUp() override { w._mark_clean(); }
};

TEST_F(ProjectTab, ShowsTheProjectAndItsActiveLoop) {
    EXPECT_EQ(w.project_tab->title_edit->text(), "Untitled Thermo-Fluid System");
    EXPECT_EQ(w.project_tab->notes_edit->toPlainText(), "");
    ASSERT_EQ(w.project_tab->loop_combo->count(), 1);
    EXPECT_EQ(w.project_tab->loop_combo->itemText(0), "Loop 1 (Water)");
    // Each entry carries the id of its loop, so the choice does not depend on the displayed text,
    // which changes with the name and the fluid.
    EXPECT_EQ(w.project_tab->loop_combo->itemData(0).toString().toStdString(),
              w.document->project().loops.front().id);
    EXPECT_EQ(w.project_tab->loop_name_edit->text(), "Loop 1");
    EXPECT_EQ(w.project_tab->fluid_combo->currentText(), "Water");
    EXPECT_EQ(w.project_tab->fluid_combo->maxVisibleItems(), 20);
    EXPECT_EQ(w.project_tab->mass_flow_edit->text(), "1");
    EXPECT_EQ(w.project_tab->apply_project_button->text(), "Apply Project / Loop Settings");
    EXPECT_EQ(w.library->active_loop_label->text(),
              QString::fromUtf8("New devices → Loop 1 (Water)"));
}

TEST_F(ProjectTab, MassFlowInGeneralFormat) {
    // Six significant digits without trailing zeros: 1234567 becomes 1.23457e+06 and 0.00001
    // becomes 1e-05. The Properties tab writes a whole number with its decimal, "10.0", where this
    // field shows "1".
    const std::pair<double, const char*> cases[] = {
        {1.0, "1"}, {0.06, "0.06"}, {0.00001, "1e-05"}, {1234567.0, "1.23457e+06"}, {12.5, "12.5"}};
    for (const auto& [value, text] : cases) {
        w.document->project().active_loop().mass_flow_kg_s = value;
        // Writing to the loop directly does not update the tab, so the fields are loaded by hand.
        w.project_tab->load_active_loop_fields();
        EXPECT_EQ(w.project_tab->mass_flow_edit->text(), text) << value;
    }
}

TEST_F(ProjectTab, ApplyingSettings) {
    struct Case {
        const char* mass_flow;
        double stored;
        const char* status;
    };
    const char* applied = "Project / loop settings applied.";
    const char* refused = "Mass flow must be a number - other settings were applied.";
    // "0" and "-1" are numbers but no usable flow: the old 7.0 stays and the status still reports
    // the settings as applied. Only text that does not parse, the empty one included, brings the
    // refusal, and then the other settings are stored all the same.
    const Case cases[] = {
        {"2.5", 2.5, applied}, {" 1_000 ", 1000.0, applied}, {"0", 7.0, applied},
        {"-1", 7.0, applied},  {"abc", 7.0, refused},        {"", 7.0, refused},
    };
    for (const Case& c : cases) {
        // A known flow before each case, so that a value not taken over must read exactly 7.0.
        w.document->project().active_loop().mass_flow_kg_s = 7.0;
        w.project_tab->title_edit->setText("Plant");
        w.project_tab->notes_edit->setPlainText("line one\nline two");
        w.project_tab->loop_name_edit->setText("Steam Loop");
        w.project_tab->fluid_combo->setCurrentText("Helium");
        w.project_tab->mass_flow_edit->setText(c.mass_flow);
        // Marked clean after the fields are filled and right before the click, so the dirty state
        // checked below comes from applying.
        w._mark_clean();
        w.project_tab->apply_project_button->click();
        EXPECT_EQ(w.document->project().active_loop().mass_flow_kg_s, c.stored) << c.mass_flow;
        EXPECT_EQ(status_message(w), c.status) << c.mass_flow;
        EXPECT_EQ(w.document->project().title, "Plant");
        EXPECT_EQ(w.document->project().notes, "line one\nline two");
        EXPECT_EQ(w.document->project().active_loop().name, "Steam Loop");
        EXPECT_EQ(w.document->project().active_loop().fluid, "Helium");
        EXPECT_TRUE(w.document->is_dirty());
        // The reloaded fields show the loop as it now is.
        EXPECT_EQ(w.project_tab->mass_flow_edit->text(), QString::number(c.stored, 'g', 6));
        EXPECT_EQ(w.project_tab->loop_combo->itemText(0), "Steam Loop (Helium)");
    }
    // The project has no file path, so the window title takes up the new project title.
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Plant* — Orvane Studio"));

    // Empty title and loop name keep the old texts.
    w.project_tab->title_edit->setText("");
    w.project_tab->loop_name_edit->setText("");
    w.project_tab->apply_project_button->click();
    EXPECT_EQ(w.document->project().title, "Plant");
    EXPECT_EQ(w.document->project().active_loop().name, "Steam Loop");
    EXPECT_EQ(w.project_tab->title_edit->text(), "");  // the field is not reloaded
}

TEST_F(ProjectTab, ApplyingDropsAHeldResult) {
    SolveResult r;
    r.success = true;
    w.document->hold_result(r);
    w.results_tab->refresh_results();
    // Checks the starting point: without an enabled export here, finding it disabled after the
    // click would prove nothing.
    EXPECT_TRUE(w.action_export_csv->isEnabled());
    // Nothing was edited. Applying unchanged settings is enough to drop the result.
    w.project_tab->apply_project_button->click();
    EXPECT_FALSE(w.document->solve_result());
    EXPECT_FALSE(w.action_export_csv->isEnabled());
}

TEST_F(ProjectTab, AFluidNotOfferedStaysVisibleAsAnExtraEntry) {
    // Taken from the combo box itself, so the test does not depend on how many fluids are offered.
    const int offered = w.project_tab->fluid_combo->count();
    Project p;
    p.set_fluid("Unobtainium");
    w.document->replace_project(p, std::nullopt);
    EXPECT_EQ(w.project_tab->fluid_combo->count(), offered + 1);
    EXPECT_EQ(w.project_tab->fluid_combo->currentText(), "Unobtainium");
    // The extra entry goes behind the offered ones, at the index that equals their count.
    EXPECT_EQ(w.project_tab->fluid_combo->itemText(offered), "Unobtainium");
    w.project_tab->reload();
    EXPECT_EQ(w.project_tab->fluid_combo->count(), offered + 1);  // not added twice
}

TEST_F(ProjectTab, AddingALoopSelectsItAndKeepsTheResult) {
    SolveResult r;
    r.success = true;
    w.document->hold_result(r);
    w.project_tab->add_loop_button->click();
    ASSERT_EQ(w.project_tab->loop_combo->count(), 2);
    EXPECT_EQ(w.project_tab->loop_combo->itemText(1), "Loop 2 (Water)");
    EXPECT_EQ(w.project_tab->loop_combo->currentIndex(), 1);
    EXPECT_EQ(w.project_tab->loop_name_edit->text(), "Loop 2");
    EXPECT_EQ(status_message(w), "Added Loop 2. New devices go to this loop.");
    EXPECT_TRUE(w.document->is_dirty());
    // A new loop has no devices yet, so the held result stays although the document is now dirty.
    EXPECT_TRUE(w.document->solve_result());
    // The tree has one top-level entry for each loop.
    EXPECT_EQ(w.feature_tree->topLevelItemCount(), 2);
    EXPECT_EQ(w.library->active_loop_label->text(),
              QString::fromUtf8("New devices → Loop 2 (Water)"));
}

TEST_F(ProjectTab, ChangingTheActiveLoopIsNotAnEdit) {
    w.project_tab->add_loop_button->click();
    SolveResult r;
    r.success = true;
    w.document->hold_result(r);
    // Adding the loop was an edit. The mark is reset here so that only the switch below can set
    // it.
    w._mark_clean();
    w.project_tab->loop_combo->setCurrentIndex(0);
    // The active loop is part of the project data, yet switching it neither marks the document
    // dirty nor drops the result.
    EXPECT_EQ(w.document->project().active_loop_id, w.document->project().loops.front().id);
    EXPECT_EQ(w.project_tab->loop_name_edit->text(), "Loop 1");
    EXPECT_EQ(status_message(w), "Active loop: Loop 1");
    EXPECT_FALSE(w.document->is_dirty());
    EXPECT_FALSE(w.windowTitle().contains("*"));
    EXPECT_TRUE(w.document->solve_result());
    EXPECT_EQ(w.library->active_loop_label->text(),
              QString::fromUtf8("New devices → Loop 1 (Water)"));
}

TEST_F(ProjectTab, DeletingLoops) {
    // The last loop is refused before the model is asked.
    w.project_tab->delete_loop_button->click();
    EXPECT_EQ(status_message(w), "A project must keep at least one fluid loop.");
    EXPECT_EQ(w.document->project().loops.size(), 1u);

    // An empty loop goes without a question.
    w.project_tab->add_loop_button->click();
    {
        // A driver with no answers prepared: the new loop has no devices, so the deletion is
        // expected to finish without a dialog.
        DialogDriver none;
        w.project_tab->delete_loop_button->click();
    }
    EXPECT_EQ(w.document->project().loops.size(), 1u);
    EXPECT_EQ(status_message(w), "Loop deleted.");
    EXPECT_EQ(w.project_tab->loop_combo->count(), 1);

    // A loop with devices asks with their count; No keeps everything.
    // The id is copied: deleting the loop frees its record.
    const std::string second_id = w.document->project().add_loop("Steam").id;
    // No loop is named, so these heaters go to the active loop, which is the "Steam" loop just
    // added. The pump below names the first loop explicitly, and the question must therefore count
    // 3 devices and not 4.
    for (int i = 0; i < 3; ++i)
        w.document->project().add_component("Heater", 100.0 * i, 0);
    Component& other = w.document->project().add_component("Pump", 0, 300, "",
                                                           w.document->project().loops.front().id);
    // The loop and devices were put into the project directly, so the change is committed and the
    // Project tab reloaded before its button is used.
    w.document->commit("Edit");
    w.project_tab->reload();
    {
        DialogDriver answers;
        // The answer is queued before the click, because the click does not return until the
        // question is closed.
        answers.box(QMessageBox::No);
        w.project_tab->delete_loop_button->click();
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].kind, "question");
        EXPECT_EQ(answers.seen[0].title, "Delete fluid loop");
        EXPECT_EQ(answers.seen[0].text, "Delete Steam and its 3 device(s)?");
        // No is the default, so pressing Enter in the question keeps the loop.
        EXPECT_EQ(answers.seen[0].default_button, QMessageBox::No);
    }
    EXPECT_EQ(w.document->project().loops.size(), 2u);
    EXPECT_EQ(w.document->project().components.size(), 4u);
    {
        DialogDriver answers;
        answers.box(QMessageBox::Yes);
        w.project_tab->delete_loop_button->click();
    }
    ASSERT_EQ(w.document->project().loops.size(), 1u);
    // Compared with the copied id, since the record it came from went with the loop.
    EXPECT_NE(w.document->project().loops.front().id, second_id);
    EXPECT_EQ(w.document->project().components.size(), 1u);
    // Only the pump of the first loop is left. The canvas must agree with the model, so its item
    // count is checked next.
    EXPECT_EQ(w.document->project().components.front().id, other.id);
    EXPECT_EQ(w.canvas->component_items.size(), 1u);
    EXPECT_EQ(w.project_tab->loop_combo->count(), 1);
    // With the active loop deleted, the fields fall back to the one that remains.
    EXPECT_EQ(w.project_tab->loop_name_edit->text(), "Loop 1");
    EXPECT_EQ(status_message(w), "Loop deleted.");
}

}  // namespace
}  // namespace orvane::ui
