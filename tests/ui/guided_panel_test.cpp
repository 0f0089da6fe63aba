// The guided setup panel rendering real guidance: of an empty project, of the
// Rankine sample before and after a solve, and of hand-made guidance values
// for the cases the assessment does not reach on its own.

#include "ui/guided_panel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsItem>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialog_driver.h"
#include "domain/examples.h"
#include "solver/solver.h"
#include "ui/main_window.h"
#include "ui/project_tab.h"
#include "ui/scene.h"

namespace orvane::ui {
namespace {

// Each mark carries its two trailing spaces, so the tests compare the whole label text, spacing
// included. The escapes sit in ordinary char literals and have to pass through fromUtf8 to become
// one QString character each.
const QString BALLOT_DONE = QString::fromUtf8("\u2611  ");
const QString BALLOT_OPEN = QString::fromUtf8("\u2610  ");
const QString ARROW = QString::fromUtf8("\u2192  ");

// Style sheets are compared as whole strings, so reordering or respacing a property in the panel
// fails these tests even when the label looks the same.
const QString HEADING_STYLE =
    "color:#5a6b76;font-size:10px;font-weight:700;letter-spacing:0.08em;padding-top:8px;";
const QString DONE_STYLE = "color:#1d6b32;font-weight:400;";
const QString OPEN_STYLE = "color:#2d3e4b;font-weight:600;";
const QString HINT_STYLE = "color:#5a6b76;font-size:10px;padding-left:20px;";
const QString STEP_STYLE = "color:#2d3e4b;padding-left:2px;";

struct Row {
    QString text;
    QString style;
};

// What the body shows, top to bottom (the closing stretch left out).
std::vector<Row> rows(const GuidedPanel& panel) {
    // Walks the layout instead of searching for child labels, because only the layout gives the
    // order on screen. The stretch has no widget, so the cast yields null and it drops out.
    // isHidden() is a label's own state; isVisible() would be false for every label here, since no
    // test shows the panel on screen.
    std::vector<Row> out;
    for (int i = 0; i < panel.body->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(panel.body->itemAt(i)->widget());
        // Labels left over from a longer rendering wait hidden for reuse.
        if (label && !label->isHidden())
            out.push_back({label->text(), label->styleSheet()});
    }
    return out;
}

// Drops the styles so that a whole rendering can be compared with one QStringList, which checks
// order and count along with the words.
QStringList texts(const GuidedPanel& panel) {
    QStringList out;
    for (const Row& r : rows(panel))
        out << r.text;
    return out;
}

// The colour fills the %1 slot: "#1261a0" gives "color:#1261a0;font-size:14px;font-weight:700;".
QString headline_style(const char* colour) {
    return QString("color:%1;font-size:14px;font-weight:700;").arg(colour);
}

// Describes the panel before its first set_guidance(). The level already reads "empty", yet "Check
// my setup" is still enabled: the button is only switched off when guidance of that level is set,
// as the empty project test below shows.
TEST(GuidedPanel, FreshPanelHasAnEmptyBodyAndBothButtonsEnabled) {
    GuidedPanel panel;
    EXPECT_EQ(panel.intro_label->text(), GUIDED_INTRO_TEXT);
    EXPECT_EQ(panel.intro_label->styleSheet(), "color:#5a6b76;font-size:10px;padding:8px 10px 0;");
    EXPECT_TRUE(panel.intro_label->wordWrap());
    EXPECT_EQ(panel.scroll->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(panel.scroll->widgetResizable());
    EXPECT_EQ(panel.body->contentsMargins(), QMargins(10, 8, 10, 8));
    EXPECT_EQ(panel.body->spacing(), 6);
    // The only item is the closing stretch. The count must hold before the next line, which
    // dereferences item 0.
    ASSERT_EQ(panel.body->count(), 1);
    EXPECT_NE(panel.body->itemAt(0)->spacerItem(), nullptr);

    EXPECT_FALSE(panel.guidance);
    EXPECT_TRUE(panel.headline_text.isEmpty());
    EXPECT_EQ(panel.level, "empty");
    EXPECT_EQ(panel.check_button->text(), "Check my setup");
    EXPECT_EQ(panel.example_button->text(), "Open an example to learn from");
    for (QPushButton* b : {panel.check_button, panel.example_button}) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_EQ(b->styleSheet(), "padding:6px 12px;");
    }
    // Introduction, scroll area, then the two buttons.
    auto* layout = qobject_cast<QVBoxLayout*>(panel.layout());
    // Stops here on null, since each check below goes through this pointer.
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(layout->indexOf(panel.intro_label), 0);
    EXPECT_EQ(layout->indexOf(panel.scroll), 1);
    // With a stretch factor of 1 the scroll area takes the spare height, so the introduction stays
    // at the top and the buttons at the bottom.
    EXPECT_EQ(layout->stretch(1), 1);
    EXPECT_EQ(layout->indexOf(panel.check_button), 2);
    EXPECT_EQ(layout->indexOf(panel.example_button), 3);
}

// An unknown level gets the same blue as "empty" and "building" instead of an empty colour, which
// would spoil the headline's style sheet.
TEST(GuidedPanel, LevelColours) {
    EXPECT_EQ(level_color("empty"), "#1261a0");
    EXPECT_EQ(level_color("building"), "#1261a0");
    EXPECT_EQ(level_color("needs_info"), "#b26a00");
    EXPECT_EQ(level_color("conflict"), "#a12626");
    EXPECT_EQ(level_color("ready"), "#1d6b32");
    EXPECT_EQ(level_color("something else"), "#1261a0");
}

// Longest rendering spelled out in this file: no item is done, so all four checklist rows bring
// their hint row along.
TEST(GuidedPanel, EmptyProjectShowsFourOpenRowsWithHintsAndTwoNextSteps) {
    GuidedPanel panel;
    const SetupGuidance g = assess_setup(Project());
    panel.set_guidance(g);

    EXPECT_EQ(panel.level, "empty");
    EXPECT_EQ(panel.headline_text, "Start by adding your equipment");
    ASSERT_TRUE(panel.guidance);
    EXPECT_EQ(panel.guidance->headline, g.headline);
    // There is nothing to check in an empty project, so only the example button remains usable.
    EXPECT_FALSE(panel.check_button->isEnabled());
    EXPECT_TRUE(panel.example_button->isEnabled());

    const std::vector<Row> r = rows(panel);
    // Three rows for headline, detail and checklist heading, eight for four items with a hint
    // each, one for the next heading and two steps: 14 in all. The fixed indexes below rely on
    // this count.
    ASSERT_EQ(r.size(), 3u + 8u + 1u + 2u);
    EXPECT_EQ(r[0].text, "Start by adding your equipment");
    EXPECT_EQ(r[0].style, headline_style("#1261a0"));
    EXPECT_EQ(r[1].text, QString::fromStdString(g.detail));
    EXPECT_EQ(r[1].style, "color:#2d3e4b;");
    EXPECT_EQ(r[2].text, "CHECKLIST");
    EXPECT_EQ(r[2].style, HEADING_STYLE);
    for (std::size_t i = 0; i < 4; ++i) {
        // Items and hints alternate from row 3 on: item 0 is row 3 with its hint in row 4, item 3
        // is row 9 with its hint in row 10. The next heading therefore falls on row 11.
        const Row& item = r[3 + 2 * i];
        const Row& hint = r[4 + 2 * i];
        EXPECT_EQ(item.text, BALLOT_OPEN + QString::fromStdString(g.checklist[i].label));
        EXPECT_EQ(item.style, OPEN_STYLE);
        EXPECT_EQ(hint.text, QString::fromStdString(g.checklist[i].hint));
        EXPECT_EQ(hint.style, HINT_STYLE);
    }
    // The loop compares the panel only with the guidance it was given; this line pins the actual
    // wording.
    EXPECT_EQ(r[3].text, BALLOT_OPEN + "Add your equipment");
    EXPECT_EQ(r[11].text, "WHAT TO DO NEXT");
    EXPECT_EQ(r[11].style, HEADING_STYLE);
    EXPECT_EQ(r[12].text, ARROW +
                              "Open an example (File \u203a Open Example) to see a finished "
                              "model you can change the numbers in.");
    EXPECT_EQ(r[13].text, ARROW +
                              "Or add a Source, then your equipment, from the Component "
                              "Library.");
    EXPECT_EQ(r[12].style, STEP_STYLE);
    // Every row wraps, and the stretch closes the body.
    for (int i = 0; i + 1 < panel.body->count(); ++i)
        EXPECT_TRUE(qobject_cast<QLabel*>(panel.body->itemAt(i)->widget())->wordWrap());
    // This last item is the stretch, which has no widget, so the loop above ends one item short of
    // it.
    EXPECT_NE(panel.body->itemAt(panel.body->count() - 1)->spacerItem(), nullptr);
}

// Renders the same project twice on one panel, first without a solve result and then with one, so
// the second half also checks that the first rendering is replaced.
TEST(GuidedPanel, CompleteUnsolvedLoopAndThenItsSolvedVerdict) {
    const Project rankine = examples::make_rankine_sample();
    GuidedPanel panel;
    // Without a solve result the assessment cannot tick "Solves cleanly", so a complete layout
    // still counts as "building".
    panel.set_guidance(assess_setup(rankine));
    EXPECT_EQ(panel.level, "building");
    EXPECT_TRUE(panel.check_button->isEnabled());
    // Comparing the full list proves what is absent too: the three done items have no hint row
    // below them, while the open fourth one does.
    EXPECT_EQ(texts(panel),
              (QStringList{
                  QString::fromUtf8("Ready to check \u2014 tell it what you know"),
                  "The layout is complete. Now define the handful of values you know so the "
                  "solver can find the rest.",
                  "CHECKLIST",
                  BALLOT_DONE + "Add your equipment",
                  BALLOT_DONE + "Connect every port",
                  BALLOT_DONE + "Tell it what you know",
                  BALLOT_OPEN + "Solves cleanly",
                  QString::fromUtf8("Click \u201cCheck my setup\u201d to test whether everything "
                                    "is defined."),
                  "WHAT TO DO NEXT",
                  ARROW + QString::fromUtf8("Click \u201cCheck my setup\u201d to see exactly what "
                                            "is still needed."),
              }));
    EXPECT_EQ(rows(panel)[0].style, headline_style("#1261a0"));
    // Row 3 is the first checklist item, after headline, detail and heading.
    EXPECT_EQ(rows(panel)[3].style, DONE_STYLE);

    const SolveResult solved = solve_project(rankine);
    // Without a successful solve the "ready" checks below would mean nothing, so the test ends
    // here and prints the solver's message.
    ASSERT_TRUE(solved.success) << solved.message;
    // The pointer to the result is what moves the assessment from "building" to a verdict; the
    // project itself is unchanged.
    panel.set_guidance(assess_setup(rankine, &solved));
    EXPECT_EQ(panel.level, "ready");
    EXPECT_EQ(panel.headline_text, "Your setup is complete");
    const std::vector<Row> r = rows(panel);
    EXPECT_EQ(r[0].style, headline_style("#1d6b32"));
    // Done rows carry no hint.
    EXPECT_EQ(texts(panel).mid(2, 5),
              (QStringList{"CHECKLIST", BALLOT_DONE + "Add your equipment",
                           BALLOT_DONE + "Connect every port",
                           BALLOT_DONE + "Tell it what you know", BALLOT_DONE + "Solves cleanly"}));
    // The heading was row 8 before the solve. Now that the fourth item is done its hint row is
    // gone, so the heading moves up to row 7 and the first step to row 8.
    EXPECT_EQ(texts(panel).mid(7, 2),
              (QStringList{"WHAT TO DO NEXT",
                           ARROW + "Open the Results tab, or run a parametric sweep to explore a "
                                   "variable."}));
    // Then where the cycle loses the most exergy.
    EXPECT_TRUE(texts(panel).value(9).startsWith(ARROW + "The "));
    // value(9) returns an empty string when the row does not exist, so a missing step fails the
    // check instead of reading past the list. The component's name is left open.
    EXPECT_TRUE(texts(panel).value(9).contains("destroys the most exergy"));
}

// Uses one panel for all levels, so each headline must also replace the style left by the level
// before it.
TEST(GuidedPanel, HeadlineColourFollowsTheLevel) {
    struct Case {
        const char* level;
        const char* colour;
    };
    // The last entry is a level the panel does not know: it must fall back to blue and still leave
    // the check button enabled.
    const Case cases[] = {{"empty", "#1261a0"},      {"building", "#1261a0"},
                          {"needs_info", "#b26a00"}, {"conflict", "#a12626"},
                          {"ready", "#1d6b32"},      {"unheard of", "#1261a0"}};
    GuidedPanel panel;
    for (const Case& c : cases) {
        SetupGuidance g;
        g.level = c.level;
        g.headline = "Headline";
        panel.set_guidance(g);
        EXPECT_EQ(rows(panel)[0].style, headline_style(c.colour)) << c.level;
        EXPECT_EQ(panel.level, c.level);
        // Only "empty" disables the button. As "empty" comes first, the "building" pass also
        // proves that the button is enabled again.
        EXPECT_EQ(panel.check_button->isEnabled(), std::string(c.level) != "empty") << c.level;
    }
}

// Leaves next_steps empty, so the rendering must end with the last checklist hint, with no "WHAT
// TO DO NEXT" heading over nothing.
TEST(GuidedPanel, NoNextStepsMeansNoHeadingAndEmptyHintsShowNothing) {
    SetupGuidance g;
    g.level = "needs_info";
    g.headline = "The solve did not complete";
    g.detail = "Residuals <stayed> large & the step was too short.";
    // Covers the three ways a hint can go: done items hide theirs even when it has text, an open
    // item with an empty hint adds no blank row, and an open item with text shows it.
    g.checklist = {{"Add your equipment", true, "never shown"},
                   {"Connect every port", true, "never shown"},
                   {"Tell it what you know", false, ""},
                   {"Solves cleanly", false, "Try again."}};
    GuidedPanel panel;
    panel.set_guidance(g);
    EXPECT_EQ(
        texts(panel),
        (QStringList{
            "The solve did not complete", "Residuals <stayed> large & the step was too short.",
            "CHECKLIST", BALLOT_DONE + "Add your equipment", BALLOT_DONE + "Connect every port",
            BALLOT_OPEN + "Tell it what you know", BALLOT_OPEN + "Solves cleanly", "Try again."}));
    // Solver texts are shown as they are, never read as markup.
    EXPECT_EQ(qobject_cast<QLabel*>(panel.body->itemAt(1)->widget())->textFormat(), Qt::PlainText);
}

// Goes from the 14 rows of the empty project to the 10 of the unsolved sample, so labels are left
// over and must not stay on show.
TEST(GuidedPanel, SecondRenderingReplacesTheFirst) {
    GuidedPanel panel;
    panel.set_guidance(assess_setup(Project()));
    panel.set_guidance(assess_setup(examples::make_rankine_sample()));
    // No event loop runs here, so any label given to deleteLater() would still be found as a child
    // below. This carries out such deletions now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList shown = texts(panel);
    EXPECT_EQ(shown.front(), QString::fromUtf8("Ready to check \u2014 tell it what you know"));
    EXPECT_EQ(shown.count("CHECKLIST"), 1);
    EXPECT_FALSE(shown.contains("Start by adding your equipment"));
    // No old label shows, and one stretch remains.
    int showing = 0;
    // Searches all child labels, including any that have left the layout, which rows() would miss.
    // The number not hidden must equal the number of rows read from the layout.
    for (const QLabel* label : panel.scroll->widget()->findChildren<QLabel*>())
        showing += label->isHidden() ? 0 : 1;
    EXPECT_EQ(showing, shown.size());
    int stretches = 0;
    for (int i = 0; i < panel.body->count(); ++i)
        stretches += panel.body->itemAt(i)->spacerItem() ? 1 : 0;
    // A rendering that added its own stretch without removing the old one would give 2 here.
    EXPECT_EQ(stretches, 1);
}

// Each rendering reuses the labels of the one before: whatever came before,
// the panel shows exactly what a fresh panel shows, texts and styles alike.
TEST(GuidedPanel, AnyEarlierRenderingLeavesNoTrace) {
    // The empty project comes twice on purpose: the panel shrinks from 14 rows to 10 and grows
    // back to 14, so labels are both hidden and brought back with new texts and styles.
    const std::vector<SetupGuidance> renderings = {
        assess_setup(Project()), assess_setup(examples::make_rankine_sample()),
        assess_setup(Project()), assess_setup(examples::find_example("T4")->build())};
    GuidedPanel reused;
    for (const SetupGuidance& g : renderings) {
        reused.set_guidance(g);
        // A new panel for each step serves as the reference, so the expected rows need not be
        // written out.
        GuidedPanel fresh;
        fresh.set_guidance(g);
        const std::vector<Row> got = rows(reused);
        const std::vector<Row> want = rows(fresh);
        // The loop below indexes both lists by the size of the first, so unequal sizes must end
        // the test here.
        ASSERT_EQ(got.size(), want.size()) << g.headline;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, want[i].text) << i;
            EXPECT_EQ(got[i].style, want[i].style) << i;
        }
        EXPECT_EQ(reused.headline_text, fresh.headline_text);
    }
}

TEST(GuidedPanel, ButtonsRunTheirCallbacksWhenSet) {
    GuidedPanel panel;
    // Without callbacks a click does nothing.
    panel.check_button->click();
    panel.example_button->click();

    int checks = 0;
    int examples_opened = 0;
    panel.on_check = [&] { ++checks; };
    panel.on_example = [&] { ++examples_opened; };
    panel.check_button->click();
    panel.example_button->click();
    // A second click must run the callback again: it stays set after use.
    panel.example_button->click();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(examples_opened, 2);

    // A disabled "Check my setup" runs nothing.
    panel.set_guidance(assess_setup(Project()));
    // The callback is still set, but guidance of level "empty" has disabled the button, and Qt
    // ignores click() on a disabled button. The count therefore stays at 1.
    panel.check_button->click();
    EXPECT_EQ(checks, 1);
}

// Nothing is edited or clicked, so the window must have assessed its empty project and set both
// callbacks by the time its constructor returns.
TEST(GuidedSetupTab, FreshWindowCoachesTheEmptyProject) {
    MainWindow w;
    ASSERT_NE(w.guided_panel, nullptr);
    EXPECT_EQ(w.tabs->indexOf(w.guided_panel), 0);
    EXPECT_EQ(w.tabs->tabText(0), "Guided Setup");
    EXPECT_EQ(w.guided_panel->level, "empty");
    EXPECT_EQ(w.guided_panel->headline_text, "Start by adding your equipment");
    EXPECT_EQ(rows(*w.guided_panel)[0].style, headline_style("#1261a0"));
    EXPECT_FALSE(w.guided_panel->check_button->isEnabled());
    EXPECT_TRUE(w.guided_panel->example_button->isEnabled());
    EXPECT_TRUE(w.guided_panel->on_check);
    EXPECT_TRUE(w.guided_panel->on_example);
}

// The test never calls set_guidance() itself: the panel has to follow edits made through the
// canvas, in both directions.
TEST(GuidedSetupTab, EditsReassessTheModel) {
    MainWindow w;
    w.canvas->add_component_at_center("Boiler");
    EXPECT_EQ(w.guided_panel->level, "building");
    // A lone boiler leaves two ports unconnected, and the headline counts them.
    EXPECT_EQ(w.guided_panel->headline_text, "Connect the 2 open port(s)");
    EXPECT_TRUE(w.guided_panel->check_button->isEnabled());
    w.canvas->scene->clearSelection();
    // Selects everything in the scene, so the boiler is included without being looked up. Items
    // that are not selectable ignore the call.
    for (QGraphicsItem* item : w.canvas->scene->items())
        item->setSelected(true);
    w.canvas->delete_selected();
    // Deleting the only component brings back the level of a new project and disables the check
    // again.
    EXPECT_EQ(w.guided_panel->level, "empty");
    EXPECT_FALSE(w.guided_panel->check_button->isEnabled());
}

// Follows the main path of a new user: open the example, check it, then lose the verdict through
// two different kinds of change.
TEST(GuidedSetupTab, ExampleThenCheckEndsReadyOnTheSameTab) {
    MainWindow w;
    // A new document has no unsaved changes, so no question interrupts the click.
    w.guided_panel->example_button->click();
    EXPECT_EQ(w.document->project().title, "Idealized Rankine Cycle");
    EXPECT_FALSE(w.document->is_dirty());
    EXPECT_EQ(w.guided_panel->level, "building");
    EXPECT_EQ(w.guided_panel->headline_text,
              QString::fromUtf8("Ready to check \u2014 tell it what you know"));
    // The sample's machines, boiler and loop fix what it needs: nothing to ask for.
    EXPECT_EQ(w.guided_panel->guidance->next_steps,
              std::vector<std::string>{
                  "Click \u201cCheck my setup\u201d to see exactly what is still needed."});
    // Item 2 is "Tell it what you know"; it is ticked although nothing has been solved yet.
    EXPECT_TRUE(w.guided_panel->guidance->checklist[2].done);

    // Starts from the guided tab so that the index check after the click can show that a check
    // does not switch tabs.
    w.tabs->setCurrentIndex(0);
    w.guided_panel->check_button->click();
    EXPECT_EQ(w.tabs->currentIndex(), 0);
    // The result is dereferenced on the next line, so it must exist first.
    ASSERT_TRUE(w.document->solve_result());
    EXPECT_TRUE(w.document->solve_result()->success);
    EXPECT_EQ(w.guided_panel->level, "ready");
    EXPECT_EQ(w.guided_panel->headline_text, "Your setup is complete");
    EXPECT_EQ(rows(*w.guided_panel)[0].style, headline_style("#1d6b32"));
    int done = 0;
    for (const ChecklistItem& item : w.guided_panel->guidance->checklist)
        done += item.done ? 1 : 0;
    EXPECT_EQ(done, 4);

    // Applying settings in the editors drops the verdict as well.
    w.project_tab->apply_project_button->click();
    // No field was altered before the click: applying alone is enough to discard the result and
    // return the panel to "building".
    EXPECT_FALSE(w.document->solve_result());
    EXPECT_EQ(w.guided_panel->level, "building");
    // Solves again, so that the edit below has a verdict to drop.
    w.guided_panel->check_button->click();
    ASSERT_TRUE(w.document->solve_result());

    // An edit drops the verdict: the guidance no longer claims a solved model.
    w.canvas->add_component_at_center("Pipe");
    EXPECT_FALSE(w.document->solve_result());
    // The added pipe is unconnected, so its two open ports take over the headline from the
    // sample's finished layout.
    EXPECT_EQ(w.guided_panel->headline_text, "Connect the 2 open port(s)");
}

// Covers a solve that succeeds with a warning: success alone must not lead to "ready".
TEST(GuidedSetupTab, AClampedInputKeepsTheVerdictOpenAndColoursTheResultsHeadline) {
    Project p = examples::make_rankine_sample();
    // An efficiency of 1.5 is beyond the physical limit of 1. It is set before the window takes
    // over the project, so no edit is needed in the window.
    for (Component& c : p.components)
        if (c.kind == "Turbine")
            c.properties.set("eta_isentropic", 1.5);
    MainWindow w(std::move(p));
    w.guided_panel->check_button->click();
    ASSERT_TRUE(w.document->solve_result());
    ASSERT_TRUE(w.document->solve_result()->success);
    EXPECT_EQ(w.guided_panel->level, "needs_info");
    EXPECT_EQ(w.guided_panel->headline_text, "Solved, with 1 warning(s)");
    bool warned = false;
    // Text and colour must match in the same row; a warning in one row and the amber in another
    // would not count.
    for (const auto& row : rows(*w.guided_panel))
        warned |= row.text.contains("Isentropic efficiency 1.5") &&
                  row.style.contains(level_color(LEVEL_NEEDS_INFO));
    EXPECT_TRUE(warned);
    const QLabel* headline = w.results_tab->results_status_label;
    // The results headline also names the component concerned, here "Power Turbine", after the
    // number of warnings.
    EXPECT_TRUE(headline->text().contains("1 warning(s): Power Turbine: Isentropic efficiency 1.5"))
        << headline->text().toStdString();
    EXPECT_TRUE(headline->styleSheet().contains(level_color(LEVEL_NEEDS_INFO)));
}

// Clicks the example button twice with unsaved work, once answering Cancel and once Discard, to
// show that only the second answer replaces the project.
TEST(GuidedSetupTab, ExampleAsksBeforeDiscardingUnsavedChanges) {
    MainWindow w;
    w.canvas->add_component_at_center("Boiler");
    ASSERT_TRUE(w.document->is_dirty());
    {
        testing::DialogDriver dialogs;
        // The answer is set up before the click, because the click does not return until the
        // question has been answered.
        dialogs.box(QMessageBox::Cancel);
        w.guided_panel->example_button->click();
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_EQ(dialogs.seen[0].title, "Unsaved changes");
    }
    // After Cancel the title, the boiler, the unsaved state and the guidance must all be as they
    // were.
    EXPECT_EQ(w.document->project().title, "Untitled Thermo-Fluid System");
    EXPECT_EQ(w.document->project().components.size(), 1u);
    EXPECT_TRUE(w.document->is_dirty());
    EXPECT_EQ(w.guided_panel->headline_text, "Connect the 2 open port(s)");
    {
        testing::DialogDriver dialogs;
        dialogs.box(QMessageBox::Discard);
        w.guided_panel->example_button->click();
        EXPECT_EQ(dialogs.seen.size(), 1u);
    }
    EXPECT_EQ(w.document->project().title, "Idealized Rankine Cycle");
    // The discarded edit must not leave its mark: the opened example counts as unchanged.
    EXPECT_FALSE(w.document->is_dirty());
    EXPECT_EQ(w.guided_panel->headline_text,
              QString::fromUtf8("Ready to check \u2014 tell it what you know"));
}

}  // namespace
}  // namespace orvane::ui
