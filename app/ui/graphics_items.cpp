/*
 * Draws components, their ports and the wires between them as Qt graphics items, and turns mouse
 * and menu input on them into signals of the scene. Symbols are painted around a local origin, and
 * one set of port positions serves painting, clicking and wire ends. A wire first takes a route of
 * its own; arrange_wires then spreads the routes together, places the badges and hands both back
 * to the wires. Component and wire items refer to the records they show, so most of their work
 * needs the record alive. Solver results reach the items as tooltips.
 */
#include "ui/graphics_items.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

#include "common/number_format.h"
#include "diagrams/tq_diagram.h"
#include "ui/scene.h"
#include "ui/tq_diagram_dialog.h"

namespace orvane::ui {
namespace {

routing::Point to_point(QPointF p) {
    return {p.x(), p.y()};
}
QPointF to_qpoint(routing::Point p) {
    return {p.x, p.y};
}

QPen round_cap_pen(const QColor& color, double width) {
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap);
    return pen;
}

// Draws across x from -31 to 31, with shift_y moving the wave off the axis. The painter keeps the
// pen and the empty brush set here, so the caller has to save and restore around it.
void draw_wave(QPainter* painter, double amplitude, double cycles, double shift_y,
               const QColor& color, double width) {
    painter->setBrush(Qt::NoBrush);
    painter->setPen(round_cap_pen(color, width));
    painter->drawPath(_wave_path(-31.0, 31.0, amplitude, cycles).translated(0.0, shift_y));
}

// The symbol the family draws; a box for a kind the catalogue does not know.
Symbol symbol_of(const std::string& kind) {
    const KindDescriptor* k = kind_descriptor(kind);
    return k ? k->symbol : Symbol::Box;
}

}  // namespace

QFont _standard_font(double point_size, QFont::Weight weight) {
    QFont font("Segoe UI");
    // The size is a real number because the badges use 7.5 points, which setPointSize could not
    // take.
    font.setPointSizeF(point_size);
    font.setWeight(weight);
    return font;
}

// Gives places in the component's own frame, before turn and flip, with inlets on the left and
// outlets on the right. The stems in draw_component_symbol have to end where these points lie, so
// the two change together.
std::vector<QPointF> _port_local_positions(const std::string& kind, PortDirection direction,
                                           int count) {
    std::vector<QPointF> positions;
    if (count <= 0)
        return positions;
    // A bend has one inlet on the left and one outlet below, whatever positive count is passed.
    // The outlet's (0, 44) is the end of the downward stem drawn for it.
    if (symbol_of(kind) == Symbol::Bend) {
        positions.push_back(direction == PortDirection::In ? QPointF(-PORT_STEM_X, 0.0)
                                                           : QPointF(0.0, 44.0));
        return positions;
    }
    const double x = direction == PortDirection::In ? -PORT_STEM_X : PORT_STEM_X;
    // The ports are centred on the axis: one sits at 0, two at minus and plus half the spacing,
    // three at minus one spacing, 0 and plus one spacing.
    for (int i = 0; i < count; ++i)
        positions.emplace_back(x, -(count - 1) * PORT_SIDE_SPACING / 2.0 + i * PORT_SIDE_SPACING);
    return positions;
}

QPainterPath _wave_path(double x0, double x1, double amplitude, double cycles) {
    QPainterPath path;
    // Ninety straight pieces stand in for the curve: at 2.5 cycles that is 36 to a cycle. Scene y
    // grows downwards, so with a positive amplitude the first swing goes down.
    for (int i = 0; i <= 90; ++i) {
        const double t = i / 90.0;
        const QPointF p(x0 + (x1 - x0) * t,
                        amplitude * std::sin(2.0 * std::numbers::pi * cycles * t));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    return path;
}

// Paints around the origin in local units and leaves the painter's state as it found it. Colours
// that are not given fall back to the defaults. The caller's transform decides where and how large
// the symbol appears.
void draw_component_symbol(QPainter* painter, const std::string& kind,
                           std::optional<QColor> outline, std::optional<QColor> body_fill,
                           double pen_width) {
    const Symbol symbol = symbol_of(kind);
    const QColor line = outline.value_or(QColor(DEFAULT_OUTLINE));
    const QColor fill = body_fill.value_or(QColor(DEFAULT_BODY_FILL));
    const QPen base(line, pen_width, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    painter->save();
    painter->setPen(base);
    painter->setBrush(fill);

    // Has no stems and returns early, so this branch needs its own restore to match the save
    // above.
    if (symbol == Symbol::Smiley) {
        painter->setBrush(QColor("#ffe27a"));
        painter->drawEllipse(QRectF(-30, -30, 60, 60));
        painter->setBrush(line);
        painter->drawEllipse(QRectF(-14, -12, 7, 7));
        painter->drawEllipse(QRectF(7, -12, 7, 7));
        painter->setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from 210 to 330 degrees and so passes through the bottom, which makes it a
        // smile.
        painter->drawArc(QRectF(-16, -10, 32, 26), 210 * 16, 120 * 16);
        painter->restore();
        return;
    }

    // Stems from the body to the port points.
    if (symbol == Symbol::Bend) {
        painter->drawLine(QPointF(-67, 0), QPointF(-47, 0));
        painter->drawLine(QPointF(0, 31), QPointF(0, 44));
    } else if (symbol == Symbol::Source) {
        // A source has a stem on its outlet side only, starting at the tank's wall at x = 29; the
        // sink mirrors this on the inlet side.
        painter->drawLine(QPointF(29, 0), QPointF(67, 0));
    } else if (symbol == Symbol::Sink) {
        painter->drawLine(QPointF(-67, 0), QPointF(-29, 0));
    } else {
        painter->drawLine(QPointF(-67, 0), QPointF(-50, 0));
        painter->drawLine(QPointF(50, 0), QPointF(67, 0));
    }

    const QRectF exchanger_body(-50, -30, 100, 60);
    if (symbol == Symbol::Heater) {
        painter->drawRoundedRect(exchanger_body, 7, 7);
        draw_wave(painter, 10.5, 2.5, 0.0, QColor("#d93636"), 3.0);
    } else if (symbol == Symbol::Cooler) {
        painter->drawRoundedRect(exchanger_body, 7, 7);
        draw_wave(painter, 10.5, 2.5, 0.0, QColor("#2477b3"), 3.0);
    } else if (symbol == Symbol::Exchanger) {
        painter->drawRoundedRect(exchanger_body, 7, 7);
        draw_wave(painter, 5.5, 2.0, -10.0, QColor("#d96b36"), 2.4);
        draw_wave(painter, 5.5, 2.0, 10.0, QColor("#2477b3"), 2.4);
    } else if (symbol == Symbol::Turbine) {
        // The body widens with the flow, from 30 units high at the inlet to 60 at the outlet. The
        // compressor uses the same heights the other way round.
        painter->drawPolygon(QPolygonF({{-50, -15}, {45, -30}, {45, 30}, {-50, 15}}));
    } else if (symbol == Symbol::Compressor) {
        painter->drawPolygon(QPolygonF({{-50, -30}, {45, -15}, {45, 15}, {-50, 30}}));
    } else if (symbol == Symbol::Pump) {
        painter->drawEllipse(QRectF(-31, -31, 62, 62));
        painter->setBrush(line);
        painter->drawPolygon(QPolygonF({{-9, -15}, {19, 0}, {-9, 15}}));
    } else if (symbol == Symbol::Throttle) {
        painter->setBrush(Qt::NoBrush);
        // Two triangles whose tips meet at the origin form the valve sign.
        painter->drawPolygon(QPolygonF({{-30, -22}, {0, 0}, {-30, 22}}));
        painter->drawPolygon(QPolygonF({{30, -22}, {0, 0}, {30, 22}}));
    } else if (symbol == Symbol::Pipe) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(round_cap_pen(line, 5.2));
        painter->drawLine(QPointF(-50, 0), QPointF(50, 0));
    } else if (symbol == Symbol::Bend) {
        painter->setBrush(Qt::NoBrush);
        QPen pen = round_cap_pen(line, 5.0);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        QPainterPath path;
        path.moveTo(-47, 0);
        path.lineTo(-14, 0);
        // The control point lies on the corner itself, so the curve rounds it between (-14, 0) and
        // (0, 14). The ends of the path, (-47, 0) and (0, 31), are where the stems begin.
        path.quadTo(QPointF(0, 0), QPointF(0, 14));
        path.lineTo(0, 31);
        painter->drawPath(path);
    } else if (symbol == Symbol::Nozzle) {
        // Narrows from 56 units at the inlet to 24 at the outlet; the diffuser widens by the same
        // amounts.
        painter->drawPolygon(QPolygonF({{-50, -28}, {45, -12}, {45, 12}, {-50, 28}}));
    } else if (symbol == Symbol::Diffuser) {
        painter->drawPolygon(QPolygonF({{-50, -12}, {45, -28}, {45, 28}, {-50, 12}}));
    } else if (symbol == Symbol::Mixer || symbol == Symbol::Splitter) {
        painter->drawRoundedRect(QRectF(-45, -29, 90, 58), 6, 6);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(round_cap_pen(line, 2.8));
        // Both share the box and differ in the lines: two join at the centre for a mixer, and one
        // parts there for a splitter.
        if (symbol == Symbol::Mixer) {
            painter->drawLine(QPointF(-36, -16), QPointF(0, 0));
            painter->drawLine(QPointF(-36, 16), QPointF(0, 0));
            painter->drawLine(QPointF(0, 0), QPointF(36, 0));
        } else {
            painter->drawLine(QPointF(-36, 0), QPointF(0, 0));
            painter->drawLine(QPointF(0, 0), QPointF(36, -16));
            painter->drawLine(QPointF(0, 0), QPointF(36, 16));
        }
    } else if (symbol == Symbol::Source) {
        // A reservoir with its liquid level: a boundary the flow leaves, not
        // a machine (the pump is a circle with a triangle).
        const QRectF tank(-29, -29, 58, 58);
        painter->drawRoundedRect(tank, 5, 5);
        QPainterPath liquid;
        liquid.moveTo(-27, -2);
        // The surface lies at y = -2, rising to a crest in the left half and dipping in the right.
        // The liquid stays 2 units inside the walls, and its lower corners are rounded to suit the
        // tank.
        liquid.quadTo(QPointF(-13.5, -9), QPointF(0, -2));
        liquid.quadTo(QPointF(13.5, 5), QPointF(27, -2));
        liquid.lineTo(27, 22);
        liquid.quadTo(QPointF(27, 27), QPointF(22, 27));
        liquid.lineTo(-22, 27);
        liquid.quadTo(QPointF(-27, 27), QPointF(-27, 22));
        liquid.closeSubpath();
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor("#9cc7e6"));
        painter->drawPath(liquid);
        painter->setPen(base);
        painter->setBrush(Qt::NoBrush);
        // The outline is drawn a second time, over the liquid, whose edge would otherwise lie on
        // the inner part of a thick line. The brush is empty so that this pass doesn't paint the
        // liquid over.
        painter->drawRoundedRect(tank, 5, 5);
    } else if (symbol == Symbol::Sink) {
        painter->setBrush(Qt::NoBrush);
        // Only an upright line where the stem ends; the sink has no body to fill, so body_fill has
        // no effect on it.
        painter->drawLine(QPointF(-29, -29), QPointF(-29, 29));
    } else {
        // Reached for a plain box, which is also what symbol_of gives for an unknown kind.
        painter->drawRoundedRect(exchanger_body, 6, 6);
    }
    painter->restore();
}

QIcon component_kind_icon(const std::string& kind) {
    // With the origin moved to the middle at (70, 38), stems that reach x = -67 and 67 leave 3
    // pixels free on either side.
    QImage image(140, 76, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is turned into a pixmap; an image
        // should not be read while a painter is still active on it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.translate(70, 38);
        draw_component_symbol(&painter, kind, std::nullopt, std::nullopt, 3.2);
    }
    return QIcon(QPixmap::fromImage(image));
}

// ---------------------------------------------------------------- PortItem

namespace {

constexpr double PORT_HALF_SIZE = 5.0;

// A port as its click target draws it when neither hovered nor marked.
void draw_plain_port(QPainter* painter, PortDirection direction, QPointF at) {
    painter->setBrush(QColor(direction == PortDirection::In ? "#ffffff" : "#2076b5"));
    painter->setPen(QPen(QColor("#32434f"), 1.4));
    painter->drawRect(QRectF(at.x() - PORT_HALF_SIZE, at.y() - PORT_HALF_SIZE, 2.0 * PORT_HALF_SIZE,
                             2.0 * PORT_HALF_SIZE));
}

// The local positions of every port of the kind, inlets first.
std::vector<std::pair<std::pair<PortDirection, int>, QPointF>> port_places(
    const std::string& kind) {
    // A kind without a spec gets zero inlets and outlets, so the result is empty rather than an
    // error.
    const ComponentSpec* spec = COMPONENT_SPECS.find(kind);
    std::vector<std::pair<std::pair<PortDirection, int>, QPointF>> places;
    for (const auto& [dir, count] : {std::pair{PortDirection::In, spec ? spec->inputs : 0},
                                     std::pair{PortDirection::Out, spec ? spec->outputs : 0}}) {
        const auto positions = _port_local_positions(kind, dir, count);
        // The key is the direction with the index counted from 0 within it, the same key
        // ComponentItem::ports() files its items under.
        for (std::size_t i = 0; i < positions.size(); ++i)
            places.push_back({{dir, static_cast<int>(i)}, positions[i]});
    }
    return places;
}

}  // namespace

// The owner is the parent item, so the port moves, turns and flips with the component and is
// deleted with it. The square is centred on the port's own origin, which lets the hover scale grow
// it in place.
PortItem::PortItem(ComponentItem* owner, PortDirection port_direction, int port_index,
                   QPointF local_position)
    : QGraphicsRectItem(-PORT_HALF_SIZE, -PORT_HALF_SIZE, 2.0 * PORT_HALF_SIZE,
                        2.0 * PORT_HALF_SIZE, owner),
      component_item(owner),
      direction(port_direction),
      index(port_index) {
    setPos(local_position);
    setZValue(30);
    setAcceptHoverEvents(true);
    setCursor(Qt::CrossCursor);
    // The index counts from 0 but is shown from 1, so inlet 0 reads "Inlet 1".
    setToolTip(
        QString("%1 %2").arg(direction == PortDirection::In ? "Inlet" : "Outlet").arg(index + 1));
    setTransformOriginPoint(0.0, 0.0);
    _apply_style(false);
}

// Restyles as if not hovered, so a port under the pointer loses its hover size until the pointer
// enters it again.
void PortItem::set_pending(bool pending) {
    _pending = pending;
    _apply_style(false);
}

void PortItem::set_target(bool target) {
    _target = target;
    _apply_style(false);
}

// Pending wins over target, and target over the plain look. Hovering enlarges the port in each of
// these states, but a pending port keeps its own outline colour.
void PortItem::_apply_style(bool hovered) {
    if (_pending) {
        setBrush(QColor("#ffd166"));
        setPen(QPen(QColor("#c77800"), 2.2));
    } else if (_target) {
        setBrush(QColor("#8fdc8a"));
        setPen(QPen(hovered ? QColor("#d93636") : QColor("#2e8b3a"), 2.2));
    } else {
        setBrush(QColor(direction == PortDirection::In ? "#ffffff" : "#2076b5"));
        setPen(hovered ? QPen(QColor("#d93636"), 2.2) : QPen(QColor("#32434f"), 1.4));
    }
    setScale(hovered ? 1.4 : 1.0);
}

void PortItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
    _apply_style(true);
    QGraphicsRectItem::hoverEnterEvent(event);
}

void PortItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
    _apply_style(false);
    QGraphicsRectItem::hoverLeaveEvent(event);
}

// Returns false, with nothing sent, when the component is not in a SystemScene;
// ComponentItem::mousePressEvent then goes on as for a press on the body.
bool PortItem::press() {
    SystemScene* canvas = component_item->system_scene();
    if (!canvas)
        return false;
    // Copies: the click may end in a rebuilt canvas.
    const QString component_id = QString::fromStdString(component_item->component.id);
    const PortDirection port_direction = direction;
    const int port_index = index;
    emit canvas->port_pressed(component_id, port_direction, port_index);
    return true;
}

void PortItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // The base class is not called after press(), since the click may have removed this item by
    // then.
    if (event->button() == Qt::LeftButton && component_item->system_scene()) {
        event->accept();
        press();
        return;
    }
    QGraphicsRectItem::mousePressEvent(event);
}

// ----------------------------------------------------------- ComponentItem

ComponentItem::ComponentItem(Component& record) : component(record) {
    // Without ItemSendsGeometryChanges Qt would not report position changes to itemChange, and
    // dragging would neither be blocked nor written to the record.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setZValue(10);
    // This already goes through itemChange. The item is in no scene yet, so the move can't be
    // blocked, no signal is sent, and the record gets its own values back.
    setPos(component.x, component.y);
    setRotation(component.rotation);
    apply_flip();
}

void ComponentItem::apply_flip() {
    // The item turns before its transform applies; conjugating the mirror by
    // the turn mirrors the symbol in its own frame, so the inlets change
    // sides whichever way it is turned.
    QTransform mirror;
    // Without a flip the transform stays the identity, which also takes away an earlier mirror.
    if (component.flipped) {
        const QTransform turn = QTransform().rotate(component.rotation);
        // Qt applies the factors from left to right after the item's own turn: the point is turned
        // back, mirrored and turned again. At 90 degrees the local point (-50, 0) would land at
        // (0, -50) from the item's position; with the flip it lands at (0, 50). The matrix depends
        // on the angle, so a changed rotation needs apply_flip again.
        mirror = turn.inverted() * QTransform::fromScale(-1.0, 1.0) * turn;
    }
    if (transform() != mirror)
        setTransform(mirror);
}

bool can_flip(const std::string& kind) {
    return symbol_of(kind) != Symbol::Smiley;
}

// Builds the port items on first use. Until then paint draws the ports as plain shapes, which
// spares a large drawing several items for each component.
const std::map<std::pair<PortDirection, int>, PortItem*>& ComponentItem::ports() {
    if (!_ports_built) {
        // A flag rather than a test for an empty map, so a kind without ports isn't built again on
        // each call.
        _ports_built = true;
        for (const auto& [key, at] : port_places(component.kind))
            _ports[key] = new PortItem(this, key.first, key.second, at);
        update();  // the ports now draw themselves
    }
    return _ports;
}

// Works from the port table alone and so doesn't build the port items; wires can be routed to
// components nobody has pointed at yet.
QPointF ComponentItem::port_scene_pos(PortDirection direction, int index) const {
    const ComponentSpec* spec = COMPONENT_SPECS.find(component.kind);
    const int count = !spec ? 0 : direction == PortDirection::In ? spec->inputs : spec->outputs;
    // A port number the kind does not have, or an unknown kind, gives the component's centre
    // instead of an error, so the wire still has an end.
    if (index < 0 || index >= count)
        return mapToScene(0.0, 0.0);
    const auto positions = _port_local_positions(component.kind, direction, count);
    return mapToScene(positions[static_cast<std::size_t>(index)]);
}

// Calling ports() here builds the items if no hover did so before. When no port takes the press,
// the base class handles it as selection or the start of a drag.
void ComponentItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // A press that reaches the scene before the pointer came over the
    // component (not through the view) lands here even on a port.
    if (event->button() == Qt::LeftButton)
        for (const auto& [key, port] : ports())
            if (port->contains(port->mapFromParent(event->pos())) && port->press()) {
                _pressed_on_port = true;  // its release neither selects nor drags
                event->accept();
                return;
            }
    QGraphicsItem::mousePressEvent(event);
}

// The router gets the local rectangle and a way to map points, so turn and flip are counted when
// it works out the obstacle in scene coordinates.
routing::Rect ComponentItem::body_obstacle_rect() const {
    const QRectF& b = BODY_LOCAL_RECT;
    return routing::body_obstacle(
        routing::Rect{b.left(), b.top(), b.right(), b.bottom()},
        [this](routing::Point p) { return to_point(mapToScene(to_qpoint(p))); });
}

namespace {

// Wires go round the bodies (grown by the routing margin) and round the names
// drawn above them.
constexpr double LABEL_CLEARANCE = 4.0;

void append_obstacles(const ComponentItem& item, std::vector<routing::Rect>& out) {
    // One rectangle for the body and at most one for the name; wire_obstacles reserves two places
    // per component on that account.
    out.push_back(item.body_obstacle_rect());
    if (item.component.name.empty())
        return;
    const QRectF r = label_scene_rect(item).adjusted(-LABEL_CLEARANCE, -LABEL_CLEARANCE,
                                                     LABEL_CLEARANCE, LABEL_CLEARANCE);
    out.push_back({r.left(), r.top(), r.right(), r.bottom()});
}

}  // namespace

// Null both when the item is in no scene and when it is in a scene of another type, so callers
// have to test it.
SystemScene* ComponentItem::system_scene() const {
    return qobject_cast<SystemScene*>(scene());
}

// Returns the present position when the proposed one would run into another component, and nothing
// when the move may go on.
std::optional<QPointF> ComponentItem::blocked_drag_position(QPointF proposed,
                                                            bool buttons_held) const {
    const SystemScene* canvas = system_scene();
    // Only moves made with a mouse button held are checked; a position set by code may overlap
    // other components.
    if (!canvas || !buttons_held)
        return std::nullopt;
    const QPointF delta = proposed - pos();
    // The body is shrunk by 2 units on each side before the test, so components can be pushed edge
    // to edge, and even overlap slightly, without sticking.
    const QRectF moved = body_scene_rect().translated(delta).adjusted(2.0, 2.0, -2.0, -2.0);
    // Selected components travel together and must not block one another. The dragged one is
    // entered by itself, because it has to be left out even when it isn't selected.
    std::set<std::string> moving{component.id};
    for (QGraphicsItem* item : scene()->selectedItems())
        if (item->type() == COMPONENT_ITEM_TYPE)
            moving.insert(static_cast<ComponentItem*>(item)->component.id);
    for (const auto& [id, other] : canvas->component_items) {
        if (moving.count(id))
            continue;
        // The whole step is refused; the component is not slid up to the obstacle's edge.
        if (moved.intersects(other->body_scene_rect()))
            return pos();
    }
    return std::nullopt;
}

QVariant ComponentItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Qt takes the value returned here as the new position, so returning the old one holds the
    // item still.
    if (change == ItemPositionChange) {
        const bool held = QApplication::mouseButtons() != Qt::NoButton;
        if (const auto blocked = blocked_drag_position(value.toPointF(), held))
            return *blocked;
        return value;
    }
    if (change == ItemPositionHasChanged) {
        // The record is updated before the signal, so whoever receives component_moved reads the
        // new place from it.
        const QPointF p = pos();
        component.x = p.x();
        component.y = p.y();
        if (SystemScene* canvas = system_scene())
            emit canvas->component_moved(QString::fromStdString(component.id));
        return QGraphicsItem::itemChange(change, value);
    }
    return QGraphicsItem::itemChange(change, value);
}

void ComponentItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
    SystemScene* canvas = system_scene();
    if (!canvas) {
        event->ignore();
        return;
    }
    // A right click outside the selection selects this component alone; one inside it keeps the
    // selection, so the commands can apply to the whole group.
    if (!isSelected()) {
        canvas->clearSelection();
        setSelected(true);
    }
    QMenu menu;
    QAction* cut = menu.addAction("Cut");
    QAction* copy = menu.addAction("Copy");
    QAction* duplicate = menu.addAction("Duplicate");
    QAction* remove = menu.addAction("Delete");
    menu.addSeparator();
    QAction* rotate = menu.addAction(QString::fromUtf8("Rotate 90\u00b0"));
    QAction* flip = menu.addAction("Flip");
    flip->setEnabled(can_flip(component.kind));
    menu.addSeparator();
    QAction* properties = menu.addAction("Properties");
    // Stays null for kinds without the diagram, and a menu closed without a choice returns null as
    // well. The last branch below therefore tests chosen first; otherwise null would equal null
    // and the diagram would be requested.
    QAction* tq_diagram = nullptr;
    if (has_tq_diagram(component.kind)) {
        menu.addSeparator();
        tq_diagram = menu.addAction(TQ_DIAGRAM_TEXT);
        // Shown but disabled until the scene holds results to draw from.
        tq_diagram->setEnabled(canvas->results_held);
    }
    const QString id = QString::fromStdString(component.id);
    event->accept();
    // This item may be gone once a command ran: only the scene is used after.
    QAction* chosen = menu.exec(event->screenPos());
    if (chosen == rotate)
        emit canvas->rotate_requested();
    else if (chosen == flip)
        emit canvas->flip_requested();
    else if (chosen == cut)
        emit canvas->cut_requested();
    else if (chosen == copy)
        emit canvas->copy_requested();
    else if (chosen == duplicate)
        emit canvas->duplicate_requested();
    else if (chosen == properties)
        emit canvas->properties_requested();
    else if (chosen == remove)
        emit canvas->delete_requested();
    else if (chosen && chosen == tq_diagram)
        emit canvas->tq_diagram_requested(id);
}

void ComponentItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    // The press went to a port and never reached the base class, so this move must not drag the
    // component either.
    if (_pressed_on_port) {
        event->accept();
        return;
    }
    QGraphicsItem::mouseMoveEvent(event);
}

void ComponentItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // Reads and clears the flag in one step, so the next press starts afresh.
    if (std::exchange(_pressed_on_port, false)) {
        event->accept();
        return;
    }
    // drag_finished follows the base class, which has then dealt with the release. It is sent
    // after a plain click too, so it does not prove that anything moved.
    SystemScene* canvas = system_scene();
    QGraphicsItem::mouseReleaseEvent(event);
    if (canvas)
        emit canvas->drag_finished();
}

QRectF ComponentItem::boundingRect() const {
    // The item's own turn, not the record's: the scene asks for the bounds
    // while it takes the item away, when a removed record may be gone.
    const double turn = rotation();
    // At 0 or a multiple of 180 degrees the label, which is kept horizontal, still lies along its
    // own rectangle, so the fixed bounds hold it.
    if (std::fmod(turn, 180.0) == 0.0)
        return COMPONENT_BOUNDING_RECT;
    // At other angles the label is turned back about its centre and needs other room in local
    // coordinates: at 90 degrees its 156 by 18 box becomes 18 by 156. A flip needs no case of its
    // own, as the box is symmetric about that centre.
    const QRectF label =
        QTransform()
            .translate(LABEL_LOCAL_RECT.center().x(), LABEL_LOCAL_RECT.center().y())
            .rotate(-turn)
            .mapRect(QRectF(-78.0, -9.0, 156.0, 18.0));
    return COMPONENT_BOUNDING_RECT.united(label.adjusted(-1.0, -1.0, 1.0, 1.0));
}

namespace {

// Below these scales text would be a pixel or two high and symbols a few
// pixels wide: a view over thousands of components draws them plainly.
constexpr double TEXT_DETAIL = 0.3;
constexpr double SYMBOL_DETAIL = 0.12;

// Gives the scale the item is seen at, where 1.0 is one scene unit to a pixel. Without a style
// option it counts as full size, so everything is drawn.
double detail(const QPainter* painter, const QStyleOptionGraphicsItem* option) {
    return option ? option->levelOfDetailFromTransform(painter->worldTransform()) : 1.0;
}

}  // namespace

void ComponentItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    const bool selected = isSelected();
    // The ports' own items would be drawn with the painter as it comes.
    const bool smooth_ports = painter->testRenderHint(QPainter::Antialiasing);
    const double lod = detail(painter, option);
    // The smallest scales get one filled rectangle, with only its colour telling the selection.
    // Between this limit and TEXT_DETAIL the symbol is drawn without its name.
    if (lod < SYMBOL_DETAIL) {
        painter->fillRect(BODY_LOCAL_RECT, selected ? QColor("#1261a0") : QColor(DEFAULT_OUTLINE));
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (selected)
        draw_component_symbol(painter, component.kind, QColor("#1261a0"), QColor("#e4f1fb"), 3.0);
    else
        draw_component_symbol(painter, component.kind, QColor(DEFAULT_OUTLINE),
                              QColor(DEFAULT_BODY_FILL), DEFAULT_PEN_WIDTH);
    if (selected) {
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(18, 97, 160, 115), 1.4, Qt::DashLine));
        painter->drawRoundedRect(SELECTION_HALO_RECT, 8, 8);
        painter->restore();
    }
    if (lod >= TEXT_DETAIL) {
        // The label turns back so it always reads horizontally.
        painter->save();
        // With the origin at the label's centre, undoing the flip and the turn leaves the label in
        // place, and the text rectangle can run evenly from -78 to 78 and from -9 to 9.
        painter->translate(LABEL_LOCAL_RECT.center());
        // Undone in reverse: the item is mirrored first, then turned.
        if (component.flipped)
            painter->scale(-1.0, 1.0);
        painter->rotate(-component.rotation);
        painter->setPen(QColor("#172a35"));
        painter->setFont(_standard_font());
        painter->drawText(QRectF(-78.0, -9.0, 156.0, 18.0), Qt::AlignCenter | Qt::TextSingleLine,
                          QString::fromStdString(component.name));
        painter->restore();
    }
    // Last, as the ports' own items would be drawn over the component.
    if (!_ports_built) {
        painter->setRenderHint(QPainter::Antialiasing, smooth_ports);
        for (const auto& [key, at] : port_places(component.kind))
            draw_plain_port(painter, key.first, at);
    }
}

// ---------------------------------------------------------- ConnectionItem

namespace {

// An unnamed connection is labelled with its id, so a badge has text to show either way.
QString record_badge_text(const Connection& connection) {
    return QString::fromStdString(connection.name.empty() ? connection.id : connection.name);
}

}  // namespace

ConnectionItem::ConnectionItem(Connection& record)
    : connection(record),
      _badge_text(record_badge_text(record)),
      _badge_size(_measure_badge(_badge_text)) {
    // Below the components' 10, so wires pass behind the bodies.
    setZValue(5);
    setFlag(ItemIsSelectable, true);
    setAcceptHoverEvents(true);
    _set_pen();
}

// Selection wins over hover, so a selected wire keeps its look under the pointer. The arrowhead
// takes its colour from this pen.
void ConnectionItem::_set_pen() {
    if (isSelected())
        setPen(QPen(QColor("#1261a0"), 3.0));
    else if (_hovered)
        setPen(QPen(QColor("#2d3e4b"), 2.6));
    else
        setPen(QPen(QColor("#4a5c68"), 2.0));
}

QRectF ConnectionItem::boundingRect() const {
    // The margins hold the pen and the arrowhead, so the path's own points
    // suffice: the stroked shape would cost a path union for every new wire.
    QRectF bounds = path().controlPointRect().adjusted(-60.0, -30.0, 60.0, 30.0);
    // A placed badge, or a long name beside a vertical wire, can reach further.
    if (const auto badge = badge_rect())
        bounds = bounds.united(badge->adjusted(-2.0, -2.0, 2.0, 2.0));
    return bounds;
}

// Qt uses this for clicks and hovering, so joining in the badge lets a wire be picked by its label
// as well as by its thin line.
QPainterPath ConnectionItem::shape() const {
    const QPainterPath stroke = QGraphicsPathItem::shape();
    const auto badge = badge_rect();
    if (!badge)
        return stroke;
    // A true union: the stroke's own windings would cancel a plainly added rectangle.
    QPainterPath box;
    box.addRect(*badge);
    return stroke.united(box);
}

routing::RectIndex wire_obstacles(const OrderedMap<ComponentItem*>& components) {
    std::vector<routing::Rect> obstacles;
    obstacles.reserve(2 * components.size());
    for (const auto& entry : components)
        append_obstacles(*entry.second, obstacles);
    return routing::RectIndex(std::move(obstacles));
}

// Builds the obstacle index anew from all components for this one wire. When several wires are to
// be routed, build the index once and pass it to the overloads below.
void ConnectionItem::update_path() {
    if (const auto* canvas = qobject_cast<SystemScene*>(scene()))
        update_path(wire_obstacles(canvas->component_items));
}

void ConnectionItem::update_path(const routing::RectIndex& obstacles) {
    if (const auto* canvas = qobject_cast<SystemScene*>(scene()))
        update_path(canvas->component_items, obstacles);
}

void ConnectionItem::update_path(const OrderedMap<ComponentItem*>& components,
                                 const routing::RectIndex& obstacles) {
    // A wire whose ends can't both be found keeps its present path.
    if (const auto e = ends(components))
        take_route(routing::connection_route(e->p1, e->c1, e->p2, e->c2, obstacles));
}

// The first pair of points belongs to the outlet the wire leaves, the second to the inlet it
// reaches. Each port comes with its component's position, which is the symbol's centre, since
// symbols are drawn around their origin.
std::optional<routing::WireEnds> ConnectionItem::ends(
    const OrderedMap<ComponentItem*>& components) const {
    ComponentItem* const* from = components.get(connection.from_component);
    ComponentItem* const* to = components.get(connection.to_component);
    if (!from || !to)
        return std::nullopt;
    return routing::WireEnds{
        to_point((*from)->port_scene_pos(PortDirection::Out, connection.from_port)),
        to_point((*from)->scenePos()),
        to_point((*to)->port_scene_pos(PortDirection::In, connection.to_port)),
        to_point((*to)->scenePos())};
}

void ConnectionItem::take_route(routing::Route route) {
    // Kept apart from the drawn route: apply_layout changes only the drawn one, so a later
    // arrangement can start from the wire's own route.
    _routed = std::move(route);
    // Has to come before the anchor and badge are reset. Both count in boundingRect, and
    // _set_route gives Qt the notice of the geometry change while the old bounds still hold.
    _set_route(_routed);
    _badge.reset();
    _anchor.reset();
    _flow_dir.reset();
    // A route without an anchor leaves the wire with no badge and no arrow.
    if (const auto a = routing::route_anchor(_route)) {
        _anchor = to_qpoint(a->anchor);
        if (a->flow_dir)
            _flow_dir = to_qpoint(*a->flow_dir);
    }
    _set_pen();
}

void ConnectionItem::_set_route(const routing::Route& route) {
    QPainterPath path;
    for (std::size_t i = 0; i < route.size(); ++i) {
        if (i == 0)
            path.moveTo(to_qpoint(route[i]));
        else
            path.lineTo(to_qpoint(route[i]));
    }
    _route = route;
    // Must come before setPath: Qt needs to know the old bounds are about to change, or it may
    // leave traces behind and miss the item when searching the scene.
    prepareGeometryChange();
    setPath(path);
}

void ConnectionItem::apply_layout(const routing::Route& route,
                                  const std::optional<routing::BadgePlacement>& placement) {
    // Without a placement the anchor becomes empty, which hides both the badge and the arrow.
    const std::optional<QPointF> anchor =
        placement ? std::optional<QPointF>(to_qpoint(placement->anchor)) : std::nullopt;
    const std::optional<QPointF> flow =
        placement && placement->flow_dir ? std::optional<QPointF>(to_qpoint(*placement->flow_dir))
                                         : std::nullopt;
    const std::optional<QRectF> badge =
        placement ? std::optional<QRectF>(
                        QRectF(QPointF(placement->badge.left, placement->badge.top),
                               QPointF(placement->badge.right, placement->badge.bottom)))
                  : std::nullopt;
    const bool moved = route != _route;
    // Arranging goes over the whole set of wires, so one whose route and badge came out the same
    // stops here without a repaint.
    if (!moved && anchor == _anchor && flow == _flow_dir && badge == _badge)
        return;
    // Either branch announces the geometry change before the anchor and badge below are replaced.
    if (moved)
        _set_route(route);
    else
        prepareGeometryChange();  // the badge may leave the old bounding rectangle
    _anchor = anchor;
    _flow_dir = flow;
    _badge = badge;
    update();
}

void ConnectionItem::refresh_label() {
    QString text = record_badge_text(connection);
    if (text == _badge_text)
        return;
    prepareGeometryChange();  // the badge's width follows its text
    _badge_text = std::move(text);
    _badge_size = _measure_badge(_badge_text);
    update();
}

// Has to use the same 7.5 point font as paint, or the text would not fit its box. The extra 12 and
// 6 leave 6 units at either side and 3 above and below: a text of 40 by 10 gets a badge of 52 by
// 16.
routing::BadgeSize ConnectionItem::_measure_badge(const QString& text) {
    const QRectF box = QFontMetricsF(_standard_font(7.5)).boundingRect(text);
    return {box.width() + 12.0, box.height() + 6.0};
}

// Empty exactly when there is no anchor. paint relies on this when it takes the value without a
// test.
std::optional<QRectF> ConnectionItem::badge_rect() const {
    if (!_anchor)
        return std::nullopt;
    const routing::BadgeSize size = badge_size();
    if (_badge) {
        // The text may have been renamed since: keep the spot, take the new size.
        const QPointF c = _badge->center();
        return QRectF(c.x() - size.width / 2.0, c.y() - size.height / 2.0, size.width, size.height);
    }
    // Between a new route and the next arrangement no place has been assigned, so the badge goes
    // beside the anchor.
    const std::optional<routing::Point> flow =
        _flow_dir ? std::optional<routing::Point>(to_point(*_flow_dir)) : std::nullopt;
    const routing::Rect r = routing::badge_beside(to_point(*_anchor), flow, size);
    return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
}

std::optional<QPolygonF> ConnectionItem::arrow_polygon() const {
    if (!_anchor || !_flow_dir)
        return std::nullopt;
    const QPointF d = *_flow_dir;
    // The direction turned by a quarter gives the arrow's width. With the anchor at (0, 0) and the
    // direction (1, 0), the tip is (5, 0) and the back corners are (-4, 4) and (-4, -4), so the
    // arrow is 9 long and 8 wide. A direction of another length would scale it.
    const QPointF n(-d.y(), d.x());
    const QPointF tip = *_anchor + 5.0 * d;
    const QPointF base = *_anchor - 4.0 * d;
    return QPolygonF({tip, base + 4.0 * n, base - 4.0 * n});
}

void ConnectionItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    const double lod = detail(painter, option);
    // Smoothing is switched off at very small scales, where it costs time and adds little to see.
    painter->setRenderHint(QPainter::Antialiasing, lod >= SYMBOL_DETAIL);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path());
    if (!_anchor || lod < TEXT_DETAIL)
        return;

    if (const auto arrow = arrow_polygon()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(pen().color());
        painter->drawPolygon(*arrow);
    }
    const QRectF badge = *badge_rect();
    painter->setPen(QPen(QColor("#b7c6cf"), 1.0));
    // Almost opaque, so the text stays readable where a wire runs behind the badge.
    painter->setBrush(QColor(255, 255, 255, 235));
    painter->drawRoundedRect(badge, 4, 4);
    painter->setPen(QColor("#35505e"));
    painter->setFont(_standard_font(7.5));
    painter->drawText(badge, Qt::AlignCenter, badge_text());
}

QVariant ConnectionItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    // This notice comes after the change, so isSelected() in _set_pen already gives the new state.
    if (change == ItemSelectedHasChanged)
        _set_pen();
    return QGraphicsPathItem::itemChange(change, value);
}

void ConnectionItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
    // The hover state is stored because the pen is also chosen anew on selection and routing, when
    // no hover event arrives.
    _hovered = true;
    _set_pen();
    QGraphicsPathItem::hoverEnterEvent(event);
}

void ConnectionItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
    _hovered = false;
    _set_pen();
    QGraphicsPathItem::hoverLeaveEvent(event);
}

// The name last measured is kept beside the width, so a rename is noticed here by itself and needs
// no reset elsewhere.
double ComponentItem::label_width() const {
    // Measured once per name: the wires are arranged after every change.
    if (!_label_width || _measured_name != component.name) {
        _label_width = QFontMetricsF(_standard_font())
                           .horizontalAdvance(QString::fromStdString(component.name));
        _measured_name = component.name;
    }
    return *_label_width;
}

QRectF label_scene_rect(const ComponentItem& item) {
    // Only the centre is mapped, so the label follows the component's turn and flip while the
    // rectangle stays level, as the text does.
    const QPointF centre = item.mapToScene(LABEL_LOCAL_RECT.center());
    // A text 40 wide takes 44, leaving 2 at either end, while a long name is cut off at the width
    // of the label's rectangle.
    const double width = std::min(LABEL_LOCAL_RECT.width(), item.label_width() + 4.0);
    return QRectF(centre.x() - width / 2.0, centre.y() - LABEL_LOCAL_RECT.height() / 2.0, width,
                  LABEL_LOCAL_RECT.height());
}

void arrange_wires(const OrderedMap<ConnectionItem*>& wires,
                   const OrderedMap<ComponentItem*>& components) {
    arrange_wires(wires, components, wire_obstacles(components));
}

// Spreads the routes and places the badges of the whole set at once, since one wire's place
// depends on the others. Each wire must have been routed beforehand, and the obstacles must match
// where the components are now.
void arrange_wires(const OrderedMap<ConnectionItem*>& wires,
                   const OrderedMap<ComponentItem*>& components,
                   const routing::RectIndex& obstacles) {
    std::vector<routing::Rect> keep_clear;
    keep_clear.reserve(2 * components.size());
    const auto rect = [](const QRectF& r) {
        return routing::Rect{r.left(), r.top(), r.right(), r.bottom()};
    };
    for (const auto& [id, item] : components) {
        // Badges only have to clear the body and the name themselves. These rectangles go without
        // the extra clearance that wires keep, so a badge may sit closer than a wire runs.
        keep_clear.push_back(rect(item->body_scene_rect()));
        if (!item->component.name.empty())
            keep_clear.push_back(rect(label_scene_rect(*item)));
    }
    std::vector<routing::Route> routes;
    std::vector<routing::BadgeSize> sizes;
    routes.reserve(wires.size());
    sizes.reserve(wires.size());
    for (const auto& [id, wire] : wires) {
        // Starts from the wire's own route, not the one drawn last; otherwise the shifts of one
        // arrangement would be added to those of the next.
        routes.push_back(wire->routed());
        sizes.push_back(wire->badge_size());
    }
    const std::vector<routing::Route> lanes = routing::separate_wires_among(routes, obstacles);
    // The badges are placed on the separated lanes, so this has to follow the separation: on the
    // first routes they could end up beside their wires.
    const std::vector<std::optional<routing::BadgePlacement>> badges =
        routing::place_badges_among(lanes, sizes, routing::RectIndex(std::move(keep_clear)));
    // Lanes and badges are matched to the wires by position alone, so this loop must visit the
    // wires in the order in which the routes were gathered above.
    std::size_t i = 0;
    for (const auto& [id, wire] : wires) {
        wire->apply_layout(lanes[i], badges[i]);
        ++i;
    }
}

namespace {

QString figure(const char* label, double value, const char* unit) {
    const QString text =
        QString::fromUtf8(label) + ": " + QString::fromStdString(clean_number(value));
    // A figure without a unit, such as the Reynolds number, passes an empty text and gets no
    // trailing space.
    return *unit ? text + " " + QString::fromUtf8(unit) : text;
}

}  // namespace

QString state_tooltip(const StateResult& s) {
    QStringList lines{QString::fromStdString(s.name)};
    lines << figure("P", s.P_kPa, "kPa") << figure("T", s.T_C, "\u00b0C")
          << figure("h", s.h_kJ_kg, "kJ/kg") << figure("s", s.s_kJ_kgK, "kJ/(kg\u00b7K)")
          << "x: " + QString::fromStdString(clean_number(s.x))
          << figure("\u1e41", s.mdot_kg_s, "kg/s");
    // The phase line is left out when the result names none, so the tooltip doesn't end in a blank
    // line.
    if (!s.phase.empty())
        lines << QString::fromStdString(phase_words(s.phase));
    return lines.join('\n');
}

QString component_tooltip(const ComponentResult& r) {
    QStringList lines{QString::fromStdString(r.name + " (" + r.kind + ")")};
    // A negative drop is shown as a rise with its sign turned: -250 kPa gives a pressure rise of
    // 250.
    lines << figure("Heat duty", r.heat_kW, "kW") << figure("Work", r.work_kW, "kW")
          << (r.pressure_drop_kPa < 0.0 ? figure("Pressure rise", -r.pressure_drop_kPa, "kPa")
                                        : figure("Pressure drop", r.pressure_drop_kPa, "kPa"));
    // This and the figures below are optional in the result; a missing one drops its line instead
    // of showing a zero.
    if (r.velocity_out_m_s)
        lines << figure("Outlet velocity", *r.velocity_out_m_s, "m/s");
    if (r.reynolds)
        lines << figure("Reynolds number", *r.reynolds, "");
    if (r.exchanger) {
        const ExchangerFigures& f = *r.exchanger;
        lines << figure("Duty", f.duty_kW, "kW")
              << figure("Cold-side pressure drop", f.cold_pressure_drop_kPa, "kPa")
              << figure("Minimum temperature difference", f.min_dT_K, "K");
        if (f.UA_kW_K)
            lines << figure("UA", *f.UA_kW_K, "kW/K");
        if (f.effectiveness)
            lines << figure("Effectiveness", *f.effectiveness, "");
    }
    return lines.join('\n');
}

// Sets or clears the tooltip of each wire and component by its id. A null result clears them all,
// so figures from an earlier solution don't linger, and an item the result does not mention loses
// its tooltip too.
void show_result_tooltips(const OrderedMap<ConnectionItem*>& wires,
                          const OrderedMap<ComponentItem*>& components, const SolveResult* result) {
    for (const auto& [id, wire] : wires) {
        const StateResult* state = result ? result->states.get(id) : nullptr;
        wire->setToolTip(state ? state_tooltip(*state) : QString());
    }
    for (const auto& [id, item] : components) {
        const ComponentResult* r = result ? result->components.get(id) : nullptr;
        item->setToolTip(r ? component_tooltip(*r) : QString());
    }
}

}  // namespace orvane::ui
