// The "Properties" tab: the editor of the selected component's parameters or
// of the selected stream's name and state constraints.

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

#include "common/number_format.h"
#include "families/model.h"
#include "ui/canvas.h"
#include "ui/component_library.h"
#include "ui/project_document.h"
#include "ui/properties_tab.h"

namespace orvane::ui {
namespace {

// Shows an editor for the one selected component or stream and writes its texts back as document
// commands. Each change of selection builds a fresh panel, fills the editor maps by key and keeps
// a copy of the texts as the baseline for spotting unapplied input. Applying reads the editors
// through those maps inside one edit() call, with a flag set so that the resulting change signal
// does not rebuild the panel under the user. Typed input left behind by a change of selection is
// applied to the old record before the new panel is built. The cold-side loop is the exception:
// choosing it takes effect at once.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The length is passed along because a string_view need not end in a null character.
QString u8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Why a typed number lies outside the field's documented range, with the
// range in the words; nothing when it lies inside.
std::optional<QString> outside_range(const FieldSpec& field, double value) {
    // The bounds are inclusive, and each may be missing. The comparisons are negated so that NaN,
    // which fails every comparison, counts as outside whichever bound exists.
    const bool low = field.min && !(value >= *field.min);
    const bool high = field.max && !(value <= *field.max);
    if (!low && !high)
        return std::nullopt;
    // An empty unit, or one containing an en dash, is left out, so the sentence then ends with the
    // bare number.
    const QString unit = field.unit.empty() || field.unit.find("\u2013") != std::string::npos
                             ? QString()
                             : " " + u8(field.unit);
    QString range;
    // At least one bound exists here, since a value can only be outside a bound that is set; the
    // last branch may therefore read max without a check.
    if (field.min && field.max)
        range =
            "between " + q(clean_number(*field.min)) + " and " + q(clean_number(*field.max)) + unit;
    else if (field.min)
        range = "at least " + q(clean_number(*field.min)) + unit;
    else
        range = "at most " + q(clean_number(*field.max)) + unit;
    return q(field.label) + " must be " + range + " - that field was not changed.";
}

// A stored number in the form the project file uses; a text unchanged.
QString value_text(const PropertyValue* value) {
    // A property the component does not hold gives an empty text, which is how an unset field
    // looks in the editor.
    if (!value)
        return {};
    if (const double* d = std::get_if<double>(value))
        return q(format_shortest(*d));
    return q(std::get<std::string>(*value));
}

QString with_unit(const std::string& label, const std::string& unit) {
    return unit.empty() ? q(label) : q(label) + " [" + q(unit) + "]";
}

// Gives null for an id that is no longer in the project. The tab keeps ids rather than pointers
// between events, so it looks the record up again each time and can tell when it has gone.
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

PropertiesTab::PropertiesTab(ProjectDocument* document, CanvasPanel* canvas, QWidget* parent)
    : QWidget(parent), _document(document), _canvas(canvas) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    properties_scroll = new QScrollArea;
    properties_scroll->setWidgetResizable(true);
    properties_scroll->setFrameShape(QFrame::NoFrame);
    // The white tab page shows through instead of the palette's grey.
    properties_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(properties_scroll);
    // A selection change may first apply pending input, whereas a replaced project goes straight
    // to a rebuild, since the ids being edited belong to the project that has gone.
    connect(canvas, &CanvasPanel::selection_changed, this, &PropertiesTab::_on_selection_changed);
    connect(document, &ProjectDocument::changed, this, &PropertiesTab::_on_changed);
    connect(document, &ProjectDocument::project_replaced, this,
            &PropertiesTab::_rebuild_properties_panel);
    _rebuild_properties_panel();
}

void PropertiesTab::_on_selection_changed() {
    // Changes typed but not applied are kept as their own command, unless the
    // selection changes because a command or an undo is under way.
    if (!_document->is_restoring() && !_applying && has_unapplied_changes()) {
        // The edited ids still name the previous record although the canvas already has the new
        // selection; only the rebuild below resets them. Applying must therefore come first. If
        // the record was removed meanwhile, the apply functions return without doing anything.
        if (_edited_component_id)
            _apply_component_properties();
        else if (_edited_connection_id)
            _apply_connection_constraints();
    }
    _rebuild_properties_panel();
}

void PropertiesTab::_on_changed(const ModelChange& change) {
    if (_applying)
        return;  // the editor keeps what the user typed
    auto touches = [](const std::vector<std::string>& ids, const std::optional<std::string>& id) {
        return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
    };
    // Only a change to the record on show rebuilds the editor, which discards unapplied text. A
    // component that was merely moved is listed elsewhere in the change, so dragging it leaves the
    // typed values alone.
    if (touches(change.components_changed, _edited_component_id) ||
        touches(change.components_removed, _edited_component_id) ||
        touches(change.connections_changed, _edited_connection_id) ||
        touches(change.connections_removed, _edited_connection_id))
        _rebuild_properties_panel();
    else if (change.loops_changed() && _cold_loop_combo)
        _fill_loop_rows();  // a loop came, went or was renamed
}

// Collects the texts of all editors, hidden rows included, for comparison with the baseline. The
// cold-side selector is not among them, because its choice is never pending.
OrderedMap<QString> PropertiesTab::_current_texts() const {
    OrderedMap<QString> texts;
    for (const auto& [key, editor] : _property_editors) {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            texts.set(key, line->text());
        else if (auto* combo = qobject_cast<QComboBox*>(editor))
            texts.set(key, combo->currentText());
    }
    // The prefix keeps constraint names apart from property keys, as the stream's name editor sits
    // in the property map.
    for (const auto& [key, editor] : _constraint_editors)
        texts.set("constraint:" + key, editor->text());
    return texts;
}

void PropertiesTab::_remember_texts() {
    _applied_texts = _current_texts();
}

// Compares texts, not values: a field loaded as "1" and retyped as "1.0" counts as unapplied,
// while one typed over and then restored does not.
bool PropertiesTab::has_unapplied_changes() const {
    return !(_current_texts() == _applied_texts);
}

// Replaces the whole panel. Exactly one selected item gets an editor; nothing, several items or a
// mixture gets the hint.
void PropertiesTab::_rebuild_properties_panel() {
    if (!properties_scroll)
        return;  // the tab is being built
    const std::vector<std::string> components = _canvas->selected_component_ids();
    const std::vector<std::string> connections = _canvas->selected_connection_ids();

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    // All of these refer to widgets of the old panel, which is about to be let go. They are
    // cleared before the builders run, so whatever the new panel lacks stays null or absent.
    _property_editors.clear();
    _constraint_editors.clear();
    _edited_component_id.reset();
    _edited_connection_id.reset();
    _properties_apply_button = nullptr;
    _hot_loop_label = nullptr;
    _cold_loop_combo = nullptr;

    if (components.size() == 1 && connections.empty()) {
        _build_component_editor(layout, components.front());
    } else if (connections.size() == 1 && components.empty()) {
        _build_connection_editor(layout, connections.front());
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
    // Must follow the builders: the baseline has to hold the texts as loaded, otherwise the next
    // selection change would apply an edit nobody made.
    _remember_texts();
}

// Lays out the name, the loop rows for kinds with a cold side, and one row for each field of the
// kind's specification. A kind without a specification still gets its name and any loop rows. The
// edited id is set only once the component has been found, so a missing one leaves nothing to
// apply.
void PropertiesTab::_build_component_editor(QVBoxLayout* layout, const std::string& component_id) {
    Component* component = find_component(_document->project(), component_id);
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
    connect(name_edit, &QLineEdit::returnPressed, this,
            &PropertiesTab::_apply_component_properties);
    form->addRow("Name", name_edit);
    // The stream editor stores its name field under the same key, which lets _typed_name() serve
    // both.
    _property_editors.set(NAME_EDITOR_KEY, name_edit);
    if (has_cold_side_loop(component->kind)) {
        _hot_loop_label = new QLabel;
        form->addRow("Hot-side loop", _hot_loop_label);
        _cold_loop_combo = new QComboBox;
        _cold_loop_combo->setToolTip(
            "The fluid loop of inlet 2 and outlet 2. A choice takes effect at once; streams at "
            "the cold side from another loop are taken off.");
        form->addRow("Cold-side loop", _cold_loop_combo);
        _fill_loop_rows();
        // activated fires only for a choice by the user, so _fill_loop_rows() can clear and refill
        // this selector without a guard flag.
        connect(_cold_loop_combo, &QComboBox::activated, this,
                &PropertiesTab::_on_cold_loop_chosen);
    }
    if (spec) {
        for (const FieldSpec& field : spec->fields) {
            const QString text = value_text(component->properties.get(field.key));
            if (field.kind == "choice") {
                auto* combo = new QComboBox;
                for (const std::string& choice : field.choices)
                    combo->addItem(q(choice));
                const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
                // A value that is unset or not among the choices shows the first entry. The apply
                // step knows this and does not store an untouched first entry for an optional
                // field that was unset.
                combo->setCurrentIndex(index >= 0 ? index : 0);
                form->addRow(q(field.label), combo);
                // Choice fields get a combo box and all others a line edit. The static casts here
                // and in the apply step rely on this pairing, so a new kind of widget needs
                // changes there too.
                _property_editors.set(field.key, combo);
            } else {
                auto* edit = new QLineEdit(text);
                if (!field.help.empty())
                    edit->setToolTip(q(field.help));
                connect(edit, &QLineEdit::returnPressed, this,
                        &PropertiesTab::_apply_component_properties);
                form->addRow(with_unit(field.label, field.unit), edit);
                _property_editors.set(field.key, edit);
            }
        }
        // Only the fields the chosen mode reads are shown; a change of mode
        // shows the others at once.
        const std::string kind = component->kind;
        // Kind and properties are copied because the function below runs later, from signals, when
        // the component record may have changed or gone.
        const PropertyMap stored = component->properties;
        auto show_read_fields = [this, form, spec, kind, stored] {
            // Starts from the stored properties and lays the choices now on screen over them, so
            // the visible rows follow a mode that has not been applied yet.
            PropertyMap chosen = stored;
            for (const FieldSpec& field : spec->fields)
                if (field.kind == "choice")
                    if (QWidget* const* editor = _property_editors.get(field.key))
                        chosen.set(field.key,
                                   static_cast<QComboBox*>(*editor)->currentText().toStdString());
            const std::vector<UnreadField> unread = unread_fields(kind, chosen);
            for (const FieldSpec& field : spec->fields) {
                QWidget* const* editor = _property_editors.get(field.key);
                if (!editor)
                    continue;
                const bool read = std::none_of(
                    unread.begin(), unread.end(),
                    [&](const UnreadField& u) { return field.key == param_key_name(u.key); });
                // Hiding a row leaves its editor in the map, so its text is kept when the mode is
                // switched back and is still read on apply.
                form->setRowVisible(*editor, read);
            }
        };
        for (const FieldSpec& field : spec->fields)
            if (field.kind == "choice")
                if (QWidget* const* editor = _property_editors.get(field.key))
                    connect(static_cast<QComboBox*>(*editor), &QComboBox::currentTextChanged, this,
                            show_read_fields);
        // Runs once by hand, after all rows exist, because the selections made while building came
        // before the connections.
        show_read_fields();
    }
    layout->addLayout(form);
    _properties_apply_button = new QPushButton("Apply Properties");
    connect(_properties_apply_button, &QPushButton::clicked, this,
            &PropertiesTab::_apply_component_properties);
    layout->addWidget(_properties_apply_button);
}

// The counterpart for a stream: its name and one row for each entry of STREAM_CONSTRAINTS. As with
// components, the edited id is set only when the stream exists.
void PropertiesTab::_build_connection_editor(QVBoxLayout* layout,
                                             const std::string& connection_id) {
    Connection* connection = find_connection(_document->project(), connection_id);
    if (!connection)
        return;
    _edited_connection_id = connection_id;

    auto* header =
        new QLabel("Stream: " + q(connection->name.empty() ? connection->id : connection->name));
    header->setStyleSheet("font-weight: bold;");
    layout->addWidget(header);
    auto* hint = new QLabel(
        "State constraints (User Guide 2.6, Help › User Guide). Leave a field blank to leave "
        "that property "
        "unconstrained. A component already contributes equations - add only physically "
        "justified boundary data.");
    hint->setWordWrap(true);
    hint->setStyleSheet(SECONDARY_TEXT_STYLE);
    layout->addWidget(hint);

    auto* form = new QFormLayout;
    auto* name_edit = new QLineEdit(q(connection->name));
    connect(name_edit, &QLineEdit::returnPressed, this,
            &PropertiesTab::_apply_connection_constraints);
    form->addRow("Name", name_edit);
    _property_editors.set(NAME_EDITOR_KEY, name_edit);
    for (const StreamConstraint& field : STREAM_CONSTRAINTS) {
        // An absent constraint gives null and a blank field; a stored zero gives a field with a
        // number in it, so the two stay distinct.
        const double* value = connection->constraints.get(field.name);
        auto* edit = new QLineEdit(value ? q(format_shortest(*value)) : QString());
        connect(edit, &QLineEdit::returnPressed, this,
                &PropertiesTab::_apply_connection_constraints);
        form->addRow(u8(field.label) + " [" + u8(field.unit) + "]", edit);
        _constraint_editors.set(std::string(field.name), edit);
    }
    layout->addLayout(form);
    _properties_apply_button = new QPushButton("Apply Constraints");
    connect(_properties_apply_button, &QPushButton::clicked, this,
            &PropertiesTab::_apply_connection_constraints);
    layout->addWidget(_properties_apply_button);
}

// Refills only the two loop rows, so a loop that was added, deleted or renamed shows up without
// losing text typed in the other fields.
void PropertiesTab::_fill_loop_rows() {
    const Project& project = _document->project();
    const Component* component = _edited_component_id
                                     ? find_component(_document->project(), *_edited_component_id)
                                     : nullptr;
    if (!component || !_cold_loop_combo)
        return;
    _hot_loop_label->setText(q(project.loop(component->loop_id).name));
    _cold_loop_combo->clear();
    for (const Loop& loop : project.loops)
        _cold_loop_combo->addItem(q(loop.name), q(loop.id));
    // Port 1, counted from zero, is inlet 2 and stands for the whole cold side. The loop is found
    // by id, as two loops may share a name.
    _cold_loop_combo->setCurrentIndex(_cold_loop_combo->findData(q(port_loop_id(*component, 1))));
}

// Moves the cold side as its own command, separate from the apply button. Choosing the loop it is
// already in returns early, so no command and no message result.
void PropertiesTab::_on_cold_loop_chosen(int index) {
    if (!_edited_component_id || !_cold_loop_combo || index < 0)
        return;
    const std::string id = *_edited_component_id;
    const std::string loop_id = _cold_loop_combo->itemData(index).toString().toStdString();
    const Component* component = find_component(_document->project(), id);
    if (!component || port_loop_id(*component, 1) == loop_id)
        return;
    // The fields keep what the user typed and has not applied yet.
    _applying = true;
    std::size_t removed = 0;
    // The flag must be cleared on an error as well. Left set, it would make _on_changed ignore
    // every later change and stop pending input from being applied on a new selection.
    try {
        removed = _document->set_cold_loop(id, loop_id);
    } catch (...) {
        _applying = false;
        throw;
    }
    _applying = false;
    const Project& project = _document->project();
    QString text = "The cold side of " + q(project.component(id).name) + " is now in " +
                   q(project.loop(loop_id).name) + ".";
    if (removed > 0)
        text += QString(" %1 stream(s) from another loop were taken off.").arg(removed);
    emit status_message(text, 5000);
}

// Absent means "leave the name alone", both when the panel has no name editor and when the field
// holds only spaces.
std::optional<std::string> PropertiesTab::_typed_name() const {
    QWidget* const* editor = _property_editors.get(NAME_EDITOR_KEY);
    if (!editor)
        return std::nullopt;
    const QString name = static_cast<QLineEdit*>(*editor)->text().trimmed();
    if (name.isEmpty())
        return std::nullopt;  // an emptied name field keeps the old name
    return name.toStdString();
}

// Shared frame of both apply functions: `write` changes the live project and returns the command
// text. The flag covers the edit() call because the document's change signal would otherwise
// rebuild the panel while its editors are still being read or hold refused text.
void PropertiesTab::_apply_as_command(const std::function<QString(Project&)>& write) {
    _applying = true;
    bool changed = false;
    QString command_text;
    try {
        changed = _document->edit([&](Project& project) {
            // The text is kept outside the call as well, since the empty step pushed when nothing
            // changed needs the same name.
            command_text = write(project);
            return command_text;
        });
    } catch (...) {
        _applying = false;
        throw;
    }
    _applying = false;
    // Applying always counts as an edit: it asks for a fresh solve, and an
    // apply that changed nothing is still a step the user can take back.
    if (!changed)
        _document->undo_stack()->push(new QUndoCommand(command_text));
    _document->drop_result();
    // The texts on screen become the new baseline, refused ones included, so leaving the record
    // afterwards does not apply the same input a second time.
    _remember_texts();
}

void PropertiesTab::_apply_component_properties() {
    if (!_edited_component_id)
        return;
    // The record can vanish while its editor is still open, for instance when deleting it changes
    // the selection. Checking here lets the code below use the record without testing for null.
    if (!find_component(_document->project(), *_edited_component_id))
        return;
    // Copied so that the code below does not depend on the member, which any rebuild resets.
    const std::string id = *_edited_component_id;
    // Holds the last refusal only. With two bad fields the later one in specification order is
    // reported, while every acceptable field is still written in the same command.
    QString failure;
    _apply_as_command([&](Project& project) {
        Component& component = project.component(id);
        if (auto name = _typed_name())
            component.name = std::move(*name);
        if (const ComponentSpec* spec = COMPONENT_SPECS.find(component.kind)) {
            for (const FieldSpec& field : spec->fields) {
                QWidget* const* editor = _property_editors.get(field.key);
                if (!editor)
                    continue;
                if (field.kind == "choice") {
                    auto* combo = static_cast<QComboBox*>(*editor);
                    // An optional choice left at its first entry stays unset.
                    if (field.optional && combo->currentIndex() == 0 &&
                        !component.properties.contains(field.key))
                        continue;
                    // Reached when the field is required, already stored or moved off its first
                    // entry. Going back to the first entry of a stored optional choice therefore
                    // stores that entry rather than removing the key.
                    component.properties.set(field.key, combo->currentText().toStdString());
                } else if (field.kind == "float") {
                    const std::string typed =
                        static_cast<QLineEdit*>(*editor)->text().toStdString();
                    // An optional field emptied is unset again.
                    if (field.optional && typed.find_first_not_of(" \t") == std::string::npos)
                        component.properties.erase(field.key);
                    else if (const auto value = parse_number(typed)) {
                        // The field's documented range: a value outside it is refused here;
                        // the equations' clamp remains for files.
                        if (const std::optional<QString> outside = outside_range(field, *value))
                            failure = *outside;
                        else
                            component.properties.set(field.key, *value);
                    } else
                        failure =
                            q(field.label) + " must be a number - that field was not changed.";
                } else {
                    // Fields that are neither choice nor float are stored as trimmed text; an
                    // emptied one is stored as an empty string, not removed.
                    component.properties.set(
                        field.key,
                        static_cast<QLineEdit*>(*editor)->text().trimmed().toStdString());
                }
            }
        }
        // Built after the name was written, so renaming a component gives a command that carries
        // the new name.
        return "Edit " + q(component.name);
    });
    const Component* component = find_component(_document->project(), id);
    emit status_message(
        failure.isEmpty() ? "Applied properties to " + q(component->name) + "." : failure, 4000);
}

// Works like the component version, with one difference in meaning: a blank field always removes
// its constraint. Fields are handled one by one, so text that is not a number leaves that
// constraint as stored and the others still take effect.
void PropertiesTab::_apply_connection_constraints() {
    if (!_edited_connection_id)
        return;
    if (!find_connection(_document->project(), *_edited_connection_id))
        return;
    const std::string id = *_edited_connection_id;
    QString failure;
    _apply_as_command([&](Project& project) {
        Connection& connection = project.connection(id);
        if (auto name = _typed_name())
            connection.name = std::move(*name);
        for (const StreamConstraint& field : STREAM_CONSTRAINTS) {
            QLineEdit* const* editor = _constraint_editors.get(field.name);
            if (!editor)
                continue;
            const QString typed = (*editor)->text().trimmed();
            if (typed.isEmpty()) {
                // Spaces were trimmed before this test, so a field holding only spaces also lifts
                // the constraint.
                connection.constraints.erase(field.name);
            } else if (const auto value = parse_number(typed.toStdString())) {
                connection.constraints.set(std::string(field.name), *value);
            } else {
                failure = u8(field.label) + " must be a number - that constraint was not changed.";
            }
        }
        // A stream may have no name, in which case its id stands in, as in the panel's heading and
        // the message below.
        return "Edit " + q(connection.name.empty() ? connection.id : connection.name);
    });
    const Connection* connection = find_connection(_document->project(), id);
    emit status_message(failure.isEmpty()
                            ? "Applied constraints to " +
                                  q(connection->name.empty() ? connection->id : connection->name) +
                                  "."
                            : failure,
                        4000);
}

}  // namespace orvane::ui
