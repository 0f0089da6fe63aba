/*
 * Draws a project as body and wire items in a graphics scene and turns clicks, drags and commands
 * on that scene into edits of the document. Commands do not touch the picture: they call the
 * document, whose changed signal leads to _on_changed, which removes, adds, moves and re-routes
 * just the items concerned, while a replaced project is drawn afresh by render_scene. The maps
 * component_items and connection_items tie record ids to items and must keep the project's order.
 * Items refer to the project's records, and the half-made connection points at port items, so
 * _clear_pending_port has to run before items are destroyed.
 */
#include "ui/canvas.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsLineItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMimeData>
#include <QSet>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/workers.h"
#include "domain/model.h"
#include "ui/graphics_items.h"
#include "ui/project_document.h"
#include "ui/scene.h"

namespace orvane::ui {
namespace {

// Reads the text as UTF-8, so names with accents or symbols reach the messages intact.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Routes `wires` among `obstacles` a batch at a time, each batch over every
// core. `routed(item)` follows each wire of a batch once its route is taken;
// `advance(n)` after each batch returns false to stop there.
bool route_wires(const std::vector<ConnectionItem*>& wires,
                 const OrderedMap<ComponentItem*>& components, const routing::RectIndex& obstacles,
                 const std::function<void(ConnectionItem*)>& routed,
                 const std::function<bool(std::size_t)>& advance) {
    // Work is cut up so that the caller hears back between batches: 1200 wires go as 512, 512 and
    // 176, with advance called after each. With no wires at all advance is not called and the
    // result is true.
    constexpr std::size_t BATCH = 512;
    for (std::size_t first = 0; first < wires.size(); first += BATCH) {
        const std::size_t last = std::min(first + BATCH, wires.size());
        // joined and ends grow together, so index k means the same wire in joined, ends and
        // routes. A wire whose ends cannot be found among the components is left out and keeps the
        // route it has.
        std::vector<ConnectionItem*> joined;
        std::vector<routing::WireEnds> ends;
        for (std::size_t k = first; k < last; ++k)
            if (const auto e = wires[k]->ends(components)) {
                joined.push_back(wires[k]);
                ends.push_back(*e);
            }
        // The parallel part works on plain end points and rectangles; the items themselves take
        // their routes afterwards on the calling thread, as scene items must not be touched from
        // others.
        std::vector<routing::Route> routes =
            routing::connection_routes(ends, obstacles, core_count());
        for (std::size_t k = 0; k < joined.size(); ++k)
            joined[k]->take_route(std::move(routes[k]));
        // Runs over the whole batch, also over wires without ends: _on_changed puts new wires into
        // the scene here, and one that got no route must be placed too.
        for (std::size_t k = first; k < last; ++k)
            routed(wires[k]);
        // The batch just done has its routes and callbacks by now, so stopping here leaves only
        // later batches untouched.
        if (!advance(last - first))
            return false;
    }
    return true;
}

}  // namespace

// The document is wired up before the first drawing, and scene signals feed the command methods
// below.
CanvasPanel::CanvasPanel(ProjectDocument* doc, QObject* parent)
    : QObject(parent),
      document(doc),
      scene(new SystemScene(this)),
      view(new SystemView(scene)),
      component_items(scene->component_items),
      connection_items(scene->connection_items),
      _view(view) {
    connect(scene, &QGraphicsScene::selectionChanged, this, &CanvasPanel::selection_changed);
    // Lets eventFilter see mouse moves over the scene, which the line of a half-made connection
    // follows.
    scene->installEventFilter(this);
    connect(scene, &SystemScene::port_pressed, this,
            [this](const QString& id, PortDirection direction, int index) {
                port_clicked(id.toStdString(), direction, index);
            });
    connect(scene, &SystemScene::component_moved, this, &CanvasPanel::_on_component_moved);
    connect(scene, &SystemScene::drag_finished, this, &CanvasPanel::_commit_drag);
    connect(scene, &SystemScene::rotate_requested, this, &CanvasPanel::rotate_selected);
    connect(scene, &SystemScene::flip_requested, this, &CanvasPanel::flip_selected);
    connect(scene, &SystemScene::cut_requested, this, &CanvasPanel::cut_selection);
    connect(scene, &SystemScene::copy_requested, this, &CanvasPanel::copy_selection);
    connect(scene, &SystemScene::duplicate_requested, this, &CanvasPanel::duplicate_selection);
    connect(scene, &SystemScene::delete_requested, this, &CanvasPanel::delete_selected);
    connect(document, &ProjectDocument::changed, this, &CanvasPanel::_on_changed);
    connect(document, &ProjectDocument::project_about_to_be_replaced, this, [this] {
        // The items refer into the project that goes.
        scene->clearSelection();
        // Comes before the maps are emptied, since it finds the chosen port through
        // component_items, and before the items are deleted, since it calls each marked target
        // port.
        _clear_pending_port();
        component_items.clear();
        connection_items.clear();
        _dragged.clear();
        scene->clear_items();
    });
    connect(document, &ProjectDocument::project_replaced, this, &CanvasPanel::render_scene);
    // Hovering a solved wire or component shows its values.
    const auto tooltips = [this] {
        const std::optional<SolveResult>& result = document->solve_result();
        // A failed result is still passed on for the tooltips, but results_held becomes true only
        // for one that succeeded. With no result the pointer is null and the flag false.
        show_result_tooltips(connection_items, component_items, result ? &*result : nullptr);
        scene->results_held = result && result->success;
    };
    connect(document, &ProjectDocument::result_held, this, tooltips);
    connect(document, &ProjectDocument::result_dropped, this, tooltips);
    // The document may hold a project already, for which no signal will come any more.
    render_scene();
}

CanvasPanel::~CanvasPanel() {
    // Items go before anything they refer to; no selection notice goes out.
    disconnect(scene, nullptr, this, nullptr);
    // Also destroys the line of a half-made connection, which takes itself off the scene. Left
    // there, it would be deleted by scene->clear() and once more by its unique_ptr.
    _clear_pending_port();
    component_items.clear();
    connection_items.clear();
    scene->clear();
    // A view that was placed in a window belongs to its parent widget and is deleted with it;
    // _view is tested first because that may have happened already.
    if (_view && !_view->parent())
        delete _view.data();  // never placed in a window
}

// ------------------------------------------------------------- rebuilding

void CanvasPanel::render_scene() {
    _clear_pending_port();  // its port item is about to go
    _dragged.clear();
    component_items.clear();
    connection_items.clear();
    scene->clear_items();
    // Taken as non-const because the items keep referring to these records; the records must stay
    // where they are for as long as the items live.
    Project& project = document->project();
    for (Component& c : project.components)
        _add_component_item(c);
    for (Connection& s : project.connections)
        _add_connection_item(s);
    // Routes go round every body, so they wait until all bodies are placed.
    const routing::RectIndex obstacles = wire_obstacles(component_items);
    _cover(obstacles.bounds());
    // All wires are routed in one go with callbacks that do nothing: the items are in the scene
    // already, and a full drawing cannot be cancelled.
    std::vector<ConnectionItem*> wires;
    wires.reserve(connection_items.size());
    for (auto& entry : connection_items)
        wires.push_back(entry.second);
    route_wires(
        wires, component_items, obstacles, [](ConnectionItem*) {},
        [](std::size_t) { return true; });
    arrange_wires(connection_items, component_items, obstacles);
}

// The scene owns the item from addItem on, and the map only points to it. Whoever deletes the item
// must therefore also drop the map entry, as remove_items does.
ComponentItem* CanvasPanel::_add_component_item(Component& component) {
    auto* item = new ComponentItem(component);
    scene->addItem(item);
    component_items.set(component.id, item);
    return item;
}

// Puts the wire into the scene at once, before it has a route. render_scene works this way;
// _on_changed builds its wires itself so that they join the scene after routing.
ConnectionItem* CanvasPanel::_add_connection_item(Connection& connection) {
    auto* item = new ConnectionItem(connection);
    scene->addItem(item);
    connection_items.set(connection.id, item);
    return item;
}

namespace {

// Takes the items of `ids` off the scene. The map is compacted once, and the
// items go newest first: the scene then finds each near the end of its list.
template <class Item>
void remove_items(QGraphicsScene* scene, OrderedMap<Item*>& items,
                  const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    // The views point into ids, not into the map's keys, so they stay valid while entries are
    // erased.
    const std::unordered_set<std::string_view> gone(ids.begin(), ids.end());
    // The pointers are collected before the map is compacted, since erasing the entries loses
    // them. Removing B and D from A, B, C, D leaves A and C in the map, and then D is deleted
    // before B.
    std::vector<Item*> doomed;
    for (const auto& [id, item] : items)
        if (gone.count(id))
            doomed.push_back(item);
    items.erase_if([&](const auto& entry) { return gone.count(entry.first) != 0; });
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        // removeItem hands the item back to the caller, which makes the delete necessary.
        scene->removeItem(*it);
        delete *it;
    }
}

}  // namespace

void CanvasPanel::_remove_items(const std::vector<std::string>& component_ids,
                                const std::vector<std::string>& connection_ids) {
    // Must precede the removal: the chosen port or a marked target may sit on a body about to be
    // deleted, and its pointer would dangle. When only streams go, the half-made connection is
    // kept.
    if (_pending_port && !component_ids.empty())
        _clear_pending_port();  // its targets may have changed
    // Each selected item taken off would tell of a new selection: tell once.
    const qsizetype selected = scene->selectedItems().size();
    {
        const QSignalBlocker quiet(scene);
        remove_items(scene, connection_items, connection_ids);
        remove_items(scene, component_items, component_ids);
    }
    // Comparing counts is enough because removal can only shrink the selection: with three items
    // selected and two of them removed, 1 differs from 3 and one signal goes out. The blocker has
    // ended by then, so the signal gets through.
    if (scene->selectedItems().size() != selected)
        emit scene->selectionChanged();
}

void CanvasPanel::_cover(const routing::Rect& bounds) {
    // The scene grows to hold every body with room to spare, so the view
    // scrolls to all of them and the scene's index of items covers them:
    // items beyond its rectangle would all share a few crowded cells.
    constexpr double ROOM = 600.0;
    // Without bodies there is nothing to cover, and adding the room would turn an empty rectangle
    // into a real one.
    if (bounds.width() <= 0.0 || bounds.height() <= 0.0)
        return;
    const QRectF needed =
        QRectF(QPointF(bounds.left, bounds.top), QPointF(bounds.right, bounds.bottom))
            .adjusted(-ROOM, -ROOM, ROOM, ROOM);
    // The union only ever enlarges the scene, so deleting far-off bodies does not shrink it. For
    // bodies spanning 0 to 100 in x, -600 to 700 is needed; a scene of -500 to 500 becomes -600 to
    // 700.
    if (!scene->sceneRect().contains(needed))
        scene->setSceneRect(scene->sceneRect() | needed);
}

void CanvasPanel::_reorder_items() {
    const Project& project = document->project();
    // Most changes add at the end or take out: the items keep the project's order.
    const auto same_order = [](const auto& records, const auto& items) {
        // Equal sizes are required first, because the loop below steps through items without
        // checking for its end.
        if (records.size() != items.size())
            return false;
        auto item = items.begin();
        for (const auto& record : records)
            if ((item++)->first != record.id)
                return false;
        return true;
    };
    if (same_order(project.components, component_items) &&
        same_order(project.connections, connection_items))
        return;
    // New items are appended, so a record that returns to the middle leaves records A, B, C facing
    // items A, C, B. The maps are rebuilt by walking the records; only pointers move, and the
    // items and the scene stay as they are.
    OrderedMap<ComponentItem*> components;
    components.reserve(component_items.size());
    for (const Component& c : project.components)
        if (ComponentItem* const* item = component_items.get(c.id))
            components.set(c.id, *item);
    component_items = std::move(components);
    OrderedMap<ConnectionItem*> connections;
    connections.reserve(connection_items.size());
    for (const Connection& s : project.connections)
        if (ConnectionItem* const* item = connection_items.get(s.id))
            connections.set(s.id, *item);
    connection_items = std::move(connections);
}

void CanvasPanel::_reroute_touching(const std::vector<std::string>& component_ids) {
    if (component_ids.empty())
        return;
    const std::set<std::string> ids(component_ids.begin(), component_ids.end());
    // Built from the present positions of all bodies, so it has to be made anew after a move
    // rather than kept between calls.
    const routing::RectIndex obstacles = wire_obstacles(component_items);
    // Only wires with an end on one of the given bodies get a new route; a wire that merely passes
    // by keeps its own. The arranging afterwards is given all wires again.
    for (const Connection& s : document->project().connections) {
        if (!ids.count(s.from_component) && !ids.count(s.to_component))
            continue;
        if (ConnectionItem* const* item = connection_items.get(s.id))
            (*item)->update_path(obstacles);
    }
    arrange_wires(connection_items, component_items, obstacles);
}

namespace {

// True when the wire's route still starts and ends at its ports.
bool route_fits(const ConnectionItem& wire, const OrderedMap<ComponentItem*>& component_items) {
    const routing::Route& route = wire.route();
    ComponentItem* const* from = component_items.get(wire.connection.from_component);
    ComponentItem* const* to = component_items.get(wire.connection.to_component);
    // A wire that has no route yet, or has lost an end, counts as not fitting, so the caller puts
    // it up for routing.
    if (route.empty() || !from || !to)
        return false;
    const QPointF start = (*from)->port_scene_pos(PortDirection::Out, wire.connection.from_port);
    const QPointF end = (*to)->port_scene_pos(PortDirection::In, wire.connection.to_port);
    // The comparison is exact on purpose: any shift of a port, however small, calls for a new
    // route, and an unmoved port gives the same numbers again.
    return route.front().x == start.x() && route.front().y == start.y() &&
           route.back().x == end.x() && route.back().y == end.y();
}

}  // namespace

void CanvasPanel::_on_changed(const ModelChange& change) {
    // While this is set, _on_component_moved returns at once. Otherwise positions applied below
    // could be taken for the user's moves and committed as a further command. Each way out has to
    // reset it, which is why early returns go through stop or cancel.
    _syncing = true;
    Project& project = document->project();
    _remove_items(change.components_removed, change.connections_removed);
    // Records by id, built once: a paste of thousands looks each one up.
    std::unordered_map<std::string_view, Component*> components;
    // Only added and moved components are looked up here, so other changes are spared the walk
    // through the project. The keys are views of the records' ids and hold as long as the
    // project's lists are not altered.
    if (!change.components_added.empty() || !change.components_moved.empty())
        for (Component& c : project.components)
            components.emplace(c.id, &c);
    // A change of thousands of records shows its progress and may be
    // cancelled: the rest is skipped and the document takes the change back.
    const std::size_t total = change.components_added.size() + 2 * change.connections_added.size();
    std::size_t done = 0;
    const auto advance = [&](std::size_t n) {
        const std::size_t before = done;
        done += n;
        // The document is asked only when the count passes a multiple of 256: going from 255 to
        // 256 asks, from 256 to 257 does not. Existing wires re-routed for a moved body advance
        // the count too without being in total, hence the min.
        return before / 256 == done / 256 ||
               document->report_progress(std::min(done, total), total);
    };
    const auto step = [&] { return advance(1); };
    const auto stop = [this] { _syncing = false; };
    // While the progress is shown the canvas is not drawn half built (and
    // drawing thousands of items between steps would take longer than the steps).
    struct Frozen {
        // Null for a short change, which then leaves drawing alone. For a long one the destructor
        // switches drawing on again on each way out, a cancelled change included.
        QWidget* viewport;
        explicit Frozen(QWidget* v) : viewport(v) {
            if (viewport)
                viewport->setUpdatesEnabled(false);
        }
        ~Frozen() {
            if (viewport)
                viewport->setUpdatesEnabled(true);
        }
    } frozen(total >= ProjectDocument::LONG_CHANGE ? view->viewport() : nullptr);
    for (const std::string& id : change.components_added) {
        // An id without a record makes no item but still counts as a step, so the progress adds
        // up.
        if (const auto found = components.find(id); found != components.end())
            _add_component_item(*found->second);
        // No wire items have been made at this point, so there is nothing to place and stop is
        // enough.
        if (!step())
            return stop();
    }
    for (const std::string& id : change.components_moved) {
        if (ComponentItem* const* item = component_items.get(id)) {
            // The lookup table was filled above because components_moved is not empty; at() throws
            // if an item exists for an id the project no longer has.
            const Component& c = *components.at(id);
            (*item)->setPos(c.x, c.y);
            (*item)->setRotation(c.rotation);
            (*item)->apply_flip();
        }
    }
    for (const std::string& id : change.components_changed)
        if (ComponentItem* const* item = component_items.get(id))
            (*item)->update();
    std::unordered_map<std::string_view, Connection*> connections;
    if (!change.connections_added.empty())
        for (Connection& s : project.connections)
            connections.emplace(s.id, &s);
    // New wires join the scene once routed: a path set on an item already
    // there makes the scene file it twice.
    std::unordered_set<ConnectionItem*> unplaced;
    // Run on a cancelled change as well: the new wires are already in connection_items, and taking
    // the change back removes them through the scene, so they must be in it.
    const auto place_all = [&] {
        for (ConnectionItem* item : unplaced)
            scene->addItem(item);
        unplaced.clear();
    };
    const auto cancel = [&] {
        place_all();
        stop();
    };
    for (const std::string& id : change.connections_added) {
        if (const auto found = connections.find(id); found != connections.end()) {
            auto* item = new ConnectionItem(*found->second);
            // Entered in the map before it is in the scene, because the reordering and the routing
            // below find wires through the map.
            connection_items.set(found->second->id, item);
            unplaced.insert(item);
        }
        if (!step())
            return cancel();
    }
    // Has to wait until all items of the change are in the maps, since it rebuilds them from the
    // records and the items it can find.
    _reorder_items();

    // New wires and wires of bodies that came back or moved are routed, each
    // once. A changed stream is re-routed only when its ends moved; one that
    // was only renamed (renumbering) just repaints its badge.
    std::unordered_set<std::string_view> bodies(change.components_added.begin(),
                                                change.components_added.end());
    bodies.insert(change.components_moved.begin(), change.components_moved.end());
    const std::unordered_set<std::string_view> added(change.connections_added.begin(),
                                                     change.connections_added.end());
    const std::unordered_set<std::string_view> changed(change.connections_changed.begin(),
                                                       change.connections_changed.end());
    const routing::RectIndex obstacles = wire_obstacles(component_items);
    _cover(obstacles.bounds());
    // One walk over the streams tests all reasons together, so a new stream between two moved
    // bodies is still listed once. route_fits comes last and is evaluated only for changed streams
    // that no other reason has caught.
    std::vector<ConnectionItem*> to_route;
    for (const Connection& s : project.connections) {
        ConnectionItem* const* item = connection_items.get(s.id);
        if (!item)
            continue;
        if (changed.count(s.id))
            (*item)->refresh_label();
        if (added.count(s.id) || bodies.count(s.from_component) || bodies.count(s.to_component) ||
            (changed.count(s.id) && !route_fits(**item, component_items)))
            to_route.push_back(*item);
    }
    const auto place = [&](ConnectionItem* item) {
        // erase returns 1 just for a new wire that is still waiting; a wire already in the scene
        // gives 0 and is not added again.
        if (unplaced.erase(item))
            scene->addItem(item);
    };
    // On cancelling, wires of later batches join the scene unrouted.
    if (!route_wires(to_route, component_items, obstacles, place, advance))
        return cancel();
    place_all();
    arrange_wires(connection_items, component_items, obstacles);
    // A change that only moves, removes or renames has a total of 0 and does not announce an end
    // of progress here.
    if (total > 0)
        document->report_progress(total, total);  // done: the progress goes
    _syncing = false;
}

// ---------------------------------------------------------------- moving

void CanvasPanel::_on_component_moved(const QString& component_id) {
    if (_syncing)
        return;
    const std::string id = component_id.toStdString();
    // Done for each reported move, so the wires follow the body during the drag and not only on
    // release.
    _reroute_touching({id});
    // A drag reports the same body many times, yet its id is kept once: two bodies dragged through
    // 40 moves leave two ids and become one command.
    if (!contains(_dragged, id))
        _dragged.push_back(id);
    // A move the program makes is its own command; a drag ends on release.
    if (QApplication::mouseButtons() == Qt::NoButton)
        _commit_drag();
}

void CanvasPanel::_commit_drag() {
    // A press and release without a move ends here, so it leaves no command behind.
    if (_dragged.empty())
        return;
    std::vector<std::string> names;
    for (const std::string& id : _dragged)
        for (const Component& c : document->project().components)
            if (c.id == id)
                names.push_back(c.name);
    // Emptied before the commit, so that a call arriving while it runs finds nothing to commit a
    // second time.
    _dragged.clear();
    document->commit("Move " + command_subject(names, "Components"));
}

// ------------------------------------------------------------ commands

void CanvasPanel::add_component_at_center(const std::string& kind) {
    // The middle of what the user sees, in scene coordinates, so the new body appears in view at
    // any zoom or scroll position.
    const QPointF center = view->mapToScene(view->viewport()->rect().center());
    // The nearest grid spot where the new body, its ports and its name cover
    // no other component's.
    std::vector<routing::Rect> taken;
    taken.reserve(component_items.size());
    for (const auto& entry : component_items) {
        // The scene rectangle takes an existing body's position and rotation into account, whereas
        // the new body is described by its unrotated outline relative to its own origin.
        const QRectF r = entry.second->sceneBoundingRect();
        taken.push_back({r.left(), r.top(), r.right(), r.bottom()});
    }
    const QRectF f = COMPONENT_BOUNDING_RECT;
    const routing::Point spot = routing::nearest_free_spot(
        {center.x(), center.y()}, {f.left(), f.top(), f.right(), f.bottom()}, taken, GRID_SPACING);
    Component& c = document->add_component(kind, spot.x, spot.y);
    emit status_message("Added " + q(c.name) + " to " + q(document->project().active_loop().name),
                        3000);
}

void CanvasPanel::set_mode(CanvasMode mode) {
    _mode = mode;
    // A half-made connection does not survive a change of mode, nor a call that sets the same mode
    // again.
    _clear_pending_port();
    if (mode == CanvasMode::Connect) {
        // Keeps a press and drag on empty canvas from opening a selection rectangle while
        // connecting.
        view->setDragMode(QGraphicsView::NoDrag);
        emit status_message(CONNECT_MODE_MESSAGE, 0);
    } else {
        view->setDragMode(QGraphicsView::RubberBandDrag);
        emit status_message(READY_MESSAGE, 0);
    }
    emit mode_changed(mode);
}

PortItem* CanvasPanel::port_item(const std::string& component_id, PortDirection direction,
                                 int index) const {
    ComponentItem* const* item = component_items.get(component_id);
    if (!item)
        return nullptr;
    const auto& ports = (*item)->ports();
    // Ports are keyed by direction and index together, so inlet 0 and outlet 0 are different
    // entries. An index without a port gives null, as an unknown component does.
    const auto it = ports.find({direction, index});
    return it == ports.end() ? nullptr : it->second;
}

void CanvasPanel::_clear_pending_port() {
    if (_pending_port) {
        // The chosen port is kept by id and looked up again, so a missing item is simply skipped.
        // The targets are kept as plain pointers, which is why this must run while their items
        // still exist.
        if (PortItem* port = port_item(_pending_port->component_id, _pending_port->direction,
                                       _pending_port->index))
            port->set_pending(false);
    }
    _pending_port.reset();
    for (PortItem* port : _target_ports)
        port->set_target(false);
    _target_ports.clear();
    // Deleting the line also takes it out of the scene.
    _rubber_band.reset();
}

void CanvasPanel::_show_connect_feedback(QPointF start) {
    // Inlets a stream from the chosen outlet may end at: on another component,
    // in the outlet's loop or on a free exchanger side that would join it. An
    // inlet with a stream already is a target too: the new stream replaces it.
    const Project& project = document->project();
    // Needs _pending_port to be set; port_clicked fills it just before the call.
    const Component& from = project.component(_pending_port->component_id);
    const std::string& from_loop = port_loop_id(from, _pending_port->index);
    for (const auto& [id, item] : component_items) {
        // The chosen component's own inlets are not marked, in step with port_clicked, which
        // refuses to connect a component to itself.
        if (id == from.id)
            continue;
        const ComponentSpec* spec = COMPONENT_SPECS.find(item->component.kind);
        for (int inlet = 0; spec && inlet < spec->inputs; ++inlet) {
            // An inlet in the outlet's loop passes on the first test; one in another loop is
            // marked only if cold_side_move finds a move for this pair of ports.
            if (port_loop_id(item->component, inlet) != from_loop &&
                !cold_side_move(project, from.id, _pending_port->index, id, inlet))
                continue;
            // Only targets get click targets made for them.
            if (PortItem* port = port_item(id, PortDirection::In, inlet)) {
                port->set_target(true);
                _target_ports.push_back(port);
            }
        }
    }
    // Starts with no length at the outlet; eventFilter later moves only its far end.
    _rubber_band = std::make_unique<QGraphicsLineItem>(QLineF(start, start));
    QPen pen(QColor("#c77800"), 1.6, Qt::DashLine);
    // A cosmetic pen keeps its 1.6 pixel width at any zoom.
    pen.setCosmetic(true);
    _rubber_band->setPen(pen);
    _rubber_band->setZValue(100.0);
    // The line ends right under the pointer and lies above the ports, so it must let the second
    // click through to the port beneath.
    _rubber_band->setAcceptedMouseButtons(Qt::NoButton);
    scene->addItem(_rubber_band.get());
}

void CanvasPanel::port_clicked(const std::string& component_id, PortDirection direction,
                               int index) {
    // A connection takes two clicks: the first must be on an outlet and is remembered, the second
    // must be on an inlet of another component.
    if (!_pending_port) {
        if (direction == PortDirection::In) {
            emit status_message(START_FROM_OUTLET_MESSAGE, 3000);
            return;
        }
        _pending_port = PendingPort{component_id, direction, index};
        PortItem* port = port_item(component_id, direction, index);
        if (port)
            port->set_pending(true);
        _show_connect_feedback(port ? port->scene_pos() : QPointF());
        emit status_message(OUTLET_SELECTED_MESSAGE, 0);
        return;
    }
    // Copied out before the next call, which resets _pending_port.
    const std::string from_id = _pending_port->component_id;
    const int from_port = _pending_port->index;
    // The second click ends the attempt whatever it hit, so after a refused one the user starts
    // again from an outlet.
    _clear_pending_port();
    if (direction != PortDirection::In) {
        emit status_message(END_ON_INLET_MESSAGE, 3000);
        return;
    }
    if (component_id == from_id) {
        emit status_message(SELF_CONNECTION_MESSAGE, 3000);
        return;
    }
    try {
        // A stream from another loop to a free exchanger cold side takes that
        // side into its loop: the user need not set the loop first.
        const std::optional<ColdSideMove> move =
            cold_side_move(document->project(), from_id, from_port, component_id, index);
        const Connection& added = document->connect_ports(from_id, from_port, component_id, index,
                                                          ColdSidePolicy::Follow);
        QString text = "Connected: " + q(added.name);
        if (move) {
            const Project& project = document->project();
            text += " - the cold side of " + q(project.component(move->component_id).name) +
                    " is now in " + q(project.loop(move->loop_id).name) + ".";
        }
        // The longer sentence about the cold side stays up for 6 seconds instead of 3.
        emit status_message(text, move ? 6000 : 3000);
    } catch (const CrossLoopConnectionError& e) {
        // Only the refusal of a connection across loops is turned into a message; other exceptions
        // go on to the caller.
        emit status_message(QString::fromUtf8(e.what()), 6000);
    }
}

std::vector<std::string> CanvasPanel::selected_component_ids() const {
    std::vector<std::string> ids;
    // Ids come in the order of the map, which is the project's order, not in the order the user
    // clicked.
    for (const auto& [id, item] : component_items)
        if (item->isSelected())
            ids.push_back(id);
    return ids;
}

std::vector<std::string> CanvasPanel::selected_connection_ids() const {
    std::vector<std::string> ids;
    for (const auto& [id, item] : connection_items)
        if (item->isSelected())
            ids.push_back(id);
    return ids;
}

void CanvasPanel::select(const std::vector<std::string>& component_ids,
                         const std::vector<std::string>& connection_ids) {
    // The scene tells of each item it selects; the panels hear of the whole
    // choice once (a pasted group may hold thousands), and only of a change.
    const QList<QGraphicsItem*> before = scene->selectedItems();
    {
        const QSignalBlocker quiet(scene);
        // The given ids replace the old selection rather than add to it, and ids without an item
        // are skipped.
        scene->clearSelection();
        for (const std::string& id : component_ids)
            if (ComponentItem* const* item = component_items.get(id))
                (*item)->setSelected(true);
        for (const std::string& id : connection_ids)
            if (ConnectionItem* const* item = connection_items.get(id))
                (*item)->setSelected(true);
    }
    const QList<QGraphicsItem*> after = scene->selectedItems();
    // Sets are compared because counts would miss a swap: going from A and B to B and C keeps the
    // count at 2, and selectedItems promises no particular order.
    if (QSet<QGraphicsItem*>(before.begin(), before.end()) !=
        QSet<QGraphicsItem*>(after.begin(), after.end()))
        emit scene->selectionChanged();
}

void CanvasPanel::rotate_selected() {
    const std::vector<std::string> ids = selected_component_ids();
    if (!ids.empty())
        document->rotate_components(ids);
}

void CanvasPanel::flip_selected() {
    std::vector<std::string> ids;
    // In a mixed selection, components that cannot be flipped are passed over and the rest are
    // flipped in one command; if none can be, no command is made.
    for (const std::string& id : selected_component_ids())
        if (can_flip(document->project().component(id).kind))
            ids.push_back(id);
    if (!ids.empty())
        document->flip_components(ids);
}

void CanvasPanel::delete_selected() {
    document->delete_items(selected_component_ids(), selected_connection_ids());
}

void CanvasPanel::select_all() {
    const qsizetype before = scene->selectedItems().size();
    {
        const QSignalBlocker quiet(scene);
        for (const auto& entry : component_items)
            entry.second->setSelected(true);
        for (const auto& entry : connection_items)
            entry.second->setSelected(true);
    }
    // Selecting can only add, so an equal count means that everything was selected before and
    // nobody needs to be told.
    if (scene->selectedItems().size() != before)
        emit scene->selectionChanged();
}

void CanvasPanel::fit_view() {
    // Measured from the items, not from the scene rectangle, which carries the wide room added by
    // _cover and would make the project look small.
    const QRectF bounds = scene->itemsBoundingRect();
    if (bounds.isEmpty())
        return;
    view->fitInView(bounds.adjusted(-60.0, -60.0, 60.0, 60.0), Qt::KeepAspectRatio);
}

void CanvasPanel::show_whole_project() {
    // A view not yet laid out has no size to fit into: fit when it has one.
    if (!view->isVisible() || view->viewport()->width() < 2 || view->viewport()->height() < 2) {
        // The viewport's next resize or show event brings the request back through eventFilter.
        // Repeated calls while waiting do not install the filter again.
        if (!_fit_pending)
            view->viewport()->installEventFilter(this);
        _fit_pending = true;
        return;
    }
    _fit_pending = false;
    const QRectF content = scene->itemsBoundingRect();
    if (content.isEmpty())
        return;
    const QRectF bounds = content.adjusted(-60.0, -60.0, 60.0, 60.0);
    view->fitInView(bounds, Qt::KeepAspectRatio);
    // A small project is shown at its natural size rather than blown up.
    if (view->transform().m11() > 1.0) {
        // In a 1000 by 800 viewport, bounds of 400 by 200 would be enlarged about 2.5 times, so
        // the scale goes back to 1 and the view is only centred. Bounds of 2000 by 800 give about
        // 0.5, which stays.
        view->resetTransform();
        view->centerOn(bounds.center());
    }
}

bool CanvasPanel::eventFilter(QObject* watched, QEvent* event) {
    // The line from the chosen outlet follows the pointer.
    if (watched == scene && _rubber_band && event->type() == QEvent::GraphicsSceneMouseMove) {
        const auto* move = static_cast<QGraphicsSceneMouseEvent*>(event);
        // The start stays at the outlet. Returning false afterwards lets the scene handle the same
        // move as usual.
        _rubber_band->setLine(QLineF(_rubber_band->line().p1(), move->scenePos()));
        return false;
    }
    // The filter stays on the viewport after the fit, so the flag decides whether an event
    // matters. Several events may each queue a call; the first that succeeds clears the flag, and
    // the others then do nothing.
    if (_fit_pending && watched == view->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        // After the event the viewport has its size and the scroll range.
        QTimer::singleShot(0, this, [this] {
            if (_fit_pending)
                show_whole_project();
        });
    return QObject::eventFilter(watched, event);
}

// ------------------------------------------------------------- clipboard

void CanvasPanel::copy_selection() {
    const std::vector<std::string> ids = selected_component_ids();
    if (ids.empty()) {
        emit status_message(NOTHING_TO_COPY_MESSAGE, 3000);
        return;
    }
    const QByteArray text = QByteArray::fromStdString(fragment_text(document->project(), ids));
    // The clipboard takes ownership of this object. It carries the same text twice: under the
    // program's own type, which paste prefers, and as plain text for other programs.
    auto* data = new QMimeData;
    data->setData(FRAGMENT_MIME_TYPE, text);
    data->setText(QString::fromUtf8(text));
    QApplication::clipboard()->setMimeData(data);
    std::vector<std::string> names;
    for (const std::string& id : ids)
        names.push_back(document->project().component(id).name);
    emit status_message("Copied " + command_subject(names, "Components"), 3000);
}

void CanvasPanel::cut_selection() {
    const std::vector<std::string> ids = selected_component_ids();
    if (ids.empty()) {
        emit status_message(NOTHING_TO_COPY_MESSAGE, 3000);
        return;
    }
    // Must come before the deletion, since the fragment is built from components that are still in
    // the project.
    copy_selection();
    document->delete_items(ids, {}, "Cut");
}

void CanvasPanel::paste() {
    // The clipboard may offer nothing usable; the text then stays empty and the document decides
    // what to make of it.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    std::string text;
    if (data && data->hasFormat(FRAGMENT_MIME_TYPE))
        text = data->data(FRAGMENT_MIME_TYPE).toStdString();
    else if (data && data->hasText())
        text = data->text().toStdString();
    const std::vector<std::string> added = document->paste_fragment(text, "Paste");
    // Tested before the empty result, so that a paste the user stopped is not reported as having
    // had nothing to paste.
    if (document->change_cancelled()) {
        emit status_message(PASTE_CANCELLED_MESSAGE, 3000);
        return;
    }
    if (added.empty()) {
        // The document's own reason is shown when it gives one, else the general message.
        const auto& refusal = document->paste_refusal();
        emit status_message(refusal ? QString::fromStdString(*refusal) : NOTHING_TO_PASTE_MESSAGE,
                            3000);
        return;
    }
    _select_pasted(added, "Pasted");
}

void CanvasPanel::duplicate_selection() {
    const std::vector<std::string> ids = selected_component_ids();
    if (ids.empty()) {
        emit status_message(NOTHING_TO_COPY_MESSAGE, 3000);
        return;
    }
    // The fragment goes straight to the document, so whatever the clipboard holds is left alone.
    const std::vector<std::string> added =
        document->paste_fragment(fragment_text(document->project(), ids), "Duplicate");
    _select_pasted(added, "Duplicated");
}

void CanvasPanel::_select_pasted(const std::vector<std::string>& component_ids,
                                 const QString& verb) {
    std::vector<std::string> streams;
    const std::unordered_set<std::string_view> ids(component_ids.begin(), component_ids.end());
    std::vector<std::string> names;
    // Walks the project rather than the given ids, so the names follow the project's order.
    for (const Component& c : document->project().components)
        if (ids.count(c.id))
            names.push_back(c.name);
    // Only streams inside the group are selected: with P1 and P2 added, P1 to P2 counts, while a
    // stream from P2 to some other component does not.
    for (const Connection& s : document->project().connections)
        if (ids.count(s.from_component) && ids.count(s.to_component))
            streams.push_back(s.id);
    select(component_ids, streams);
    emit status_message(verb + " " + command_subject(names, "Components") + " to " +
                            q(document->project().active_loop().name),
                        3000);
}

}  // namespace orvane::ui
