#pragma once

// Orthogonal wire routing on plain points and rectangles. Nothing here knows
// about graphics items, so the router is tested and benchmarked as pure
// functions; the connection item only gathers ports and bodies and draws the
// points that come back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orvane::routing {

// A point in scene units (x to the right, y downwards).
struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

// An axis-aligned rectangle in scene units, given by its edges.
struct Rect {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    static Rect from_xywh(double x, double y, double w, double h) { return {x, y, x + w, y + h}; }
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    Rect grown(double d) const { return {left - d, top - d, right + d, bottom + d}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

using Route = std::vector<Point>;

inline constexpr double BEND_PENALTY = 85.0;   // cost of a change of direction, in wire length
inline constexpr double LANE_CLEARANCE = 8.0;  // candidate lanes run this far outside a body
inline constexpr double OUTSIDE_LANE_MARGIN =
    24.0;                                        // fallback detours run this far beyond all bodies
inline constexpr double OBSTACLE_MARGIN = 13.0;  // growth of a body into its obstacle
inline constexpr double ESCAPE_DISTANCE = 28.0;  // straight lead out of a port
inline constexpr double INTERIOR_TOLERANCE = 0.5;  // "inside" means deeper than this
inline constexpr double AXIS_TOLERANCE = 1e-6;     // coordinates closer than this share a line
inline constexpr double MERGE_DISTANCE = 0.25;     // closer route points are merged

// x rounded to three decimals as the decimal value of the double would round,
// ties to even; lane coordinates and graph nodes are compared in this form.
double round3(double x);

// The body rectangle mapped to the scene (the bounding box of its four mapped
// corners) and grown by OBSTACLE_MARGIN on every side.
Rect body_obstacle(const Rect& local_body_rect, const std::function<Point(Point)>& item_to_scene);

// The axis-aligned unit vector from a component's centre towards one of its
// ports; equal magnitudes give a horizontal vector and zero counts as positive.
Point port_outward_vector(Point center, Point port_position);

// Rectangles filed by the cells of a uniform grid, so that the few near a
// point or a segment are found among hundreds of thousands without a scan.
class RectIndex {
  public:
    RectIndex() = default;
    explicit RectIndex(std::vector<Rect> rects);

    const std::vector<Rect>& rects() const { return _rects; }
    std::size_t size() const { return _rects.size(); }
    // The box holding every rectangle; empty (all zero) when there is none.
    const Rect& bounds() const { return _bounds; }
    void insert(const Rect& r);
    // Positions of the rectangles whose closed box meets `area`'s, ascending;
    // kept per thread until the next call there, so threads may share an index.
    const std::vector<std::size_t>& near(const Rect& area) const;
    // Those rectangles themselves, in the same order.
    std::vector<Rect> gather(const Rect& area) const;

  private:
    void _file(std::size_t k);
    std::int64_t _cell(double v) const;

    std::vector<Rect> _rects;
    Rect _bounds;
    double _size = 256.0;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> _cells;
};

// True when the point lies deeper than eps inside some obstacle.
bool point_in_any(Point p, const std::vector<Rect>& obstacles, double eps = INTERIOR_TOLERANCE);

// True when the axis-parallel segment a-b enters no obstacle deeper than eps.
// A diagonal segment is never clear; a zero-length one always is.
bool segment_clear(Point a, Point b, const std::vector<Rect>& obstacles,
                   double eps = INTERIOR_TOLERANCE);

// Rounds to three decimals, merges near-duplicate points and drops collinear
// interior points until nothing changes.
Route simplify_orthogonal(const Route& points);

// The cheapest rectilinear path from start to goal over the lanes around the
// obstacles, each corner costing BEND_PENALTY; fixed fallbacks when the goal
// cannot be reached.
Route orthogonal_visibility_route(Point start, Point goal, const std::vector<Rect>& obstacles);

// The full wire from an outlet port p1 of a component centred at c1 to an inlet
// port p2 of a component centred at c2: straight leads out of both ports, the
// routed middle, and a repair of any diagonal step.
Route connection_route(Point p1, Point c1, Point p2, Point c2, const std::vector<Rect>& obstacles);

// The same wire routed among many obstacles: the middle is searched among
// those near its ends, in a window that widens until the route found there
// is clear of every obstacle; a window that holds them all gives exactly the
// route of the plain form.
Route connection_route(Point p1, Point c1, Point p2, Point c2, const RectIndex& obstacles);

// A wire's ports and the centres of their components, as connection_route takes them.
struct WireEnds {
    Point p1, c1, p2, c2;
};

// The routes of many wires among the same obstacles, each exactly as
// connection_route gives it, worked out on up to `workers` threads.
std::vector<Route> connection_routes(const std::vector<WireEnds>& wires, const RectIndex& obstacles,
                                     std::size_t workers);

// Where a wire's arrowhead and badge go: the midpoint of the first longest
// segment, and that segment's direction divided by its length |dx| + |dy|.
struct RouteAnchor {
    Point anchor;
    std::optional<Point> flow_dir;
};
std::optional<RouteAnchor> route_anchor(const Route& points);

// Wires that the router sends along the same lane are spread this far apart.
inline constexpr double WIRE_SPACING = 8.0;
// Parallel stretches of two wires closer than this lie on one line.
inline constexpr double SHARED_LINE_TOLERANCE = 1.0;
// ... and share a stretch when they overlap by more than this along it.
inline constexpr double SHARED_STRETCH_TOLERANCE = 2.0;

// Gives every wire its own lane where the router sent several along one line.
// Parallel stretches of different wires that overlap are moved apart by
// WIRE_SPACING, ordered so that wires which part on one side keep to that side
// along the whole shared run (no needless crossing). The straight lead out of
// a port never moves: a wire whose first or last stretch is shared gets a
// short jog after its lead instead. A moved stretch never enters a body
// (`obstacles` are the routing obstacles). A wire that shares nothing comes
// back exactly as it went in.
std::vector<Route> separate_wires(const std::vector<Route>& routes,
                                  const std::vector<Rect>& obstacles);
// The same over obstacles filed for finding the few near each stretch.
std::vector<Route> separate_wires_among(const std::vector<Route>& routes,
                                        const RectIndex& obstacles);

// Where a wire's arrowhead and name badge are drawn.
struct BadgePlacement {
    Point anchor;                   // on the wire, where the arrowhead sits
    std::optional<Point> flow_dir;  // direction of flow at the anchor
    Rect badge;                     // the badge beside the anchor
};

// The size of a badge in scene units.
struct BadgeSize {
    double width = 0.0;
    double height = 0.0;
};

// The badge of a wire at `anchor` on a segment of direction `flow_dir`:
// above a horizontal segment, its lower edge 8 units above the wire; to the
// right of a vertical one, 9 units off; `other_side` puts it below or to the
// left at the same distances.
Rect badge_beside(Point anchor, const std::optional<Point>& flow_dir, BadgeSize size,
                  bool other_side = false);

// Places the badges of all wires, in order, each where it overlaps none of
// `keep_clear` (component bodies and name labels) and no badge placed before
// it, preferring spots that cover no other wire. The first spot tried is the
// plain one (middle of the longest segment, above or to the right); then
// other spots along the wire's segments, longest first, on both sides. When
// no spot is free the plain one stands. Wires with fewer than two points get
// no badge.
std::vector<std::optional<BadgePlacement>> place_badges(const std::vector<Route>& routes,
                                                        const std::vector<BadgeSize>& sizes,
                                                        const std::vector<Rect>& keep_clear);
// The same with `keep_clear` filed for finding the few near each badge.
std::vector<std::optional<BadgePlacement>> place_badges_among(const std::vector<Route>& routes,
                                                              const std::vector<BadgeSize>& sizes,
                                                              const RectIndex& keep_clear);

// Where a new body goes: the grid point (multiples of `step`) nearest to
// `target` at which `footprint` (relative to the point) overlaps none of
// `taken`; rectangles that only touch do not overlap. Ties go to the upper
// then the left point. Beyond `max_rings` grid steps it gives up and returns
// the grid point nearest to `target`.
Point nearest_free_spot(Point target, const Rect& footprint, const std::vector<Rect>& taken,
                        double step, int max_rings = 400);

}  // namespace orvane::routing
