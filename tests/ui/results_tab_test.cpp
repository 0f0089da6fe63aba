// The Solve command, the Results tab in its three states, and the results
// CSV export on a real window.
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <sstream>

#ifndef _WIN32
#include <sys/resource.h>
#include <csignal>
#endif

#include "analysis/results_report.h"
#include "dialog_driver.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "test_files.h"
#include "ui/guided_panel.h"
#include "ui/main_window.h"
#include "ui/results_tab.h"
#include "ui/results_view.h"
#include "version/version.h"

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

using testing::DialogDriver;
using testing::solved;
using testing::status_message;
using testing_support::read_text;
using testing_support::write_text;

// The labels of the result pages.
QStringList pages(MainWindow& w) {
    return testing::tab_texts(w.results_tab->results_tabs);
}

// True when every result action and button is enabled, false when every one
// is disabled; a mix fails the test.
bool result_actions_enabled(MainWindow& w) {
    // The export action is checked beside the export button because they are separate widgets that
    // start the same export, so one could be left enabled without the other.
    std::vector<bool> states{w.results_tab->open_results_button->isEnabled(),
                             w.results_tab->export_csv_button->isEnabled(),
                             w.action_export_csv->isEnabled()};
    for (QAction* a : w.diagram_actions())
        states.push_back(a->isEnabled());
    // Fixing the count at four keeps the check meaningful: with an empty action list the loop
    // above would add nothing, and the comparison below would still agree.
    EXPECT_EQ(w.diagram_actions().size(), 4);
    // Comparing with the first state, that of the open button, is what lets a single bool stand
    // for the whole set. A mix is reported as a test failure here, yet the function still returns
    // the first state.
    for (bool s : states)
        EXPECT_EQ(s, states.front());
    return states.front();
}

// The Rankine sample beside the Brayton sample in a second loop.
Project two_loop_project() {
    Project p = examples::make_rankine_sample();
    const Project brayton = examples::make_brayton_microreactor_sample();
    const Loop& source = brayton.loops.front();
    Loop& second = p.add_loop("Helium Loop", source.fluid, source.mass_flow_kg_s);
    // Each component is taken by copy because the sample is const and the loop id and position
    // have to change. Its own id stays as it was, which is what lets the connections be copied
    // unchanged below. This relies on the two samples having no component id in common.
    for (Component c : brayton.components) {
        c.loop_id = second.id;
        // The shift keeps the second loop from sharing the first one's positions: a component at y
        // = 100 lands at y = 800.
        c.y += 700.0;
        p.components.push_back(c);
    }
    for (const Connection& s : brayton.connections)
        p.connections.push_back(s);
    // Set explicitly so that the active loop is the Rankine one, whatever adding the second loop
    // did to it.
    p.active_loop_id = p.loops.front().id;
    return p;
}

// Fixture for the tests below. The base class supplies the window; open() only swaps the project
// in its document, so a test must still trigger the solve itself.
struct Results : testing::WindowTest {
    void open(Project p) { w->document->replace_project(std::move(p), std::nullopt); }
};

TEST_F(Results, BeforeAnySolve) {
    EXPECT_EQ(w->results_tab->results_status_label->text(),
              "Not solved yet. Press Solve to run the model using each component's current "
              "settings.");
    EXPECT_TRUE(w->results_tab->results_status_label->wordWrap());
    // The doubled ampersand is how Qt writes a literal one in button text; a single one would mark
    // a keyboard shortcut.
    EXPECT_EQ(w->results_tab->open_results_button->text(), "Open Results && Diagrams");
    EXPECT_EQ(w->results_tab->export_csv_button->text(), "Export CSV");
    EXPECT_TRUE(pages(*w).isEmpty());
    EXPECT_FALSE(result_actions_enabled(*w));
    EXPECT_FALSE(w->document->solve_result());
}

TEST_F(Results, TheDiagnosisAndWarningsShowUnderTheMessage) {
    Project p = examples::build_t1_ideal_rankine();
    // Sets up the conflict: the boiler gives 480 °C at its outlet, while State 1, the first
    // connection, is now held at 470 °C. Both cannot be true, so the solve has to fail.
    p.connections.front().constraints.set("T_C", 470.0);
    // A second, independent problem. An efficiency of 1.2 is replaced by 1 and the solve goes on,
    // so this one is reported as a warning and not as the cause of the failure.
    for (Component& c : p.components)
        if (c.name == "Turbine")
            c.properties.set("eta_isentropic", 1.2);
    open(std::move(p));
    w->action_solve->trigger();
    ASSERT_TRUE(w->document->solve_result());
    EXPECT_FALSE(w->document->solve_result()->success);
    // The four-element failure text stays as it was; the findings sit below.
    EXPECT_EQ(w->results_tab->results_status_label->text().toStdString(),
              format_solve_failure(*w->document->solve_result()));
    // isHidden() reads the label's own flag. isVisible() would also depend on whether its parents
    // are shown.
    EXPECT_FALSE(w->results_tab->results_diagnosis_label->isHidden());
    const QString text = w->results_tab->results_diagnosis_label->text();
    EXPECT_TRUE(
        text.startsWith("What the solver found:\n\u2022 The Boiler's outlet temperature "
                        "480 \u00b0C and the T = 470 \u00b0C constraint on State 1"))
        << text.toStdString();
    // Checking only the start and the end of the text fixes the order, diagnosis first and
    // warnings last, and leaves the lines between them free to change.
    EXPECT_TRUE(
        text.endsWith("Inputs not used as given:\n\u2022 Turbine: Isentropic efficiency "
                      "1.2 is outside 0.0001 to 1; 1 was used."))
        << text.toStdString();

    // A clean solve hides them again.
    open(examples::make_rankine_sample());
    w->action_solve->trigger();
    EXPECT_TRUE(w->results_tab->results_diagnosis_label->isHidden());
}

TEST_F(Results, SolvingTheRankineSample) {
    open(examples::make_rankine_sample());
    // Starting from the first tab gives the later currentWidget() check its meaning: it shows that
    // the Solve command itself brings the Results tab forward.
    w->tabs->setCurrentIndex(0);
    w->action_solve->trigger();
    ASSERT_TRUE(w->document->solve_result());
    EXPECT_EQ(w->results_tab->results_status_label->text(),
              "Solved: Fully constrained. Solved with 1 consistent redundant constraint(s).");
    EXPECT_EQ(status_message(*w), "Solved: Fully constrained");
    EXPECT_EQ(pages(*w), (QStringList{"States", "Components", "Summary", "Exergy"}));
    EXPECT_TRUE(result_actions_enabled(*w));
    EXPECT_EQ(w->tabs->currentWidget(), w->results_tab);
    EXPECT_FALSE(w->document->is_dirty());  // solving is not an edit

    // The guided check solves in place.
    w->tabs->setCurrentIndex(0);
    // Unlike the Solve command, this button must leave the user on the current tab, so the index
    // is set back to 0 first and must still be 0 after the click.
    w->guided_panel->check_button->click();
    EXPECT_EQ(w->tabs->currentIndex(), 0);
    EXPECT_TRUE(w->document->solve_result()->success);

    // "Open Results & Diagrams" opens the P-h diagram.
    DialogDriver driver;
    // The handler is registered before the click that opens the dialog. It does nothing with the
    // dialog, since the test needs only the title the driver recorded.
    driver.dialog([](QDialog*) {});
    w->results_tab->open_results_button->click();
    ASSERT_EQ(driver.seen.size(), 1u);
    EXPECT_TRUE(driver.seen[0].title.endsWith(" - P-h Diagram"))
        << driver.seen[0].title.toStdString();
}

TEST_F(Results, FailedSolves) {
    // One row per kind of failure. first_lines is compared as a prefix of the status text, while
    // pages must match the page list exactly.
    struct Case {
        const char* what;
        std::function<Project()> build;
        QStringList first_lines;
        QStringList pages;
    };
    // The expected pages show how far each solve got. The first two stop before there are any
    // states, so only the summary is left; the ring of pipes gets far enough to have states and
    // components to show.
    const Case cases[] = {
        {"no physical component",
         [] {
             Project p;
             p.add_component("Smiley Face", 0, 0);
             return p;
         },
         {"TAVRIN-SOLVE-001", "One or more required ports are not connected.",
          "Likely cause: A component has an inlet or outlet with nothing wired to it.",
          "Action: Connect every required inlet and outlet, then solve again.",
          "No project data was changed.", "", "Technical detail:", "- Add at least one component."},
         {"Summary"}},
        {"a fluid no backend knows",
         [] {
             Project p = examples::make_rankine_sample();
             p.set_fluid("Unobtainium");
             return p;
         },
         {"TAVRIN-SOLVE-004", "The numerical solver failed before producing a result."},
         {"Summary"}},
        {"two specified pipes in a ring",
         [] {
             Project p;
             // This reference is still used after the second add_component call, so the project
             // has to keep its components where adding another does not move them.
             Component& a = p.add_component("Pipe", 0, 0);
             Component& b = p.add_component("Pipe", 300, 0);
             a.properties.set("pressure_drop_kPa", 0.0);
             b.properties.set("pressure_drop_kPa", 0.0);
             p.add_connection(a.id, 0, b.id, 0);
             p.add_connection(b.id, 0, a.id, 0);
             return p;
         },
         {"TAVRIN-SOLVE-002"},
         {"States", "Components", "Summary"}},
    };
    for (const Case& c : cases) {
        // The cases share one window, so each pass also shows that the text and pages of the case
        // before it were replaced.
        open(c.build());
        w->action_solve->trigger();
        ASSERT_TRUE(w->document->solve_result()) << c.what;
        EXPECT_FALSE(w->document->solve_result()->success) << c.what;
        const QStringList lines = w->results_tab->results_status_label->text().split('\n');
        // mid() cuts off quietly at the end of a short list, so the length is asserted first to
        // make a missing line show up as such.
        ASSERT_GE(lines.size(), c.first_lines.size()) << c.what;
        EXPECT_EQ(lines.mid(0, c.first_lines.size()), c.first_lines) << c.what;
        EXPECT_EQ(status_message(*w),
                  "Solve failed: " + QString::fromStdString(std::string(
                                         status_text(w->document->solve_result()->status))));
        EXPECT_EQ(pages(*w), c.pages) << c.what;
        EXPECT_FALSE(result_actions_enabled(*w)) << c.what;
    }
    // The escaped error reads as a solver error with its text as the detail.
    const QStringList lines = [&] {
        // The loop above ended on the pipe ring, so the unknown fluid is solved again here. The
        // status check below depends on this having run first.
        open(cases[1].build());
        w->action_solve->trigger();
        return w->results_tab->results_status_label->text().split('\n');
    }();
    EXPECT_EQ(w->document->solve_result()->status, SolveStatus::SolverError);
    // The layout by index: 0 is the code, 1 the message, 2 the cause, 3 the action, 4 the note on
    // project data, 5 a blank line, 6 the heading and 7 the single detail, which makes eight
    // lines.
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "Technical detail:");
    EXPECT_TRUE(lines[7].startsWith("- ") && lines[7].contains("Unobtainium"));
    EXPECT_EQ(lines.size(), 8);
}

TEST_F(Results, AFailedSolveShowsItsLastIterateGreyedUnderABanner) {
    Project p;
    // A closed ring of two pipes, each with a given pressure drop of zero. It fails but still
    // leaves trial values to draw, which a project without any physical component would not.
    Component& a = p.add_component("Pipe", 0, 0);
    Component& b = p.add_component("Pipe", 300, 0);
    a.properties.set("pressure_drop_kPa", 0.0);
    b.properties.set("pressure_drop_kPa", 0.0);
    p.add_connection(a.id, 0, b.id, 0);
    p.add_connection(b.id, 0, a.id, 0);
    open(std::move(p));
    w->action_solve->trigger();
    ASSERT_FALSE(w->document->solve_result()->success);
    // The banner pointer is kept across both solves, so the same label is seen shown after the
    // failure and hidden after the success.
    const QLabel* banner = w->results_tab->not_converged_banner;
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(),
              QString::fromUtf8("not converged — values are the solver's last trial"));
    auto* states = qobject_cast<QTableWidget*>(w->results_tab->results_tabs->widget(0));
    ASSERT_TRUE(states);
    for (int r = 0; r < states->rowCount(); ++r)
        for (int c = 0; c < states->columnCount(); ++c)
            EXPECT_EQ(states->item(r, c)->foreground().color(), QColor(NOT_CONVERGED_GREY));
    // A good solve hides it again and draws in the normal colours.
    open(examples::make_rankine_sample());
    w->action_solve->trigger();
    ASSERT_TRUE(w->document->solve_result()->success);
    EXPECT_TRUE(banner->isHidden());
    // The table is looked up again because the earlier pointer belongs to the pages drawn for the
    // failed result. Cell (0, 1) is the pressure of the first state.
    states = qobject_cast<QTableWidget*>(w->results_tab->results_tabs->widget(0));
    EXPECT_NE(states->item(0, 1)->foreground().color(), QColor(NOT_CONVERGED_GREY));
}

TEST_F(Results, AResultWithoutIssuesReadsFiveLines) {
    // Not a success, yet of a status without a failure contract of its own.
    SolveResult odd;
    odd.status = SolveStatus::FullyConstrained;
    // The result is placed in the document directly, without a solve, so the tab has to be told to
    // redraw. With no issues in it, the text stops after the fifth line, without a blank line or a
    // technical detail section.
    w->document->hold_result(odd);
    w->results_tab->refresh_results();
    EXPECT_EQ(w->results_tab->results_status_label->text(),
              "TAVRIN-SOLVE-000\nThe model did not solve (status: Fully constrained).\n"
              "Likely cause: Not otherwise classified.\nAction: Review the technical detail "
              "below.\nNo project data was changed.");
    EXPECT_EQ(pages(*w), QStringList{"Summary"});
}

TEST_F(Results, EditsDropTheResult) {
    open(examples::make_rankine_sample());
    w->action_solve->trigger();
    ASSERT_TRUE(w->document->solve_result());
    w->canvas->add_component_at_center("Pump");
    EXPECT_FALSE(w->document->solve_result());
    EXPECT_TRUE(pages(*w).isEmpty());
    EXPECT_EQ(w->results_tab->results_status_label->text(), NOT_SOLVED_TEXT);
    EXPECT_FALSE(result_actions_enabled(*w));

    // With no result held an edit leaves the tab alone.
    w->statusBar()->showMessage("unchanged");
    w->document->drop_result();
    EXPECT_EQ(status_message(*w), "unchanged");

    // A refused connection keeps the result.
    w->action_solve->trigger();
    // The pump added from the canvas is the last component. The reference is read again after
    // another component has been added, so it too needs components to stay in place.
    const Component& pump = w->document->project().components.back();
    Loop& other = w->document->project().add_loop();
    Component& stranger = w->document->project().add_component("Heater", 0, 500, "", other.id);
    w->document->commit("Edit");
    // Solving after the commit makes the held result belong to the project as it now stands, with
    // the second loop in it. Only the two port clicks can then remove it.
    w->action_solve->trigger();
    // The outlet belongs to the pump and the inlet to a heater in a newly made loop, so the two
    // clicks try to join different loops.
    w->canvas->port_clicked(pump.id, PortDirection::Out, 0);
    w->canvas->port_clicked(stranger.id, PortDirection::In, 0);
    EXPECT_TRUE(w->document->solve_result());
}

TEST_F(Results, TwoPopulatedLoops) {
    open(two_loop_project());
    ASSERT_TRUE(solved(*w));
    auto* states = qobject_cast<QTableWidget*>(w->results_tab->results_tabs->widget(0));
    auto* components = qobject_cast<QTableWidget*>(w->results_tab->results_tabs->widget(1));
    ASSERT_TRUE(states && components);
    // The loop, then the flow exergy last.
    EXPECT_EQ(states->horizontalHeaderItem(states->columnCount() - 2)->text(), "Loop");
    EXPECT_EQ(states->horizontalHeaderItem(states->columnCount() - 1)->text(), "Ex [kW]");
    EXPECT_EQ(components->horizontalHeaderItem(components->columnCount() - 1)->text(), "Loop");
    QStringList titles;
    for (QGroupBox* box : w->results_tab->results_tabs->widget(2)->findChildren<QGroupBox*>())
        titles << box->title();
    const QString title = QString::fromStdString(w->document->project().title);
    // Only the first four boxes are fixed: the solution, one per loop in project order, then the
    // combined one. Further boxes may follow.
    ASSERT_GE(titles.size(), 4);
    EXPECT_EQ(titles[0], "Solution");
    EXPECT_EQ(titles[1], QString::fromStdString(w->document->project().loops.front().name));
    EXPECT_EQ(titles[2], "Helium Loop");
    EXPECT_EQ(titles[3], title + " - combined");
}

// ----------------------------------------------------------------- export

TEST_F(Results, ExportNeedsASuccessfulSolve) {
    // The first pass holds no result at all and the second a failed one; both must give the same
    // warning.
    for (bool failed : {false, true}) {
        if (failed)
            w->document->hold_result(solver_error_result("no"));
        DialogDriver answers;
        answers.box(QMessageBox::Ok);
        // Called directly because the button and the action are disabled in both of these states,
        // so a click would not reach the export.
        w->results_tab->export_results_csv();
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].kind, "warning");
        EXPECT_EQ(answers.seen[0].title, "Export unavailable");
        EXPECT_EQ(answers.seen[0].text, "Solve the model successfully before exporting results.");
    }
}

TEST_F(Results, ExportWritesTheSharedResultsCsv) {
    Project p = examples::make_rankine_sample();
    // The comma forces the writer to quote the title in the CSV, while the suggested file name
    // carries it unquoted.
    p.title = "Plant, north";
    open(p);
    w->action_solve->trigger();
    const std::string target = path("out.csv");
    {
        DialogDriver answers;
        answers.file(QString::fromStdString(target));
        w->results_tab->export_csv_button->click();
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Export Results");
        EXPECT_EQ(answers.seen[0].text, "Plant, north results.csv");
        EXPECT_EQ(answers.seen[0].filters, (QStringList{"CSV (*.csv)", "All Files (*)"}));
    }
    // The same writer builds the expected text, so this compares what the window passes to it and
    // how the bytes reach the disk. The literal checks below pin the first line, the quoting and
    // the CRLF line ends.
    std::ostringstream expected;
    write_results_csv(expected, w->document->project(), *w->document->solve_result(),
                      get_version());
    EXPECT_EQ(read_text(target), expected.str());
    EXPECT_EQ(read_text(target).rfind("Orvane Studio results," + get_version() + "\r\n", 0), 0u);
    EXPECT_NE(read_text(target).find("Project,\"Plant, north\"\r\n"), std::string::npos);
    EXPECT_EQ(status_message(*w), "Exported results to " + QString::fromStdString(target));

    // No extension is added; a cancelled dialog writes nothing.
    {
        DialogDriver answers;
        answers.file(QString::fromStdString(path("bare")));
        w->action_export_csv->trigger();
    }
    EXPECT_TRUE(fs::exists(path("bare")));
    {
        DialogDriver answers;
        answers.cancel_file();
        w->action_export_csv->trigger();
    }
    // The two entries are out.csv and bare. A third would mean that the cancelled dialog wrote a
    // file or that an export left a temporary one behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(Results, AFailedExportLeavesThePreviousFileWhole) {
    open(examples::make_rankine_sample());
    w->action_solve->trigger();
    const std::string target = path("results.csv");
    const std::string previous(4096, 'p');
    write_text(target, previous);

    fs::create_directory(path("a folder.csv"));
    // Two targets that cannot be written on any platform: the first is an existing folder, and the
    // second treats the regular file results.csv as a folder.
    std::vector<std::pair<std::string, std::function<void()>>> failures{
        {path("a folder.csv"), [] {}},
        {(dir_ / "results.csv" / "inside.csv").string(), [] {}},
    };
#ifndef _WIN32
    // A file-size limit makes the write fail part-way, even for the superuser.
    failures.push_back({target, [] {}});
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // return an error that the export can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
#endif
    for (std::size_t i = 0; i < failures.size(); ++i) {
        const std::string& where = failures[i].first;
#ifndef _WIN32
        const bool limited = i == 2;
        if (limited) {
            rlimit small = original;
            // Only the soft limit is lowered. The hard limit keeps its value, so the original soft
            // limit can be restored without special rights. At 64 bytes the export is cut off
            // early.
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
        }
#endif
        DialogDriver answers;
        answers.file(QString::fromStdString(where)).box(QMessageBox::Ok);
        w->action_export_csv->trigger();
#ifndef _WIN32
        // The limit holds for the whole process, so it is lifted right after the export, before
        // the checks below can write any output of their own.
        if (limited)
            setrlimit(RLIMIT_FSIZE, &original);
#endif
        // One file dialog and one error box are expected, in that order, so index 1 is the error.
        ASSERT_EQ(answers.seen.size(), 2u) << where;
        EXPECT_EQ(answers.seen[1].kind, "critical");
        EXPECT_EQ(answers.seen[1].title, "Could not export results");
        EXPECT_FALSE(answers.seen[1].text.isEmpty());
        // Checked for each target: in the limited case the old file is itself the target, and its
        // 4096 bytes must survive a write that broke off.
        EXPECT_EQ(read_text(target), previous) << where;
        EXPECT_TRUE(w->document->solve_result());
    }
    // A failed export must also remove its temporary file; this looks for leftovers by their name
    // prefix.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().rfind(".orvane_csv_", 0), std::string::npos);
}

}  // namespace
}  // namespace orvane::ui
