// The "Project" tab: title, notes and the fluid-loop controls.

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "common/number_format.h"
#include "properties/properties.h"
#include "ui/component_library.h"
#include "ui/main_window.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

QWidget* MainWindow::_build_project_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* project_box = new QGroupBox("Project");
    auto* project_form = new QFormLayout(project_box);
    title_edit = new QLineEdit;
    notes_edit = new QTextEdit;
    notes_edit->setAcceptRichText(false);
    notes_edit->setMaximumHeight(70);
    project_form->addRow("Title", title_edit);
    project_form->addRow("Notes", notes_edit);
    layout->addWidget(project_box);

    auto* loops_box = new QGroupBox("Fluid Loops");
    auto* loops_form = new QFormLayout(loops_box);
    loop_combo = new QComboBox;
    loops_form->addRow("Active loop", loop_combo);
    auto* buttons = new QWidget;
    auto* button_row = new QHBoxLayout(buttons);
    button_row->setContentsMargins(0, 0, 0, 0);
    add_loop_button = new QPushButton("Add");
    delete_loop_button = new QPushButton("Delete");
    button_row->addWidget(add_loop_button);
    button_row->addWidget(delete_loop_button);
    loops_form->addRow(buttons);
    loop_name_edit = new QLineEdit;
    loops_form->addRow("Loop name", loop_name_edit);
    fluid_combo = new QComboBox;
    fluid_combo->setMaxVisibleItems(20);
    for (const std::string& fluid : available_fluids())
        fluid_combo->addItem(q(fluid));
    loops_form->addRow("CoolProp fluid", fluid_combo);
    mass_flow_edit = new QLineEdit;
    loops_form->addRow("Mass flow [kg/s]", mass_flow_edit);
    apply_project_button = new QPushButton("Apply Project / Loop Settings");
    loops_form->addRow(apply_project_button);
    auto* note = new QLabel(
        "Mass flow is defined once per closed fluid loop. Different loops may use different "
        "fluids; direct stream connections cannot cross fluid-loop boundaries.");
    note->setWordWrap(true);
    note->setStyleSheet(SECONDARY_TEXT_STYLE);
    loops_form->addRow(note);
    layout->addWidget(loops_box);
    layout->addStretch(1);

    connect(loop_combo, &QComboBox::currentIndexChanged, this,
            &MainWindow::_on_active_loop_changed);
    connect(add_loop_button, &QPushButton::clicked, this, &MainWindow::_add_loop_clicked);
    connect(delete_loop_button, &QPushButton::clicked, this, &MainWindow::_delete_loop_clicked);
    connect(apply_project_button, &QPushButton::clicked, this,
            &MainWindow::_apply_project_settings);
    return page;
}

void MainWindow::_refresh_loop_combo() {
    {
        // Refilling fires index changes that are not the user's choice.
        struct Loading {
            bool& flag;
            explicit Loading(bool& f) : flag(f) { flag = true; }
            ~Loading() { flag = false; }
        } loading(_loading_loop_fields);
        loop_combo->clear();
        for (const Loop& loop : project.loops)
            loop_combo->addItem(q(loop.name) + " (" + q(loop.fluid) + ")", q(loop.id));
        const int active = loop_combo->findData(q(project.active_loop_id));
        loop_combo->setCurrentIndex(active >= 0 ? active : 0);
    }
    load_active_loop_fields();
}

void MainWindow::load_active_loop_fields() {
    const Loop& loop = project.active_loop();
    loop_name_edit->setText(q(loop.name));
    // A fluid stored in a file but not offered by this build stays visible.
    const QString fluid = q(loop.fluid);
    int index = fluid_combo->findText(fluid, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        fluid_combo->addItem(fluid);
        index = fluid_combo->count() - 1;
    }
    fluid_combo->setCurrentIndex(index);
    mass_flow_edit->setText(q(format_general(loop.mass_flow_kg_s, 6)));
    library->set_active_loop(loop);
}

void MainWindow::_on_active_loop_changed(int index) {
    if (_loading_loop_fields || index < 0)
        return;
    const std::string loop_id = loop_combo->itemData(index).toString().toStdString();
    if (loop_id.empty() || loop_id == project.active_loop_id)
        return;
    project.active_loop_id = loop_id;
    load_active_loop_fields();
    statusBar()->showMessage("Active loop: " + q(project.active_loop().name), 3000);
}

void MainWindow::_add_loop_clicked() {
    const Loop& loop = project.add_loop();
    _refresh_loop_combo();
    _refresh_feature_tree();
    _mark_dirty();
    statusBarMessage("Added " + q(loop.name) + ". New devices go to this loop.");
}

void MainWindow::_delete_loop_clicked() {
    if (project.loops.size() <= 1) {
        statusBarMessage("A project must keep at least one fluid loop.");
        return;
    }
    const Loop& loop = project.active_loop();
    const std::size_t count = project.components_in_loop(loop.id).size();
    if (count > 0) {
        const auto answer = QMessageBox::question(
            this, "Delete fluid loop",
            QString("Delete %1 and its %2 device(s)?").arg(q(loop.name)).arg(count),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    project.delete_loop(std::string(loop.id));
    render_scene();
    _refresh_loop_combo();
    statusBarMessage("Loop deleted.");
}

void MainWindow::_apply_project_settings() {
    if (!title_edit->text().isEmpty())
        project.title = title_edit->text().toStdString();
    project.notes = notes_edit->toPlainText().toStdString();
    Loop& loop = project.active_loop();
    if (!loop_name_edit->text().isEmpty())
        loop.name = loop_name_edit->text().toStdString();
    loop.fluid = fluid_combo->currentText().toStdString();
    bool mass_flow_refused = false;
    if (const auto value = parse_number(mass_flow_edit->text().toStdString())) {
        if (*value > 0.0)
            loop.mass_flow_kg_s = *value;
    } else {
        mass_flow_refused = true;
    }
    _invalidate_solve();
    _refresh_loop_combo();
    _refresh_feature_tree();
    _mark_dirty();
    statusBarMessage(mass_flow_refused ? "Mass flow must be a number - other settings were applied."
                                       : "Project / loop settings applied.");
}

}  // namespace orvane::ui
