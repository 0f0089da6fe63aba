#pragma once

#include <QList>
#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/ordered_map.h"
#include "domain/model.h"
#include "solver/solver.h"
#include "update/checker.h"

class QAction;
class QCloseEvent;
class QActionGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTextEdit;
class QVBoxLayout;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane::ui {

class AutosaveManager;
class ComponentItem;
class ComponentLibrary;
class ConnectionItem;
class GuidedPanel;
class PortItem;
struct UpdateService;
class SystemScene;
class SystemView;

// A callable handed to the GUI thread.
using GuiCallback = std::function<void()>;

// The outlet at which a connection now being drawn begins.
struct PendingPort {
    std::string component_id;
    std::string direction;
    int index = 0;
};

// Status-bar texts of the canvas commands.
inline constexpr const char* READY_MESSAGE = "Ready";
inline constexpr const char* CONNECT_MODE_MESSAGE =
    "Connect mode: click an outlet port, then an inlet port.";
inline constexpr const char* START_FROM_OUTLET_MESSAGE = "Start a connection from an outlet port.";
inline constexpr const char* OUTLET_SELECTED_MESSAGE = "Outlet selected - now click an inlet port.";
inline constexpr const char* END_ON_INLET_MESSAGE = "Connections must end on an inlet port.";
inline constexpr const char* SELF_CONNECTION_MESSAGE = "Cannot connect a component to itself.";

// File-dialog filters of project files.
inline constexpr const char* PROJECT_FILE_FILTER =
    "Orvane Studio Project (*.orvane);;Orvane Studio Project - legacy (*.tavrin *.tavrin.json "
    "*.json);;All Files (*)";

// Key of the name editor among the property editors; no field uses it.
inline constexpr const char* NAME_EDITOR_KEY = "__name__";

// One state constraint of a connection as the Properties tab shows it.
struct StateConstraintField {
    const char* key;
    const char* label;
    const char* unit;
};
// In display order; the keys are those of a connection's constraints.
// clang-format off
inline constexpr StateConstraintField STATE_CONSTRAINT_FIELDS[] = {
    {"P_kPa", "Pressure", "kPa"},
    {"T_C", "Temperature", "°C"},
    {"h_kJ_kg", "Enthalpy", "kJ/kg"},
    {"s_kJ_kgK", "Entropy", "kJ/(kg K)"},
    {"x", "Vapor quality", "0–1"},
    {"mdot_kg_s", "Mass flow", "kg/s"},
};
// clang-format on

// The Results tab's text before any solve and after every edit.
inline constexpr const char* NOT_SOLVED_TEXT =
    "Not solved yet. Press Solve to run the model using each component's current settings.";

// Role of the (kind word, id) pair on feature-tree rows: a QStringList.
inline constexpr int FEATURE_TREE_DATA_ROLE = Qt::UserRole;

// The main window: owns the one open project, the canvas, the side panels and
// the commands that edit the project through the canvas. Its fields are shared
// by the Workbench's panels and commands, so they are public.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(std::optional<Project> project = std::nullopt, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- state
    Project project;
    OrderedMap<ComponentItem*> component_items;    // by component id, creation order
    OrderedMap<ConnectionItem*> connection_items;  // by connection id
    std::string _mode = "select";                  // "select" or "connect"
    std::optional<PendingPort> _pending_port;
    std::optional<std::string> current_file_path;  // UTF-8
    std::optional<SolveResult> solve_result;       // the last solve of the model as it stands
    bool _dirty = false;
    bool _loading_loop_fields = false;
    bool _update_in_progress = false;
    std::optional<std::filesystem::path> _staged_installer;
    std::optional<update::UpdateInfo> _pending_update;

    SystemScene* scene = nullptr;
    SystemView* view = nullptr;
    ComponentLibrary* library = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* side_panel = nullptr;
    QTabWidget* tabs = nullptr;
    GuidedPanel* guided_panel = nullptr;
    QWidget* project_tab = nullptr;
    QWidget* properties_tab = nullptr;
    QWidget* results_tab = nullptr;
    QTreeWidget* feature_tree = nullptr;
    QFrame* update_banner = nullptr;
    QLabel* update_banner_label = nullptr;
    QPushButton* update_now_button = nullptr;
    QPushButton* update_later_button = nullptr;
    QToolBar* toolbar = nullptr;
    QMenu* example_menu = nullptr;
    std::unique_ptr<AutosaveManager> autosave;

    // ---- Project tab
    QLineEdit* title_edit = nullptr;
    QTextEdit* notes_edit = nullptr;
    QComboBox* loop_combo = nullptr;
    QPushButton* add_loop_button = nullptr;
    QPushButton* delete_loop_button = nullptr;
    QLineEdit* loop_name_edit = nullptr;
    QComboBox* fluid_combo = nullptr;
    QLineEdit* mass_flow_edit = nullptr;
    QPushButton* apply_project_button = nullptr;

    // ---- Properties tab; the editor state is reset on every rebuild
    QScrollArea* properties_scroll = nullptr;
    OrderedMap<QWidget*> _property_editors;  // by field key, name under NAME_EDITOR_KEY
    OrderedMap<QLineEdit*> _constraint_editors;
    std::optional<std::string> _edited_component_id;
    std::optional<std::string> _edited_connection_id;
    QPushButton* _properties_apply_button = nullptr;

    // ---- Results tab
    QLabel* results_status_label = nullptr;
    // What the solver found and the inputs it did not use as given; hidden
    // when there is neither.
    QLabel* results_diagnosis_label = nullptr;
    QPushButton* open_results_button = nullptr;
    QPushButton* export_csv_button = nullptr;
    QTabWidget* results_tabs = nullptr;

    // ---- actions, in creation order
    QAction* action_new = nullptr;
    QAction* action_open = nullptr;
    QAction* action_save = nullptr;
    QAction* action_save_as = nullptr;
    QAction* action_load_refrigeration = nullptr;
    QAction* action_load_rankine = nullptr;
    QAction* action_load_brayton = nullptr;
    QAction* action_select = nullptr;
    QAction* action_connect = nullptr;
    QAction* action_rotate = nullptr;
    QAction* action_delete = nullptr;
    QAction* action_fit_view = nullptr;
    QAction* action_solve = nullptr;
    QAction* action_diagram_ts = nullptr;
    QAction* action_diagram_pv = nullptr;
    QAction* action_diagram_ph = nullptr;
    QAction* action_diagram_hs = nullptr;
    QAction* action_export_csv = nullptr;
    QAction* action_sweep = nullptr;
    QAction* action_disclaimer = nullptr;
    QAction* action_terms = nullptr;
    QAction* action_privacy = nullptr;
    QAction* action_refund = nullptr;
    QAction* action_check_updates = nullptr;
    QAction* action_about = nullptr;
    QAction* action_exit = nullptr;
    QActionGroup* mode_group = nullptr;
    QList<QAction*> _diagram_actions;  // T-s, P-v, P-h, h-s

    // ---- frame
    // Shows a message in the status bar for 4000 ms.
    void statusBarMessage(const QString& message);
    void _mark_dirty();
    void _mark_clean();
    // "Orvane {version} - {title}", "*" while dirty, then " [{file name}]".
    void _update_title();
    // Runs `callback` on the GUI thread, queued behind earlier callbacks.
    // Callable from any thread; a callback that may outlive the window checks
    // first that the window still exists.
    void run_on_gui_thread(GuiCallback callback);
    void show_about();

    // ---- canvas editing
    void render_scene();
    void _on_model_changed();
    void _refresh_feature_tree();
    void _on_feature_tree_clicked(QTreeWidgetItem* item, int column);
    void add_component_at_center(const std::string& kind);
    void component_moved(const std::string& component_id);
    bool connect_mode_active() const { return _mode == "connect"; }
    void set_mode(const std::string& mode);
    PortItem* _port_item(const std::string& component_id, const std::string& direction,
                         int index) const;
    void _clear_pending_port();
    void port_clicked(const std::string& component_id, const std::string& direction, int index);
    void selection_changed();
    void rotate_selected();
    void delete_selected();
    void fit_view();

    // ---- analysis
    // The parametric sweep over the current project, modal.
    void open_sweep_dialog();

    // ---- panel hooks
    // Shows the setup guidance of the project and the held solve result.
    void _refresh_guided();
    // "Check my setup": solves in place, so the user stays on the guided tab.
    void _guided_check();
    // "Open an example to learn from": the Rankine sample.
    void _guided_open_example();
    // Brings the panels in line with a replaced project.
    void _reload_project_ui();
    // Centres the view on the drawing without changing the zoom.
    void _center_view_on_content();

    // ---- updates (update_flow.cpp)
    // The background check at start-up: announces a newer release, silently.
    void start_update_check();
    // Help > Check for Updates...: always answers, in a box or with the banner.
    void check_for_updates();
    void _manual_check_finished(const std::optional<update::UpdateInfo>& info);
    void notify_update_available(const update::UpdateInfo& info, bool manual = false);
    void _on_update_later();
    void _on_update_now();
    void _update_progress(int percent);
    void _update_failed(const QString& message);
    void _install_update(const std::filesystem::path& path);

    // ---- Project tab (project_tab.cpp)
    QWidget* _build_project_tab();
    // Refills the loop selector from the project, then shows the active loop.
    void _refresh_loop_combo();
    void load_active_loop_fields();
    void _on_active_loop_changed(int index);
    void _add_loop_clicked();
    void _delete_loop_clicked();
    void _apply_project_settings();

    // ---- Properties tab (properties_tab.cpp)
    QWidget* _build_properties_tab();
    // Shows the editor for the current selection.
    void _rebuild_properties_panel();
    void _build_component_editor(QVBoxLayout* layout, const std::string& component_id);
    void _build_connection_editor(QVBoxLayout* layout, const std::string& connection_id);
    void _apply_component_properties();
    void _apply_connection_constraints();

    // ---- file commands, autosave and recovery (file_commands.cpp)
    void start_autosave();
    // True when the caller may go on: the project is clean, or the user agrees
    // to discard its unsaved changes for the described action.
    bool _confirm_discard_if_dirty(const QString& action_description);
    void new_project();
    void load_example(const std::function<Project()>& builder);
    void open_project();
    // Opens a project file; false when declined or unreadable (the window's
    // project, path and dirty flag then stay as they were).
    bool load_path(const std::string& path, bool confirm_discard = true);
    void save_project();
    void save_project_as();
    // Writes the project atomically; false after a failure has been shown.
    bool _save_to(const std::string& path);
    // The start-up offer of a snapshot left by a run that ended abnormally.
    void _offer_recovery();

    // ---- solve and results (results_tab.cpp)
    QWidget* _build_results_tab();
    // Solves and shows the Results tab.
    void solve_project();
    // Solves without changing tabs; an escaping error becomes a held "Solver error".
    void _run_solver();
    void refresh_results();
    // Drops a held solve result and refreshes the Results tab.
    void _invalidate_solve();
    void export_results_csv();
    // Throws what the write throws; a failure leaves any previous file as it was.
    void _write_results_csv(const std::string& path);
    // Opens the diagram dialog of a plot type ("Ts", "Pv", "Ph" or "Hs") over
    // the held result, modally; warns when there is nothing to draw.
    void open_diagram(const std::string& plot_type);

  signals:
    void _invoke(orvane::ui::GuiCallback callback);

  protected:
    // Asks about unsaved changes; a clean close removes the recovery snapshot.
    void closeEvent(QCloseEvent* event) override;

  private:
    // Puts a new project into the window and brings every panel in line.
    void _replace_project(Project replacement, std::optional<std::string> path);
    void _connect_file_actions();
    void _build_actions();
    void _build_toolbar();
    void _build_menus();
    void _build_side_panel();
    void _build_central_layout();
    void _init_update_flow();

  public:
    // Hosts, client and threads of the update flow. The last member, so its
    // threads are cancelled and joined before anything else of the window goes.
    std::shared_ptr<UpdateService> _updates;
};

// The text of the About box, line by line.
QString about_text();

}  // namespace orvane::ui
