/*
 * Computes the paths of wires between two ports as horizontal and vertical runs that avoid
 * rectangular obstacles where they can. connection_route() steps straight out of each port and has
 * orthogonal_visibility_route() join the two escape points. That function tries a straight line,
 * then a cheapest-path search over a graph of candidate lanes, then fixed detours.
 * simplify_orthogonal() rounds the points to thousandths and drops needless ones; the graph
 * depends on the same rounding to find its end points by value.
 */
#include "ui/routing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <queue>

namespace orvane::ui {

// Rounds to three decimals. Flooring keeps the fraction between 0 and 1 for negative numbers too:
// -1.2346 scales to -1234.6, its floor is -1235 and the fraction 0.4, so the result is -1.235.
// Equal thousandths come out as the identical double, which lets lane coordinates be compared
// exactly.
double round3(double x) {
    if (!std::isfinite(x))
        return x;
    const double scaled = x * 1000.0;
    if (std::abs(scaled) < 1e12) {
        const double whole = std::floor(scaled);
        const double frac = scaled - whole;  // exact below 2^52
        // The product carries at most half an ulp of error, so away from a
        // half it rounds the same way as the exact decimal value would.
        if (std::abs(frac - 0.5) > std::abs(scaled) * 4e-16 + 1e-12) {
            return (frac < 0.5 ? whole : whole + 1.0) / 1000.0;
        }
    }
    // Near a tie, let the correctly rounded decimal conversion decide.
    char text[64];
    // 2.0005 scales to about 2000.5 and ends up here; whether the stored double lies just above or
    // just below the tie settles the third decimal.
    std::snprintf(text, sizeof text, "%.3f", x);
    return std::strtod(text, nullptr);
}

// Maps all four corners, because a rotation or flip in item_to_scene can make any of them the
// leftmost or topmost one. The margin is added to the enclosing box afterwards, so it counts in
// scene units.
Rect body_obstacle(const Rect& local_body_rect, const std::function<Point(Point)>& item_to_scene) {
    const Point corners[] = {{local_body_rect.left, local_body_rect.top},
                             {local_body_rect.right, local_body_rect.top},
                             {local_body_rect.right, local_body_rect.bottom},
                             {local_body_rect.left, local_body_rect.bottom}};
    Rect box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Point& c : corners) {
        const Point p = item_to_scene(c);
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    return box.grown(OBSTACLE_MARGIN);
}

// The larger offset picks the axis, so the result is a unit step along x or y. From centre (0, 0)
// a port at (10, -30) gives (0, -1). Equal offsets go horizontal, and a port on the centre itself
// gives (1, 0).
Point port_outward_vector(Point center, Point port_position) {
    const double dx = port_position.x - center.x;
    const double dy = port_position.y - center.y;
    if (std::abs(dx) >= std::abs(dy))
        return {dx >= 0.0 ? 1.0 : -1.0, 0.0};
    return {0.0, dy >= 0.0 ? 1.0 : -1.0};
}

bool point_in_any(Point p, const std::vector<Rect>& obstacles, double eps) {
    for (const Rect& r : obstacles) {
        if (r.left + eps < p.x && p.x < r.right - eps && r.top + eps < p.y && p.y < r.bottom - eps)
            return true;
    }
    return false;
}

// Handles axis-parallel segments only: a slanted one is reported as not clear even without
// obstacles, which makes the router build corners for it. Each rectangle is shrunk by eps, so a
// segment may run along an edge or end on one.
bool segment_clear(Point a, Point b, const std::vector<Rect>& obstacles, double eps) {
    if (std::abs(a.x - b.x) < AXIS_TOLERANCE) {
        const double x = a.x;
        const double lo = std::min(a.y, b.y);
        const double hi = std::max(a.y, b.y);
        // For a rectangle from y 10 to 20, a segment from 0 to 10 compares 10 + eps with 10 and is
        // clear; one from 0 to 15 compares 10 + eps with 15 and is blocked.
        for (const Rect& r : obstacles) {
            if (r.left + eps < x && x < r.right - eps &&
                std::max(lo, r.top + eps) < std::min(hi, r.bottom - eps))
                return false;
        }
        return true;
    }
    if (std::abs(a.y - b.y) < AXIS_TOLERANCE) {
        const double y = a.y;
        const double lo = std::min(a.x, b.x);
        const double hi = std::max(a.x, b.x);
        for (const Rect& r : obstacles) {
            if (r.top + eps < y && y < r.bottom - eps &&
                std::max(lo, r.left + eps) < std::min(hi, r.right - eps))
                return false;
        }
        return true;
    }
    return false;
}

// Turns (0,0), (5,0), (10,0), (10,7) into (0,0), (10,0), (10,7). Of two nearly coinciding points
// the earlier one stays, even when the later one ends the route.
Route simplify_orthogonal(const Route& points) {
    Route merged;
    merged.reserve(points.size());
    for (const Point& raw : points) {
        const Point p{round3(raw.x), round3(raw.y)};
        if (!merged.empty() && std::abs(p.x - merged.back().x) < MERGE_DISTANCE &&
            std::abs(p.y - merged.back().y) < MERGE_DISTANCE)
            continue;
        merged.push_back(p);
    }
    auto same_line = [](double u, double v, double w) {
        return std::abs(u - v) < AXIS_TOLERANCE && std::abs(v - w) < AXIS_TOLERANCE;
    };
    // One pass may leave new points in line. In (0,0), (5,0), (5,3), (5,0), (9,0) the first pass
    // removes the spike and the second the remaining (5,0), so passes repeat until one removes
    // nothing.
    bool removed = true;
    while (merged.size() >= 3 && removed) {
        Route kept;
        kept.reserve(merged.size());
        kept.push_back(merged.front());
        for (std::size_t i = 1; i + 1 < merged.size(); ++i) {
            const Point& a = kept.back();
            const Point& b = merged[i];
            const Point& c = merged[i + 1];
            if (same_line(a.x, b.x, c.x) || same_line(a.y, b.y, c.y))
                continue;
            kept.push_back(b);
        }
        kept.push_back(merged.back());
        removed = kept.size() < merged.size();
        merged = std::move(kept);
    }
    return merged;
}

namespace {

// The values are also offsets into the search arrays, where a state is node * 3 + axis, so they
// must stay within 0 to 2. Only the start has UNSET, as no step led to it.
enum Axis : int { UNSET = 0, HORIZONTAL = 1, VERTICAL = 2 };

// Sorted, duplicate-free candidate lane coordinates.
std::vector<double> lane_values(double a, double b, const std::vector<Rect>& obstacles,
                                double Rect::*low, double Rect::*high) {
    // Each obstacle offers a lane beyond both of its sides, and a and b put the two end points on
    // lanes as well. Without round3() nearly equal lanes would survive unique(), which drops exact
    // repeats only.
    std::vector<double> v;
    v.reserve(2 + 2 * obstacles.size());
    v.push_back(round3(a));
    v.push_back(round3(b));
    for (const Rect& r : obstacles) {
        v.push_back(round3(r.*low - LANE_CLEARANCE));
        v.push_back(round3(r.*high + LANE_CLEARANCE));
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Index range [first, last) of the sorted values that lie strictly inside (lo, hi).
std::pair<std::size_t, std::size_t> strictly_inside(const std::vector<double>& values, double lo,
                                                    double hi) {
    // Values equal to a bound are left out: in 0, 10, 20, 30 the bounds 0 and 20 leave only index
    // 1. For an obstacle thinner than both tolerances together, lo passes hi and the range is
    // empty.
    const auto first = std::upper_bound(values.begin(), values.end(), lo);
    const auto last = std::lower_bound(first, values.end(), hi);
    return {static_cast<std::size_t>(first - values.begin()),
            static_cast<std::size_t>(std::max(first, last) - values.begin())};
}

struct QueueEntry {
    double priority;
    double cost;
    double x;
    double y;
    int axis;
    int node;
};

// Orders the queue as the tuple (priority, cost, x, y, axis), smallest first.
struct LaterEntry {
    // std::priority_queue puts the largest element on top, so the comparison is reversed.
    // Coordinates and axis break ties, which keeps the choice between equally cheap routes
    // repeatable.
    bool operator()(const QueueEntry& a, const QueueEntry& b) const {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        if (a.cost != b.cost)
            return a.cost > b.cost;
        if (a.x != b.x)
            return a.x > b.x;
        if (a.y != b.y)
            return a.y > b.y;
        return a.axis > b.axis;
    }
};

// The lane graph: every crossing of a candidate x and a candidate y that lies
// outside all obstacles, plus the two end points, joined to its neighbours in
// its row and column when the segment between them is clear. Nodes are stored
// on the full grid (row-major); -1 marks a missing neighbour.
struct LaneGraph {
    std::vector<double> xs, ys;
    std::vector<int> left, right, up, down;
    int nx = 0;

    // With nx = 4, column 2 of row 1 is node 1 * 4 + 2 = 6; point() reverses it with 6 % 4 = 2 and
    // 6 / 4 = 1.
    int index(std::size_t i, std::size_t j) const {
        return static_cast<int>(j) * nx + static_cast<int>(i);
    }
    Point point(int n) const {
        return {xs[static_cast<std::size_t>(n % nx)], ys[static_cast<std::size_t>(n / nx)]};
    }
};

// Creates the lanes, strikes out crossings inside obstacles and links the rest. Start and goal
// must already be rounded with round3(), since their lanes are looked up by exact value.
LaneGraph build_lane_graph(Point start, Point goal, const std::vector<Rect>& obstacles,
                           int& start_node, int& goal_node) {
    const double eps = INTERIOR_TOLERANCE;
    LaneGraph g;
    g.xs = lane_values(start.x, goal.x, obstacles, &Rect::left, &Rect::right);
    g.ys = lane_values(start.y, goal.y, obstacles, &Rect::top, &Rect::bottom);
    const std::size_t nx = g.xs.size();
    const std::size_t ny = g.ys.size();
    g.nx = static_cast<int>(nx);
    const std::size_t count = nx * ny;

    // Which obstacles cut each row and each column, and which crossings lie inside one.
    std::vector<std::vector<int>> row_cuts(ny), column_cuts(nx);
    std::vector<char> is_node(count, 1);
    for (std::size_t k = 0; k < obstacles.size(); ++k) {
        const Rect& r = obstacles[k];
        const auto [i0, i1] = strictly_inside(g.xs, r.left + eps, r.right - eps);
        const auto [j0, j1] = strictly_inside(g.ys, r.top + eps, r.bottom - eps);
        for (std::size_t j = j0; j < j1; ++j)
            row_cuts[j].push_back(static_cast<int>(k));
        for (std::size_t i = i0; i < i1; ++i)
            column_cuts[i].push_back(static_cast<int>(k));
        for (std::size_t j = j0; j < j1; ++j)
            for (std::size_t i = i0; i < i1; ++i)
                is_node[j * nx + i] = 0;
    }
    const auto find_index = [](const std::vector<double>& v, double value) {
        return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), value) - v.begin());
    };
    start_node = g.index(find_index(g.xs, start.x), find_index(g.ys, start.y));
    goal_node = g.index(find_index(g.xs, goal.x), find_index(g.ys, goal.y));
    // An end point inside an obstacle stays a node but gets no links, because each segment out of
    // it crosses the interior. The fallback routes deal with that case.
    is_node[static_cast<std::size_t>(start_node)] = 1;
    is_node[static_cast<std::size_t>(goal_node)] = 1;

    g.left.assign(count, -1);
    g.right.assign(count, -1);
    g.up.assign(count, -1);
    g.down.assign(count, -1);
    // prev moves on even when the segment was blocked, so a link joins consecutive nodes only and
    // does not jump over one. The column scan below works the same way.
    for (std::size_t j = 0; j < ny; ++j) {
        int prev = -1;
        for (std::size_t i = 0; i < nx; ++i) {
            const int n = g.index(i, j);
            if (!is_node[static_cast<std::size_t>(n)])
                continue;
            if (prev >= 0) {
                const double lo = g.xs[static_cast<std::size_t>(prev % g.nx)];
                const double hi = g.xs[i];
                bool clear = true;
                for (int k : row_cuts[j]) {
                    const Rect& r = obstacles[static_cast<std::size_t>(k)];
                    if (std::max(lo, r.left + eps) < std::min(hi, r.right - eps)) {
                        clear = false;
                        break;
                    }
                }
                if (clear) {
                    g.right[static_cast<std::size_t>(prev)] = n;
                    g.left[static_cast<std::size_t>(n)] = prev;
                }
            }
            prev = n;
        }
    }
    for (std::size_t i = 0; i < nx; ++i) {
        int prev = -1;
        for (std::size_t j = 0; j < ny; ++j) {
            const int n = g.index(i, j);
            if (!is_node[static_cast<std::size_t>(n)])
                continue;
            if (prev >= 0) {
                const double lo = g.ys[static_cast<std::size_t>(prev / g.nx)];
                const double hi = g.ys[j];
                bool clear = true;
                for (int k : column_cuts[i]) {
                    const Rect& r = obstacles[static_cast<std::size_t>(k)];
                    if (std::max(lo, r.top + eps) < std::min(hi, r.bottom - eps)) {
                        clear = false;
                        break;
                    }
                }
                if (clear) {
                    g.down[static_cast<std::size_t>(prev)] = n;
                    g.up[static_cast<std::size_t>(n)] = prev;
                }
            }
            prev = n;
        }
    }
    return g;
}

// Cheapest path over states (node, axis of arrival); empty when the goal is unreachable.
std::vector<int> search(const LaneGraph& g, int start_node, int goal_node) {
    // Each node has three states because the cost of going on depends on the axis of arrival: a
    // slightly dearer arrival can win by saving the next bend.
    const std::size_t states = g.left.size() * 3;
    std::vector<double> best(states, std::numeric_limits<double>::infinity());
    std::vector<int> previous(states, -1);
    const Point goal = g.point(goal_node);

    std::priority_queue<QueueEntry, std::vector<QueueEntry>, LaterEntry> queue;
    const Point s = g.point(start_node);
    best[static_cast<std::size_t>(start_node) * 3 + UNSET] = 0.0;
    // The priority adds a thousandth of the remaining horizontal and vertical distance. This
    // cannot exceed the true remaining cost, so it leans towards the goal without hiding a cheaper
    // path.
    queue.push({0.0 + 0.001 * (std::abs(s.x - goal.x) + std::abs(s.y - goal.y)), 0.0, s.x, s.y,
                UNSET, start_node});

    int goal_state = -1;
    while (!queue.empty()) {
        const QueueEntry e = queue.top();
        queue.pop();
        const int state = e.node * 3 + e.axis;
        if (e.cost > best[static_cast<std::size_t>(state)] + 1e-9)
            continue;
        // The goal is accepted when it leaves the queue, not when it is pushed, since a cheaper
        // arrival could still turn up in between.
        if (e.node == goal_node) {
            goal_state = state;
            break;
        }
        const auto relax = [&](int next, int axis, double length) {
            if (next < 0)
                return;
            // Going 30 across and then 20 down costs 50 plus one BEND_PENALTY. From the start's
            // UNSET axis the first step is free of the penalty either way.
            const double step = length + (e.axis != UNSET && e.axis != axis ? BEND_PENALTY : 0.0);
            const double cost = e.cost + step;
            const std::size_t next_state =
                static_cast<std::size_t>(next) * 3 + static_cast<std::size_t>(axis);
            if (cost + 1e-9 < best[next_state]) {
                best[next_state] = cost;
                previous[next_state] = state;
                const Point p = g.point(next);
                queue.push({cost + 0.001 * (std::abs(p.x - goal.x) + std::abs(p.y - goal.y)), cost,
                            p.x, p.y, axis, next});
            }
        };
        const std::size_t n = static_cast<std::size_t>(e.node);
        if (g.left[n] >= 0)
            relax(g.left[n], HORIZONTAL, e.x - g.point(g.left[n]).x);
        if (g.right[n] >= 0)
            relax(g.right[n], HORIZONTAL, g.point(g.right[n]).x - e.x);
        if (g.up[n] >= 0)
            relax(g.up[n], VERTICAL, e.y - g.point(g.up[n]).y);
        if (g.down[n] >= 0)
            relax(g.down[n], VERTICAL, g.point(g.down[n]).y - e.y);
    }
    if (goal_state < 0)
        return {};
    std::vector<int> nodes;
    // The walk back ends at the start state, whose previous stays -1 because relax() is called
    // only with a real axis. Dividing by 3 drops the axis from the state.
    for (int st = goal_state; st >= 0; st = previous[static_cast<std::size_t>(st)])
        nodes.push_back(st / 3);
    std::reverse(nodes.begin(), nodes.end());
    return nodes;
}

bool route_clear(const Route& route, const std::vector<Rect>& obstacles) {
    for (std::size_t i = 0; i + 1 < route.size(); ++i)
        if (!segment_clear(route[i], route[i + 1], obstacles))
            return false;
    return true;
}

}  // namespace

// Returns a route in every case. A clear straight segment keeps its coordinates as given, while
// routes from the search and the fallbacks come back rounded and simplified.
Route orthogonal_visibility_route(Point start, Point goal, const std::vector<Rect>& obstacles) {
    if (segment_clear(start, goal, obstacles))
        return {start, goal};

    const Point s{round3(start.x), round3(start.y)};
    const Point t{round3(goal.x), round3(goal.y)};
    int start_node = -1;
    int goal_node = -1;
    const LaneGraph graph = build_lane_graph(s, t, obstacles, start_node, goal_node);
    const std::vector<int> nodes = search(graph, start_node, goal_node);
    if (!nodes.empty()) {
        Route route;
        route.reserve(nodes.size());
        for (int n : nodes)
            route.push_back(graph.point(n));
        return simplify_orthogonal(route);
    }

    std::vector<Route> fallbacks = {
        {start, {goal.x, start.y}, goal},  // horizontal first
        {start, {start.x, goal.y}, goal},  // vertical first
    };
    // These candidates pass round all obstacles together: tops at 10 and 40 and bottoms at 30 and
    // 90 give lanes at 10 - OUTSIDE_LANE_MARGIN and 90 + OUTSIDE_LANE_MARGIN. The first clear
    // candidate in list order wins.
    if (!obstacles.empty()) {
        double top = obstacles.front().top, bottom = obstacles.front().bottom;
        double left = obstacles.front().left, right = obstacles.front().right;
        for (const Rect& r : obstacles) {
            top = std::min(top, r.top);
            bottom = std::max(bottom, r.bottom);
            left = std::min(left, r.left);
            right = std::max(right, r.right);
        }
        top -= OUTSIDE_LANE_MARGIN;
        bottom += OUTSIDE_LANE_MARGIN;
        left -= OUTSIDE_LANE_MARGIN;
        right += OUTSIDE_LANE_MARGIN;
        fallbacks.push_back({start, {start.x, top}, {goal.x, top}, goal});
        fallbacks.push_back({start, {start.x, bottom}, {goal.x, bottom}, goal});
        fallbacks.push_back({start, {left, start.y}, {left, goal.y}, goal});
        fallbacks.push_back({start, {right, start.y}, {right, goal.y}, goal});
    }
    for (const Route& candidate : fallbacks)
        if (route_clear(candidate, obstacles))
            return simplify_orthogonal(candidate);
    // When nothing is clear, the horizontal-first corner is used even though it crosses an
    // obstacle.
    return simplify_orthogonal(fallbacks.front());
}

// p1 and p2 are the port positions, c1 and c2 the centres they face away from. The search runs
// between points ESCAPE_DISTANCE outside the ports, so a wire does not turn right at its port.
Route connection_route(Point p1, Point c1, Point p2, Point c2, const std::vector<Rect>& obstacles) {
    const Point u1 = port_outward_vector(c1, p1);
    const Point u2 = port_outward_vector(c2, p2);
    const Point e1{p1.x + ESCAPE_DISTANCE * u1.x, p1.y + ESCAPE_DISTANCE * u1.y};
    const Point e2{p2.x + ESCAPE_DISTANCE * u2.x, p2.y + ESCAPE_DISTANCE * u2.y};
    const Route middle = orthogonal_visibility_route(e1, e2, obstacles);

    // The ends of middle repeat e1 and e2, possibly rounded, so only its inner points are taken.
    // The size check keeps the iterator range valid for shorter routes.
    Route raw{p1, e1};
    if (middle.size() > 2)
        raw.insert(raw.end(), middle.begin() + 1, middle.end() - 1);
    raw.push_back(e2);
    raw.push_back(p2);
    Route points = simplify_orthogonal(raw);

    // A diagonal step can only come from a degenerate search; replace the
    // whole wire by one L through the escape points.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point first = points[i];
        const Point second = points[i + 1];
        if (std::abs(first.x - second.x) > 1e-5 && std::abs(first.y - second.y) > 1e-5) {
            return simplify_orthogonal({p1, e1, {second.x, first.y}, e2, p2});
        }
    }
    return points;
}

// Takes the middle of the longest segment and the direction of travel there. For (0,0), (10,0),
// (10,40) the lengths are 10 and 40, giving position (10,20) and direction (0,1). The earliest of
// equally long segments wins.
std::optional<RouteAnchor> route_anchor(const Route& points) {
    if (points.size() < 2)
        return std::nullopt;
    std::size_t longest = 0;
    double longest_length = -1.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double length =
            std::abs(points[i + 1].x - points[i].x) + std::abs(points[i + 1].y - points[i].y);
        if (length > longest_length) {
            longest_length = length;
            longest = i;
        }
    }
    const Point a = points[longest];
    const Point b = points[longest + 1];
    RouteAnchor result{{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}, std::nullopt};
    // A segment of no length has no direction, so flow_dir stays empty instead of dividing by
    // zero.
    if (longest_length > 1e-9)
        result.flow_dir = Point{(b.x - a.x) / longest_length, (b.y - a.y) / longest_length};
    return result;
}

}  // namespace orvane::ui
