#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QIcon>
#include <QPainterPath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ordered_map.h"
#include "diagrams/routing.h"
#include "domain/model.h"
#include "solver/solve.h"
#include "ui/scene.h"

namespace orvane::ui {

// Component geometry in the component's local frame (origin at its position).
inline const QRectF BODY_LOCAL_RECT{-55.0, -36.0, 110.0, 72.0};
inline const QRectF LABEL_LOCAL_RECT{-78.0, -60.0, 156.0, 18.0};
inline const QRectF COMPONENT_BOUNDING_RECT{-84.0, -66.0, 168.0, 132.0};
inline const QRectF SELECTION_HALO_RECT{-58.0, -38.0, 116.0, 76.0};
inline constexpr double PORT_STEM_X = 67.0;
inline constexpr double PORT_SIDE_SPACING = 18.0;

inline constexpr const char* DEFAULT_OUTLINE = "#2d3e4b";
inline constexpr const char* DEFAULT_BODY_FILL = "#f9fbfc";
inline constexpr double DEFAULT_PEN_WIDTH = 1.8;

// Item types for qgraphicsitem_cast.
enum ItemType : int {
    COMPONENT_ITEM_TYPE = QGraphicsItem::UserType + 1,
    PORT_ITEM_TYPE = QGraphicsItem::UserType + 2,
    CONNECTION_ITEM_TYPE = QGraphicsItem::UserType + 3,
};

// The canvas font: "Segoe UI" at the given point size and weight.
QFont _standard_font(double point_size = 8.5, QFont::Weight weight = QFont::Medium);

// Local positions of a kind's ports in one direction:
// inlets on the left, outlets on the right, 18 apart, centred on y = 0; the
// bend's outlet points down.
std::vector<QPointF> _port_local_positions(const std::string& kind, PortDirection direction,
                                           int count);

// The sine polyline inside heat-transfer symbols: 91 points from x0 to x1,
// first swinging below the axis (y grows downwards).
QPainterPath _wave_path(double x0, double x1, double amplitude = 10.0, double cycles = 2.5);

// Draws one kind's symbol (stems and body) around the painter's origin.
// Absent colours take the defaults.
void draw_component_symbol(QPainter* painter, const std::string& kind,
                           std::optional<QColor> outline = std::nullopt,
                           std::optional<QColor> body_fill = std::nullopt,
                           double pen_width = DEFAULT_PEN_WIDTH);

// Whether the kind's symbol can be mirrored left to right: every kind with
// ports (a mirrored annotation says nothing new).
bool can_flip(const std::string& kind);

// A 140 x 76 icon of the kind's symbol in the default colours, pen width 3.2.
QIcon component_kind_icon(const std::string& kind);

class ComponentItem;

// A click target for one inlet or outlet of a component.
class PortItem : public QGraphicsRectItem {
  public:
    PortItem(ComponentItem* component_item, PortDirection direction, int index,
             QPointF local_position);

    int type() const override { return PORT_ITEM_TYPE; }

    // Marks the outlet a connection now being drawn begins at.
    void set_pending(bool pending);
    bool pending() const { return _pending; }
    // Marks an inlet the connection now being drawn may end at.
    void set_target(bool target);
    bool target() const { return _target; }
    QPointF scene_pos() const { return mapToScene(0.0, 0.0); }
    // Tells the canvas this port was pressed; false off the canvas.
    bool press();

    ComponentItem* component_item;
    PortDirection direction;
    int index;

  protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

  private:
    void _apply_style(bool hovered);

    bool _pending = false;
    bool _target = false;
};

// One component on the canvas. It shares the project's record: a drag writes
// the position into it, the rotation is read from it. In a SystemScene it
// answers the mouse through the scene's signals; elsewhere it only draws.
class ComponentItem : public QGraphicsItem {
  public:
    explicit ComponentItem(Component& component);

    int type() const override { return COMPONENT_ITEM_TYPE; }
    // The symbol's rectangle and the name, which turns back to read
    // horizontally and so leaves it when the component is turned.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Mirrors the item left to right as its record says (before the rotation).
    void apply_flip();
    // Scene position of a port; the item's origin when the kind has no such port.
    QPointF port_scene_pos(PortDirection direction, int index) const;
    // The body in the scene, grown by the routing margin.
    routing::Rect body_obstacle_rect() const;
    // The body in the scene without the routing margin.
    QRectF body_scene_rect() const { return mapRectToScene(BODY_LOCAL_RECT); }

    // The current position when a mouse drag to `proposed` would put this body
    // onto another one; nothing when the move is allowed. `buttons_held` is the
    // application's mouse-button state at that moment.
    std::optional<QPointF> blocked_drag_position(QPointF proposed, bool buttons_held) const;
    // The canvas scene this item is on, or null.
    SystemScene* system_scene() const;
    // The width of the name as drawn above the body, in scene units.
    double label_width() const;
    // The click targets of the inlets and outlets. They are made when first
    // asked for (the pointer coming over the component in the canvas view, a
    // click, a connection being drawn): until then the item draws its ports
    // itself, so a paste of thousands adds one item each.
    const std::map<std::pair<PortDirection, int>, PortItem*>& ports();
    bool has_port_items() const { return _ports_built; }

    Component& component;

  protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

  private:
    std::map<std::pair<PortDirection, int>, PortItem*> _ports;
    bool _ports_built = false;
    bool _pressed_on_port = false;
    mutable std::string _measured_name;
    mutable std::optional<double> _label_width;
};

// One stream on the canvas: an orthogonal wire from an outlet to an inlet with
// an arrowhead and a name badge at the middle of its longest segment.
class ConnectionItem : public QGraphicsPathItem {
  public:
    explicit ConnectionItem(Connection& connection);

    int type() const override { return CONNECTION_ITEM_TYPE; }
    QRectF boundingRect() const override;
    // The stroked wire and its badge, so that hovering the badge shows the
    // wire's tooltip.
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Recomputes the route, the anchor and the flow direction, going round
    // the canvas's bodies and names (`obstacles`, as wire_obstacles gives
    // them; gathered here when not given).
    void update_path();
    void update_path(const routing::RectIndex& obstacles);
    // The same for a wire not yet on the canvas's scene, between `components`.
    void update_path(const OrderedMap<ComponentItem*>& components,
                     const routing::RectIndex& obstacles);
    // The ports the wire joins, among `components`; nothing when one is missing.
    std::optional<routing::WireEnds> ends(const OrderedMap<ComponentItem*>& components) const;
    // Takes a route worked out for ends() as its own.
    void take_route(routing::Route route);
    // Takes the wire's lane and badge from the arrangement of all wires
    // (arrange_wires).
    void apply_layout(const routing::Route& route,
                      const std::optional<routing::BadgePlacement>& placement);

    // The points of the current route, as drawn.
    const routing::Route& route() const { return _route; }
    // The router's route, before the wires were spread into lanes.
    const routing::Route& routed() const { return _routed; }
    // The text in the badge: the name, or the id when the name is empty, as
    // of the last refresh_label().
    const QString& badge_text() const { return _badge_text; }
    // Takes the badge text from the record again after a rename. The text is
    // kept in the item because a removed record is gone before its item:
    // taking the item off the scene must not read the record.
    void refresh_label();
    // The size of the badge around its text, in scene units.
    routing::BadgeSize badge_size() const { return _badge_size; }
    // The badge rectangle in scene units; absent without an anchor.
    std::optional<QRectF> badge_rect() const;
    // The arrowhead triangle; absent without a flow direction.
    std::optional<QPolygonF> arrow_polygon() const;
    // Where the arrowhead and the badge go (routing::route_anchor, or the
    // arrangement's placement); absent without a route.
    const std::optional<QPointF>& anchor() const { return _anchor; }
    // The stream's direction at the anchor; absent on a segment of no length.
    const std::optional<QPointF>& flow_direction() const { return _flow_dir; }

    Connection& connection;

  protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

  private:
    bool _hovered = false;
    std::optional<QPointF> _anchor;
    std::optional<QPointF> _flow_dir;
    void _set_pen();
    void _set_route(const routing::Route& route);
    routing::Route _routed;
    routing::Route _route;
    // Measured with the text: the wires are arranged after every change.
    static routing::BadgeSize _measure_badge(const QString& text);
    QString _badge_text;
    routing::BadgeSize _badge_size;
    std::optional<QRectF> _badge;  // placed by arrange_wires; the plain spot without
};

// Spreads the wires that share a lane apart and places every badge clear of
// bodies, name labels and the other badges. Runs over the whole canvas after
// any wire was re-routed; wires that share nothing keep the router's route.
void arrange_wires(const OrderedMap<ConnectionItem*>& wires,
                   const OrderedMap<ComponentItem*>& components);
void arrange_wires(const OrderedMap<ConnectionItem*>& wires,
                   const OrderedMap<ComponentItem*>& components,
                   const routing::RectIndex& obstacles);

// What wires go round: every body, grown by the routing margin, and every
// name above one. Gathered once per change and shared by all its wires.
routing::RectIndex wire_obstacles(const OrderedMap<ComponentItem*>& components);

// What hovering a solved stream shows: its name, then P, T, h, s, x and
// mass flow, one per line.
QString state_tooltip(const StateResult& state);
// What hovering a solved component shows: its name and kind, then heat duty,
// work and pressure drop, and the flow figures a pipe or nozzle reports.
QString component_tooltip(const ComponentResult& result);
// Puts the held result's values on the canvas items as tooltips; without a
// result (none held, or not for this item) the items show none.
void show_result_tooltips(const OrderedMap<ConnectionItem*>& wires,
                          const OrderedMap<ComponentItem*>& components, const SolveResult* result);

// The scene rectangle of a component's name label, around the text.
QRectF label_scene_rect(const ComponentItem& item);

}  // namespace orvane::ui
