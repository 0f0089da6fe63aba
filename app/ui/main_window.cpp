#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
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
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <set>

#include "domain/examples.h"
#include "domain/guidance.h"
#include "ui/app.h"
#include "ui/autosave.h"
#include "ui/component_library.h"
#include "ui/disclaimer_dialog.h"
#include "ui/graphics_items.h"
#include "ui/guided_panel.h"
#include "ui/legal_document_dialog.h"
#include "ui/scene.h"
#include "ui/sweep_dialog.h"
#include "version/version.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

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
    : QMainWindow(parent), project(initial_project ? std::move(*initial_project) : Project()) {
    connect(
        this, &MainWindow::_invoke, this,
        [](const GuiCallback& callback) {
            if (callback)
                callback();
        },
        Qt::QueuedConnection);

    resize(1400, 900);
    setWindowIcon(app_icon());

    scene = new SystemScene(this);
    view = new SystemView(scene);
    connect(scene, &QGraphicsScene::selectionChanged, this, &MainWindow::selection_changed);
    library = new ComponentLibrary(this);

    _build_actions();
    _build_toolbar();
    _build_menus();
    _build_side_panel();
    _build_central_layout();
    _init_update_flow();

    autosave = std::make_unique<AutosaveManager>(this);
    _connect_file_actions();

    // "Ready" stands whenever no other message is up.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (message.isEmpty())
            statusBar()->showMessage(READY_MESSAGE);
    });
    statusBar()->showMessage(READY_MESSAGE);

    render_scene();
    _reload_project_ui();
    _mark_clean();
}

MainWindow::~MainWindow() {
    // Items go before the window's members: no selection notice may reach a
    // half-destroyed window.
    disconnect(scene, nullptr, this, nullptr);
    component_items.clear();
    connection_items.clear();
    _pending_port.reset();
    scene->clear();
}

// ------------------------------------------------------------------ frame

void MainWindow::_build_actions() {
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

    action_select = make("Select");
    action_select->setCheckable(true);
    action_select->setChecked(true);
    action_connect = make("Connect");
    action_connect->setCheckable(true);
    mode_group = new QActionGroup(this);
    mode_group->setExclusive(true);
    mode_group->addAction(action_select);
    mode_group->addAction(action_connect);
    connect(action_select, &QAction::triggered, this, [this] { set_mode("select"); });
    connect(action_connect, &QAction::triggered, this, [this] { set_mode("connect"); });

    action_rotate = make("Rotate 90");
    connect(action_rotate, &QAction::triggered, this, &MainWindow::rotate_selected);
    action_delete = make("Delete");
    action_delete->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(action_delete, &QAction::triggered, this, &MainWindow::delete_selected);
    action_fit_view = make("Fit View");
    connect(action_fit_view, &QAction::triggered, this, &MainWindow::fit_view);

    action_solve = make("Solve");
    action_diagram_ts = make("T-s Diagram");
    action_diagram_pv = make("P-v Diagram");
    action_diagram_ph = make("P-h Diagram");
    action_diagram_hs = make("h-s (Mollier)");
    _diagram_actions = {action_diagram_ts, action_diagram_pv, action_diagram_ph, action_diagram_hs};
    for (QAction* a : _diagram_actions)
        a->setEnabled(false);
    action_export_csv = make("Export Results (CSV)...");
    action_export_csv->setEnabled(false);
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
    action_about = make("About");
    connect(action_about, &QAction::triggered, this, &MainWindow::show_about);
    action_exit = make("Exit");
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
    example_menu = file->addMenu("Open Example");
    example_menu->addAction(action_load_refrigeration);
    example_menu->addAction(action_load_rankine);
    example_menu->addAction(action_load_brayton);
    for (const std::string& category : examples::categories()) {
        // An ampersand would be read as a mnemonic marker; doubled it shows as itself.
        QString title = "Verified: " + q(category);
        title.replace("&", "&&");
        QMenu* sub = example_menu->addMenu(title);
        for (const examples::ExampleSpec& e : examples::EXAMPLES) {
            if (e.category != category)
                continue;
            QAction* a = sub->addAction(q(e.title) + " (" + q(e.example_id) + ")");
            a->setStatusTip(q(e.description));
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

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addAction(action_rotate);
    edit->addAction(action_delete);

    QMenu* solve = menuBar()->addMenu("&Solve");
    solve->addAction(action_solve);
    solve->addAction(action_sweep);
    solve->addSeparator();
    for (QAction* a : _diagram_actions)
        solve->addAction(a);
    solve->addSeparator();
    solve->addAction(action_export_csv);

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(action_check_updates);
    help->addAction(action_disclaimer);
    QMenu* legal = help->addMenu("Legal");
    legal->addAction(action_terms);
    legal->addAction(action_privacy);
    legal->addAction(action_refund);
    help->addSeparator();
    help->addAction(action_about);
}

void MainWindow::_build_side_panel() {
    side_panel = new QWidget;
    auto* layout = new QVBoxLayout(side_panel);
    layout->setContentsMargins(0, 0, 0, 0);

    tabs = new QTabWidget;
    guided_panel = new GuidedPanel;
    guided_panel->on_check = [this] { _guided_check(); };
    guided_panel->on_example = [this] { _guided_open_example(); };
    project_tab = _build_project_tab();
    properties_tab = _build_properties_tab();
    results_tab = _build_results_tab();
    tabs->addTab(guided_panel, "Guided Setup");
    tabs->addTab(project_tab, "Project");
    tabs->addTab(properties_tab, "Properties");
    tabs->addTab(results_tab, "Results");
    layout->addWidget(tabs, 3);
    _refresh_guided();

    auto* tree_title = new QLabel("Feature Tree");
    tree_title->setStyleSheet("font-weight: bold;");
    layout->addWidget(tree_title);
    feature_tree = new QTreeWidget;
    feature_tree->setHeaderLabels({"Item", "Loop"});
    feature_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    feature_tree->header()->setStretchLastSection(true);
    connect(feature_tree, &QTreeWidget::itemClicked, this, &MainWindow::_on_feature_tree_clicked);
    layout->addWidget(feature_tree, 2);
}

void MainWindow::_build_central_layout() {
    auto* central = new QWidget;
    auto* stack = new QVBoxLayout(central);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    update_banner = new QFrame;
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
    update_banner->hide();
    stack->addWidget(update_banner);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(library);
    splitter->addWidget(view);
    splitter->addWidget(side_panel);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    splitter->setSizes({220, 860, 340});
    stack->addWidget(splitter, 1);
    setCentralWidget(central);
}

void MainWindow::statusBarMessage(const QString& message) {
    statusBar()->showMessage(message, 4000);
}

void MainWindow::_mark_dirty() {
    _dirty = true;
    _update_title();
}

void MainWindow::_mark_clean() {
    _dirty = false;
    _update_title();
}

void MainWindow::_update_title() {
    QString title = QString(APP_NAME) + " " + q(get_version()) + " - " + q(project.title);
    if (_dirty)
        title += "*";
    if (current_file_path)
        title += " [" + QFileInfo(q(*current_file_path)).fileName() + "]";
    // "[*]" is Qt's modified-marker placeholder; doubled it shows literally.
    title.replace("[*]", "[*][*]");
    setWindowTitle(title);
}

void MainWindow::run_on_gui_thread(GuiCallback callback) {
    emit _invoke(std::move(callback));
}

void MainWindow::show_about() {
    QMessageBox::about(this, QString("About ") + APP_FULL_NAME, about_text());
}

// --------------------------------------------------------- canvas editing

void MainWindow::render_scene() {
    _pending_port.reset();  // its port item is about to go
    component_items.clear();
    connection_items.clear();
    scene->clear();
    for (Component& c : project.components) {
        auto* item = new ComponentItem(this, c);
        scene->addItem(item);
        component_items.set(c.id, item);
    }
    for (Connection& s : project.connections) {
        auto* item = new ConnectionItem(this, s);
        scene->addItem(item);
        connection_items.set(s.id, item);
    }
    // Routes go round every body, so they wait until all bodies are placed.
    for (auto& entry : connection_items)
        entry.second->update_path();
    arrange_wires(connection_items, component_items);
    _on_model_changed();
}

void MainWindow::_on_model_changed() {
    _invalidate_solve();
    _mark_dirty();
    _refresh_feature_tree();
    _refresh_guided();
}

void MainWindow::_refresh_feature_tree() {
    feature_tree->clear();
    for (const Loop& loop : project.loops) {
        auto* loop_row = new QTreeWidgetItem(feature_tree, {q(loop.name), q(loop.fluid)});
        auto* devices = new QTreeWidgetItem(loop_row, {"Devices", ""});
        auto* states = new QTreeWidgetItem(loop_row, {"States", ""});
        std::set<std::string> members;
        for (const Component* c : project.components_in_loop(loop.id)) {
            members.insert(c->id);
            auto* row = new QTreeWidgetItem(devices, {q(c->name) + " (" + q(c->kind) + ")"});
            row->setData(0, FEATURE_TREE_DATA_ROLE, QStringList{"component", q(c->id)});
        }
        for (const Connection& s : project.connections) {
            if (!members.count(s.from_component))
                continue;
            auto* row = new QTreeWidgetItem(states, {q(s.name.empty() ? s.id : s.name)});
            row->setData(0, FEATURE_TREE_DATA_ROLE, QStringList{"connection", q(s.id)});
        }
    }
    feature_tree->expandAll();
}

void MainWindow::_on_feature_tree_clicked(QTreeWidgetItem* item, int) {
    if (!item)
        return;
    const QStringList row_data = item->data(0, FEATURE_TREE_DATA_ROLE).toStringList();
    if (row_data.size() != 2)
        return;
    const std::string id = row_data[1].toStdString();
    QGraphicsItem* target = nullptr;
    if (row_data[0] == "component") {
        if (ComponentItem* const* c = component_items.get(id))
            target = *c;
    } else if (row_data[0] == "connection") {
        if (ConnectionItem* const* s = connection_items.get(id))
            target = *s;
    }
    if (!target)
        return;
    scene->clearSelection();
    target->setSelected(true);
}

void MainWindow::add_component_at_center(const std::string& kind) {
    const QPointF center = view->mapToScene(view->viewport()->rect().center());
    // Components added in a row step diagonally; every seventh starts over.
    const double offset = static_cast<double>(project.components.size() % 6) * 24.0;
    Component& c = project.add_component(kind, center.x() + offset, center.y() + offset);
    auto* item = new ComponentItem(this, c);
    scene->addItem(item);
    component_items.set(c.id, item);
    _on_model_changed();
    statusBar()->showMessage("Added " + q(c.name) + " to " + q(project.active_loop().name), 3000);
}

void MainWindow::component_moved(const std::string& component_id) {
    _mark_dirty();
    for (const Connection& s : project.connections) {
        if (s.from_component != component_id && s.to_component != component_id)
            continue;
        if (ConnectionItem* const* item = connection_items.get(s.id))
            (*item)->update_path();
    }
    arrange_wires(connection_items, component_items);
}

void MainWindow::set_mode(const std::string& mode) {
    _mode = mode;
    _clear_pending_port();
    action_select->setChecked(mode != "connect");
    action_connect->setChecked(mode == "connect");
    if (mode == "connect") {
        view->setDragMode(QGraphicsView::NoDrag);
        statusBar()->showMessage(CONNECT_MODE_MESSAGE);
    } else {
        view->setDragMode(QGraphicsView::RubberBandDrag);
        statusBar()->showMessage(READY_MESSAGE);
    }
}

PortItem* MainWindow::_port_item(const std::string& component_id, const std::string& direction,
                                 int index) const {
    ComponentItem* const* item = component_items.get(component_id);
    if (!item)
        return nullptr;
    const auto it = (*item)->ports.find({direction, index});
    return it == (*item)->ports.end() ? nullptr : it->second;
}

void MainWindow::_clear_pending_port() {
    if (_pending_port) {
        if (PortItem* port = _port_item(_pending_port->component_id, _pending_port->direction,
                                        _pending_port->index))
            port->set_pending(false);
    }
    _pending_port.reset();
}

void MainWindow::port_clicked(const std::string& component_id, const std::string& direction,
                              int index) {
    if (!_pending_port) {
        if (direction == "in") {
            statusBar()->showMessage(START_FROM_OUTLET_MESSAGE, 3000);
            return;
        }
        _pending_port = PendingPort{component_id, direction, index};
        if (PortItem* port = _port_item(component_id, direction, index))
            port->set_pending(true);
        statusBar()->showMessage(OUTLET_SELECTED_MESSAGE);
        return;
    }
    const std::string from_id = _pending_port->component_id;
    const int from_port = _pending_port->index;
    _clear_pending_port();
    if (direction != "in") {
        statusBar()->showMessage(END_ON_INLET_MESSAGE, 3000);
        return;
    }
    if (component_id == from_id) {
        statusBar()->showMessage(SELF_CONNECTION_MESSAGE, 3000);
        return;
    }
    Connection* added = nullptr;
    try {
        added = &project.add_connection(from_id, from_port, component_id, index);
    } catch (const CrossLoopConnectionError& e) {
        statusBar()->showMessage(QString::fromUtf8(e.what()), 6000);
        return;
    }
    // The project drops any stream that used the same outlet or inlet.
    std::set<std::string> live;
    for (const Connection& s : project.connections)
        live.insert(s.id);
    std::vector<std::string> gone;
    for (const auto& [id, item] : connection_items)
        if (!live.count(id))
            gone.push_back(id);
    for (const std::string& id : gone) {
        ConnectionItem* item = *connection_items.get(id);
        connection_items.erase(id);
        scene->removeItem(item);
        delete item;
    }
    auto* item = new ConnectionItem(this, *added);
    scene->addItem(item);
    connection_items.set(added->id, item);
    item->update_path();
    arrange_wires(connection_items, component_items);
    _on_model_changed();
    statusBar()->showMessage("Connected: " + q(added->name), 3000);
}

void MainWindow::selection_changed() {
    for (const auto& entry : component_items)
        entry.second->update();
    _rebuild_properties_panel();
}

void MainWindow::rotate_selected() {
    bool turned = false;
    for (QGraphicsItem* selected : scene->selectedItems()) {
        if (selected->type() != COMPONENT_ITEM_TYPE)
            continue;
        auto* item = static_cast<ComponentItem*>(selected);
        double r = std::fmod(item->component.rotation + 90.0, 360.0);
        if (r < 0.0)
            r += 360.0;
        if (r >= 360.0)
            r = 0.0;
        item->component.rotation = r;
        item->setRotation(r);
        component_moved(item->component.id);
        turned = true;
    }
    if (turned)
        _mark_dirty();
}

void MainWindow::delete_selected() {
    std::vector<std::string> components;
    std::vector<std::string> connections;
    for (QGraphicsItem* selected : scene->selectedItems()) {
        if (selected->type() == COMPONENT_ITEM_TYPE)
            components.push_back(static_cast<ComponentItem*>(selected)->component.id);
        else if (selected->type() == CONNECTION_ITEM_TYPE)
            connections.push_back(static_cast<ConnectionItem*>(selected)->connection.id);
    }
    if (components.empty() && connections.empty())
        return;
    for (const std::string& id : components)
        project.remove_component(id);
    for (const std::string& id : connections) {
        const bool present = std::any_of(project.connections.begin(), project.connections.end(),
                                         [&](const Connection& s) { return s.id == id; });
        if (present)
            project.remove_connection(id);
    }
    render_scene();
}

void MainWindow::fit_view() {
    const QRectF bounds = scene->itemsBoundingRect();
    if (bounds.isEmpty())
        return;
    view->fitInView(bounds.adjusted(-60.0, -60.0, 60.0, 60.0), Qt::KeepAspectRatio);
}

// --------------------------------------------------------------- analysis

void MainWindow::open_sweep_dialog() {
    SweepDialog dialog(project, this);
    dialog.exec();
}

// ----------------------------------------------------------- guided setup

void MainWindow::_refresh_guided() {
    if (!guided_panel)
        return;
    guided_panel->set_guidance(assess_setup(project, solve_result ? &*solve_result : nullptr));
}

void MainWindow::_guided_check() {
    _run_solver();
}

void MainWindow::_guided_open_example() {
    load_example(examples::make_rankine_sample);
}

// ------------------------------------------------------------ panel hooks

void MainWindow::_reload_project_ui() {
    title_edit->setText(q(project.title));
    notes_edit->setPlainText(q(project.notes));
    _refresh_loop_combo();  // also tells the library which loop is active
    _rebuild_properties_panel();
    _center_view_on_content();
}

void MainWindow::_center_view_on_content() {
    const QRectF bounds = scene->itemsBoundingRect();
    if (!bounds.isEmpty())
        view->centerOn(bounds.center());
}

}  // namespace orvane::ui
