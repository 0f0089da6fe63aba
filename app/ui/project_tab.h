#pragma once

#include <QWidget>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace orvane::ui {

class ProjectDocument;
struct ModelChange;

// The "Project" tab: title, notes, the exergy dead state and the fluid-loop
// controls. Applying and
// adding or deleting a loop are commands of the document; the fields follow
// the model after every change, undo and redo included.
class ProjectTab : public QWidget {
    Q_OBJECT
  public:
    explicit ProjectTab(ProjectDocument* document, QWidget* parent = nullptr);

    QLineEdit* title_edit = nullptr;
    QTextEdit* notes_edit = nullptr;
    QComboBox* loop_combo = nullptr;
    QPushButton* add_loop_button = nullptr;
    QPushButton* delete_loop_button = nullptr;
    QLineEdit* loop_name_edit = nullptr;
    QComboBox* fluid_combo = nullptr;
    QLineEdit* mass_flow_edit = nullptr;
    // "Flow set by the network": the loop has no mass-flow equation of its own.
    QCheckBox* mass_flow_solved_check = nullptr;
    QPushButton* apply_project_button = nullptr;
    // The surroundings of the exergy analysis; applied with the other settings.
    QLineEdit* dead_state_T_edit = nullptr;
    QLineEdit* dead_state_P_edit = nullptr;

    // Title, notes and the loop fields from the model.
    void reload();
    void load_active_loop_fields();

  signals:
    void status_message(const QString& text, int timeout_ms);

  private:
    // Refills the loop selector from the project, then shows the active loop.
    void _refresh_loop_combo();
    void _load_dead_state_fields();
    void _on_active_loop_changed(int index);
    void _add_loop_clicked();
    void _delete_loop_clicked();
    void _apply_project_settings();
    void _on_changed(const ModelChange& change);

    bool _loading_loop_fields = false;

    ProjectDocument* _document;
};

}  // namespace orvane::ui
