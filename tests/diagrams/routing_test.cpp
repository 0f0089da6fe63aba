#include "diagrams/routing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <tuple>

namespace orvane::routing {
namespace {

Route reference_route(Point start, Point goal, const std::vector<Rect>& obstacles);

Rect body_at(double x, double y) {
    return Rect{x - 55, y - 36, x + 55, y + 36}.grown(OBSTACLE_MARGIN);
}

TEST(Round3, AgreesWithCorrectlyRoundedDecimalConversion) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coordinate(-5000.0, 5000.0);
    std::uniform_int_distribution<int> thousandths(-5'000'000, 5'000'000);
    auto reference = [](double x) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", x);
        return std::strtod(text, nullptr);
    };
    for (int i = 0; i < 20000; ++i) {
        const double x = coordinate(rng);
        ASSERT_EQ(round3(x), reference(x)) << x;
        // Values that sit exactly on or right next to a half thousandth.
        const double near_tie = (thousandths(rng) + 0.5) / 1000.0;
        ASSERT_EQ(round3(near_tie), reference(near_tie)) << near_tie;
    }
    EXPECT_EQ(round3(0.0625), 0.062);  // an exact tie goes to even
    EXPECT_EQ(round3(0.0635), 0.064);  // binary value lies above the tie
    EXPECT_EQ(round3(1.0005), 1.0);    // binary value lies below the tie
    EXPECT_EQ(round3(-57.0), -57.0);
}

TEST(PortOutwardVector, PointsAlongTheDominantAxis) {
    struct Case {
        Point port;
        Point expected;
    };
    const Case cases[] = {
        {{67, 0}, {1, 0}},  {{-67, 0}, {-1, 0}}, {{0, 44}, {0, 1}}, {{0, -67}, {0, -1}},
        {{67, -9}, {1, 0}}, {{-5, 5}, {-1, 0}},  {{5, -5}, {1, 0}},  // equal magnitudes: horizontal
        {{0, 0}, {1, 0}},                                            // zero counts as positive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(port_outward_vector({0, 0}, c.port), c.expected) << c.port.x << "," << c.port.y;
    }
    EXPECT_EQ(port_outward_vector({100, 100}, {100, 144}), (Point{0, 1}));
}

TEST(BodyObstacle, GrowsTheMappedBodyBy13) {
    const Rect body{-55, -36, 55, 36};
    const Rect plain = body_obstacle(body, [](Point p) { return Point{p.x + 100, p.y + 50}; });
    EXPECT_EQ(plain, (Rect{32, 1, 168, 99}));
    // A quarter turn clockwise on screen: (x, y) -> (-y, x).
    const Rect turned = body_obstacle(body, [](Point p) { return Point{-p.y, p.x}; });
    EXPECT_EQ(turned, (Rect{-49, -68, 49, 68}));
    EXPECT_DOUBLE_EQ(turned.width(), 72 + 26);
    EXPECT_DOUBLE_EQ(turned.height(), 110 + 26);
}

TEST(SegmentClear, OnlyTheShrunkInteriorBlocks) {
    const std::vector<Rect> box = {Rect{0, 0, 100, 100}};
    struct Case {
        Point a, b;
        bool clear;
    };
    const Case cases[] = {
        {{-10, 50}, {110, 50}, false},   // straight through
        {{-10, 0}, {110, 0}, true},      // along the top edge
        {{-10, 0.5}, {110, 0.5}, true},  // within the tolerance of the edge
        {{-10, 0.6}, {110, 0.6}, false},
        {{50, -20}, {50, 0.4}, true},       // stops before the interior
        {{50, -20}, {50, 0.6}, false},      // reaches 0.1 into it
        {{50, 50}, {50, 50}, true},         // zero length
        {{0, 0}, {10, 10}, false},          // diagonal
        {{100, -50}, {100, 150}, true},     // along the right edge
        {{99.4, -50}, {99.4, 150}, false},  // 0.6 inside
        {{99.6, -50}, {99.6, 150}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segment_clear(c.a, c.b, box), c.clear)
            << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    }
}

TEST(PointInAny, StrictInteriorShrunkByTolerance) {
    const std::vector<Rect> box = {Rect{0, 0, 100, 100}};
    EXPECT_TRUE(point_in_any({50, 50}, box));
    EXPECT_FALSE(point_in_any({0.5, 50}, box));
    EXPECT_TRUE(point_in_any({0.6, 50}, box));
    EXPECT_FALSE(point_in_any({100, 50}, box));
    EXPECT_FALSE(point_in_any({50, 50}, {}));
}

TEST(SimplifyOrthogonal, MergesRoundsAndDropsCollinearPoints) {
    EXPECT_EQ(simplify_orthogonal({{0, 0}, {10, 0}, {20, 0}, {20, 5}, {20, 10}}),
              (Route{{0, 0}, {20, 0}, {20, 10}}));
    // Near-duplicates within 0.25 in both coordinates merge into the first.
    EXPECT_EQ(simplify_orthogonal({{0, 0}, {0.2, 0.1}, {10, 0}}), (Route{{0, 0}, {10, 0}}));
    EXPECT_EQ(simplify_orthogonal({{0, 0}, {0.25, 0}, {10, 0}}), (Route{{0, 0}, {10, 0}}));
    EXPECT_EQ(simplify_orthogonal({{0.00049, 1.23456}, {5, 1.23456}}),
              (Route{{0, 1.235}, {5, 1.235}}));
    // Out and back along one line keeps only the ends.
    EXPECT_EQ(simplify_orthogonal({{0, 0}, {50, 0}, {20, 0}}), (Route{{0, 0}, {20, 0}}));
    // A staircase keeps every corner.
    const Route stairs{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}};
    EXPECT_EQ(simplify_orthogonal(stairs), stairs);
    EXPECT_EQ(simplify_orthogonal({}), Route{});
    EXPECT_EQ(simplify_orthogonal({{1, 1}}), (Route{{1, 1}}));
}

// Two unrotated one-port components: outlet of the one at `from` to the inlet
// of the one at `to`.
Route wire(Point from, Point to, std::vector<Rect> extra = {}) {
    std::vector<Rect> obstacles = {body_at(from.x, from.y), body_at(to.x, to.y)};
    obstacles.insert(obstacles.end(), extra.begin(), extra.end());
    return connection_route({from.x + 67, from.y}, from, {to.x - 67, to.y}, to, obstacles);
}

TEST(ConnectionRoute, FacingPortsGetOneStraightWire) {
    EXPECT_EQ(wire({0, 0}, {190, 0}), (Route{{67, 0}, {123, 0}}));
    EXPECT_EQ(wire({0, 0}, {400, 0}), (Route{{67, 0}, {333, 0}}));
}

TEST(ConnectionRoute, TargetBehindTheSourceTakesTheUpperFourCornerDetour) {
    // Above and below are mirror images of equal cost; the queue's ordering
    // takes the smaller y.
    EXPECT_EQ(wire({0, 0}, {-300, 0}),
              (Route{{67, 0}, {95, 0}, {95, -57}, {-395, -57}, {-395, 0}, {-367, 0}}));
}

TEST(ConnectionRoute, TargetRightAndBelowTakesTwoCorners) {
    EXPECT_EQ(wire({0, 0}, {300, 200}), (Route{{67, 0}, {95, 0}, {95, 200}, {233, 200}}));
}

TEST(ConnectionRoute, EscapePointInsideANeighbourFallsBackToOneCrossingLine) {
    // The bodies are only 150 apart: each escape point lies inside the other
    // body's obstacle, no lane leaves it and no fallback is clear.
    EXPECT_EQ(wire({0, 0}, {150, 0}), (Route{{67, 0}, {83, 0}}));
}

TEST(ConnectionRoute, DownwardBendOutletLeavesDownwards) {
    // A bend at the origin: its outlet (0, 44) points down.
    const std::vector<Rect> obstacles = {body_at(0, 0), body_at(300, 200)};
    const Route r = connection_route({0, 44}, {0, 0}, {233, 200}, {300, 200}, obstacles);
    EXPECT_EQ(r, (Route{{0, 44}, {0, 200}, {233, 200}}));
}

TEST(OrthogonalVisibilityRoute, OneMoreCornerMustSaveAtLeastTheBendPenalty) {
    // A block across the direct line and a post that stops the upper detour
    // from coming straight down onto the goal. Above, the wire needs three
    // corners (length 496); below, two (length 400 + 2 x depth).
    const Point start{0, 0};
    const Point goal{400, 0};
    const Rect post{380, -100, 420, -10};
    struct Case {
        double block_bottom;
        Route expected;
    };
    const Case cases[] = {
        // Below is 60 longer: fewer corners win.
        {70, {{0, 0}, {0, 78}, {400, 78}, {400, 0}}},
        // Below is 200 longer: the extra corner pays. Coming down at 258 or
        // at 372 costs the same; the search reaches the later corner first.
        {140, {{0, 0}, {0, -48}, {372, -48}, {372, 0}, {400, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<Rect> obstacles = {Rect{150, -40, 250, c.block_bottom}, post};
        EXPECT_EQ(orthogonal_visibility_route(start, goal, obstacles), c.expected)
            << c.block_bottom;
        EXPECT_EQ(reference_route(start, goal, obstacles), c.expected) << c.block_bottom;
    }
}

TEST(OrthogonalVisibilityRoute, ClearLineIsReturnedExactly) {
    const Route r = orthogonal_visibility_route({0.12345, 10}, {500.6789, 10}, {body_at(250, 200)});
    EXPECT_EQ(r, (Route{{0.12345, 10}, {500.6789, 10}}));
}

TEST(OrthogonalVisibilityRoute, UnreachableGoalFallsBackToTheHorizontalFirstL) {
    // A goal inside a body has no clear edge, and every fallback ends inside
    // that body, so the first fallback is returned although it crosses.
    const std::vector<Rect> walls = {Rect{250, 50, 350, 150}};
    EXPECT_EQ(orthogonal_visibility_route({0, 0}, {300, 100}, walls),
              (Route{{0, 0}, {300, 0}, {300, 100}}));
    // Inside with no obstacle in the way of the L's first leg: same shape.
    EXPECT_EQ(orthogonal_visibility_route({0.0004, 0}, {300, 100}, walls),
              (Route{{0, 0}, {300, 0}, {300, 100}}));
}

TEST(RouteAnchor, MidpointAndDirectionOfTheFirstLongestSegment) {
    const auto a = route_anchor({{0, 0}, {0, 100}, {50, 100}, {50, 0}});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->anchor, (Point{0, 50}));
    EXPECT_EQ(a->flow_dir, (Point{0, 1}));
    const auto b = route_anchor({{10, 0}, {-30, 0}});
    EXPECT_EQ(b->flow_dir, (Point{-1, 0}));
    const auto none = route_anchor({{3, 3}, {3, 3}});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->flow_dir);
    EXPECT_FALSE(route_anchor({{1, 1}}));
}

// ---------------------------------------------------------------------------
// The router as plainly described: a map of nodes, every neighbour pair tested
// with segment_clear, and a queue of (priority, cost, x, y, axis) tuples. The
// fast router must return exactly the same routes.

Route reference_route(Point start, Point goal, const std::vector<Rect>& obstacles) {
    if (segment_clear(start, goal, obstacles))
        return {start, goal};
    std::set<double> xs{round3(start.x), round3(goal.x)}, ys{round3(start.y), round3(goal.y)};
    for (const Rect& r : obstacles) {
        xs.insert(round3(r.left - 8));
        xs.insert(round3(r.right + 8));
        ys.insert(round3(r.top - 8));
        ys.insert(round3(r.bottom + 8));
    }
    using Node = std::pair<double, double>;
    const Node s{round3(start.x), round3(start.y)}, g{round3(goal.x), round3(goal.y)};
    std::set<Node> nodes{s, g};
    for (double x : xs)
        for (double y : ys)
            if (!point_in_any({x, y}, obstacles))
                nodes.insert({x, y});
    std::map<Node, std::vector<std::tuple<Node, double, int>>> edges;
    std::map<double, std::vector<double>> rows, columns;
    for (const Node& n : nodes) {
        rows[n.second].push_back(n.first);
        columns[n.first].push_back(n.second);
    }
    for (auto& [y, row] : rows)
        for (std::size_t i = 0; i + 1 < row.size(); ++i)
            if (segment_clear({row[i], y}, {row[i + 1], y}, obstacles)) {
                edges[{row[i], y}].push_back({{row[i + 1], y}, row[i + 1] - row[i], 1});
                edges[{row[i + 1], y}].push_back({{row[i], y}, row[i + 1] - row[i], 1});
            }
    for (auto& [x, column] : columns)
        for (std::size_t i = 0; i + 1 < column.size(); ++i)
            if (segment_clear({x, column[i]}, {x, column[i + 1]}, obstacles)) {
                edges[{x, column[i]}].push_back({{x, column[i + 1]}, column[i + 1] - column[i], 2});
                edges[{x, column[i + 1]}].push_back({{x, column[i]}, column[i + 1] - column[i], 2});
            }
    using State = std::pair<Node, int>;
    using Entry = std::tuple<double, double, double, double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    std::map<State, double> best{{{s, 0}, 0.0}};
    std::map<State, State> previous;
    auto priority = [&](double cost, const Node& n) {
        return cost + 0.001 * (std::abs(n.first - g.first) + std::abs(n.second - g.second));
    };
    queue.push({priority(0.0, s), 0.0, s.first, s.second, 0});
    std::optional<State> reached;
    while (!queue.empty()) {
        const auto [p, cost, x, y, axis] = queue.top();
        queue.pop();
        const State state{{x, y}, axis};
        if (cost > best[state] + 1e-9)
            continue;
        if (state.first == g) {
            reached = state;
            break;
        }
        for (const auto& [next, length, edge_axis] : edges[state.first]) {
            // The edge's cost (its length plus any bend) is added as one term.
            const double c =
                cost + (length + (axis != 0 && axis != edge_axis ? BEND_PENALTY : 0.0));
            const State ns{next, edge_axis};
            const auto it = best.find(ns);
            if (it == best.end() || c + 1e-9 < it->second) {
                best[ns] = c;
                previous[ns] = state;
                queue.push({priority(c, next), c, next.first, next.second, edge_axis});
            }
        }
    }
    if (reached) {
        Route route;
        for (std::optional<State> st = reached; st;) {
            route.insert(route.begin(), Point{st->first.first, st->first.second});
            const auto it = previous.find(*st);
            st = it == previous.end() ? std::nullopt : std::optional<State>(it->second);
        }
        return simplify_orthogonal(route);
    }
    return {};  // the fallbacks are shared code; the test skips these cases
}

TEST(OrthogonalVisibilityRoute, MatchesThePlainAlgorithmOnRandomLayouts) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> column(0, 6), row(0, 4), jitter(-40, 40);
    int compared = 0;
    for (int layout = 0; layout < 300; ++layout) {
        std::vector<Rect> obstacles;
        std::vector<Point> centres;
        const int count = 3 + layout % 22;
        for (int k = 0; k < count; ++k) {
            const Point c{120.0 + 230.0 * column(rng) + jitter(rng) * 0.37,
                          110.0 + 175.0 * row(rng) + jitter(rng) * 0.53};
            centres.push_back(c);
            obstacles.push_back(body_at(c.x, c.y));
        }
        const Point a = centres[0];
        const Point b = centres[1];
        const Point start{a.x + 95, a.y};
        const Point goal{b.x - 95, b.y};
        const Route expected = reference_route(start, goal, obstacles);
        if (expected.empty())
            continue;
        ++compared;
        ASSERT_EQ(orthogonal_visibility_route(start, goal, obstacles), expected)
            << "layout " << layout;
    }
    EXPECT_GT(compared, 200);
}

}  // namespace
}  // namespace orvane::routing

namespace orvane::routing {
namespace {

TEST(OrthogonalVisibilityRoute, MatchesThePlainAlgorithmOnALargeCanvas) {
    // Sixty bodies on a slightly uneven 10 x 6 grid; wires from each body's
    // outlet to the next one's inlet, row ends running back to the next row.
    auto centre = [](int i) {
        return Point{120.0 + 230.0 * (i % 10) + ((i * 37) % 41 - 20),
                     110.0 + 175.0 * (i / 10) + ((i * 53) % 41 - 20) * 0.9};
    };
    std::vector<Rect> obstacles;
    for (int i = 0; i < 60; ++i)
        obstacles.push_back(body_at(centre(i).x, centre(i).y));
    for (int from : {59, 9, 29, 0, 13, 44, 51}) {
        const Point a = centre(from);
        const Point b = centre((from + 1) % 60);
        const Point start{a.x + 95, a.y};
        const Point goal{b.x - 95, b.y};
        const Route expected = reference_route(start, goal, obstacles);
        ASSERT_FALSE(expected.empty()) << from;
        EXPECT_EQ(orthogonal_visibility_route(start, goal, obstacles), expected) << from;
    }
}

}  // namespace
}  // namespace orvane::routing

namespace orvane::routing {
namespace {

// True when two axis-parallel segments, one horizontal and one vertical, cross
// at a point inside both (touching ends do not count).
bool cross(Point a, Point b, Point c, Point d) {
    const bool ab_h = std::abs(a.y - b.y) < 1e-9;
    const bool cd_h = std::abs(c.y - d.y) < 1e-9;
    if (ab_h == cd_h)
        return false;
    if (!ab_h)
        return cross(c, d, a, b);
    const double x = c.x, y = a.y;
    return std::min(a.x, b.x) < x && x < std::max(a.x, b.x) && std::min(c.y, d.y) < y &&
           y < std::max(c.y, d.y);
}

int crossings(const Route& r, const Route& s) {
    int n = 0;
    for (std::size_t i = 0; i + 1 < r.size(); ++i)
        for (std::size_t j = 0; j + 1 < s.size(); ++j)
            n += cross(r[i], r[i + 1], s[j], s[j + 1]);
    return n;
}

TEST(SeparateWires, AWireAloneOrSharingNothingComesBackAsItWent) {
    const Route alone{{0, 0}, {50, 0}, {50, 100}, {250, 100}};
    const Route apart{{0, 300}, {50, 300}, {50, 400}, {250, 400}};
    EXPECT_EQ(separate_wires({alone}, {}), std::vector<Route>{alone});
    EXPECT_EQ(separate_wires({alone, apart}, {}), (std::vector<Route>{alone, apart}));
    // Meeting end to end, or crossing, is not sharing a lane.
    const Route crossing{{100, 50}, {100, 150}};
    EXPECT_EQ(separate_wires({alone, crossing}, {}), (std::vector<Route>{alone, crossing}));
}

TEST(SeparateWires, SharedRunIsSpreadApartInTheOrderThatAvoidsCrossing) {
    // A comes down from above and leaves upwards, B comes up from below and
    // leaves downwards; both run along y = 100 in between.
    const Route a{{0, 0}, {50, 0}, {50, 100}, {250, 100}, {250, 0}, {300, 0}};
    const Route b{{0, 200}, {60, 200}, {60, 100}, {240, 100}, {240, 200}, {300, 200}};
    for (const bool swapped : {false, true}) {
        const std::vector<Route> in = swapped ? std::vector<Route>{b, a} : std::vector<Route>{a, b};
        const std::vector<Route> out = separate_wires(in, {});
        const Route& na = out[swapped ? 1 : 0];
        const Route& nb = out[swapped ? 0 : 1];
        ASSERT_EQ(na.size(), a.size());
        ASSERT_EQ(nb.size(), b.size());
        EXPECT_DOUBLE_EQ(na[2].y, 100 - WIRE_SPACING / 2);  // A keeps to the upper side
        EXPECT_DOUBLE_EQ(nb[2].y, 100 + WIRE_SPACING / 2);
        EXPECT_EQ(crossings(na, nb), 0);
        // Only the shared run moved: the corners slide along their verticals.
        EXPECT_EQ(na.front(), a.front());
        EXPECT_EQ(na.back(), a.back());
        EXPECT_EQ(na[1], a[1]);
        EXPECT_EQ(nb[4], b[4]);
    }
}

TEST(SeparateWires, NestedTurnsKeepTheInnerWireInside) {
    // Both wires run along y = 100 and turn up together at x = 50; B then
    // leaves the common vertical first, to the left, so B takes the outer
    // (left, lower) lane all the way and the two never cross.
    const Route a{{400, 100}, {50, 100}, {50, -200}, {-100, -200}};
    const Route b{{420, 130}, {380, 130}, {380, 100}, {50, 100}, {50, -50}, {-100, -50}};
    const std::vector<Route> out = separate_wires({a, b}, {});
    EXPECT_EQ(crossings(out[0], out[1]), 0);
    EXPECT_EQ(out[0].front(), a.front());
    EXPECT_EQ(out[1].back(), b.back());
}

TEST(SeparateWires, LeadsStayOnTheirPortsAndBodiesStayClear) {
    // A's first stretch runs straight out of its port along the run that B
    // joins from above: A keeps its 28-unit lead and jogs after it.
    const Route a{{0, 0}, {200, 0}, {200, 100}};
    const Route b{{60, -60}, {60, 0}, {150, 0}, {150, 100}};
    const std::vector<Route> out = separate_wires({a, b}, {});
    ASSERT_GE(out[0].size(), 4u);
    EXPECT_EQ(out[0][0], a[0]);
    EXPECT_EQ(out[0][1], (Point{ESCAPE_DISTANCE, 0}));
    EXPECT_NEAR(std::abs(out[0][2].y - out[1][2].y), WIRE_SPACING, 1e-9);
    EXPECT_EQ(out[0].back(), a.back());
    EXPECT_EQ(out[1].front(), b.front());

    // A body right under the run leaves little room below: the lanes shrink
    // to half the spacing, and with no room at all the run stays shared.
    // (Obstacles are bodies grown by 13; moved stretches keep 3 off a body.)
    const Rect close{40, -8, 160, 60};  // body top at y = 5
    const std::vector<Route> squeezed = separate_wires({a, b}, {close});
    EXPECT_NEAR(std::abs(squeezed[0][2].y - squeezed[1][2].y), WIRE_SPACING / 2, 1e-9);
    const Rect closer{40, -12, 160, 60};  // body top at y = 1
    EXPECT_EQ(separate_wires({a, b}, {closer}), (std::vector<Route>{a, b}));
}

TEST(PlaceBadges, PlainSpotFirstThenTheNextFreeOne) {
    const BadgeSize size{40, 18};
    const Route top{{0, 0}, {200, 0}};
    // Alone: the plain spot, 8 above the middle of the longest segment.
    const auto alone = place_badges({top}, {size}, {});
    ASSERT_TRUE(alone[0]);
    EXPECT_EQ(alone[0]->badge, (Rect{80, -26, 120, -8}));
    EXPECT_EQ(alone[0]->anchor, (Point{100, 0}));

    // A second wire just below: its plain badge would cover the first wire
    // and a body sits over the first wire's plain spot.
    const Route below{{0, 12}, {200, 12}};
    const Rect body{70, -40, 130, -5};
    const auto both = place_badges({top, below}, {size, size}, {body});
    ASSERT_TRUE(both[0] && both[1]);
    const auto overlaps = [](const Rect& p, const Rect& q) {
        return p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom;
    };
    EXPECT_FALSE(overlaps(both[0]->badge, body));
    EXPECT_FALSE(overlaps(both[1]->badge, body));
    EXPECT_FALSE(overlaps(both[0]->badge, both[1]->badge));
    // Each anchor lies on its own wire, and the arrow still points with the flow.
    EXPECT_DOUBLE_EQ(both[0]->anchor.y, 0);
    EXPECT_DOUBLE_EQ(both[1]->anchor.y, 12);
    EXPECT_EQ(both[1]->flow_dir, (Point{1, 0}));
    // A wire of one point has no badge.
    EXPECT_FALSE(place_badges({Route{{5, 5}}}, {size}, {})[0]);
}

TEST(NearestFreeSpot, TakesTheClosestGridPointWhereTheFootprintOverlapsNothing) {
    const Rect footprint{-84, -66, 84, 66};
    const auto at = [&](double x, double y) {
        return Rect{x + footprint.left, y + footprint.top, x + footprint.right,
                    y + footprint.bottom};
    };
    struct Case {
        const char* what;
        Point target;
        std::vector<Rect> taken;
        Point expected;
    };
    const std::vector<Case> cases{
        {"empty canvas: the grid point under the target", {10, -13}, {}, {0, -24}},
        {"a body on the centre: the nearest side where nothing overlaps",
         {0, 0},
         {at(0, 0)},
         {0, -144}},
        {"touching edges do not overlap", {0, 0}, {Rect{-84, 66, 84, 200}}, {0, 0}},
        {"a row of bodies: next free spot beside the row, not on a body",
         {0, 0},
         {at(-168, 0), at(0, 0), at(168, 0)},
         {0, -144}},
        {"a ring of eight around the target: beyond the ring",
         {0, 0},
         {at(-168, -144), at(0, -144), at(168, -144), at(-168, 0), at(168, 0), at(-168, 144),
          at(0, 144), at(168, 144), at(0, 0)},
         {0, -288}},
    };
    for (const Case& c : cases) {
        const Point p = nearest_free_spot(c.target, footprint, c.taken, 24.0);
        EXPECT_EQ(p, c.expected) << c.what << ": got " << p.x << ", " << p.y;
        EXPECT_EQ(std::fmod(p.x, 24.0), 0.0) << c.what;
        EXPECT_EQ(std::fmod(p.y, 24.0), 0.0) << c.what;
        for (const Rect& t : c.taken) {
            const Rect r = at(p.x, p.y);
            EXPECT_FALSE(r.left < t.right && t.left < r.right && r.top < t.bottom &&
                         t.top < r.bottom)
                << c.what;
        }
    }
    // Nothing free within reach: the grid point under the target, not a hang.
    EXPECT_EQ(nearest_free_spot({5, 5}, footprint, {Rect{-1e4, -1e4, 1e4, 1e4}}, 24.0, 20),
              (Point{0, 0}));
}

}  // namespace
}  // namespace orvane::routing

namespace orvane::routing {
namespace {

bool boxes_meet(const Rect& a, const Rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

TEST(RectIndex, FindsExactlyTheRectanglesWhoseBoxesMeetTheArea) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-3000.0, 3000.0), size(1.0, 200.0),
        wide(1.0, 6000.0);
    std::vector<Rect> rects;
    for (int k = 0; k < 2000; ++k) {
        // A few reach across many cells and are kept aside by the index.
        const double w = k % 97 == 0 ? wide(rng) : size(rng);
        const double h = k % 89 == 0 ? wide(rng) : size(rng);
        rects.push_back(Rect::from_xywh(pos(rng), pos(rng), w, h));
    }
    RectIndex index(rects);
    const auto check = [&](const Rect& area) {
        std::vector<std::size_t> expected;
        for (std::size_t k = 0; k < index.rects().size(); ++k)
            if (boxes_meet(index.rects()[k], area))
                expected.push_back(k);
        ASSERT_EQ(index.near(area), expected)
            << area.left << " " << area.top << " " << area.right << " " << area.bottom;
    };
    for (int q = 0; q < 400; ++q) {
        // Points, small boxes, and areas wider than the whole field.
        const double w = q % 3 == 0 ? 0.0 : q % 3 == 1 ? size(rng) : 4.0 * wide(rng);
        check(Rect::from_xywh(pos(rng), pos(rng), w, q % 2 ? w : size(rng)));
    }
    // Rectangles filed later are found as well, and an edge that only touches counts.
    index.insert({5000.0, 5000.0, 5010.0, 5010.0});
    check({5010.0, 4990.0, 5020.0, 5000.0});
    EXPECT_EQ(index.bounds().right, std::max(5010.0, index.bounds().right));
}

// Length plus a bend penalty per corner: what the router minimises.
double route_cost(const Route& r) {
    double cost = 0.0;
    for (std::size_t i = 0; i + 1 < r.size(); ++i)
        cost += std::abs(r[i + 1].x - r[i].x) + std::abs(r[i + 1].y - r[i].y);
    return cost + BEND_PENALTY * static_cast<double>(r.size() > 2 ? r.size() - 2 : 0);
}

// The wire between its leads (which start on the port, inside the body's
// margin) enters no obstacle.
bool clear_of_all(const Route& r, const std::vector<Rect>& obstacles) {
    for (std::size_t i = 1; i + 2 < r.size(); ++i)
        if (!segment_clear(r[i], r[i + 1], obstacles))
            return false;
    return true;
}

// A 14 x 10 grid of bodies, each moved up to 30 units either way: their
// centres and their obstacles.
std::pair<std::vector<Point>, std::vector<Rect>> jittered_grid(std::mt19937& rng) {
    std::uniform_int_distribution<int> jitter(-30, 30);
    std::vector<Point> centres;
    std::vector<Rect> obstacles;
    for (int i = 0; i < 140; ++i) {
        const Point c{120.0 + 230.0 * (i % 14) + jitter(rng),
                      110.0 + 175.0 * (i / 14) + jitter(rng)};
        centres.push_back(c);
        obstacles.push_back(body_at(c.x, c.y));
    }
    return {centres, obstacles};
}

TEST(ConnectionRoute, AmongFiledObstaclesIsClearOfEveryOneAndCostsAtMostALaneMoreThanAmongAll) {
    // A jittered 14 x 10 grid of bodies; wires to a neighbour, a few rows
    // down, and across the field, whose windows must widen to find a way.
    std::mt19937 rng(11);
    const auto [centres, obstacles] = jittered_grid(rng);
    const RectIndex index(obstacles);
    std::uniform_int_distribution<int> pick(0, 139);
    for (int w = 0; w < 60; ++w) {
        const int from = pick(rng);
        const int to = w % 3 == 0 ? (from + 1) % 140 : w % 3 == 1 ? (from + 42) % 140 : pick(rng);
        if (from == to)
            continue;
        const Point a = centres[static_cast<std::size_t>(from)];
        const Point b = centres[static_cast<std::size_t>(to)];
        const Point p1{a.x + 67, a.y}, p2{b.x - 67, b.y};
        const Route windowed = connection_route(p1, a, p2, b, index);
        const Route plain = connection_route(p1, a, p2, b, obstacles);
        ASSERT_TRUE(clear_of_all(windowed, obstacles)) << from << " -> " << to;
        // Fewer obstacles offer fewer lanes: a bend may sit a lane further out.
        EXPECT_LE(route_cost(windowed), route_cost(plain) + 2.0 * LANE_CLEARANCE + 1e-6)
            << from << " -> " << to;
        EXPECT_GE(route_cost(windowed), route_cost(plain) - 2.0 * LANE_CLEARANCE - 1e-6)
            << from << " -> " << to;
    }
}

TEST(ConnectionRoute, AWindowHoldingEveryObstacleGivesExactlyThePlainRoute) {
    const std::vector<Rect> obstacles = {body_at(300, 200), body_at(150, 120), body_at(420, 90)};
    const Point a{0, 0}, b{600, 260};
    EXPECT_EQ(connection_route({67, 0}, a, {533, 260}, b, RectIndex(obstacles)),
              connection_route({67, 0}, a, {533, 260}, b, obstacles));
}

// Wires routed together over several threads share one index of obstacles:
// each must get exactly the route it gets alone.
TEST(ConnectionRoutes, ManyWiresOverSeveralThreadsGetTheRoutesTheyGetOneAtATime) {
    std::mt19937 rng(5);
    const auto [centres, obstacles] = jittered_grid(rng);
    const RectIndex index(obstacles);
    std::vector<WireEnds> wires;
    std::uniform_int_distribution<int> pick(0, 139);
    for (int w = 0; w < 300; ++w) {
        const int from = pick(rng);
        const int to = w % 3 == 0 ? (from + 1) % 140 : w % 3 == 1 ? (from + 29) % 140 : pick(rng);
        const Point a = centres[static_cast<std::size_t>(from)];
        const Point b = centres[static_cast<std::size_t>(to)];
        wires.push_back({{a.x + 67, a.y}, a, {b.x - 67, b.y}, b});
    }
    std::vector<Route> alone;
    for (const WireEnds& w : wires)
        alone.push_back(connection_route(w.p1, w.c1, w.p2, w.c2, index));
    for (const std::size_t workers : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(connection_routes(wires, index, workers), alone);
    }
    EXPECT_TRUE(connection_routes({}, index, 4).empty());
}

}  // namespace
}  // namespace orvane::routing
