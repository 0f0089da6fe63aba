#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "common/ordered_map.h"
#include "solver/stream_constraints.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvane {
class Project;
}

namespace orvane::ui {

class CanvasPanel;
class ProjectDocument;
struct ModelChange;

// Key of the name editor among the property editors; no field uses it.
inline constexpr const char* NAME_EDITOR_KEY = "__name__";

// The "Properties" tab: the editor of the selected component's parameters or
// of the selected stream's name and state constraints. Apply, or Enter in a
// field, applies the editor as one command; selecting something else applies
// changes not yet applied first. The editor follows undo and redo.
class PropertiesTab : public QWidget {
    Q_OBJECT
  public:
    PropertiesTab(ProjectDocument* document, CanvasPanel* canvas, QWidget* parent = nullptr);

    QScrollArea* properties_scroll = nullptr;

    // The record the editor shows: a component or a stream, or neither.
    const std::optional<std::string>& edited_component_id() const { return _edited_component_id; }
    const std::optional<std::string>& edited_connection_id() const { return _edited_connection_id; }

    // The editor's fields, all rebuilt with the editor: the line edits and
    // combo boxes by field key (the name under NAME_EDITOR_KEY), the stream's
    // constraint fields by constraint name, and "Apply Properties" or "Apply
    // Constraints" (null without an editor).
    const OrderedMap<QWidget*>& property_editors() const { return _property_editors; }
    const OrderedMap<QLineEdit*>& constraint_editors() const { return _constraint_editors; }
    QPushButton* apply_button() const { return _properties_apply_button; }
    // The loop of an exchanger's cold side, all project loops by name; a
    // choice takes effect at once as its own command. Null for other kinds.
    QComboBox* cold_loop_combo() const { return _cold_loop_combo; }

    // True when a field's text differs from what the editor was built or last
    // applied with.
    bool has_unapplied_changes() const;

  signals:
    void status_message(const QString& text, int timeout_ms);

  private:
    // Shows the editor for the current selection.
    void _rebuild_properties_panel();
    void _build_component_editor(QVBoxLayout* layout, const std::string& component_id);
    void _build_connection_editor(QVBoxLayout* layout, const std::string& connection_id);
    void _apply_component_properties();
    void _apply_connection_constraints();
    // Fills the loop rows of an exchanger's editor from the model.
    void _fill_loop_rows();
    void _on_cold_loop_chosen(int index);
    // One apply of the editor as one command: `write` copies the fields into
    // the model and returns the command's text.
    void _apply_as_command(const std::function<QString(Project&)>& write);
    // The name field's text, when it holds one.
    std::optional<std::string> _typed_name() const;
    void _on_selection_changed();
    void _on_changed(const ModelChange& change);
    void _remember_texts();
    OrderedMap<QString> _current_texts() const;

    ProjectDocument* _document;
    CanvasPanel* _canvas;
    std::optional<std::string> _edited_component_id;
    std::optional<std::string> _edited_connection_id;
    OrderedMap<QWidget*> _property_editors;
    OrderedMap<QLineEdit*> _constraint_editors;
    QPushButton* _properties_apply_button = nullptr;
    QLabel* _hot_loop_label = nullptr;
    QComboBox* _cold_loop_combo = nullptr;
    OrderedMap<QString> _applied_texts;
    bool _applying = false;
};

}  // namespace orvane::ui
