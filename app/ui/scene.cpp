#include "ui/scene.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "ui/graphics_items.h"

namespace orvane::ui {
namespace {

// Truncated toward zero to a whole number, then floored to a grid multiple,
// negative values included (-50 gives -72).
int grid_start(double edge) {
    const int whole = static_cast<int>(edge);
    const int r = whole % GRID_SPACING;
    return r < 0 ? whole - r - GRID_SPACING : whole - r;
}

}  // namespace

GridLines grid_lines(const QRectF& rect) {
    GridLines g;
    g.x0 = static_cast<int>(rect.left());
    g.x1 = static_cast<int>(rect.right());
    g.y0 = static_cast<int>(rect.top());
    g.y1 = static_cast<int>(rect.bottom());
    for (int x = grid_start(rect.left()); x < rect.right(); x += GRID_SPACING)
        g.xs.push_back(x);
    for (int y = grid_start(rect.top()); y < rect.bottom(); y += GRID_SPACING)
        g.ys.push_back(y);
    return g;
}

SystemScene::SystemScene(QObject* parent) : QGraphicsScene(parent) {
    setSceneRect(SCENE_RECT);
}

void SystemScene::clear_items() {
    clear();
    setSceneRect(SCENE_RECT);  // grows again to hold the next project
}

void SystemScene::drawBackground(QPainter* painter, const QRectF& rect) {
    painter->fillRect(rect, QColor(CANVAS_BACKGROUND));
    QPen pen{QColor(GRID_COLOR)};
    pen.setWidth(0);  // cosmetic: one device pixel at every zoom
    painter->setPen(pen);
    const GridLines g = grid_lines(rect);
    for (int x : g.xs)
        painter->drawLine(x, g.y0, x, g.y1);
    for (int y : g.ys)
        painter->drawLine(g.x0, y, g.x1, y);
}

SystemView::SystemView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {
    setRenderHint(QPainter::Antialiasing, true);
    setDragMode(QGraphicsView::RubberBandDrag);
    setRubberBandSelectionMode(Qt::IntersectsItemShape);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // One rectangle round everything changed: a region of every changed item
    // grows slower with each of thousands of pasted bodies.
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
}

void SystemView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const double factor = event->angleDelta().y() > 0 ? ZOOM_STEP : 1.0 / ZOOM_STEP;
    const double candidate = _zoom * factor;
    if (candidate >= ZOOM_MIN && candidate <= ZOOM_MAX) {
        _zoom = candidate;
        scale(factor, factor);
    }
    event->accept();  // a Ctrl+wheel never scrolls, even at a limit
}

namespace {

// The components under the pointer get their ports' click targets before the
// scene looks for the item the pointer is over.
void make_ports_under(const QGraphicsView& view, QPoint at) {
    for (QGraphicsItem* item : view.items(at))
        if (item->type() == COMPONENT_ITEM_TYPE)
            static_cast<ComponentItem*>(item)->ports();
}

}  // namespace

void SystemView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        _pan_last = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    make_ports_under(*this, event->position().toPoint());
    QGraphicsView::mousePressEvent(event);
}

void SystemView::mouseMoveEvent(QMouseEvent* event) {
    if (_pan_last) {
        const QPoint now = event->position().toPoint();
        const QPoint delta = now - *_pan_last;
        _pan_last = now;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        event->accept();
        return;
    }
    if (event->buttons() == Qt::NoButton)
        make_ports_under(*this, event->position().toPoint());
    QGraphicsView::mouseMoveEvent(event);
}

void SystemView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && _pan_last) {
        _pan_last.reset();
        unsetCursor();
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

}  // namespace orvane::ui
