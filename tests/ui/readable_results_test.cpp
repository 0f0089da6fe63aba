// Reading a solved model where one looks: tooltips on wires, badges and
// components; diagrams kept as PNG or SVG files or on the clipboard; the side
// panel readable whole at its first width.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include "common/number_format.h"
#include "diagrams/diagrams.h"
#include "dialog_driver.h"
#include "domain/examples.h"
#include "solver/solver.h"
#include "test_files.h"
#include "ui/canvas.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/plot_widget.h"
#include "ui/project_document.h"
#include "ui/results_dialog.h"
#include "ui/results_tab.h"
#include "ui/scene.h"

namespace orvane::ui {
namespace {

QString n(double v) {
    return QString::fromStdString(clean_number(v));
}

TEST(ResultTooltips, WiresBadgesAndComponentsShowTheHeldResult) {
    MainWindow w(examples::build_t1_ideal_rankine());
    for (const auto& [id, wire] : w.canvas->connection_items)
        EXPECT_TRUE(wire->toolTip().isEmpty()) << "nothing before a solve";
    for (const auto& [id, item] : w.canvas->component_items)
        EXPECT_TRUE(item->toolTip().isEmpty());

    w.solve_project();
    ASSERT_TRUE(w.document->solve_result() && w.document->solve_result()->success);
    for (const auto& [id, wire] : w.canvas->connection_items) {
        const StateResult& s = *w.document->solve_result()->states.get(id);
        const QString tip = wire->toolTip();
        EXPECT_TRUE(tip.startsWith(QString::fromStdString(s.name) + "\n")) << tip.toStdString();
        for (const QString& line :
             {"P: " + n(s.P_kPa) + " kPa", "T: " + n(s.T_C) + QString::fromUtf8(" °C"),
              "h: " + n(s.h_kJ_kg) + " kJ/kg",
              "s: " + n(s.s_kJ_kgK) + QString::fromUtf8(" kJ/(kg·K)"),
              "x: " + QString::fromStdString(clean_number(s.x)),
              QString::fromUtf8("ṁ: ") + n(s.mdot_kg_s) + " kg/s"})
            EXPECT_TRUE(tip.split('\n').contains(line)) << line.toStdString() << " in\n"
                                                        << tip.toStdString();
        // The badge is part of what the pointer finds, so it shows the same tip.
        const QPointF badge_centre = wire->badge_rect()->center();
        EXPECT_TRUE(w.canvas->scene->items(badge_centre).contains(wire));
    }
    for (const auto& [id, item] : w.canvas->component_items) {
        const ComponentResult* r = w.document->solve_result()->components.get(id);
        if (!r)
            continue;
        const QStringList lines = item->toolTip().split('\n');
        EXPECT_TRUE(lines.contains("Heat duty: " + n(r->heat_kW) + " kW"));
        EXPECT_TRUE(lines.contains("Work: " + n(r->work_kW) + " kW"));
        // A machine that raises the pressure shows a rise, never a negative drop.
        EXPECT_TRUE(r->pressure_drop_kPa < 0.0
                        ? lines.contains("Pressure rise: " + n(-r->pressure_drop_kPa) + " kPa")
                        : lines.contains("Pressure drop: " + n(r->pressure_drop_kPa) + " kPa"))
            << item->toolTip().toStdString();
    }

    // An edit drops the result, and the tooltips with it.
    w.document->drop_result();
    for (const auto& [id, wire] : w.canvas->connection_items)
        EXPECT_TRUE(wire->toolTip().isEmpty());
    for (const auto& [id, item] : w.canvas->component_items)
        EXPECT_TRUE(item->toolTip().isEmpty());
}

std::unique_ptr<CleanPlotWidget> t8_plot() {
    const Project project = examples::build_t8_open_brayton();
    const SolveResult result = NetworkSolver(project).solve();
    EXPECT_TRUE(result.success);
    const AxisDefinition axes = axis_definition(PlotType::Ts);
    return std::make_unique<CleanPlotWidget>(build_curves(project, result, PlotType::Ts),
                                             "T8 - T-s", QString::fromStdString(axes.xlabel),
                                             QString::fromStdString(axes.ylabel), false, false);
}

TEST(DiagramImages, SavedPngAndSvgReadBackAtTheirSize) {
    QTemporaryDir dir;
    auto plot = t8_plot();
    plot->resize(800, 640);
    plot->save_image(dir.filePath("t8.png"));
    const QImage png(dir.filePath("t8.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(800, 640));
    EXPECT_EQ(png, plot->render_image().convertToFormat(png.format()));

    plot->save_image(dir.filePath("t8.svg"), QSize(900, 700));
    QSvgRenderer svg(dir.filePath("t8.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.defaultSize(), QSize(900, 700));
    // The SVG holds the drawing, not a picture of it: the title is text.
    QFile file(dir.filePath("t8.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("T8 - T-s"));

    // A folder that cannot be made (a file stands in the way): a readable error.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(plot->save_image(dir.filePath("blocker/x.png")), FileError);
}

TEST(DiagramImages, ContextMenuDialogButtonsAndClipboard) {
    auto plot = t8_plot();
    QMenu menu;
    plot->add_image_actions(menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), QString::fromUtf8("Save Image…"));
    EXPECT_EQ(menu.actions()[1]->text(), "Copy Image");

    plot->resize(820, 660);
    plot->copy_image();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(820, 660));

    // The diagram dialog's buttons save through a file dialog; a name without
    // an extension takes the chosen filter's.
    const Project project = examples::build_t1_ideal_rankine();
    const SolveResult result = NetworkSolver(project).solve();
    ResultsDialog dialog(nullptr, build_curves(project, result, PlotType::Ph), PlotType::Ph, result,
                         project, project.components);
    EXPECT_EQ(dialog.save_image_button->text(), QString::fromUtf8("Save Image…"));
    EXPECT_EQ(dialog.copy_image_button->text(), "Copy Image");
    QTemporaryDir dir;
    {
        testing::DialogDriver driver;
        driver.file(dir.filePath("ph"));
        dialog.save_image_button->click();
        ASSERT_EQ(driver.seen.size(), 1u);
        EXPECT_EQ(driver.seen[0].title, "Save Image");
        EXPECT_EQ(driver.seen[0].filters, QStringList({"PNG image (*.png)", "SVG image (*.svg)"}));
    }
    EXPECT_FALSE(QImage(dir.filePath("ph.png")).isNull());
}

TEST(DiagramImages, TheApplicationDrawsADiagramFromTheCommandLine) {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");  // no display needed either way
    env.remove("DISPLAY");
    const auto run = [&](const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(ORVANE_GUI, args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return std::pair{process.exitCode(), process.readAllStandardError()};
    };
    auto [png_status, png_err] = run({"--diagram", "--example", "T8", "Ts", "--png",
                                      dir.filePath("t8.png"), "--size", "640x480"});
    EXPECT_EQ(png_status, 0) << png_err.toStdString();
    EXPECT_EQ(QImage(dir.filePath("t8.png")).size(), QSize(640, 480));

    auto [svg_status, svg_err] =
        run({"--diagram", "--example", "T3", "Hs", "--svg", dir.filePath("t3")});
    EXPECT_EQ(svg_status, 0) << svg_err.toStdString();
    EXPECT_TRUE(QSvgRenderer(dir.filePath("t3.svg")).isValid());

    auto [bad_status, bad_err] = run({"--diagram", "--example", "T8", "Tx", "--png", "x.png"});
    EXPECT_EQ(bad_status, 2);
    EXPECT_TRUE(
        bad_err.contains("The diagram type is one of Ts, Pv, Ph and Hs.\nusage: orvane --diagram"))
        << bad_err.toStdString();
}

// Runs the desktop executable through the shell, so that arguments keep their
// bytes whether or not they are UTF-8; returns the status and stderr.
std::pair<int, std::string> run_orvane(const std::vector<std::string>& args,
                                       const std::string& err_file) {
    std::string command;
    auto append_quoted = [&](const std::string& text) {
        command += '\'';
        for (char c : text) {
            if (c == '\'')
                command += "'\\''";
            else
                command += c;
        }
        command += '\'';
    };
    append_quoted(ORVANE_GUI);
    for (const std::string& a : args) {
        command += ' ';
        append_quoted(a);
    }
    command += " 2>";
    append_quoted(err_file);
    command += " </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing_support::read_text(err_file)};
}

// The command line's names reach the file system byte for byte (a name need
// not be UTF-8), an extension is added to a new name only, never to a device
// or a folder, and the export clears what killed exports left in its folder.
TEST(DiagramImages, TheCommandLineTakesFileNamesAsTheSystemGivesThem) {
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    const std::string project = base + "/plant\xff.orvane";
    examples::build_t1_ideal_rankine().save(project);
    const std::string killed = base + "/.orvane_image_0123456789abcdef.tmp";
    testing_support::write_text(killed, "half a picture");

    const auto [status, err] =
        run_orvane({"--diagram", project, "Ts", "--png", base + "/cycle\xfe"}, base + "/err");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("Could not"), std::string::npos) << err;
    EXPECT_GT(std::filesystem::file_size(base + "/cycle\xfe.png"), 1000u);
    EXPECT_FALSE(std::filesystem::exists(killed));

    std::filesystem::create_directory(base + "/shots");
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--png", "/dev/full"},
         "Could not save the image: Could not save to /dev/full: it is a device, not a regular "
         "file.\n"},
        {{"--svg", base + "/shots"},
         "Could not save the image: Could not save to " + base +
             "/shots: it is a folder, not a regular file.\n"},
    };
    for (const auto& [output, message] : refused) {
        const auto [refused_status, refused_err] =
            run_orvane({"--diagram", "--example", "T1", "Ts", output[0], output[1]}, base + "/err");
        EXPECT_EQ(refused_status, 1) << output[1];
        EXPECT_NE(refused_err.find(message), std::string::npos) << refused_err;
    }
    EXPECT_FALSE(std::filesystem::exists("/dev/full.png"));
    EXPECT_FALSE(std::filesystem::exists(base + "/shots.svg"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(SidePanel, ReadsWholeAtItsFirstWidth) {
    MainWindow w(examples::build_t2_real_rankine());
    w.show();
    QApplication::processEvents();
    ASSERT_EQ(w.splitter->sizes().value(2), 480);

    // Every tab label fits: no scroll arrows, no cut labels.
    QTabBar* bar = w.tabs->tabBar();
    int used = 0;
    for (int i = 0; i < bar->count(); ++i)
        used += bar->tabRect(i).width();
    EXPECT_LE(used, bar->width());
    for (QToolButton* arrow : bar->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible());

    // The state table shows every column, State to Phase, without scrolling
    // (a column of flow exergy may follow).
    w.solve_project();
    QApplication::processEvents();
    auto* states = qobject_cast<QTableWidget*>(w.results_tab->results_tabs->widget(0));
    ASSERT_TRUE(states);
    int key_width = 0;
    QString widths;
    const QFontMetrics metrics(states->font());
    for (int c = 0; c < 8; ++c) {
        key_width += states->columnWidth(c);
        widths += QString::number(states->columnWidth(c)) + " ";
        // No cell of a key column is cut: its text fits inside the margins
        // the view keeps around it.
        const int focus =
            states->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, states);
        for (int r = 0; r < states->rowCount(); ++r)
            EXPECT_LE(metrics.horizontalAdvance(states->item(r, c)->text()) + 2 * (focus + 1) + 1,
                      states->columnWidth(c))
                << r << ", " << c << " " << states->item(r, c)->text().toStdString();
    }
    EXPECT_LE(key_width, states->viewport()->width())
        << "every column shows beside the state name; widths " << widths.toStdString();
    w.close();
}

}  // namespace
}  // namespace orvane::ui
