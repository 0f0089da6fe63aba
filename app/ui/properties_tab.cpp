// The "Properties" tab: the editor of the selected component's parameters or
// of the selected stream's name and state constraints.

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

#include "common/number_format.h"
#include "ui/component_library.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/scene.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// A stored number in the form the project file uses; a text unchanged.
QString value_text(const PropertyValue* value) {
    if (!value)
        return {};
    if (const double* d = std::get_if<double>(value))
        return q(format_shortest(*d));
    return q(std::get<std::string>(*value));
}

QString with_unit(const std::string& label, const std::string& unit) {
    return unit.empty() ? q(label) : q(label) + " [" + q(unit) + "]";
}

Component* find_component(Project& project, const std::string& id) {
    for (Component& c : project.components)
        if (c.id == id)
            return &c;
    return nullptr;
}

Connection* find_connection(Project& project, const std::string& id) {
    for (Connection& s : project.connections)
        if (s.id == id)
            return &s;
    return nullptr;
}

}  // namespace

QWidget* MainWindow::_build_properties_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    properties_scroll = new QScrollArea;
    properties_scroll->setWidgetResizable(true);
    properties_scroll->setFrameShape(QFrame::NoFrame);
    // The white tab page shows through instead of the palette's grey.
    properties_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(properties_scroll);
    _rebuild_properties_panel();
    return page;
}

void MainWindow::_rebuild_properties_panel() {
    if (!scene || !properties_scroll)
        return;  // the window is being built or destroyed
    std::vector<ComponentItem*> components;
    std::vector<ConnectionItem*> connections;
    for (QGraphicsItem* item : scene->selectedItems()) {
        if (item->type() == COMPONENT_ITEM_TYPE)
            components.push_back(static_cast<ComponentItem*>(item));
        else if (item->type() == CONNECTION_ITEM_TYPE)
            connections.push_back(static_cast<ConnectionItem*>(item));
    }

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    _property_editors.clear();
    _constraint_editors.clear();
    _edited_component_id.reset();
    _edited_connection_id.reset();
    _properties_apply_button = nullptr;

    if (components.size() == 1 && connections.empty()) {
        _build_component_editor(layout, components.front()->component.id);
    } else if (connections.size() == 1 && components.empty()) {
        _build_connection_editor(layout, connections.front()->connection.id);
    } else {
        auto* hint = new QLabel(
            "Select a single device to edit its parameters, or a single stream connection to "
            "impose state constraints (pressure, temperature, enthalpy, entropy, quality, mass "
            "flow).");
        hint->setWordWrap(true);
        layout->addWidget(hint);
    }
    layout->addStretch(1);

    // The old content may hold the widget whose signal led here: it goes later.
    if (QWidget* old = properties_scroll->takeWidget())
        old->deleteLater();
    properties_scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
}

void MainWindow::_build_component_editor(QVBoxLayout* layout, const std::string& component_id) {
    Component* component = find_component(project, component_id);
    if (!component)
        return;
    const ComponentSpec* spec = COMPONENT_SPECS.find(component->kind);
    _edited_component_id = component_id;

    auto* header = new QLabel(q(component->kind));
    header->setStyleSheet("font-weight: bold;");
    layout->addWidget(header);
    if (spec) {
        auto* description = new QLabel(q(spec->description));
        description->setWordWrap(true);
        description->setStyleSheet(SECONDARY_TEXT_STYLE);
        layout->addWidget(description);
    }

    auto* form = new QFormLayout;
    auto* name_edit = new QLineEdit(q(component->name));
    form->addRow("Name", name_edit);
    _property_editors.set(NAME_EDITOR_KEY, name_edit);
    if (spec) {
        for (const FieldSpec& field : spec->fields) {
            const QString text = value_text(component->properties.get(field.key));
            if (field.kind == "choice") {
                auto* combo = new QComboBox;
                for (const std::string& choice : field.choices)
                    combo->addItem(q(choice));
                const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
                combo->setCurrentIndex(index >= 0 ? index : 0);
                form->addRow(q(field.label), combo);
                _property_editors.set(field.key, combo);
            } else {
                auto* edit = new QLineEdit(text);
                if (!field.help.empty())
                    edit->setToolTip(q(field.help));
                form->addRow(with_unit(field.label, field.unit), edit);
                _property_editors.set(field.key, edit);
            }
        }
    }
    layout->addLayout(form);
    _properties_apply_button = new QPushButton("Apply Properties");
    connect(_properties_apply_button, &QPushButton::clicked, this,
            &MainWindow::_apply_component_properties);
    layout->addWidget(_properties_apply_button);
}

void MainWindow::_build_connection_editor(QVBoxLayout* layout, const std::string& connection_id) {
    Connection* connection = find_connection(project, connection_id);
    if (!connection)
        return;
    _edited_connection_id = connection_id;

    auto* header =
        new QLabel("Stream: " + q(connection->name.empty() ? connection->id : connection->name));
    header->setStyleSheet("font-weight: bold;");
    layout->addWidget(header);
    auto* hint = new QLabel(
        "State constraints (Guide 2.6). Leave a field blank to leave that property "
        "unconstrained. A component already contributes equations - add only physically "
        "justified boundary data.");
    hint->setWordWrap(true);
    hint->setStyleSheet(SECONDARY_TEXT_STYLE);
    layout->addWidget(hint);

    auto* form = new QFormLayout;
    auto* name_edit = new QLineEdit(q(connection->name));
    form->addRow("Name", name_edit);
    _property_editors.set(NAME_EDITOR_KEY, name_edit);
    for (const StateConstraintField& field : STATE_CONSTRAINT_FIELDS) {
        const double* value = connection->constraints.get(field.key);
        auto* edit = new QLineEdit(value ? q(format_shortest(*value)) : QString());
        form->addRow(u8(field.label) + " [" + u8(field.unit) + "]", edit);
        _constraint_editors.set(field.key, edit);
    }
    layout->addLayout(form);
    _properties_apply_button = new QPushButton("Apply Constraints");
    connect(_properties_apply_button, &QPushButton::clicked, this,
            &MainWindow::_apply_connection_constraints);
    layout->addWidget(_properties_apply_button);
}

void MainWindow::_apply_component_properties() {
    if (!_edited_component_id)
        return;
    Component* component = find_component(project, *_edited_component_id);
    if (!component)
        return;
    if (QWidget* const* editor = _property_editors.get(NAME_EDITOR_KEY)) {
        const QString name = static_cast<QLineEdit*>(*editor)->text().trimmed();
        if (!name.isEmpty())
            component->name = name.toStdString();
    }
    QString failure;
    if (const ComponentSpec* spec = COMPONENT_SPECS.find(component->kind)) {
        for (const FieldSpec& field : spec->fields) {
            QWidget* const* editor = _property_editors.get(field.key);
            if (!editor)
                continue;
            if (field.kind == "choice") {
                component->properties.set(
                    field.key, static_cast<QComboBox*>(*editor)->currentText().toStdString());
            } else if (field.kind == "float") {
                const std::string text = static_cast<QLineEdit*>(*editor)->text().toStdString();
                if (const auto value = parse_number(text))
                    component->properties.set(field.key, *value);
                else
                    failure = q(field.label) + " must be a number - that field was not changed.";
            } else {
                component->properties.set(
                    field.key, static_cast<QLineEdit*>(*editor)->text().trimmed().toStdString());
            }
        }
    }
    _invalidate_solve();
    _mark_dirty();
    _refresh_feature_tree();
    if (ComponentItem* const* item = component_items.get(component->id))
        (*item)->update();
    statusBarMessage(failure.isEmpty() ? "Applied properties to " + q(component->name) + "."
                                       : failure);
}

void MainWindow::_apply_connection_constraints() {
    if (!_edited_connection_id)
        return;
    Connection* connection = find_connection(project, *_edited_connection_id);
    if (!connection)
        return;
    if (QWidget* const* editor = _property_editors.get(NAME_EDITOR_KEY)) {
        const QString name = static_cast<QLineEdit*>(*editor)->text().trimmed();
        if (!name.isEmpty())
            connection->name = name.toStdString();
    }
    QString failure;
    for (const StateConstraintField& field : STATE_CONSTRAINT_FIELDS) {
        QLineEdit* const* editor = _constraint_editors.get(field.key);
        if (!editor)
            continue;
        const QString text = (*editor)->text().trimmed();
        if (text.isEmpty()) {
            connection->constraints.erase(field.key);
        } else if (const auto value = parse_number(text.toStdString())) {
            connection->constraints.set(field.key, *value);
        } else {
            failure = u8(field.label) + " must be a number - that constraint was not changed.";
        }
    }
    _invalidate_solve();
    _mark_dirty();
    _refresh_feature_tree();
    statusBarMessage(failure.isEmpty()
                         ? "Applied constraints to " +
                               q(connection->name.empty() ? connection->id : connection->name) + "."
                         : failure);
}

}  // namespace orvane::ui
