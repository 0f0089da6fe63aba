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
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane::ui {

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
    std::optional<SolveResult> solve_result;  // the last solve of the model as it stands
    std::optional<std::string> current_file_path;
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
    // Drops the held solve result: it no longer describes the model.
    void _invalidate_solve() { solve_result.reset(); }
    // Shows the setup guidance of the project and the held solve result.
    void _refresh_guided();
    // "Check my setup": solves in place, so the user stays on the guided tab.
    void _guided_check();
    // "Open an example to learn from": the Rankine sample.
    void _guided_open_example();
    // Stand-ins for the solve command and the example loader of the file
    // commands; they go when those land.
    void _run_solver();
    void load_example(const std::function<Project()>& builder);
    // Shows the editor for the current selection; the Properties page has no editors yet.
    void _rebuild_properties_panel() {}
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
    // True when the caller may go on: the project is clean, or the user agrees
    // to discard its unsaved changes for the described action.
    bool _confirm_discard_if_dirty(const QString& action_description);

  signals:
    void _invoke(orvane::ui::GuiCallback callback);

  private:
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
