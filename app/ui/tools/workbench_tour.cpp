// Uses the workbench the way a user does, through mouse clicks and typing on
// the real widgets, and saves pictures on the way:
//   orvane_workbench_tour OUTPUT_FOLDER
// It draws a Rankine cycle from the component library (boiler, turbine,
// condenser, pump), wires it in the connect mode, types the parameters into
// the Properties tab, saves, starts a new project, opens the file again,
// solves and exports the results CSV; then it opens the T2 example and solves
// it. Every message box and file dialog is answered as the user would.
// Pictures: properties_condenser.png and properties_t2_condenser.png (a
// Condenser's editor), results_rankine.png, results_t2.png and results_t2_N.png
// (the Results tab and its other pages). scripts/screenshots runs it under a
// virtual X display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" orvane_workbench_tour OUT

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <deque>
#include <functional>

#include "domain/examples.h"
#include "ui/app.h"
#include "ui/component_library.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/project_tab.h"
#include "ui/scene.h"

using namespace orvane;
using namespace orvane::ui;

namespace {

void settle() {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "tour failed: %s\n", why.toLocal8Bit().constData());
    std::exit(1);
}

// Answers the next modal dialogs in order: a button for a message box, a path
// for a file dialog (typed into its name field and accepted).
class Answers {
  public:
    Answers() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    void button(QMessageBox::StandardButton b) {
        queue_.push_back([b](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                fail("expected a message box, got " + modal->windowTitle());
            std::printf("  box \"%s\": %s\n", qPrintable(box->windowTitle()),
                        qPrintable(box->text().replace('\n', ' ')));
            box->button(b)->click();
        });
    }
    void file(const QString& path) {
        queue_.push_back([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                fail("expected a file dialog, got " + modal->windowTitle());
            std::printf("  dialog \"%s\": %s\n", qPrintable(dialog->windowTitle()),
                        qPrintable(path));
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
        });
    }

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("tour_answered").toBool())
            return;
        modal->setProperty("tour_answered", true);
        if (queue_.empty())
            fail("unexpected dialog " + modal->windowTitle());
        auto answer = std::move(queue_.front());
        queue_.pop_front();
        answer(modal);
    }
    QTimer timer_;
    std::deque<std::function<void(QWidget*)>> queue_;
};

QPoint on_view(MainWindow& w, QPointF scene_point) {
    return w.canvas->view->mapFromScene(scene_point);
}

void add_from_library(MainWindow& w, const char* kind) {
    QTreeWidget* tree = w.library->tree;
    const auto rows = tree->findItems(kind, Qt::MatchExactly | Qt::MatchRecursive);
    if (rows.isEmpty())
        fail(QString("no library row ") + kind);
    const QRect rect = tree->visualItemRect(rows.front());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    settle();
    std::printf("  %s\n", qPrintable(w.statusBar()->currentMessage()));
}

ComponentItem* item_named(MainWindow& w, const std::string& kind) {
    for (const auto& [id, item] : w.canvas->component_items)
        if (item->component.kind == kind)
            return item;
    fail(QString("no component of kind ") + QString::fromStdString(kind));
}

void click_port(MainWindow& w, ComponentItem* item, const char* direction, int index) {
    QTest::mouseClick(w.canvas->view->viewport(), Qt::LeftButton, {},
                      on_view(w, item->port_scene_pos(direction, index)));
    settle();
}

void select_by_click(MainWindow& w, ComponentItem* item) {
    QTest::mouseClick(w.canvas->view->viewport(), Qt::LeftButton, {},
                      on_view(w, item->body_scene_rect().center()));
    settle();
    if (w.properties_tab->_edited_component_id != item->component.id)
        fail("clicking did not select " + QString::fromStdString(item->component.name));
}

void type_field(MainWindow& w, const char* key, const QString& text) {
    QWidget* const* editor = w.properties_tab->_property_editors.get(key);
    if (!editor)
        fail(QString("no editor for ") + key);
    if (auto* combo = qobject_cast<QComboBox*>(*editor)) {
        combo->setCurrentIndex(combo->findText(text));
        return;
    }
    auto* edit = qobject_cast<QLineEdit*>(*editor);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void apply(MainWindow& w) {
    QTest::mouseClick(w.properties_tab->_properties_apply_button, Qt::LeftButton);
    settle();
    std::printf("  %s\n", qPrintable(w.statusBar()->currentMessage()));
}

void picture(MainWindow& w, const QString& path) {
    settle();
    if (!w.grab().save(path))
        fail("could not write " + path);
    std::printf("wrote %s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    configure_app_identity(app);
    app.setStyleSheet(APP_STYLESHEET);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane_workbench_tour OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    Answers answers;

    MainWindow w;
    w.resize(1600, 960);
    w.show();
    settle();

    std::printf("drawing a Rankine cycle from the library\n");
    for (const char* kind : {"Boiler", "Turbine", "Condenser", "Pump"})
        add_from_library(w, kind);
    // Drag-free layout: a square, boiler top left, clockwise.
    const QPointF centre = w.canvas->view->mapToScene(w.canvas->view->viewport()->rect().center());
    item_named(w, "Boiler")->setPos(centre + QPointF(-160, -110));
    item_named(w, "Turbine")->setPos(centre + QPointF(160, -110));
    item_named(w, "Condenser")->setPos(centre + QPointF(160, 110));
    item_named(w, "Pump")->setPos(centre + QPointF(-160, 110));
    settle();

    std::printf("wiring it in the connect mode\n");
    w.action_connect->trigger();
    const char* order[] = {"Boiler", "Turbine", "Condenser", "Pump", "Boiler"};
    for (int i = 0; i < 4; ++i) {
        click_port(w, item_named(w, order[i]), "out", 0);
        click_port(w, item_named(w, order[i + 1]), "in", 0);
        std::printf("  %s\n", qPrintable(w.statusBar()->currentMessage()));
    }
    if (w.document->project().connections.size() != 4)
        fail("the cycle has no four streams");
    w.action_select->trigger();

    std::printf("typing the parameters\n");
    w.tabs->setCurrentWidget(w.properties_tab);
    select_by_click(w, item_named(w, "Boiler"));
    type_field(w, "outlet_mode", "Temperature");
    type_field(w, "T_out_C", "500");
    apply(w);
    select_by_click(w, item_named(w, "Turbine"));
    type_field(w, "P_out_kPa", "10");
    type_field(w, "eta_isentropic", "0.88");
    apply(w);
    select_by_click(w, item_named(w, "Pump"));
    type_field(w, "P_out_kPa", "15_000");
    type_field(w, "eta_isentropic", "0.82");
    apply(w);
    select_by_click(w, item_named(w, "Condenser"));
    type_field(w, "outlet_mode", "Quality");
    type_field(w, "outlet_quality", "0");
    apply(w);
    picture(w, out.filePath("properties_condenser.png"));

    std::printf("saving, starting anew and opening the file again\n");
    w.tabs->setCurrentWidget(w.project_tab);
    w.project_tab->title_edit->setText("My Rankine Cycle");
    QTest::mouseClick(w.project_tab->apply_project_button, Qt::LeftButton);
    const QString file = out.filePath("my_rankine");
    answers.file(file);
    w.action_save->trigger();
    settle();
    std::printf("  %s | %s\n", qPrintable(w.statusBar()->currentMessage()),
                qPrintable(w.windowTitle()));
    w.action_new->trigger();
    answers.file(file + ".orvane");
    w.action_open->trigger();
    settle();
    std::printf("  %s | %s\n", qPrintable(w.statusBar()->currentMessage()),
                qPrintable(w.windowTitle()));

    std::printf("solving and exporting\n");
    w.action_solve->trigger();
    settle();
    std::printf("  %s\n", qPrintable(w.results_tab->results_status_label->text()));
    if (!w.document->solve_result() || !w.document->solve_result()->success)
        fail("the drawn cycle did not solve");
    picture(w, out.filePath("results_rankine.png"));
    answers.file(out.filePath("my_rankine results.csv"));
    QTest::mouseClick(w.results_tab->export_csv_button, Qt::LeftButton);
    settle();
    std::printf("  %s\n", qPrintable(w.statusBar()->currentMessage()));

    std::printf("the T2 example, with the side panel dragged wider\n");
    const examples::ExampleSpec* t2 = examples::find_example("T2");
    w.load_example(t2->build);
    w.splitter->setSizes({220, 800, 580});
    settle();
    w.canvas->fit_view();
    select_by_click(w, item_named(w, "Condenser"));
    w.tabs->setCurrentWidget(w.properties_tab);
    picture(w, out.filePath("properties_t2_condenser.png"));
    w.canvas->scene->clearSelection();
    w.action_solve->trigger();
    settle();
    std::printf("  %s\n", qPrintable(w.results_tab->results_status_label->text()));
    picture(w, out.filePath("results_t2.png"));
    for (int page = 1; page < w.results_tab->results_tabs->count(); ++page) {
        w.results_tab->results_tabs->setCurrentIndex(page);
        picture(w, out.filePath(QString("results_t2_%1.png").arg(page)));
    }
    w.close();
    return 0;
}
