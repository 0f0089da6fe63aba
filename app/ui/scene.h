#pragma once

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPoint>
#include <optional>
#include <vector>

#include "common/ordered_map.h"

namespace orvane::ui {

inline constexpr int GRID_SPACING = 24;
inline constexpr const char* GRID_COLOR = "#e4e9ec";
inline constexpr const char* CANVAS_BACKGROUND = "#fbfcfd";
inline const QRectF SCENE_RECT{-1600.0, -1200.0, 5600.0, 4000.0};

inline constexpr double ZOOM_STEP = 1.15;
inline constexpr double ZOOM_MIN = 0.2;
inline constexpr double ZOOM_MAX = 5.0;

// The grid lines drawn over an exposed rectangle: vertical lines at `xs`
// (running from y0 to y1), horizontal ones at `ys` (from x0 to x1). All
// coordinates are whole numbers, so lines of neighbouring exposures meet.
struct GridLines {
    std::vector<int> xs;
    std::vector<int> ys;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};
GridLines grid_lines(const QRectF& rect);

class ComponentItem;
class ConnectionItem;

// Which side of a component a port is on: where streams enter or leave it.
enum class PortDirection { In, Out };

// The schematic canvas: a fixed scene rectangle over a light grid. It holds
// the component, port and connection items and no project data. The items
// report what the user does to them through its signals.
class SystemScene : public QGraphicsScene {
    Q_OBJECT
  public:
    explicit SystemScene(QObject* parent = nullptr);

    // The items on the canvas by record id, in project order; kept by the
    // canvas that fills the scene.
    OrderedMap<ComponentItem*> component_items;
    OrderedMap<ConnectionItem*> connection_items;
    // A solved result is held: an exchanger's T-Q diagram can be opened.
    bool results_held = false;

    // Empties the scene and gives it its first rectangle again.
    void clear_items();

  signals:
    // A left press on a port.
    void port_pressed(const QString& component_id, PortDirection direction, int index);
    // A component item took a new position (every step of a drag).
    void component_moved(const QString& component_id);
    // The mouse button that dragged components went up.
    void drag_finished();
    // The entries of a component's context menu.
    void rotate_requested();
    void flip_requested();
    // The Edit commands and Properties from a component's context menu, on
    // the selection it made sure holds the component.
    void cut_requested();
    void copy_requested();
    void duplicate_requested();
    void properties_requested();
    void delete_requested();
    void tq_diagram_requested(const QString& component_id);

  protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
};

// The view on the canvas: rubber-band selection, Ctrl+wheel zoom within
// limits on the product of wheel steps, and middle-button panning.
class SystemView : public QGraphicsView {
    Q_OBJECT
  public:
    explicit SystemView(QGraphicsScene* scene, QWidget* parent = nullptr);

    // The product of the wheel-zoom steps taken, which the zoom limits bound;
    // fitting the view scales it without counting here.
    double wheel_zoom() const { return _zoom; }
    // True while the middle button drags the view.
    bool panning() const { return _pan_last.has_value(); }

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    double _zoom = 1.0;
    std::optional<QPoint> _pan_last;  // viewport position at the previous pan step
};

}  // namespace orvane::ui
