#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QProgressDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/model.h"
#include "solver/solve.h"
#include "ui/canvas.h"
#include "ui/feature_tree.h"
#include "ui/project_document.h"
#include "ui/properties_tab.h"
#include "ui/results_tab.h"
#include "update/checker.h"

class QAction;
class QCloseEvent;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolBar;

namespace orvane::ui {

class AutosaveManager;
class CanvasPanel;
class ComponentLibrary;
class FeatureTree;
class GuidedPanel;
class OpenFileWatch;
class ProjectDocument;
class ProjectTab;
class PropertiesTab;
class ResultsTab;
struct UpdateService;

// A callable handed to the GUI thread.
using GuiCallback = std::function<void()>;

// File-dialog filters of project files.
inline constexpr const char* PROJECT_FILE_FILTER =
    "Orvane Studio Project (*.orvane);;Orvane Studio Project - legacy (*.tavrin *.tavrin.json "
    "*.json);;All Files (*)";

// The main window: assembles the document, the canvas, the panels, the
// menus and the toolbar, and runs the file, solve and update commands. The
// panels follow the document on their own; the window only wires them.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(std::optional<Project> project = std::nullopt, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- the open project and the panels that show it
    ProjectDocument* document = nullptr;
    CanvasPanel* canvas = nullptr;
    ComponentLibrary* library = nullptr;
    FeatureTree* feature_tree = nullptr;
    GuidedPanel* guided_panel = nullptr;
    ProjectTab* project_tab = nullptr;
    PropertiesTab* properties_tab = nullptr;
    ResultsTab* results_tab = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* side_panel = nullptr;
    QTabWidget* tabs = nullptr;
    QFrame* update_banner = nullptr;
    QLabel* update_banner_label = nullptr;
    QPushButton* update_now_button = nullptr;
    QPushButton* update_later_button = nullptr;
    QToolBar* toolbar = nullptr;
    QMenu* example_menu = nullptr;
    QMenu* edit_menu = nullptr;
    std::unique_ptr<AutosaveManager> autosave;
    OpenFileWatch* file_watch = nullptr;  // the open project's file, child of the window

    // ---- actions, in creation order
    QAction* action_new = nullptr;
    QAction* action_open = nullptr;
    QAction* action_save = nullptr;
    QAction* action_save_as = nullptr;
    QAction* action_recovery_folder = nullptr;  // File › Recovery Folder
    QAction* action_load_refrigeration = nullptr;
    QAction* action_load_rankine = nullptr;
    QAction* action_load_brayton = nullptr;
    QAction* action_undo = nullptr;
    QAction* action_redo = nullptr;
    QAction* action_cut = nullptr;
    QAction* action_copy = nullptr;
    QAction* action_paste = nullptr;
    QAction* action_duplicate = nullptr;
    QAction* action_select_all = nullptr;
    QAction* action_shortcuts = nullptr;   // Help › Keyboard Shortcuts
    QAction* action_user_guide = nullptr;  // Help › User Guide (F1)
    QMenu* recent_menu = nullptr;          // File › Open Recent
    QAction* action_select = nullptr;
    QAction* action_connect = nullptr;
    QAction* action_rotate = nullptr;
    QAction* action_flip = nullptr;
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
    // The four diagram commands, T-s, P-v, P-h and h-s, enabled together
    // while a successful result is held.
    const QList<QAction*>& diagram_actions() const { return _diagram_actions; }

    // ---- frame
    // Shows a message in the status bar for 4000 ms.
    void statusBarMessage(const QString& message);
    // Unsaved even with nothing to undo; saved as the project stands.
    void _mark_dirty();
    void _mark_clean();
    // Runs `callback` on the GUI thread, queued behind earlier callbacks.
    // Callable from any thread; a callback that may outlive the window checks
    // first that the window still exists.
    void run_on_gui_thread(GuiCallback callback);
    void show_about();
    // Every action with a shortcut, by menu, in a dialog.
    void show_shortcuts();

    // ---- canvas
    void set_mode(CanvasMode mode);

    // ---- analysis
    // The parametric sweep over the current project, modal.
    void open_sweep_dialog();

    // ---- updates (update_flow.cpp)
    // The hosts, client and threads of the update flow; a caller may replace
    // its hosts (transport, process start, browser) before the first check.
    UpdateService& update_service() { return *_updates; }
    // True from "Update now" until the download has ended either way.
    bool update_in_progress() const { return _update_in_progress; }
    // The release the banner announces.
    const std::optional<update::UpdateInfo>& pending_update() const { return _pending_update; }
    // The verified installer waiting for "Install & restart".
    const std::optional<std::filesystem::path>& staged_installer() const {
        return _staged_installer;
    }
    // The background check at start-up: announces a newer release, silently.
    void start_update_check();
    // Help > Check for Updates...: always answers, in a box or with the banner.
    void check_for_updates();
    void notify_update_available(const update::UpdateInfo& info, bool manual = false);
    // "Downloading… {percent}%" on "Update now"; the download reports through it.
    void _update_progress(int percent);

    // ---- file commands, autosave and recovery (file_commands.cpp)
    void start_autosave();
    void new_project();
    void load_example(const std::function<Project()>& builder);
    void open_project();
    // Opens a project file; false when declined or unreadable (the window's
    // project, path and dirty flag then stay as they were).
    bool load_path(const std::string& path, bool confirm_discard = true);
    void save_project();
    void save_project_as();
    // Writes the project atomically; false after a failure has been shown.
    bool save_to(const std::string& path);
    // The start-up offer of a snapshot left by a run that ended abnormally.
    void offer_recovery();
    // Asks for another folder for the recovery snapshots and keeps it.
    void choose_recovery_folder();

    // ---- solve
    // Solves and shows the Results tab.
    void solve_project();

  signals:
    void _invoke(orvane::ui::GuiCallback callback);

  protected:
    // Asks about unsaved changes; a clean close removes the recovery snapshot.
    void closeEvent(QCloseEvent* event) override;

  private:
    QList<QAction*> _diagram_actions;  // T-s, P-v, P-h, h-s
    bool _update_in_progress = false;
    std::optional<std::filesystem::path> _staged_installer;
    std::optional<update::UpdateInfo> _pending_update;

    // Puts a new project into the window with a fresh undo stack; `content`
    // is what was read from the file at `path` (see OpenFileWatch::watch).
    void _replace_project(Project replacement, std::optional<std::string> path,
                          std::optional<std::string_view> content = std::nullopt);
    void _connect_file_actions();
    void _wire_panels();
    // The progress of a change of thousands of records, with Cancel.
    bool _show_change_progress(const QString& what, std::size_t done, std::size_t total);
    QPointer<QProgressDialog> _change_progress;
    QElapsedTimer _change_progress_shown;  // since the dialog was last brought up to date
    void _build_actions();
    void _build_toolbar();
    void _build_menus();
    void _build_side_panel();
    void _build_central_layout();
    void _init_update_flow();

    // "Orvane {version} - {title}", "*" while dirty, then " [{file name}]".
    void _update_title();
    // "Check my setup": solves in place, so the user stays on the guided tab.
    void _guided_check();
    // "Open an example to learn from": the Rankine sample.
    void _guided_open_example();
    void _manual_check_finished(const std::optional<update::UpdateInfo>& info);
    void _on_update_later();
    void _on_update_now();
    void _update_failed(const QString& message);
    void _install_update(const std::filesystem::path& path);
    // True when the caller may go on: the project is clean, or the user agrees
    // to discard its unsaved changes for the described action.
    bool _confirm_discard_if_dirty(const QString& action_description);
    // Open Recent: the list kept in the settings, newest first, files that
    // are gone left out; a path opened or saved goes to the top.
    void _remember_recent(const std::string& path);
    void _fill_recent_menu();
    // Asks about the snapshot this instance has adopted; true when the offer
    // ends the start-up offers (recovered, or recovery failed).
    bool _offer_own_snapshot();
    // Solves without changing tabs; an escaping error becomes a held "Solver error".
    void _run_solver();

    // Hosts, client and threads of the update flow. The last member, so its
    // threads are cancelled and joined before anything else of the window goes.
    std::shared_ptr<UpdateService> _updates;
};

// The text of the About box, line by line.
QString about_text();

}  // namespace orvane::ui
