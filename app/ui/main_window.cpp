/*
 * Assembles the main window around one ProjectDocument and turns menu, toolbar and panel events
 * into calls on the canvas, the results tab and the document. State flows back through signals:
 * handlers in _wire_panels decide which actions are enabled, what the title says and which tab is
 * in front. Construction order matters, because actions go into the menus and the canvas and side
 * panel go into the splitter, so each must exist before the step that uses it. Work from other
 * threads comes in through run_on_gui_thread, and long changes report to _show_change_progress,
 * whose answer can stop them.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include "analysis/guidance.h"
#include "domain/examples.h"
#include "ui/app_identity.h"
#include "ui/autosave.h"
#include "ui/component_library.h"
#include "ui/disclaimer_dialog.h"
#include "ui/graphics_items.h"
#include "ui/guided_panel.h"
#include "ui/legal_document_dialog.h"
#include "ui/project_tab.h"
#include "ui/scene.h"
#include "ui/sweep_dialog.h"
#include "ui/user_guide.h"
#include "version/version.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The selector names the frame by its object name. A QLabel is a QFrame too, so a rule for the
// bare class would also draw the bottom border on the banner's label.
constexpr const char* BANNER_STYLE =
    "QFrame#update_banner { background: #123a5c; border-bottom: 1px solid #1261a0; }";
constexpr const char* BANNER_LABEL_STYLE =
    "color: #dcecfa; font-weight: 600; background: transparent; border: none;";
constexpr const char* BANNER_BUTTON_STYLE =
    "QPushButton { background: #1261a0; color: #ffffff; border: 1px solid #2d84c8; "
    "border-radius: 4px; padding: 4px 14px; font-weight: 600; }"
    "QPushButton:hover { background: #1a74bd; }"
    "QPushButton:disabled { background: #274b66; color: #9db8cc; }";

}  // namespace

QString about_text() {
    const QString full = APP_FULL_NAME;
    return QStringList{
        full + " " + q(get_version()),
        "",
        "Build and solve orvane systems.",
        "A constraint-driven thermodynamic cycle and fluid-flow system modeler.",
        "Calculations and project files stay on your computer.",
        "",
        full +
            " is a modeling aid, not a substitute for professional engineering judgment. You are "
            "responsible for independently verifying all results. See Help > Disclaimer.",
    }
        .join("\n");
}

MainWindow::MainWindow(std::optional<Project> initial_project, QWidget* parent)
    : QMainWindow(parent) {
    // This is the receiving end of run_on_gui_thread. The queued connection runs the callback from
    // the event loop of the thread this window lives in, whichever thread emitted the signal; an
    // empty callback is skipped, since calling it would throw.
    connect(
        this, &MainWindow::_invoke, this,
        [](const GuiCallback& callback) {
            if (callback)
                callback();
        },
        Qt::QueuedConnection);

    resize(1400, 900);
    setWindowIcon(app_icon());

    // The document comes first because the canvas, the library, the tabs and autosave are all
    // handed a pointer to it. Without an initial project the window starts on a
    // default-constructed one.
    document = new ProjectDocument(initial_project ? std::move(*initial_project) : Project(), this);
    canvas = new CanvasPanel(document, this);
    library = new ComponentLibrary(document);

    // These steps depend on each other: the toolbar and menus add the actions made here, the
    // properties tab needs the canvas, and the central layout puts the library, the canvas view
    // and the side panel into its splitter. _wire_panels runs later, as it connects to the tabs
    // and the feature tree.
    _build_actions();
    _build_toolbar();
    _build_menus();
    _build_side_panel();
    _build_central_layout();
    _init_update_flow();

    autosave = std::make_unique<AutosaveManager>(document);
    connect(document, &ProjectDocument::snapshot_written, this,
            [this] { statusBar()->showMessage(AUTOSAVED_MESSAGE, 1500); });
    _connect_file_actions();
    _wire_panels();

    // "Ready" stands whenever no other message is up.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        // Showing the ready message emits messageChanged again, this time with a text, so the
        // handler does nothing on that second call and the recursion ends there.
        if (message.isEmpty())
            statusBar()->showMessage(READY_MESSAGE);
    });
    statusBar()->showMessage(READY_MESSAGE);

    canvas->show_whole_project();
    _update_title();
}

MainWindow::~MainWindow() {
    // The canvas items and the panels refer into the document's project: they
    // go first, while it still exists.
    delete canvas;
    canvas = nullptr;
    // Autosave was given the document as well. The document is a child object of the window and is
    // deleted by the base class destructor, which runs after this body.
    autosave.reset();
}

namespace {

// The dialog shows when a change is still going after this long.
constexpr int PROGRESS_DELAY_MS = 1000;
// ... and is brought up to date (events handled) at most this often.
constexpr qint64 PROGRESS_STEP_MS = 250;

}  // namespace

bool MainWindow::_show_change_progress(const QString& what, std::size_t done, std::size_t total) {
    // The return value tells the document whether to carry on: true to continue, false once the
    // user has pressed Cancel. A change below LONG_CHANGE gets no dialog and so cannot be
    // cancelled here.
    if (total < ProjectDocument::LONG_CHANGE)
        return true;
    if (!_change_progress) {
        // A first report that is already complete has nothing left to show or cancel, so no dialog
        // is made only to be removed again.
        if (done >= total)
            return true;
        // The range is a fixed 0 to 1000 instead of the real total, because the dialog counts in
        // int while total is a size_t and may be larger.
        _change_progress = new QProgressDialog(what + "...", "Cancel", 0, 1000, this);
        _change_progress->setWindowTitle(what);
        _change_progress->setWindowModality(Qt::WindowModal);
        _change_progress->setMinimumDuration(PROGRESS_DELAY_MS);
        // With reset and close switched off, the dialog does not hide itself on reaching its
        // maximum. Its end is decided in one place, at the bottom of this method.
        _change_progress->setAutoReset(false);
        _change_progress->setAutoClose(false);
        _change_progress->setValue(0);  // starts the delay
        _change_progress_shown.start();
    }
    // For a window-modal dialog setValue also handles pending events, which is how a click on
    // Cancel gets through. Limiting it to one call per step keeps that cost away from frequent
    // reports, at the price of noticing a Cancel up to 250 ms late. As an example of the scaling,
    // 3,000 done of 12,000 gives 1000 * 0.25 = 250, a quarter of the bar.
    if (done < total && _change_progress_shown.elapsed() >= PROGRESS_STEP_MS) {
        _change_progress_shown.restart();
        _change_progress->setValue(
            static_cast<int>(1000.0 * static_cast<double>(done) / static_cast<double>(total)));
    }
    // A finished or cancelled change takes its dialog with it (the document
    // asks no more after a Cancel), so the next one starts afresh.
    const bool go_on = !_change_progress->wasCanceled();
    if (done >= total || !go_on) {
        // Deletion waits for the event loop, as the dialog may still have events of its own under
        // way. The pointer is cleared at once, so a new change arriving before the deletion makes
        // its own dialog.
        _change_progress->deleteLater();
        _change_progress = nullptr;
    }
    return go_on;
}

void MainWindow::_wire_panels() {
    // The handler is called while a change is running, and its return value goes straight back to
    // the document as the decision to go on.
    document->set_progress_handler(
        [this](const QString& what, std::size_t done, std::size_t total) {
            return _show_change_progress(what, done, total);
        });
    // Panels send a text with a duration in milliseconds. Zero or less means no time limit, so the
    // message stays until another one replaces it.
    auto show_status = [this](const QString& text, int ms) {
        if (ms > 0)
            statusBar()->showMessage(text, ms);
        else
            statusBar()->showMessage(text);
    };
    connect(canvas, &CanvasPanel::status_message, this, show_status);
    connect(project_tab, &ProjectTab::status_message, this, show_status);
    connect(properties_tab, &PropertiesTab::status_message, this, show_status);
    connect(results_tab, &ResultsTab::status_message, this, show_status);
    connect(canvas->scene, &SystemScene::properties_requested, this,
            [this] { tabs->setCurrentWidget(properties_tab); });
    connect(canvas->scene, &SystemScene::tq_diagram_requested, this,
            [this](const QString& id) { results_tab->open_tq_diagram(id.toStdString()); });
    // The canvas can leave a mode by itself, so the two buttons follow its signal. setChecked
    // emits toggled but not triggered, and set_mode hangs on triggered, so this does not loop back
    // to the canvas. Any mode other than Connect shows as Select.
    connect(canvas, &CanvasPanel::mode_changed, this, [this](CanvasMode mode) {
        action_select->setChecked(mode != CanvasMode::Connect);
        action_connect->setChecked(mode == CanvasMode::Connect);
    });
    connect(library, &ComponentLibrary::add_requested, this,
            [this](const QString& kind) { canvas->add_component_at_center(kind.toStdString()); });
    connect(feature_tree, &FeatureTree::record_clicked, this,
            [this](const QString& kind, const QString& id) {
                const std::string record = id.toStdString();
                // The click is acted on only if the canvas has an item for the record. A
                // connection is passed as the second argument with an empty first one, so choosing
                // it leaves no component selected. Other kinds of record do nothing.
                if (kind == "component" && canvas->component_items.get(record))
                    canvas->select({record});
                else if (kind == "connection" && canvas->connection_items.get(record))
                    canvas->select({}, {record});
            });

    // A failed solve still leaves a result in the document, so holding one is not enough: the
    // diagrams and the CSV export need success as well. Losing the result or replacing the project
    // runs the same check and switches them off again.
    auto results_changed = [this] {
        const std::optional<SolveResult>& result = document->solve_result();
        const bool solved = result && result->success;
        for (QAction* action : _diagram_actions)
            action->setEnabled(solved);
        action_export_csv->setEnabled(solved);
    };
    connect(document, &ProjectDocument::result_held, this, results_changed);
    connect(document, &ProjectDocument::result_dropped, this, results_changed);
    connect(document, &ProjectDocument::project_replaced, this, results_changed);

    // The title is built from the unsaved state, the file path and, while there is no file, the
    // project's own title. Each of these has its own signal, so all of them lead to _update_title.
    connect(document, &ProjectDocument::dirty_changed, this, &MainWindow::_update_title);
    connect(document, &ProjectDocument::file_path_changed, this, &MainWindow::_update_title);
    connect(document, &ProjectDocument::project_settings_changed, this, &MainWindow::_update_title);
    connect(document, &ProjectDocument::project_replaced, this, [this] {
        canvas->show_whole_project();
        _update_title();
    });

    // Cut, Copy and Duplicate need components; Delete and Rotate act on any
    // selection and say nothing when it is empty.
    auto selection_actions = [this] {
        const bool components = !canvas->selected_component_ids().empty();
        action_cut->setEnabled(components);
        action_copy->setEnabled(components);
        action_duplicate->setEnabled(components);
    };
    connect(canvas, &CanvasPanel::selection_changed, this, selection_actions);
    // Actions start out enabled, so the check runs once by hand to match the selection before the
    // first signal arrives.
    selection_actions();
    // Choosing one component on the canvas brings up its parameters.
    connect(canvas, &CanvasPanel::selection_changed, this, [this] {
        // The focus test limits this to selections made while the canvas is in use. A selection
        // made with the focus elsewhere leaves the current tab in front, as does one with several
        // components or with a connection in it.
        if (canvas->selected_component_ids().size() == 1 &&
            canvas->selected_connection_ids().empty() && canvas->view->hasFocus())
            tabs->setCurrentWidget(properties_tab);
    });
}

// ------------------------------------------------------------------ frame

void MainWindow::_build_actions() {
    // The actions are children of the window and are created before the panels exist. That works
    // because the lambdas capture only the window and read members such as results_tab when the
    // action is triggered, not when it is connected.
    auto make = [this](const char* text) { return new QAction(text, this); };
    action_new = make("New Project");
    action_new->setShortcut(QKeySequence::New);
    action_open = make("Open...");
    action_open->setShortcut(QKeySequence::Open);
    action_save = make("Save");
    action_save->setShortcut(QKeySequence::Save);
    action_save_as = make("Save As...");
    action_save_as->setShortcut(QKeySequence::SaveAs);  // empty where the platform has none
    action_load_refrigeration = make("Vapor-Compression Refrigeration Cycle");
    action_load_refrigeration->setData("REFRIGERATION_SAMPLE");
    action_load_rankine = make("Rankine Cycle");
    action_load_rankine->setData("RANKINE_SAMPLE");
    action_load_brayton = make("Helium Brayton Microreactor");
    action_load_brayton->setData("BRAYTON_SAMPLE");

    QUndoStack* stack = document->undo_stack();
    // Actions made by the undo stack keep themselves up to date: they are disabled when there is
    // nothing to undo or redo, and the given word is followed by the text of the command
    // concerned.
    action_undo = stack->createUndoAction(this, "Undo");
    action_undo->setShortcut(QKeySequence::Undo);
    action_redo = stack->createRedoAction(this, "Redo");
    // Both common redo keys are set explicitly, so they work on each platform whatever its
    // standard redo key is.
    action_redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    action_cut = make("Cut");
    action_cut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    connect(action_cut, &QAction::triggered, this, [this] { canvas->cut_selection(); });
    action_copy = make("Copy");
    action_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(action_copy, &QAction::triggered, this, [this] { canvas->copy_selection(); });
    action_paste = make("Paste");
    action_paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(action_paste, &QAction::triggered, this, [this] { canvas->paste(); });
    action_duplicate = make("Duplicate");
    action_duplicate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(action_duplicate, &QAction::triggered, this, [this] { canvas->duplicate_selection(); });
    action_select_all = make("Select All");
    action_select_all->setShortcut(QKeySequence::SelectAll);
    connect(action_select_all, &QAction::triggered, this, [this] { canvas->select_all(); });

    action_select = make("Select");
    action_select->setCheckable(true);
    action_select->setChecked(true);
    action_connect = make("Connect");
    action_connect->setCheckable(true);
    // The exclusive group keeps exactly one mode button checked: checking Connect unchecks Select,
    // and clicking the checked button again does not clear it. Select starts checked to give the
    // group its first choice.
    mode_group = new QActionGroup(this);
    mode_group->setExclusive(true);
    mode_group->addAction(action_select);
    mode_group->addAction(action_connect);
    connect(action_select, &QAction::triggered, this, [this] { set_mode(CanvasMode::Select); });
    connect(action_connect, &QAction::triggered, this, [this] { set_mode(CanvasMode::Connect); });

    action_rotate = make("Rotate 90");
    connect(action_rotate, &QAction::triggered, this, [this] { canvas->rotate_selected(); });
    action_flip = make("Flip");
    connect(action_flip, &QAction::triggered, this, [this] { canvas->flip_selected(); });
    action_delete = make("Delete");
    action_delete->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(action_delete, &QAction::triggered, this, [this] { canvas->delete_selected(); });
    action_fit_view = make("Fit View");
    connect(action_fit_view, &QAction::triggered, this, [this] { canvas->fit_view(); });

    action_solve = make("Solve");
    action_solve->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
    connect(action_solve, &QAction::triggered, this, &MainWindow::solve_project);
    action_diagram_ts = make("T-s Diagram");
    action_diagram_pv = make("P-v Diagram");
    action_diagram_ph = make("P-h Diagram");
    action_diagram_hs = make("h-s (Mollier)");
    _diagram_actions = {action_diagram_ts, action_diagram_pv, action_diagram_ph, action_diagram_hs};
    // There is no result yet at this point. The handler in _wire_panels enables these after a
    // successful solve.
    for (QAction* a : _diagram_actions)
        a->setEnabled(false);
    const std::pair<QAction*, PlotType> diagrams[] = {
        {action_diagram_ts, PlotType::Ts},
        {action_diagram_pv, PlotType::Pv},
        {action_diagram_ph, PlotType::Ph},
        {action_diagram_hs, PlotType::Hs},
    };
    // The plot type is copied into each lambda under a new name, because the loop's variables are
    // gone by the time the action is triggered and a structured binding cannot be captured
    // directly before C++20.
    for (const auto& [action, plot_type] : diagrams)
        connect(action, &QAction::triggered, this,
                [this, type = plot_type] { results_tab->open_diagram(type); });
    action_export_csv = make("Export Results (CSV)...");
    action_export_csv->setEnabled(false);
    connect(action_export_csv, &QAction::triggered, this,
            [this] { results_tab->export_results_csv(); });
    action_sweep = make("Parametric Sweep...");
    connect(action_sweep, &QAction::triggered, this, &MainWindow::open_sweep_dialog);

    action_disclaimer = make("Disclaimer...");
    connect(action_disclaimer, &QAction::triggered, this, [this] { show_disclaimer(this); });
    action_terms = make("Terms of Service...");
    connect(action_terms, &QAction::triggered, this,
            [this] { show_legal_document(this, TERMS_OF_SERVICE, "Terms of Service"); });
    action_privacy = make("Privacy Policy...");
    connect(action_privacy, &QAction::triggered, this,
            [this] { show_legal_document(this, PRIVACY_POLICY, "Privacy Policy"); });
    action_refund = make("Refund Policy...");
    connect(action_refund, &QAction::triggered, this,
            [this] { show_legal_document(this, REFUND_POLICY, "Refund Policy"); });
    action_check_updates = make("Check for Updates...");
    action_user_guide = make("User Guide");
    action_user_guide->setShortcut(QKeySequence::HelpContents);
    connect(action_user_guide, &QAction::triggered, this, [this] { show_user_guide(this); });
    action_shortcuts = make("Keyboard Shortcuts");
    connect(action_shortcuts, &QAction::triggered, this, &MainWindow::show_shortcuts);
    action_about = make("About");
    connect(action_about, &QAction::triggered, this, &MainWindow::show_about);
    action_exit = make("Exit");
    // Exit goes through close, so it takes the same route through closeEvent as the window's own
    // close button.
    connect(action_exit, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::_build_toolbar() {
    toolbar = new QToolBar("Main", this);
    toolbar->setObjectName("Main");
    toolbar->setMovable(false);
    toolbar->addAction(action_select);
    toolbar->addAction(action_connect);
    toolbar->addSeparator();
    toolbar->addAction(action_delete);
    toolbar->addSeparator();
    toolbar->addAction(action_solve);
    toolbar->addSeparator();
    // The toolbar and the Solve menu hold the same action objects, so enabling a diagram once
    // changes it in both places.
    for (QAction* a : _diagram_actions)
        toolbar->addAction(a);
    toolbar->addSeparator();
    toolbar->addAction(action_fit_view);
    addToolBar(toolbar);
}

void MainWindow::_build_menus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(action_new);
    file->addAction(action_open);
    recent_menu = file->addMenu("Open Recent");
    // _fill_recent_menu runs each time the submenu is about to open as well as once here, so it
    // has to cope with a menu it has already filled.
    connect(recent_menu, &QMenu::aboutToShow, this, &MainWindow::_fill_recent_menu);
    _fill_recent_menu();
    example_menu = file->addMenu("Open Example");
    example_menu->addAction(action_load_refrigeration);
    example_menu->addAction(action_load_rankine);
    example_menu->addAction(action_load_brayton);
    for (const std::string& category : examples::categories()) {
        // An ampersand would be read as a mnemonic marker; doubled it shows as itself.
        QString title = "Verified: " + q(category);
        title.replace("&", "&&");
        QMenu* sub = example_menu->addMenu(title);
        // The whole example list is scanned once per category, which keeps the entries of a
        // submenu in list order. An example whose category is not among categories() would get no
        // entry at all.
        for (const examples::ExampleSpec& e : examples::EXAMPLES) {
            if (e.category != category)
                continue;
            QAction* a = sub->addAction(q(e.title) + " (" + q(e.example_id) + ")");
            a->setStatusTip(q(e.description));
            // The data carries the example's identifier, so the action can be matched to its
            // example without parsing the visible text. The three samples above carry a name of
            // their own in the same place.
            a->setData(q(e.example_id));
        }
    }
    file->addSeparator();
    file->addAction(action_save);
    file->addAction(action_save_as);
    file->addSeparator();
    file->addAction(action_export_csv);
    file->addSeparator();
    file->addAction(action_exit);

    edit_menu = menuBar()->addMenu("&Edit");
    edit_menu->addAction(action_undo);
    edit_menu->addAction(action_redo);
    edit_menu->addSeparator();
    edit_menu->addAction(action_cut);
    edit_menu->addAction(action_copy);
    edit_menu->addAction(action_paste);
    edit_menu->addAction(action_duplicate);
    edit_menu->addAction(action_select_all);
    edit_menu->addSeparator();
    edit_menu->addAction(action_rotate);
    edit_menu->addAction(action_flip);
    edit_menu->addAction(action_delete);

    QMenu* solve = menuBar()->addMenu("&Solve");
    solve->addAction(action_solve);
    solve->addAction(action_sweep);
    solve->addSeparator();
    for (QAction* a : _diagram_actions)
        solve->addAction(a);
    solve->addSeparator();
    solve->addAction(action_export_csv);

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(action_user_guide);
    help->addAction(action_check_updates);
    help->addAction(action_disclaimer);
    QMenu* legal = help->addMenu("Legal");
    legal->addAction(action_terms);
    legal->addAction(action_privacy);
    legal->addAction(action_refund);
    help->addAction(action_shortcuts);
    help->addSeparator();
    help->addAction(action_about);
}

void MainWindow::_build_side_panel() {
    side_panel = new QWidget;
    auto* layout = new QVBoxLayout(side_panel);
    layout->setContentsMargins(0, 0, 0, 0);

    tabs = new QTabWidget;
    guided_panel = new GuidedPanel;
    // The guided panel offers plain callbacks here instead of signals. An unset one is ignored by
    // the panel, so a button without its callback would simply do nothing.
    guided_panel->on_check = [this] { _guided_check(); };
    guided_panel->on_example = [this] { _guided_open_example(); };
    project_tab = new ProjectTab(document);
    // This tab works with the canvas as well as the document, so the canvas must have been
    // constructed before the side panel is built.
    properties_tab = new PropertiesTab(document, canvas);
    results_tab = new ResultsTab(document);
    tabs->addTab(guided_panel, "Guided Setup");
    tabs->addTab(project_tab, "Project");
    tabs->addTab(properties_tab, "Properties");
    tabs->addTab(results_tab, "Results");
    // Spare height is shared 3 to 2 between the tabs and the feature tree; the heading between
    // them has no stretch and keeps its natural height.
    layout->addWidget(tabs, 3);
    // follow fills the panel at once and then tracks the document, so no separate first update is
    // needed.
    guided_panel->follow(document);

    auto* tree_title = new QLabel("Feature Tree");
    tree_title->setStyleSheet("font-weight: bold;");
    layout->addWidget(tree_title);
    feature_tree = new FeatureTree(document);
    layout->addWidget(feature_tree, 2);
}

void MainWindow::_build_central_layout() {
    auto* central = new QWidget;
    auto* stack = new QVBoxLayout(central);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    update_banner = new QFrame;
    // BANNER_STYLE selects on this object name; changing only one of the two leaves the banner
    // without its background and border.
    update_banner->setObjectName("update_banner");
    update_banner->setStyleSheet(BANNER_STYLE);
    auto* row = new QHBoxLayout(update_banner);
    row->setContentsMargins(14, 6, 10, 6);
    row->setSpacing(10);
    update_banner_label = new QLabel;
    update_banner_label->setWordWrap(true);
    update_banner_label->setStyleSheet(BANNER_LABEL_STYLE);
    row->addWidget(update_banner_label, 1);
    update_now_button = new QPushButton("Update now");
    update_later_button = new QPushButton("Later");
    for (QPushButton* b : {update_now_button, update_later_button}) {
        b->setStyleSheet(BANNER_BUTTON_STYLE);
        row->addWidget(b);
    }
    // A hidden widget takes no room in the layout, so the splitter reaches the top of the window
    // until the banner is shown.
    update_banner->hide();
    stack->addWidget(update_banner);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(library);
    // Only the view of the canvas panel goes into the splitter. The panel itself stays a child of
    // the window and is deleted in the destructor.
    splitter->addWidget(canvas->view);
    splitter->addWidget(side_panel);
    // Only the middle pane has a stretch factor, so widening the window gives the extra space to
    // the canvas and the side panes keep their width. The starting widths add up to the window's
    // initial width: 210 + 710 + 480 = 1400.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    // The side panel opens wide enough for every column of the state table.
    splitter->setSizes({210, 710, 480});
    stack->addWidget(splitter, 1);
    setCentralWidget(central);
}

void MainWindow::statusBarMessage(const QString& message) {
    // After four seconds the bar clears, which emits an empty messageChanged and brings the ready
    // message back.
    statusBar()->showMessage(message, 4000);
}

void MainWindow::_mark_dirty() {
    // The title is refreshed directly here and in _mark_clean, whether or not the call leads the
    // document to emit dirty_changed.
    document->mark_unsaved();
    _update_title();
}

void MainWindow::_mark_clean() {
    document->mark_saved();
    _update_title();
}

void MainWindow::_update_title() {
    // One form: "{file}* — Orvane Studio", the project's title until it has a
    // file. Ending in the display name keeps the platform from adding it again.
    const auto& path = document->file_path();
    // With unsaved edits in /work/loop.dat the title starts as "loop.dat*", since only the file
    // name is taken from the path; a project without a file contributes its own title instead.
    QString title = path ? QFileInfo(q(*path)).fileName() : q(document->project().title);
    if (document->is_dirty())
        title += "*";
    // autosave is null until the constructor has made it and again once the destructor has reset
    // it, so it is tested before use. A failure is put in brackets after the asterisk and before
    // the application name.
    if (const auto failing = autosave ? autosave->failure_message() : std::nullopt)
        title += " (" + q(*failing) + ")";
    title += QString::fromUtf8(" \u2014 ") + APP_FULL_NAME;
    // "[*]" is Qt's modified-marker placeholder; doubled it shows literally.
    title.replace("[*]", "[*][*]");
    setWindowTitle(title);
}

void MainWindow::run_on_gui_thread(GuiCallback callback) {
    // Emitting the signal only queues the callback, so this returns before it has run, even when
    // called on the GUI thread. Whatever the callback refers to must therefore still exist later.
    emit _invoke(std::move(callback));
}

void MainWindow::show_shortcuts() {
    QDialog dialog(this);
    dialog.setWindowTitle("Keyboard Shortcuts");
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(0, 2);
    table->setHorizontalHeaderLabels({"Command", "Shortcut"});
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    // The table is read from the live menus, so a new menu action with a shortcut is listed
    // without a change here. Only the direct entries of each top-level menu are visited; actions
    // inside submenus such as Open Recent are not.
    for (const QAction* menu_action : menuBar()->actions()) {
        const QMenu* menu = menu_action->menu();
        if (!menu)
            continue;
        for (const QAction* a : menu->actions()) {
            // This also drops separators, submenu titles and actions whose standard key is not
            // defined on the platform, as Save As may be.
            if (a->shortcuts().isEmpty())
                continue;
            QStringList keys;
            for (const QKeySequence& k : a->shortcuts())
                keys << k.toString(QKeySequence::NativeText);
            const int row = table->rowCount();
            table->insertRow(row);
            // The ampersands that mark mnemonics are removed, so "&File" and "Save" become "File ›
            // Save". An action with two shortcuts gets one row with both keys separated by a
            // comma.
            table->setItem(row, 0,
                           new QTableWidgetItem(QString(menu_action->text()).remove('&') +
                                                QString::fromUtf8(" \u203a ") +
                                                QString(a->text()).remove('&')));
            table->setItem(row, 1, new QTableWidgetItem(keys.join(", ")));
        }
    }
    // The canvas's own keys, which no menu carries.
    const std::pair<const char*, const char*> canvas_keys[] = {
        {"Canvas \u203a Zoom", "Ctrl+Wheel"},
        {"Canvas \u203a Cancel a connection", "Esc"},
    };
    for (const auto& [command, keys] : canvas_keys) {
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(command)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(keys)));
    }
    // Column widths are measured from the cells present, so this has to wait until the last row is
    // in.
    table->resizeColumnsToContents();
    layout->addWidget(table);
    auto* close = new QPushButton("Close");
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    dialog.resize(520, 560);
    // exec blocks until the dialog is closed. The table and button then go with it, as adding them
    // to its layout made them its children.
    dialog.exec();
}

void MainWindow::show_about() {
    QMessageBox::about(this, QString("About ") + APP_FULL_NAME, about_text());
}

// ----------------------------------------------------------------- canvas

void MainWindow::set_mode(CanvasMode mode) {
    // The buttons are not touched here; they follow the canvas's mode_changed signal, so a change
    // started by the canvas and one started by a button end the same way.
    canvas->set_mode(mode);
}

// --------------------------------------------------------------- analysis

void MainWindow::open_sweep_dialog() {
    // The dialog is modal, so the user cannot edit the project in the window behind it while the
    // sweep is open.
    SweepDialog dialog(document->project(), this);
    dialog.exec();
}

// ------------------------------------------------------------------ solve

void MainWindow::solve_project() {
    // Bringing the results to the front is kept out of _run_solver, because the guided check
    // shares that method and should leave its own tab in view.
    _run_solver();
    tabs->setCurrentWidget(results_tab);
}

void MainWindow::_run_solver() {
    // The message has no time limit and stands until another replaces it. The outcome is not
    // returned here: the panels and actions learn of it through the document's result signals.
    statusBar()->showMessage("Solving...");
    // Construction and solve together: an escaping error becomes a "Solver error" result.
    document->solve();
}

// ----------------------------------------------------------- guided setup

void MainWindow::_guided_check() {
    // The guided panel follows the document, so the new result reaches it through result_held and
    // its checklist is redrawn without a call from here.
    _run_solver();
}

void MainWindow::_guided_open_example() {
    // The function that builds the sample is passed, not a finished project, so nothing is
    // constructed at this point.
    load_example(examples::make_rankine_sample);
}

}  // namespace orvane::ui
