#pragma once

// The schematic canvas panel: the scene and view over the document's model,
// the select and connect modes, drawing streams port to port, and the editing
// commands that act on the canvas selection (rotate, delete, copy, cut, paste,
// duplicate). It follows every change of the document, undo and redo included.

#include <QGraphicsLineItem>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ordered_map.h"
#include "diagrams/routing.h"
#include "ui/scene.h"

namespace orvane {
struct Component;
struct Connection;
}  // namespace orvane

namespace orvane::ui {

class ComponentItem;
class ConnectionItem;
class PortItem;
class ProjectDocument;
struct ModelChange;

// What a left click on the canvas does: select and drag components, or draw
// a stream from an outlet port to an inlet port.
enum class CanvasMode { Select, Connect };

// The outlet at which a connection now being drawn begins.
struct PendingPort {
    std::string component_id;
    PortDirection direction = PortDirection::Out;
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
inline constexpr const char* NOTHING_TO_COPY_MESSAGE = "Select one or more components to copy.";
inline constexpr const char* NOTHING_TO_PASTE_MESSAGE = "The clipboard holds no components.";
inline constexpr const char* PASTE_CANCELLED_MESSAGE = "Paste cancelled: nothing was added.";

class CanvasPanel : public QObject {
    Q_OBJECT
  public:
    // The view has no parent yet: the window places it.
    explicit CanvasPanel(ProjectDocument* document, QObject* parent = nullptr);
    ~CanvasPanel() override;

    ProjectDocument* document;
    SystemScene* scene = nullptr;
    SystemView* view = nullptr;
    // The items by record id, in project order (held by the scene).
    OrderedMap<ComponentItem*>& component_items;
    OrderedMap<ConnectionItem*>& connection_items;

    // Rebuilds every item from the model; the selection is empty afterwards.
    void render_scene();
    void add_component_at_center(const std::string& kind);
    CanvasMode mode() const { return _mode; }
    bool connect_mode_active() const { return _mode == CanvasMode::Connect; }
    void set_mode(CanvasMode mode);
    // The outlet a connection now being drawn begins at; absent otherwise.
    const std::optional<PendingPort>& pending_port() const { return _pending_port; }
    // A port's item; null when the component or the port does not exist.
    PortItem* port_item(const std::string& component_id, PortDirection direction, int index) const;
    void port_clicked(const std::string& component_id, PortDirection direction, int index);
    void rotate_selected();
    // Mirrors the selected components whose symbol can be mirrored.
    void flip_selected();
    void delete_selected();
    // Every component and stream on the canvas.
    void select_all();
    void fit_view();
    // Fits the whole project into the view, never enlarged beyond its natural
    // size; a view not shown yet does it once it has its size.
    void show_whole_project();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Ids of the selected components and connections, in project order.
    std::vector<std::string> selected_component_ids() const;
    std::vector<std::string> selected_connection_ids() const;
    // Selects exactly these records.
    void select(const std::vector<std::string>& component_ids,
                const std::vector<std::string>& connection_ids = {});

    // Clipboard: the selected components and the streams among them.
    void copy_selection();
    void cut_selection();
    void paste();
    void duplicate_selection();

  signals:
    // A message for the status bar; a timeout of 0 stands until replaced.
    void status_message(const QString& text, int timeout_ms);
    void selection_changed();
    void mode_changed(CanvasMode mode);

  private:
    void _clear_pending_port();
    // The rubber-band line from the chosen outlet and the highlighted inlets.
    void _show_connect_feedback(QPointF start);
    void _on_changed(const ModelChange& change);
    void _on_component_moved(const QString& component_id);
    void _commit_drag();
    ComponentItem* _add_component_item(Component& component);
    ConnectionItem* _add_connection_item(Connection& connection);
    void _remove_items(const std::vector<std::string>& component_ids,
                       const std::vector<std::string>& connection_ids);
    void _reorder_items();
    void _cover(const routing::Rect& bounds);
    void _reroute_touching(const std::vector<std::string>& component_ids);
    void _select_pasted(const std::vector<std::string>& component_ids, const QString& verb);

    QPointer<SystemView> _view;
    CanvasMode _mode = CanvasMode::Select;
    std::optional<PendingPort> _pending_port;
    std::vector<PortItem*> _target_ports;
    // Owned here, shown on the scene while a connection is being drawn.
    std::unique_ptr<QGraphicsLineItem> _rubber_band;
    bool _syncing = false;
    bool _fit_pending = false;
    std::vector<std::string> _dragged;  // components moved since the last commit
};

}  // namespace orvane::ui
