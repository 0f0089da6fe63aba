#include "diagrams/routing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "common/workers.h"

namespace orvane::routing {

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
    std::snprintf(text, sizeof text, "%.3f", x);
    return std::strtod(text, nullptr);
}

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

Point port_outward_vector(Point center, Point port_position) {
    const double dx = port_position.x - center.x;
    const double dy = port_position.y - center.y;
    if (std::abs(dx) >= std::abs(dy))
        return {dx >= 0.0 ? 1.0 : -1.0, 0.0};
    return {0.0, dy >= 0.0 ? 1.0 : -1.0};
}

// ------------------------------------------------------------ rect index

namespace {

// A rectangle spanning more cells than this is kept aside and always looked at.
constexpr std::int64_t MAX_CELLS_PER_RECT = 64;

bool boxes_meet(const Rect& a, const Rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

std::uint64_t cell_key(std::int64_t i, std::int64_t j) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32) |
           static_cast<std::uint32_t>(j);
}

// Files a rectangle spanning many cells under this key instead.
constexpr std::uint64_t WIDE_KEY = ~std::uint64_t{0};

}  // namespace

RectIndex::RectIndex(std::vector<Rect> rects) : _rects(std::move(rects)) {
    // Cells about twice the typical rectangle: most meet four cells or fewer.
    double extent = 0.0;
    for (const Rect& r : _rects)
        extent += std::max(r.width(), r.height());
    if (!_rects.empty())
        _size = std::clamp(2.0 * extent / static_cast<double>(_rects.size()), 16.0, 1e6);
    _cells.reserve(_rects.size());
    for (std::size_t k = 0; k < _rects.size(); ++k)
        _file(k);
}

std::int64_t RectIndex::_cell(double v) const {
    return static_cast<std::int64_t>(std::floor(std::clamp(v / _size, -2e9, 2e9)));
}

void RectIndex::_file(std::size_t k) {
    const Rect& r = _rects[k];
    if (k == 0)
        _bounds = r;
    else
        _bounds = {std::min(_bounds.left, r.left), std::min(_bounds.top, r.top),
                   std::max(_bounds.right, r.right), std::max(_bounds.bottom, r.bottom)};
    const std::int64_t i0 = _cell(r.left), i1 = _cell(r.right);
    const std::int64_t j0 = _cell(r.top), j1 = _cell(r.bottom);
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > MAX_CELLS_PER_RECT) {
        _cells[WIDE_KEY].push_back(k);
        return;
    }
    for (std::int64_t i = i0; i <= i1; ++i)
        for (std::int64_t j = j0; j <= j1; ++j)
            _cells[cell_key(i, j)].push_back(k);
}

void RectIndex::insert(const Rect& r) {
    _rects.push_back(r);
    _file(_rects.size() - 1);
}

const std::vector<std::size_t>& RectIndex::near(const Rect& area) const {
    thread_local std::vector<std::size_t> found;
    found.clear();
    const std::int64_t i0 = _cell(area.left), i1 = _cell(area.right);
    const std::int64_t j0 = _cell(area.top), j1 = _cell(area.bottom);
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > static_cast<std::int64_t>(_rects.size())) {
        // A wide area: looking at every rectangle is cheaper than every cell.
        for (std::size_t k = 0; k < _rects.size(); ++k)
            if (boxes_meet(_rects[k], area))
                found.push_back(k);
        return found;
    }
    const auto take = [&](std::uint64_t key) {
        if (const auto it = _cells.find(key); it != _cells.end())
            for (std::size_t k : it->second)
                if (boxes_meet(_rects[k], area))
                    found.push_back(k);
    };
    for (std::int64_t i = i0; i <= i1; ++i)
        for (std::int64_t j = j0; j <= j1; ++j)
            take(cell_key(i, j));
    take(WIDE_KEY);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<Rect> RectIndex::gather(const Rect& area) const {
    std::vector<Rect> out;
    for (std::size_t k : near(area))
        out.push_back(_rects[k]);
    return out;
}

namespace {

// The box of segment a-b grown by `d`.
Rect segment_box(Point a, Point b, double d) {
    return {std::min(a.x, b.x) - d, std::min(a.y, b.y) - d, std::max(a.x, b.x) + d,
            std::max(a.y, b.y) + d};
}

bool segment_clear_among(Point a, Point b, const RectIndex& obstacles) {
    return segment_clear(a, b, obstacles.gather(segment_box(a, b, 1.0)));
}

}  // namespace

bool point_in_any(Point p, const std::vector<Rect>& obstacles, double eps) {
    for (const Rect& r : obstacles) {
        if (r.left + eps < p.x && p.x < r.right - eps && r.top + eps < p.y && p.y < r.bottom - eps)
            return true;
    }
    return false;
}

bool segment_clear(Point a, Point b, const std::vector<Rect>& obstacles, double eps) {
    if (std::abs(a.x - b.x) < AXIS_TOLERANCE) {
        const double x = a.x;
        const double lo = std::min(a.y, b.y);
        const double hi = std::max(a.y, b.y);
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

enum Axis : int { UNSET = 0, HORIZONTAL = 1, VERTICAL = 2 };

// Index range [first, last) of the sorted values that lie strictly inside (lo, hi).
std::pair<std::size_t, std::size_t> strictly_inside(const std::vector<double>& values, double lo,
                                                    double hi) {
    const auto first = std::upper_bound(values.begin(), values.end(), lo);
    const auto last = std::lower_bound(first, values.end(), hi);
    return {static_cast<std::size_t>(first - values.begin()),
            static_cast<std::size_t>(std::max(first, last) - values.begin())};
}

// A queue entry, ordered as the tuple (priority, cost, x, y, axis), smallest
// first. Lane coordinates are sorted and distinct, so comparing the column and
// row indices orders x and y exactly as comparing the coordinates would.
struct QueueEntry {
    double priority;
    double cost;
    std::int32_t i;  // column: x = xs[i]
    std::int32_t j;  // row: y = ys[j]
    std::int32_t axis;
};

bool later(const QueueEntry& a, const QueueEntry& b) {
    if (a.priority != b.priority)
        return a.priority > b.priority;
    if (a.cost != b.cost)
        return a.cost > b.cost;
    if (a.i != b.i)
        return a.i > b.i;
    if (a.j != b.j)
        return a.j > b.j;
    return a.axis > b.axis;
}

// The lane graph: every crossing of a candidate x and a candidate y that lies
// outside all obstacles, plus the two end points, joined to its neighbours in
// its row and column when the segment between them is clear. Crossings are
// stored on the full grid, row-major; for each one the column of its left and
// right neighbour and the row of its upper and lower neighbour, -1 for none.
// The buffers are kept per thread: a drag re-routes at every mouse step.
struct LaneGraph {
    std::vector<double> xs, ys;
    std::vector<std::int32_t> left, right, up, down;
    std::vector<char> is_node;
    // Per row (column): how many gaps between neighbouring lanes, left of
    // (above) each lane, an obstacle cuts.
    std::vector<std::int32_t> row_gaps, column_gaps;
    std::size_t nx = 0, ny = 0;
    std::size_t start_i = 0, start_j = 0, goal_i = 0, goal_j = 0;

    std::size_t index(std::size_t i, std::size_t j) const { return j * nx + i; }
};

void lane_values(std::vector<double>& v, double a, double b, const std::vector<Rect>& obstacles,
                 double Rect::*low, double Rect::*high) {
    v.clear();
    v.push_back(round3(a));
    v.push_back(round3(b));
    for (const Rect& r : obstacles) {
        v.push_back(round3(r.*low - LANE_CLEARANCE));
        v.push_back(round3(r.*high + LANE_CLEARANCE));
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

void build_lane_graph(LaneGraph& g, Point start, Point goal, const std::vector<Rect>& obstacles) {
    const double eps = INTERIOR_TOLERANCE;
    lane_values(g.xs, start.x, goal.x, obstacles, &Rect::left, &Rect::right);
    lane_values(g.ys, start.y, goal.y, obstacles, &Rect::top, &Rect::bottom);
    const std::size_t nx = g.nx = g.xs.size();
    const std::size_t ny = g.ny = g.ys.size();
    const std::size_t count = nx * ny;

    // Which gaps between neighbouring lanes an obstacle cuts, per row and per
    // column, and which crossings lie inside one. The cut gaps of one
    // obstacle form a run, marked at its two ends and summed below: a long
    // wire's graph may hold thousands of obstacles in one row.
    const auto gaps_cut = [](const std::vector<double>& v, double lo, double hi) {
        // Gap g lies between v[g] and v[g + 1]; it is cut when the open
        // interval (lo, hi) overlaps it.
        const auto first = std::upper_bound(v.begin(), v.end(), lo) - v.begin() - 1;
        const auto last = std::lower_bound(v.begin(), v.end(), hi) - v.begin() - 1;
        return std::pair<std::ptrdiff_t, std::ptrdiff_t>{
            std::max<std::ptrdiff_t>(first, 0),
            std::min<std::ptrdiff_t>(last, static_cast<std::ptrdiff_t>(v.size()) - 2)};
    };
    // Marks the gaps between lanes `values` that (lo, hi) cuts on each of
    // the lines [first, last), whose marks lie `stride` apart in `marks`.
    const auto mark = [&](std::vector<std::int32_t>& marks, const std::vector<double>& values,
                          double lo, double hi, std::size_t first, std::size_t last,
                          std::size_t stride) {
        if (!(lo < hi))
            return;
        const auto [a, b] = gaps_cut(values, lo, hi);
        if (a > b)
            return;
        for (std::size_t line = first; line < last; ++line) {
            ++marks[line * stride + static_cast<std::size_t>(a)];
            --marks[line * stride + static_cast<std::size_t>(b) + 1];
        }
    };
    g.row_gaps.assign(count, 0);
    g.column_gaps.assign(count, 0);
    g.is_node.assign(count, 1);
    for (const Rect& r : obstacles) {
        const auto [i0, i1] = strictly_inside(g.xs, r.left + eps, r.right - eps);
        const auto [j0, j1] = strictly_inside(g.ys, r.top + eps, r.bottom - eps);
        mark(g.row_gaps, g.xs, r.left + eps, r.right - eps, j0, j1, nx);
        mark(g.column_gaps, g.ys, r.top + eps, r.bottom - eps, i0, i1, ny);
        for (std::size_t j = j0; j < j1; ++j)
            for (std::size_t i = i0; i < i1; ++i)
                g.is_node[j * nx + i] = 0;
    }
    // Each row's (column's) marks become the count of cut gaps before each
    // lane, so the gaps between two lanes are checked by one difference.
    const auto to_counts = [](std::int32_t* marks, std::size_t n) {
        std::int32_t depth = 0;
        std::int32_t cut = 0;
        for (std::size_t k = 0; k < n; ++k) {
            depth += marks[k];
            marks[k] = cut;  // cut gaps among 0 .. k-1
            cut += depth > 0 ? 1 : 0;
        }
    };
    for (std::size_t j = 0; j < ny; ++j)
        to_counts(&g.row_gaps[j * nx], nx);
    for (std::size_t i = 0; i < nx; ++i)
        to_counts(&g.column_gaps[i * ny], ny);
    const auto find_index = [](const std::vector<double>& v, double value) {
        return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), value) - v.begin());
    };
    g.start_i = find_index(g.xs, start.x);
    g.start_j = find_index(g.ys, start.y);
    g.goal_i = find_index(g.xs, goal.x);
    g.goal_j = find_index(g.ys, goal.y);
    g.is_node[g.index(g.start_i, g.start_j)] = 1;
    g.is_node[g.index(g.goal_i, g.goal_j)] = 1;

    g.left.assign(count, -1);
    g.right.assign(count, -1);
    g.up.assign(count, -1);
    g.down.assign(count, -1);
    for (std::size_t j = 0; j < ny; ++j) {
        std::int32_t prev = -1;
        for (std::size_t i = 0; i < nx; ++i) {
            if (!g.is_node[g.index(i, j)])
                continue;
            if (prev >= 0) {
                const std::int32_t* cuts = &g.row_gaps[j * nx];
                if (cuts[i] == cuts[static_cast<std::size_t>(prev)]) {
                    g.right[g.index(static_cast<std::size_t>(prev), j)] =
                        static_cast<std::int32_t>(i);
                    g.left[g.index(i, j)] = prev;
                }
            }
            prev = static_cast<std::int32_t>(i);
        }
    }
    for (std::size_t i = 0; i < nx; ++i) {
        std::int32_t prev = -1;
        for (std::size_t j = 0; j < ny; ++j) {
            if (!g.is_node[g.index(i, j)])
                continue;
            if (prev >= 0) {
                const std::int32_t* cuts = &g.column_gaps[i * ny];
                if (cuts[j] == cuts[static_cast<std::size_t>(prev)]) {
                    g.down[g.index(i, static_cast<std::size_t>(prev))] =
                        static_cast<std::int32_t>(j);
                    g.up[g.index(i, j)] = prev;
                }
            }
            prev = static_cast<std::int32_t>(j);
        }
    }
}

struct SearchBuffers {
    std::vector<double> best;
    std::vector<std::int32_t> previous;
    std::vector<QueueEntry> heap;
    std::vector<char> candidate;  // the state may lie on a cheapest route
    std::vector<double> reached;  // cost of the cheapest way found so far, bounded search
    std::vector<std::pair<double, std::size_t>> open;
};

// Calls visit(column, row, axis, length) for every edge out of crossing (i, j).
template <typename Visit>
void for_each_edge(const LaneGraph& g, std::size_t i, std::size_t j, Visit&& visit) {
    const std::size_t n = g.index(i, j);
    if (g.left[n] >= 0) {
        const auto ni = static_cast<std::size_t>(g.left[n]);
        visit(ni, j, int{HORIZONTAL}, g.xs[i] - g.xs[ni]);
    }
    if (g.right[n] >= 0) {
        const auto ni = static_cast<std::size_t>(g.right[n]);
        visit(ni, j, int{HORIZONTAL}, g.xs[ni] - g.xs[i]);
    }
    if (g.up[n] >= 0) {
        const auto nj = static_cast<std::size_t>(g.up[n]);
        visit(i, nj, int{VERTICAL}, g.ys[j] - g.ys[nj]);
    }
    if (g.down[n] >= 0) {
        const auto nj = static_cast<std::size_t>(g.down[n]);
        visit(i, nj, int{VERTICAL}, g.ys[nj] - g.ys[j]);
    }
}

// The cost of an edge taken from a state that arrived along `from_axis`.
double edge_cost(int from_axis, int axis, double length) {
    return length + (from_axis != UNSET && from_axis != axis ? BEND_PENALTY : 0.0);
}

// Marks the states that can lie on a cheapest route, so that the ordered
// search below need not visit the whole graph. A search guided by a lower
// bound on the remaining cost (the Manhattan distance, plus one bend while the
// goal is neither straight ahead nor reachable without turning) reaches every
// state whose cost plus bound is within a hair of the cheapest goal cost;
// every state on a cheapest route to the goal, or to any state of it, is among
// them. Returns false when the goal cannot be reached.
bool mark_candidates(const LaneGraph& g, SearchBuffers& b) {
    const std::size_t states = g.nx * g.ny * 3;
    b.candidate.assign(states, 0);
    b.reached.assign(states, std::numeric_limits<double>::infinity());
    b.open.clear();
    const double gx = g.xs[g.goal_i];
    const double gy = g.ys[g.goal_j];
    const auto bound = [&](std::size_t i, std::size_t j, int axis) {
        const bool turn = (i != g.goal_i && j != g.goal_j) ||
                          (axis == HORIZONTAL && i == g.goal_i && j != g.goal_j) ||
                          (axis == VERTICAL && j == g.goal_j && i != g.goal_i);
        return std::abs(g.xs[i] - gx) + std::abs(g.ys[j] - gy) + (turn ? BEND_PENALTY : 0.0);
    };
    const auto first_later = [](const std::pair<double, std::size_t>& a,
                                const std::pair<double, std::size_t>& c) { return a > c; };
    const auto push = [&](double cost, std::size_t state) {
        const std::size_t n = state / 3;
        b.open.emplace_back(cost + bound(n % g.nx, n / g.nx, static_cast<int>(state % 3)), state);
        std::push_heap(b.open.begin(), b.open.end(), first_later);
    };

    const std::size_t start = g.index(g.start_i, g.start_j) * 3 + UNSET;
    b.reached[start] = 0.0;
    push(0.0, start);
    double goal_cost = std::numeric_limits<double>::infinity();
    while (!b.open.empty()) {
        std::pop_heap(b.open.begin(), b.open.end(), first_later);
        const auto [estimate, state] = b.open.back();
        b.open.pop_back();
        if (estimate > goal_cost + 1e-6)
            break;
        if (b.candidate[state])
            continue;
        b.candidate[state] = 1;
        const std::size_t n = state / 3;
        const std::size_t i = n % g.nx;
        const std::size_t j = n / g.nx;
        const int axis = static_cast<int>(state % 3);
        const double cost = b.reached[state];
        if (i == g.goal_i && j == g.goal_j) {
            goal_cost = std::min(goal_cost, cost);
            continue;
        }
        for_each_edge(g, i, j, [&](std::size_t ni, std::size_t nj, int next_axis, double length) {
            const std::size_t next = g.index(ni, nj) * 3 + static_cast<std::size_t>(next_axis);
            const double c = cost + edge_cost(axis, next_axis, length);
            if (c < b.reached[next]) {
                b.reached[next] = c;
                push(c, next);
            }
        });
    }
    return goal_cost < std::numeric_limits<double>::infinity();
}

// Cheapest path over states (crossing, axis of arrival) from the start to the
// goal, as (column, row) pairs; empty when the goal cannot be reached. States
// are taken in the order (priority, cost, x, y, axis) with priority = cost +
// 0.001 x the Manhattan distance to the goal, which decides between routes of
// equal cost. Only candidate states take part: the others are never the
// cheapest way to a state of the route, so the result is the same as over the
// whole graph.
std::vector<std::pair<std::size_t, std::size_t>> search(const LaneGraph& g, SearchBuffers& b) {
    std::vector<std::pair<std::size_t, std::size_t>> nodes;
    if (!mark_candidates(g, b))
        return nodes;
    const std::size_t states = g.nx * g.ny * 3;
    b.best.assign(states, std::numeric_limits<double>::infinity());
    b.previous.assign(states, -1);
    b.heap.clear();
    const double gx = g.xs[g.goal_i];
    const double gy = g.ys[g.goal_j];
    const auto state_of = [&](std::size_t i, std::size_t j, int axis) {
        return g.index(i, j) * 3 + static_cast<std::size_t>(axis);
    };
    const auto push = [&](double cost, std::size_t i, std::size_t j, int axis) {
        const double priority = cost + 0.001 * (std::abs(g.xs[i] - gx) + std::abs(g.ys[j] - gy));
        b.heap.push_back(
            {priority, cost, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), axis});
        std::push_heap(b.heap.begin(), b.heap.end(), later);
    };

    b.best[state_of(g.start_i, g.start_j, UNSET)] = 0.0;
    push(0.0, g.start_i, g.start_j, UNSET);
    std::size_t goal_state = states;
    while (!b.heap.empty()) {
        std::pop_heap(b.heap.begin(), b.heap.end(), later);
        const QueueEntry e = b.heap.back();
        b.heap.pop_back();
        const std::size_t i = static_cast<std::size_t>(e.i);
        const std::size_t j = static_cast<std::size_t>(e.j);
        const std::size_t state = state_of(i, j, e.axis);
        if (e.cost > b.best[state] + 1e-9)
            continue;
        if (i == g.goal_i && j == g.goal_j) {
            goal_state = state;
            break;
        }
        for_each_edge(g, i, j, [&](std::size_t ni, std::size_t nj, int axis, double length) {
            const std::size_t next = state_of(ni, nj, axis);
            if (!b.candidate[next])
                return;
            const double cost = e.cost + edge_cost(e.axis, axis, length);
            if (cost + 1e-9 < b.best[next]) {
                b.best[next] = cost;
                b.previous[next] = static_cast<std::int32_t>(state);
                push(cost, ni, nj, axis);
            }
        });
    }
    if (goal_state == states)
        return nodes;
    for (std::int64_t st = static_cast<std::int64_t>(goal_state); st >= 0;
         st = b.previous[static_cast<std::size_t>(st)]) {
        const std::size_t n = static_cast<std::size_t>(st) / 3;
        nodes.emplace_back(n % g.nx, n / g.nx);
    }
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

Route orthogonal_visibility_route(Point start, Point goal, const std::vector<Rect>& obstacles) {
    if (segment_clear(start, goal, obstacles))
        return {start, goal};

    const Point s{round3(start.x), round3(start.y)};
    const Point t{round3(goal.x), round3(goal.y)};
    thread_local LaneGraph graph;
    thread_local SearchBuffers buffers;
    build_lane_graph(graph, s, t, obstacles);
    const auto nodes = search(graph, buffers);
    if (!nodes.empty()) {
        Route route;
        route.reserve(nodes.size());
        for (const auto& [i, j] : nodes)
            route.push_back({graph.xs[i], graph.ys[j]});
        return simplify_orthogonal(route);
    }

    std::vector<Route> fallbacks = {
        {start, {goal.x, start.y}, goal},  // horizontal first
        {start, {start.x, goal.y}, goal},  // vertical first
    };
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
    return simplify_orthogonal(fallbacks.front());
}

namespace {

// The escape points, a lead's length out of each port.
std::pair<Point, Point> escape_points(Point p1, Point c1, Point p2, Point c2) {
    const Point u1 = port_outward_vector(c1, p1);
    const Point u2 = port_outward_vector(c2, p2);
    return {{p1.x + ESCAPE_DISTANCE * u1.x, p1.y + ESCAPE_DISTANCE * u1.y},
            {p2.x + ESCAPE_DISTANCE * u2.x, p2.y + ESCAPE_DISTANCE * u2.y}};
}

Route join_leads(Point p1, Point e1, const Route& middle, Point e2, Point p2);

// How far beyond its escape points a wire's first search window reaches.
constexpr double FIRST_WINDOW_MARGIN = 48.0;
// A window holding more obstacles than this is searched no further: the lane
// graph grows with the square of their number.
constexpr std::size_t MAX_WINDOW_OBSTACLES = 600;

bool covers(const Rect& outer, const Rect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

Route connection_route(Point p1, Point c1, Point p2, Point c2, const RectIndex& obstacles) {
    const auto [e1, e2] = escape_points(p1, c1, p2, c2);
    Route middle;
    for (double margin = FIRST_WINDOW_MARGIN;; margin *= 2.0) {
        const Rect window = segment_box(e1, e2, margin);
        if (covers(window, obstacles.bounds())) {
            middle = orthogonal_visibility_route(e1, e2, obstacles.rects());
            break;
        }
        const std::vector<Rect> near = obstacles.gather(window);
        middle = orthogonal_visibility_route(e1, e2, near);
        bool clear = true;
        for (std::size_t i = 0; clear && i + 1 < middle.size(); ++i)
            clear = segment_clear_among(middle[i], middle[i + 1], obstacles);
        if (clear || near.size() > MAX_WINDOW_OBSTACLES)
            break;
    }
    return join_leads(p1, e1, middle, e2, p2);
}

std::vector<Route> connection_routes(const std::vector<WireEnds>& wires, const RectIndex& obstacles,
                                     std::size_t workers) {
    std::vector<Route> routes(wires.size());
    // Wires are handed out a few at a time: one long wire may cost as much
    // as thousands of short ones.
    constexpr std::size_t CHUNK = 16;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (;;) {
            const std::size_t first = next.fetch_add(CHUNK);
            if (first >= wires.size())
                return;
            for (std::size_t k = first; k < std::min(first + CHUNK, wires.size()); ++k) {
                const WireEnds& w = wires[k];
                routes[k] = connection_route(w.p1, w.c1, w.p2, w.c2, obstacles);
            }
        }
    };
    run_on_workers(std::clamp<std::size_t>((wires.size() + CHUNK - 1) / CHUNK, 1, workers), work);
    return routes;
}

Route connection_route(Point p1, Point c1, Point p2, Point c2, const std::vector<Rect>& obstacles) {
    const auto [e1, e2] = escape_points(p1, c1, p2, c2);
    return join_leads(p1, e1, orthogonal_visibility_route(e1, e2, obstacles), e2, p2);
}

namespace {

Route join_leads(Point p1, Point e1, const Route& middle, Point e2, Point p2) {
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

}  // namespace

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
    if (longest_length > 1e-9)
        result.flow_dir = Point{(b.x - a.x) / longest_length, (b.y - a.y) / longest_length};
    return result;
}

// ------------------------------------------------------------ wire lanes

namespace {

int sign_of(double v) {
    return (v > 0.0) - (v < 0.0);
}

// The axis direction from p towards q; (0, 0) when they coincide.
Point axis_direction(Point p, Point q) {
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    if (std::abs(dx) < AXIS_TOLERANCE && std::abs(dy) < AXIS_TOLERANCE)
        return {0.0, 0.0};
    if (std::abs(dx) >= std::abs(dy))
        return {static_cast<double>(sign_of(dx)), 0.0};
    return {0.0, static_cast<double>(sign_of(dy))};
}

double along(Point p, Point d) {
    return p.x * d.x + p.y * d.y;
}

// +1 when v points to the side n = (-d.y, d.x) of the travel direction d, -1
// to the other side, 0 straight on or back.
int side_of(Point d, Point v) {
    return sign_of(d.x * v.y - d.y * v.x);
}

// Walks two wires that share a stretch in the travel direction d, from the
// segments route[a0] -> route[a0 + sa] and route[b0] -> route[b0 + sb] (both
// running along d on one line), until they part. Returns the side (as
// side_of in the frame of d at the start) to which A parts from B: +1 when A
// must lie on the n side of B so that they do not cross there, -1 for the
// other side, 0 when nothing tells (they end together or part straight on);
// twice that when they part at one corner.
int parting_side(const Route& A, std::ptrdiff_t a0, int sa, const Route& B, std::ptrdiff_t b0,
                 int sb, Point d) {
    const auto na = static_cast<std::ptrdiff_t>(A.size());
    const auto nb = static_cast<std::ptrdiff_t>(B.size());
    // Which way a wire turns at the end of its current segment; 0 when it ends there.
    const auto turn = [](const Route& R, std::ptrdiff_t n, std::ptrdiff_t r1, int sr, Point dd) {
        const std::ptrdiff_t r2 = r1 + sr;
        if (r2 < 0 || r2 >= n)
            return 0;
        return side_of(
            dd, axis_direction(R[static_cast<std::size_t>(r1)], R[static_cast<std::size_t>(r2)]));
    };
    // The n side stays the n side round a corner (left stays left when a
    // run turns), so sides found further along the run need no conversion.
    for (int guard = 0; guard < 64; ++guard) {
        const std::ptrdiff_t a1 = a0 + sa;
        const std::ptrdiff_t b1 = b0 + sb;
        if (a1 < 0 || a1 >= na || b1 < 0 || b1 >= nb)
            return 0;
        const double ta = along(A[static_cast<std::size_t>(a1)], d);
        const double tb = along(B[static_cast<std::size_t>(b1)], d);
        if (ta < tb - SHARED_LINE_TOLERANCE)
            return turn(A, na, a1, sa, d);
        if (tb < ta - SHARED_LINE_TOLERANCE)
            return -turn(B, nb, b1, sb, d);
        const int turn_a = turn(A, na, a1, sa, d);
        const int turn_b = turn(B, nb, b1, sb, d);
        // Parting at one corner counts double: in the wrong order the two
        // wires would run on one line beyond it, where elsewhere they only cross.
        if (turn_a != turn_b)
            return 2 * sign_of(turn_a - turn_b);
        if (turn_a == 0)
            return 0;
        // Both turn the same way at the same corner: follow the common run.
        const Point next =
            axis_direction(A[static_cast<std::size_t>(a1)], A[static_cast<std::size_t>(a1 + sa)]);
        d = next;
        a0 = a1;
        b0 = b1;
    }
    return 0;
}

// One axis-parallel stretch of a wire: work[wire][index] -> work[wire][index + 1].
struct Stretch {
    std::size_t wire = 0;
    std::size_t index = 0;     // in the working route, with the leads split off
    std::size_t original = 0;  // the same segment in the router's route
    bool horizontal = false;
    double line = 0.0;  // y of a horizontal stretch, x of a vertical one
    double lo = 0.0;    // extent along the line
    double hi = 0.0;
    bool movable = false;
};

// The router's route with the straight leads out of both ports split off, as
// two coincident points each, so the stretch beyond a lead can move sideways
// while the lead stays on its port. `original` maps each working segment to
// the router's segment it lies on.
void split_leads(const Route& route, Route& work, std::vector<std::size_t>& original,
                 std::vector<char>& movable) {
    work.clear();
    original.clear();
    movable.clear();
    const std::size_t n = route.size();
    if (n < 2) {
        work = route;
        return;
    }
    const auto length = [](Point a, Point b) { return std::abs(b.x - a.x) + std::abs(b.y - a.y); };
    const auto toward = [](Point a, Point b, double distance) {
        const Point d = axis_direction(a, b);
        return Point{a.x + d.x * distance, a.y + d.y * distance};
    };
    const double split_at = ESCAPE_DISTANCE + 1.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Point a = route[i];
        const Point b = route[i + 1];
        const bool first = i == 0;
        const bool last = i + 2 == n;
        const double len = length(a, b);
        const bool split_front = first && len > split_at;
        const bool split_back = last && len > split_at + (split_front ? split_at : 0.0);
        if (work.empty())
            work.push_back(a);
        // Segment pieces as (end point, movable).
        std::vector<std::pair<Point, bool>> pieces;
        if (split_front) {
            const Point e = toward(a, b, ESCAPE_DISTANCE);
            pieces.push_back({e, false});  // the lead
            pieces.push_back({e, false});  // the jog, zero long until the stretch moves
        }
        if (split_back) {
            const Point e = toward(b, a, ESCAPE_DISTANCE);
            pieces.push_back({e, true});
            pieces.push_back({e, false});
            pieces.push_back({b, false});
        } else {
            pieces.push_back({b, !first && !last ? true : split_front && !last});
        }
        for (const auto& [end, can_move] : pieces) {
            work.push_back(end);
            original.push_back(i);
            movable.push_back(can_move ? 1 : 0);
        }
    }
}

struct Separation {
    std::vector<Route> work;
    std::vector<std::vector<std::size_t>> original;
    std::vector<std::vector<char>> movable;
    std::vector<Stretch> stretches;
    std::vector<std::size_t> parent;
};

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Joins the stretches of different wires that lie on one line and overlap.
void group_shared(std::vector<Stretch>& stretches, std::vector<std::size_t>& parent) {
    parent.resize(stretches.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    std::vector<std::size_t> order(stretches.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Stretch& x = stretches[a];
        const Stretch& y = stretches[b];
        if (x.horizontal != y.horizontal)
            return x.horizontal;
        return x.line < y.line;
    });
    for (std::size_t p = 0; p < order.size(); ++p) {
        const Stretch& a = stretches[order[p]];
        for (std::size_t r = p + 1; r < order.size(); ++r) {
            const Stretch& b = stretches[order[r]];
            if (b.horizontal != a.horizontal || b.line - a.line >= SHARED_LINE_TOLERANCE)
                break;
            if (a.wire == b.wire)
                continue;
            if (std::min(a.hi, b.hi) - std::max(a.lo, b.lo) <= SHARED_STRETCH_TOLERANCE)
                continue;
            parent[find_root(parent, order[p])] = find_root(parent, order[r]);
        }
    }
}

}  // namespace

std::vector<Route> separate_wires(const std::vector<Route>& routes,
                                  const std::vector<Rect>& obstacles) {
    return separate_wires_among(routes, RectIndex(obstacles));
}

std::vector<Route> separate_wires_among(const std::vector<Route>& routes,
                                        const RectIndex& obstacles) {
    thread_local Separation s;
    const std::size_t count = routes.size();
    s.work.resize(count);
    s.original.resize(count);
    s.movable.resize(count);
    s.stretches.clear();
    for (std::size_t w = 0; w < count; ++w) {
        split_leads(routes[w], s.work[w], s.original[w], s.movable[w]);
        const Route& r = s.work[w];
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            const Point a = r[i];
            const Point b = r[i + 1];
            const bool horizontal = std::abs(a.y - b.y) < AXIS_TOLERANCE;
            const bool vertical = std::abs(a.x - b.x) < AXIS_TOLERANCE;
            if (horizontal == vertical)
                continue;  // zero long, or diagonal
            Stretch st;
            st.wire = w;
            st.index = i;
            st.original = s.original[w][i];
            st.horizontal = horizontal;
            st.line = horizontal ? a.y : a.x;
            st.lo = horizontal ? std::min(a.x, b.x) : std::min(a.y, b.y);
            st.hi = horizontal ? std::max(a.x, b.x) : std::max(a.y, b.y);
            st.movable = s.movable[w][i] != 0;
            s.stretches.push_back(st);
        }
    }
    group_shared(s.stretches, s.parent);

    std::vector<std::vector<std::size_t>> groups;
    {
        std::vector<std::ptrdiff_t> slot(s.stretches.size(), -1);
        for (std::size_t i = 0; i < s.stretches.size(); ++i) {
            const std::size_t root = find_root(s.parent, i);
            if (slot[root] < 0) {
                slot[root] = static_cast<std::ptrdiff_t>(groups.size());
                groups.emplace_back();
            }
            groups[static_cast<std::size_t>(slot[root])].push_back(i);
        }
    }

    // A moved stretch keeps a few units off every body (filed when a lane is
    // shared at all: most changes share none).
    std::optional<RectIndex> bodies;
    const auto clear_of_bodies = [&](Point a, Point b) {
        if (!bodies) {
            std::vector<Rect> shrunk;
            shrunk.reserve(obstacles.size());
            for (const Rect& r : obstacles.rects())
                shrunk.push_back(r.grown(-(OBSTACLE_MARGIN - 3.0)));
            bodies.emplace(std::move(shrunk));
        }
        return segment_clear_among(a, b, *bodies);
    };

    std::vector<char> changed(count, 0);
    for (const std::vector<std::size_t>& group : groups) {
        if (group.size() < 2)
            continue;
        // The pieces of one router segment (a lead and the stretch beyond it)
        // keep one lane: they form one unit, which stays put when any piece of
        // it cannot move.
        struct Unit {
            std::size_t wire = 0;
            std::size_t original = 0;
            double line = 0.0;
            bool movable = true;
            std::vector<std::size_t> pieces;
        };
        std::vector<Unit> units;
        for (std::size_t m : group) {
            const Stretch& st = s.stretches[m];
            auto it = std::find_if(units.begin(), units.end(), [&](const Unit& u) {
                return u.wire == st.wire && u.original == st.original;
            });
            if (it == units.end()) {
                units.push_back({st.wire, st.original, st.line, true, {}});
                it = units.end() - 1;
            }
            it->movable = it->movable && st.movable;
            it->pieces.push_back(m);
        }
        if (units.size() < 2 ||
            std::none_of(units.begin(), units.end(), [](const Unit& u) { return u.movable; }))
            continue;

        // Order across the lane: +1 votes put a unit on the n side, which is
        // larger y for horizontal stretches (travel +x) and smaller x for
        // vertical ones (travel +y).
        const bool horizontal = s.stretches[group.front()].horizontal;
        const Point d = horizontal ? Point{1.0, 0.0} : Point{0.0, 1.0};
        std::vector<int> score(units.size(), 0);
        for (std::size_t p = 0; p < units.size(); ++p) {
            for (std::size_t r = p + 1; r < units.size(); ++r) {
                const Route& A = routes[units[p].wire];
                const Route& B = routes[units[r].wire];
                const auto forward = [&](const Route& R, std::size_t i) {
                    return along(R[i + 1], d) > along(R[i], d);
                };
                const bool fa = forward(A, units[p].original);
                const bool fb = forward(B, units[r].original);
                const auto ia = static_cast<std::ptrdiff_t>(units[p].original);
                const auto ib = static_cast<std::ptrdiff_t>(units[r].original);
                const int ahead = parting_side(A, fa ? ia : ia + 1, fa ? 1 : -1, B,
                                               fb ? ib : ib + 1, fb ? 1 : -1, d);
                const int behind = parting_side(A, fa ? ia + 1 : ia, fa ? -1 : 1, B,
                                                fb ? ib + 1 : ib, fb ? -1 : 1, {-d.x, -d.y});
                const int vote = sign_of(ahead - behind);
                score[p] += vote;
                score[r] -= vote;
            }
        }
        std::vector<std::size_t> order(units.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const int ka = horizontal ? score[a] : -score[a];
            const int kb = horizontal ? score[b] : -score[b];
            if (ka != kb)
                return ka < kb;
            return units[a].wire < units[b].wire;
        });

        // A unit that cannot move keeps its line and the others take lanes
        // beside it; otherwise the lanes are centred on the shared line.
        std::ptrdiff_t reference = -1;
        for (std::size_t k = 0; k < order.size() && reference < 0; ++k)
            if (!units[order[k]].movable)
                reference = static_cast<std::ptrdiff_t>(k);
        double base = 0.0;
        double centre = 0.0;
        if (reference >= 0) {
            base = units[order[static_cast<std::size_t>(reference)]].line;
            centre = static_cast<double>(reference);
        } else {
            for (const Unit& u : units)
                base += u.line;
            base /= static_cast<double>(units.size());
            centre = (static_cast<double>(units.size()) - 1.0) / 2.0;
        }

        for (const double spacing : {WIRE_SPACING, WIRE_SPACING / 2.0}) {
            const auto lane = [&](std::size_t k) {
                return round3(base + (static_cast<double>(k) - centre) * spacing);
            };
            bool clear = true;
            for (std::size_t k = 0; k < order.size() && clear; ++k) {
                const Unit& u = units[order[k]];
                if (!u.movable)
                    continue;
                for (std::size_t m : u.pieces) {
                    const Stretch& st = s.stretches[m];
                    const double line = lane(k);
                    const Point a = horizontal ? Point{st.lo, line} : Point{line, st.lo};
                    const Point b = horizontal ? Point{st.hi, line} : Point{line, st.hi};
                    clear = clear && clear_of_bodies(a, b);
                }
            }
            if (!clear)
                continue;
            for (std::size_t k = 0; k < order.size(); ++k) {
                const Unit& u = units[order[k]];
                if (!u.movable)
                    continue;
                for (std::size_t m : u.pieces) {
                    const Stretch& st = s.stretches[m];
                    Route& r = s.work[st.wire];
                    if (horizontal) {
                        r[st.index].y = lane(k);
                        r[st.index + 1].y = lane(k);
                    } else {
                        r[st.index].x = lane(k);
                        r[st.index + 1].x = lane(k);
                    }
                }
                changed[u.wire] = 1;
            }
            break;
        }
    }

    std::vector<Route> out(count);
    for (std::size_t w = 0; w < count; ++w)
        out[w] = changed[w] ? simplify_orthogonal(s.work[w]) : routes[w];
    return out;
}

Rect badge_beside(Point anchor, const std::optional<Point>& flow_dir, BadgeSize size,
                  bool other_side) {
    const double w = size.width;
    const double h = size.height;
    Point centre;
    if (flow_dir && std::abs(flow_dir->x) < 0.5)
        centre = {anchor.x + (other_side ? -1.0 : 1.0) * (w / 2.0 + 9.0), anchor.y};
    else
        centre = {anchor.x, anchor.y + (other_side ? 1.0 : -1.0) * (h / 2.0 + 8.0)};
    return {centre.x - w / 2.0, centre.y - h / 2.0, centre.x + w / 2.0, centre.y + h / 2.0};
}

namespace {

bool overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool segment_crosses(Point a, Point b, const Rect& r) {
    const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    return x0 < r.right && x1 > r.left && y0 < r.bottom && y1 > r.top;
}

}  // namespace

std::vector<std::optional<BadgePlacement>> place_badges(const std::vector<Route>& routes,
                                                        const std::vector<BadgeSize>& sizes,
                                                        const std::vector<Rect>& keep_clear) {
    return place_badges_among(routes, sizes, RectIndex(keep_clear));
}

std::vector<std::optional<BadgePlacement>> place_badges_among(const std::vector<Route>& routes,
                                                              const std::vector<BadgeSize>& sizes,
                                                              const RectIndex& keep_clear) {
    std::vector<std::optional<BadgePlacement>> out(routes.size());
    RectIndex placed;
    // Every wire segment, filed by its box, with the wire it belongs to.
    std::vector<Rect> boxes;
    std::vector<std::pair<std::size_t, std::size_t>> owner;  // wire, first point
    for (std::size_t o = 0; o < routes.size(); ++o)
        for (std::size_t i = 0; i + 1 < routes[o].size(); ++i) {
            boxes.push_back(segment_box(routes[o][i], routes[o][i + 1], 0.0));
            owner.emplace_back(o, i);
        }
    const RectIndex wire_segments(std::move(boxes));
    constexpr double FRACTIONS[] = {0.5, 0.3, 0.7, 0.15, 0.85};
    for (std::size_t w = 0; w < routes.size(); ++w) {
        const Route& route = routes[w];
        const std::optional<RouteAnchor> plain = route_anchor(route);
        if (!plain)
            continue;
        const BadgeSize size = w < sizes.size() ? sizes[w] : BadgeSize{};
        const auto free_of_bodies = [&](const Rect& badge) {
            for (std::size_t k : keep_clear.near(badge))
                if (overlaps(badge, keep_clear.rects()[k]))
                    return false;
            for (std::size_t k : placed.near(badge))
                if (overlaps(badge, placed.rects()[k]))
                    return false;
            return true;
        };
        const auto covers_no_wire = [&](const Rect& badge) {
            for (std::size_t k : wire_segments.near(badge)) {
                const auto [o, i] = owner[k];
                if (o != w && segment_crosses(routes[o][i], routes[o][i + 1], badge))
                    return false;
            }
            return true;
        };

        std::vector<std::size_t> segments(route.size() - 1);
        std::iota(segments.begin(), segments.end(), std::size_t{0});
        const auto length = [&](std::size_t i) {
            return std::abs(route[i + 1].x - route[i].x) + std::abs(route[i + 1].y - route[i].y);
        };
        std::stable_sort(segments.begin(), segments.end(),
                         [&](std::size_t a, std::size_t b) { return length(a) > length(b); });

        std::optional<BadgePlacement> fallback;
        std::optional<BadgePlacement> chosen;
        const auto consider = [&](const BadgePlacement& candidate) {
            if (!free_of_bodies(candidate.badge))
                return false;
            if (covers_no_wire(candidate.badge)) {
                chosen = candidate;
                return true;
            }
            if (!fallback)
                fallback = candidate;
            return false;
        };
        const BadgePlacement first{plain->anchor, plain->flow_dir,
                                   badge_beside(plain->anchor, plain->flow_dir, size)};
        if (!consider(first)) {
            for (std::size_t seg : segments) {
                const double len = length(seg);
                if (len < 1e-9)
                    continue;
                const Point a = route[seg];
                const Point b = route[seg + 1];
                const Point dir{(b.x - a.x) / len, (b.y - a.y) / len};
                bool done = false;
                for (const double f : FRACTIONS) {
                    const Point anchor{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
                    for (const bool other_side : {false, true}) {
                        if (consider({anchor, dir, badge_beside(anchor, dir, size, other_side)})) {
                            done = true;
                            break;
                        }
                    }
                    if (done)
                        break;
                }
                if (done)
                    break;
            }
        }
        const BadgePlacement result = chosen ? *chosen : fallback ? *fallback : first;
        placed.insert(result.badge);
        out[w] = result;
    }
    return out;
}

Point nearest_free_spot(Point target, const Rect& footprint, const std::vector<Rect>& taken,
                        double step, int max_rings) {
    const double gx = std::round(target.x / step);
    const double gy = std::round(target.y / step);
    const auto free_at = [&](Point p) {
        const Rect r{p.x + footprint.left, p.y + footprint.top, p.x + footprint.right,
                     p.y + footprint.bottom};
        return std::none_of(taken.begin(), taken.end(), [&](const Rect& t) {
            return r.left < t.right && t.left < r.right && r.top < t.bottom && t.top < r.bottom;
        });
    };
    std::optional<Point> best;
    double best_d2 = 0.0;
    const auto better = [&](Point p, double d2) {
        if (!best || d2 < best_d2)
            return true;
        return d2 == best_d2 && (p.y < best->y || (p.y == best->y && p.x < best->x));
    };
    // Ring r holds the grid points r steps away along the farther axis; a
    // point there is at least r steps from the target, so once a free point
    // closer than that is known the search is over.
    for (int ring = 0; ring <= max_rings; ++ring) {
        const double ring_near = std::max(0.0, (ring - 0.5) * step);
        if (best && ring_near * ring_near > best_d2)
            break;
        for (int j = -ring; j <= ring; ++j) {
            // Whole rows on the ring's top and bottom, the two ends elsewhere.
            const bool edge_row = std::abs(j) == ring;
            for (int i = -ring; i <= ring; i += edge_row || ring == 0 ? 1 : 2 * ring) {
                const Point p{(gx + i) * step, (gy + j) * step};
                const double d2 =
                    (p.x - target.x) * (p.x - target.x) + (p.y - target.y) * (p.y - target.y);
                if (better(p, d2) && free_at(p)) {
                    best_d2 = d2;
                    best = p;
                }
            }
        }
    }
    return best.value_or(Point{gx * step, gy * step});
}

}  // namespace orvane::routing
