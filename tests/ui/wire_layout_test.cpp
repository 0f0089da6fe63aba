// The schematic of every worked example and sample reads at a glance: after
// separation no two wires run along one line for more than a few units, no
// wire runs through a component body or across a name label, and no badge
// covers another badge, a component body or a name label. Checked on the
// geometry of the rendered scene, not on pixels, as built and after the
// project went through a recovery snapshot.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRectF>
#include <filesystem>
#include <string>
#include <vector>

#include "domain/examples.h"
#include "fixtures.h"
#include "ui/autosave.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"

namespace orvane::examples {
// Test names and failures show the example's id, not the record's bytes.
void PrintTo(const ExampleSpec& spec, std::ostream* os) {
    *os << spec.example_id;
}
}  // namespace orvane::examples

namespace orvane::ui {
namespace {

// Longest stretch two different wires may share on one line.
constexpr double SHARED_LIMIT = 3.0;

struct Segment {
    routing::Point a, b;
    bool horizontal() const { return std::abs(a.y - b.y) < 1e-6; }
};

std::vector<Segment> segments(const routing::Route& r) {
    std::vector<Segment> out;
    for (std::size_t i = 0; i + 1 < r.size(); ++i)
        out.push_back({r[i], r[i + 1]});
    return out;
}

// The length along which two parallel segments lie on one line (closer than
// one unit, the pen width), 0 when they are not parallel or not aligned.
double shared_length(const Segment& s, const Segment& t) {
    if (s.horizontal() != t.horizontal())
        return 0.0;
    if (s.horizontal()) {
        if (std::abs(s.a.y - t.a.y) >= 1.0)
            return 0.0;
        return std::min(std::max(s.a.x, s.b.x), std::max(t.a.x, t.b.x)) -
               std::max(std::min(s.a.x, s.b.x), std::min(t.a.x, t.b.x));
    }
    if (std::abs(s.a.x - t.a.x) >= 1.0)
        return 0.0;
    return std::min(std::max(s.a.y, s.b.y), std::max(t.a.y, t.b.y)) -
           std::max(std::min(s.a.y, s.b.y), std::min(t.a.y, t.b.y));
}

std::string route_text(const routing::Route& r) {
    std::string t;
    for (const routing::Point& p : r)
        t += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return t;
}

bool overlap(const QRectF& a, const QRectF& b) {
    return a.intersected(b).width() > 1e-6 && a.intersected(b).height() > 1e-6;
}

std::vector<examples::ExampleSpec> every_project() {
    std::vector<examples::ExampleSpec> all = examples::EXAMPLES;
    all.insert(all.end(), examples::SAMPLES.begin(), examples::SAMPLES.end());
    return all;
}

// How far a segment runs inside a rectangle (0 when it only touches an edge
// or stays within `tolerance` of one).
double length_inside(const Segment& s, const QRectF& r, double tolerance = 1.0) {
    const QRectF inner = r.adjusted(tolerance, tolerance, -tolerance, -tolerance);
    if (inner.isEmpty())
        return 0.0;
    if (s.horizontal()) {
        if (s.a.y <= inner.top() || s.a.y >= inner.bottom())
            return 0.0;
        return std::max(0.0, std::min(std::max(s.a.x, s.b.x), inner.right()) -
                                 std::max(std::min(s.a.x, s.b.x), inner.left()));
    }
    if (s.a.x <= inner.left() || s.a.x >= inner.right())
        return 0.0;
    return std::max(0.0, std::min(std::max(s.a.y, s.b.y), inner.bottom()) -
                             std::max(std::min(s.a.y, s.b.y), inner.top()));
}

void expect_readable_layout(MainWindow& w);

class WireLayout : public ::testing::TestWithParam<examples::ExampleSpec> {};

TEST_P(WireLayout, WiresKeepTheirOwnLanesAndBadgesCoverNothing) {
    MainWindow w(GetParam().build());
    expect_readable_layout(w);
}

// The project as a recovery snapshot holds it, restored into a window the way
// the start-up offer does.
TEST_P(WireLayout, TheSameAfterARecoverySnapshot) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("orvane_wire_layout_" + GetParam().example_id + "_" +
                                       std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::remove_all(dir);
    std::unique_ptr<MainWindow> before = testing::window_recovering_into(dir / "recovery");
    before->load_example(GetParam().build);
    before->document->mark_unsaved();
    ASSERT_TRUE(before->autosave->perform_autosave());
    const Project restored = before->autosave->load_recovery();
    before.reset();
    std::unique_ptr<MainWindow> after = testing::window_recovering_into(dir / "other");
    after->document->replace_project(restored, std::nullopt);
    expect_readable_layout(*after);
    after.reset();
    std::filesystem::remove_all(dir);
}

void expect_readable_layout(MainWindow& w) {
    std::vector<ConnectionItem*> wires;
    for (const auto& [id, wire] : w.canvas->connection_items)
        wires.push_back(wire);

    for (std::size_t i = 0; i < wires.size(); ++i) {
        const routing::Route& route = wires[i]->route();
        ASSERT_GE(route.size(), 2u);
        // Still a wire from outlet to inlet of horizontal and vertical steps.
        EXPECT_EQ(route.front(), wires[i]->routed().front());
        EXPECT_EQ(route.back(), wires[i]->routed().back());
        for (const Segment& s : segments(route))
            EXPECT_TRUE(std::abs(s.a.x - s.b.x) < 1e-6 || std::abs(s.a.y - s.b.y) < 1e-6)
                << wires[i]->badge_text().toStdString();
        for (std::size_t j = i + 1; j < wires.size(); ++j)
            for (const Segment& s : segments(route))
                for (const Segment& t : segments(wires[j]->route()))
                    EXPECT_LE(shared_length(s, t), SHARED_LIMIT)
                        << wires[i]->badge_text().toStdString() << " and "
                        << wires[j]->badge_text().toStdString() << " share a lane at (" << s.a.x
                        << ", " << s.a.y << ")" << route_text(route) << " / "
                        << route_text(wires[j]->route());
    }

    std::vector<std::pair<std::string, QRectF>> covered;
    for (const auto& [id, item] : w.canvas->component_items) {
        covered.push_back({item->component.name + " body", item->body_scene_rect()});
        covered.push_back({item->component.name + " label", label_scene_rect(*item)});
    }
    // Wires go round bodies and names.
    for (ConnectionItem* wire : wires)
        for (const Segment& s : segments(wire->route()))
            for (const auto& [what, rect] : covered)
                EXPECT_EQ(length_inside(s, rect), 0.0)
                    << wire->badge_text().toStdString() << " runs across " << what << " at ("
                    << s.a.x << ", " << s.a.y << ")-(" << s.b.x << ", " << s.b.y << ")";
    for (ConnectionItem* wire : wires) {
        const auto badge = wire->badge_rect();
        ASSERT_TRUE(badge);
        for (const auto& [what, rect] : covered)
            EXPECT_FALSE(overlap(*badge, rect))
                << "badge " << wire->badge_text().toStdString() << " covers " << what;
        covered.push_back({"badge " + wire->badge_text().toStdString(), *badge});
        // The badge sits beside its own wire, with the arrowhead on the wire.
        ASSERT_TRUE(wire->anchor());
        const routing::Point anchor{wire->anchor()->x(), wire->anchor()->y()};
        bool on_wire = false;
        for (const Segment& s : segments(wire->route()))
            on_wire = on_wire || (std::min(s.a.x, s.b.x) - 1e-6 <= anchor.x &&
                                  anchor.x <= std::max(s.a.x, s.b.x) + 1e-6 &&
                                  std::min(s.a.y, s.b.y) - 1e-6 <= anchor.y &&
                                  anchor.y <= std::max(s.a.y, s.b.y) + 1e-6);
        EXPECT_TRUE(on_wire) << wire->badge_text().toStdString();
        EXPECT_TRUE(wire->shape().contains(badge->center()));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryExample, WireLayout, ::testing::ValuesIn(every_project()),
                         [](const auto& param_info) { return param_info.param.example_id; });

}  // namespace
}  // namespace orvane::ui
