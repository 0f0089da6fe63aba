// The "Project" tab: title, notes and the fluid-loop controls.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "common/number_format.h"
#include "properties/properties.h"
#include "ui/component_library.h"
#include "ui/project_document.h"
#include "ui/project_tab.h"

namespace orvane::ui {
namespace {

// Builds the settings form and moves values between its widgets and the document's project. Model
// to widgets: the document's change and replacement signals, and one call at the end of
// construction, lead to the load functions, which overwrite the fields. Widgets to model: nothing
// is written while the user types; the apply button gathers all the fields into one document
// command. Choosing, adding or deleting a loop goes to the document at once, and the selector is
// refilled from its change signal. A loading flag separates index changes made by that refill from
// those made by the user.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Names both the command that edit() records and the empty step pushed when nothing changed, so
// the undo list shows the same words either way.
constexpr const char* APPLY_SETTINGS_TEXT = "Apply Project / Loop Settings";

}  // namespace

ProjectTab::ProjectTab(ProjectDocument* document, QWidget* parent)
    : QWidget(parent), _document(document) {
    auto* layout = new QVBoxLayout(this);

    // The widgets are created without a parent. Adding them to a form hands them to its group box,
    // and adding the box to the outer layout hands it to this tab, which then deletes everything
    // with itself.
    auto* project_box = new QGroupBox("Project");
    auto* project_form = new QFormLayout(project_box);
    title_edit = new QLineEdit;
    notes_edit = new QTextEdit;
    // Notes are stored through toPlainText(), so formatting from pasted text would be lost on
    // apply; refusing it keeps the field showing what will be saved.
    notes_edit->setAcceptRichText(false);
    notes_edit->setMaximumHeight(70);
    project_form->addRow("Title", title_edit);
    project_form->addRow("Notes", notes_edit);
    layout->addWidget(project_box);

    auto* dead_state_box = new QGroupBox("Exergy Dead State");
    auto* dead_state_form = new QFormLayout(dead_state_box);
    dead_state_T_edit = new QLineEdit;
    dead_state_P_edit = new QLineEdit;
    dead_state_T_edit->setToolTip(
        "The surroundings' temperature the exergy analysis measures against. Empty: 25 deg C.");
    dead_state_P_edit->setToolTip(
        "The surroundings' pressure the exergy analysis measures against. Empty: 101.325 kPa.");
    // The placeholders take the same DeadState{} defaults that applying uses for an empty field,
    // so the grey number is the value an empty field stands for.
    dead_state_T_edit->setPlaceholderText(q(clean_number(DeadState{}.T_C)));
    dead_state_P_edit->setPlaceholderText(q(clean_number(DeadState{}.P_kPa)));
    dead_state_form->addRow("Temperature [deg C]", dead_state_T_edit);
    dead_state_form->addRow("Pressure [kPa]", dead_state_P_edit);
    layout->addWidget(dead_state_box);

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
    mass_flow_solved_check = new QCheckBox("Flow set by the network");
    mass_flow_solved_check->setToolTip(
        "The loop's flow follows from the rest of the model, such as an exchanger's duty; the "
        "mass flow beside it is then only where the solve starts.");
    loops_form->addRow("Mass flow [kg/s]", mass_flow_edit);
    // Under the field rather than beside it: the side panel keeps its width.
    loops_form->addRow(QString(), mass_flow_solved_check);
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
            &ProjectTab::_on_active_loop_changed);
    connect(add_loop_button, &QPushButton::clicked, this, &ProjectTab::_add_loop_clicked);
    connect(delete_loop_button, &QPushButton::clicked, this, &ProjectTab::_delete_loop_clicked);
    connect(apply_project_button, &QPushButton::clicked, this,
            &ProjectTab::_apply_project_settings);
    // Both connections feed the fields from the model. A replaced project needs the full reload,
    // while an ordinary change updates only the groups it touched, leaving text typed elsewhere in
    // place.
    connect(document, &ProjectDocument::changed, this, &ProjectTab::_on_changed);
    connect(document, &ProjectDocument::project_replaced, this, &ProjectTab::reload);
    reload();
}

// Overwrites every field, including text typed but not applied, so it suits a new project rather
// than a single change.
void ProjectTab::reload() {
    const Project& project = _document->project();
    title_edit->setText(q(project.title));
    notes_edit->setPlainText(q(project.notes));
    _load_dead_state_fields();
    _refresh_loop_combo();
}

// A project without its own dead state shows the defaults as real text, not as empty fields.
void ProjectTab::_load_dead_state_fields() {
    const DeadState dead_state = _document->project().dead_state.value_or(DeadState{});
    dead_state_T_edit->setText(q(clean_number(dead_state.T_C)));
    dead_state_P_edit->setText(q(clean_number(dead_state.P_kPa)));
}

void ProjectTab::_on_changed(const ModelChange& change) {
    const Project& project = _document->project();
    if (change.settings_changed) {
        // Title and notes are set only when they differ, because setting the text resets the
        // cursor and the field's own undo history even if the words are the same.
        if (title_edit->text() != q(project.title))
            title_edit->setText(q(project.title));
        if (notes_edit->toPlainText() != q(project.notes))
            notes_edit->setPlainText(q(project.notes));
        _load_dead_state_fields();
    }
    if (change.loops_changed() || change.active_loop_changed)
        _refresh_loop_combo();
}

// Rebuilds the selector from the loop list and reselects the active loop by id, since names need
// not be unique. The loop fields are loaded after the guarded block, once the selection is
// settled.
void ProjectTab::_refresh_loop_combo() {
    {
        // Refilling fires index changes that are not the user's choice.
        struct Loading {
            bool& flag;
            explicit Loading(bool& f) : flag(f) { flag = true; }
            ~Loading() { flag = false; }
        } loading(_loading_loop_fields);
        // With loops A and B and B active, the index goes to -1 on clear, to 0 when A is added and
        // to 1 at the end. Without the flag, the step to 0 would reach _on_active_loop_changed and
        // make A the active loop.
        loop_combo->clear();
        const Project& project = _document->project();
        for (const Loop& loop : project.loops)
            loop_combo->addItem(q(loop.name) + " (" + q(loop.fluid) + ")", q(loop.id));
        const int active = loop_combo->findData(q(project.active_loop_id));
        loop_combo->setCurrentIndex(active >= 0 ? active : 0);
    }
    load_active_loop_fields();
}

void ProjectTab::load_active_loop_fields() {
    const Loop& loop = _document->project().active_loop();
    loop_name_edit->setText(q(loop.name));
    // A fluid stored in a file but not offered by this build stays visible.
    const QString fluid = q(loop.fluid);
    // The match is exact and case sensitive, because the selected text is written back as the
    // fluid's name on apply. An unknown name is appended and stays in the list for later loads.
    int index = fluid_combo->findText(fluid, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        fluid_combo->addItem(fluid);
        index = fluid_combo->count() - 1;
    }
    fluid_combo->setCurrentIndex(index);
    mass_flow_edit->setText(q(format_general(loop.mass_flow_kg_s, 6)));
    mass_flow_solved_check->setChecked(loop.mass_flow_solved);
}

// Acts only on a choice by the user: refills are held off by the flag, and index -1 means no
// selection. Choosing the loop that is already active does nothing.
void ProjectTab::_on_active_loop_changed(int index) {
    if (_loading_loop_fields || index < 0)
        return;
    // The id is copied out first, because set_active_loop leads to a refill that clears the items
    // of this selector.
    const std::string loop_id = loop_combo->itemData(index).toString().toStdString();
    if (loop_id.empty() || loop_id == _document->project().active_loop_id)
        return;
    _document->set_active_loop(loop_id);  // refills the selector through the document
    emit status_message("Active loop: " + q(_document->project().active_loop().name), 3000);
}

void ProjectTab::_add_loop_clicked() {
    const Loop& loop = _document->add_loop();
    emit status_message("Added " + q(loop.name) + ". New devices go to this loop.", 4000);
}

// Deletes the active loop, which is the one the fields show. The question is asked only when
// devices would go with it; an empty loop is deleted at once, and No is the default answer.
void ProjectTab::_delete_loop_clicked() {
    const Project& project = _document->project();
    if (project.loops.size() <= 1) {
        emit status_message("A project must keep at least one fluid loop.", 4000);
        return;
    }
    const Loop& loop = project.active_loop();
    const std::size_t count = project.components_in_loop(loop.id).size();
    if (count > 0) {
        const auto answer = QMessageBox::question(
            window(), "Delete fluid loop",
            QString("Delete %1 and its %2 device(s)?").arg(q(loop.name)).arg(count),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // The id is passed as a copy because the original string lives in the loop record being
    // deleted.
    _document->delete_loop(std::string(loop.id));
    emit status_message("Loop deleted.", 4000);
}

// Validates the dead state first, then writes all fields in one edit() so a single undo takes them
// back together. A refused value does not stop the rest from being applied; the flags only choose
// the closing message.
void ProjectTab::_apply_project_settings() {
    bool mass_flow_refused = false;
    // An empty field is the default; the defaults leave the dead state unset.
    const auto read_dead = [](const QLineEdit* edit, double fallback) {
        const QString text = edit->text().trimmed();
        return text.isEmpty() ? std::optional<double>(fallback) : parse_number(text.toStdString());
    };
    const std::optional<double> dead_T = read_dead(dead_state_T_edit, DeadState{}.T_C);
    const std::optional<double> dead_P = read_dead(dead_state_P_edit, DeadState{}.P_kPa);
    // Temperature and pressure are accepted or refused as a pair. A typed temperature of -300
    // therefore also leaves the stored pressure as it was, even if the pressure field holds a good
    // number.
    const bool dead_state_refused = !dead_T || !dead_P || !std::isfinite(*dead_T) ||
                                    *dead_T <= -273.15 || !std::isfinite(*dead_P) || *dead_P <= 0.0;
    const bool changed = _document->edit([&](Project& project) {
        if (!dead_state_refused) {
            // Both fields empty, or typed as the defaults, compare equal to DeadState{} and clear
            // the stored value. With only the pressure changed, say to 90, the pair of default
            // temperature and 90 is stored.
            const DeadState dead_state{*dead_T, *dead_P};
            if (dead_state == DeadState{})
                project.dead_state.reset();
            else
                project.dead_state = dead_state;
        }
        if (!title_edit->text().isEmpty())
            project.title = title_edit->text().toStdString();
        project.notes = notes_edit->toPlainText().toStdString();
        // The loop fields belong to the active loop, because every change of active loop reloads
        // them; writing to any other loop would copy one loop's settings over another.
        Loop& loop = project.active_loop();
        if (!loop_name_edit->text().isEmpty())
            loop.name = loop_name_edit->text().toStdString();
        // A fluid this build does not offer was added to the list when the loop was loaded, so
        // applying without touching the selector writes the same name back.
        loop.fluid = fluid_combo->currentText().toStdString();
        if (const auto value = parse_number(mass_flow_edit->text().toStdString())) {
            if (*value > 0.0)
                loop.mass_flow_kg_s = *value;
        } else {
            mass_flow_refused = true;
        }
        loop.mass_flow_solved = mass_flow_solved_check->isChecked();
        return QString(APPLY_SETTINGS_TEXT);
    });
    // Applying always counts as an edit: it asks for a fresh solve, and an
    // apply that changed nothing is still a step the user can take back.
    if (!changed)
        _document->undo_stack()->push(new QUndoCommand(APPLY_SETTINGS_TEXT));
    _document->drop_result();
    // The mass flow field shows the loop's actual value again.
    _refresh_loop_combo();
    // Needed even after a change signal has run: an emptied field that leaves the dead state as it
    // was raises no settings change, and a refused entry would otherwise stay on show in place of
    // the stored value.
    _load_dead_state_fields();
    QString message = "Project / loop settings applied.";
    // One message is shown, so a mass flow that is not a number takes precedence when the dead
    // state was refused too.
    if (mass_flow_refused)
        message = "Mass flow must be a number - other settings were applied.";
    else if (dead_state_refused)
        message =
            "The dead state needs a temperature above absolute zero and a positive pressure - "
            "other settings were applied.";
    emit status_message(message, 4000);
}

}  // namespace orvane::ui
