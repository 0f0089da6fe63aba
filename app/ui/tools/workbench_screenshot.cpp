// Saves pictures of the guided setup panel and the sweep dialog:
//   orvane_workbench_screenshot guided EXAMPLE_ID OUTPUT.png [checked]
//     the main window over a worked example or sample, its Guided Setup tab
//     showing; with "checked", after "Check my setup".
//   orvane_workbench_screenshot sweep EXAMPLE_ID PARAMETER START STOP STEPS METRIC OUTPUT.png
//     the sweep dialog after a run; PARAMETER and METRIC are the beginnings of
//     the combo entries ("Steam Generator: Outlet temperature", "Net work").
//   orvane_workbench_screenshot edit EXAMPLE_ID COUNT PASTED.png MENU.png
//     the first COUNT components of the example copied and pasted (the pasted
//     group selected), then the same window with the Edit menu open.
// Run it under a virtual X display (or the offscreen platform).

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "domain/examples.h"
#include "ui/app_identity.h"
#include "ui/guided_panel.h"
#include "ui/main_window.h"
#include "ui/sweep_dialog.h"

namespace {

void settle() {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

int find_entry(const QComboBox* combo, const QString& start) {
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(start))
            return i;
    return -1;
}

bool save(QWidget& widget, const char* path) {
    if (widget.grab().save(QString::fromLocal8Bit(path)))
        return true;
    std::fprintf(stderr, "could not write %s\n", path);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orvane::ui::configure_app_identity(app);
    app.setStyleSheet(orvane::ui::APP_STYLESHEET);
    const std::string what = argc > 1 ? argv[1] : "";
    const bool guided = what == "guided" && (argc == 4 || argc == 5);
    const bool sweep = what == "sweep" && argc == 9;
    const bool edit = what == "edit" && argc == 6;
    if (!guided && !sweep && !edit) {
        std::fprintf(stderr,
                     "usage: orvane_workbench_screenshot guided EXAMPLE_ID OUTPUT.png [checked]\n"
                     "       orvane_workbench_screenshot sweep EXAMPLE_ID PARAMETER START STOP "
                     "STEPS METRIC OUTPUT.png\n"
                     "       orvane_workbench_screenshot edit EXAMPLE_ID COUNT PASTED.png "
                     "MENU.png\n");
        return 2;
    }
    const auto* example = orvane::examples::find_example(argv[2]);
    if (!example && std::string(argv[2]) != "empty") {
        std::fprintf(stderr, "no example with the id %s (or \"empty\")\n", argv[2]);
        return 2;
    }
    orvane::ui::MainWindow window(example ? example->build() : orvane::Project());

    if (guided) {
        window.show();
        window.tabs->setCurrentIndex(0);
        settle();
        window.canvas->fit_view();
        if (argc == 5 && std::string(argv[4]) == "checked")
            window.guided_panel->check_button->click();
        settle();
        return save(window, argv[3]) ? 0 : 1;
    }

    if (edit) {
        window.resize(1500, 900);
        window.show();
        settle();
        std::vector<std::string> group;
        for (const orvane::Component& c : window.document->project().components)
            if (static_cast<int>(group.size()) < std::atoi(argv[3]))
                group.push_back(c.id);
        window.canvas->select(group);
        window.action_copy->trigger();
        window.action_paste->trigger();
        window.canvas->fit_view();
        settle();
        if (!save(window, argv[4]))
            return 1;
        // A popup is a window of its own: it is drawn onto the window's picture.
        window.edit_menu->popup(window.mapToGlobal(
            window.menuBar()->actionGeometry(window.edit_menu->menuAction()).bottomLeft() +
            window.menuBar()->pos()));
        settle();
        QPixmap picture = window.grab();
        {
            QPainter painter(&picture);
            painter.drawPixmap(window.mapFromGlobal(window.edit_menu->pos()),
                               window.edit_menu->grab());
        }
        window.edit_menu->hide();
        if (picture.save(QString::fromLocal8Bit(argv[5])))
            return 0;
        std::fprintf(stderr, "could not write %s\n", argv[5]);
        return 1;
    }

    orvane::ui::SweepDialog dialog(window.document->project(), &window);
    const int parameter = find_entry(dialog.param_combo, QString::fromUtf8(argv[3]));
    const int metric = find_entry(dialog.metric_combo, QString::fromUtf8(argv[7]));
    if (parameter < 0 || metric < 0) {
        std::fprintf(stderr, "no parameter \"%s\" or metric \"%s\"\n", argv[3], argv[7]);
        return 2;
    }
    dialog.param_combo->setCurrentIndex(parameter);
    dialog.start_spin->setValue(std::atof(argv[4]));
    dialog.stop_spin->setValue(std::atof(argv[5]));
    dialog.steps_spin->setValue(std::atoi(argv[6]));
    dialog.metric_combo->setCurrentIndex(metric);
    dialog.show();
    settle();
    dialog.run();
    settle();
    return save(dialog, argv[8]) ? 0 : 1;
}
