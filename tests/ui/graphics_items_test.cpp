#include "ui/graphics_items.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest/QTest>
#include <cmath>

#include "fixtures.h"
#include "ui/main_window.h"
#include "ui/scene.h"

namespace orvane::ui {
namespace {

QPointF local_port(ComponentItem* item, PortDirection direction, int index) {
    return item->port_scene_pos(direction, index) - item->pos();
}

bool near(QPointF a, QPointF b) {
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

// The scene rendered four times enlarged, so that thin strokes cover whole pixels.
struct Rendering {
    QImage image;
    QRectF area;
    QColor at(QPointF scene_point) const {
        const QPointF p = (scene_point - area.topLeft()) * 4.0;
        return image.pixelColor(static_cast<int>(p.x()), static_cast<int>(p.y()));
    }
};

Rendering render(QGraphicsScene& scene, QRectF area) {
    Rendering r{QImage(static_cast<int>(area.width() * 4), static_cast<int>(area.height() * 4),
                       QImage::Format_ARGB32),
                area};
    r.image.fill(Qt::white);
    QPainter painter(&r.image);
    scene.render(&painter, QRectF(QPointF(0, 0), r.image.size()), area);
    return r;
}

TEST(PortLocalPositions, FollowTheKindsPortCounts) {
    struct Case {
        std::string kind;
        std::vector<QPointF> inlets, outlets;
    };
    const std::vector<Case> cases = {
        {"Source", {}, {{67, 0}}},
        {"Sink", {{-67, 0}}, {}},
        {"Boiler", {{-67, 0}}, {{67, 0}}},
        {"Bend", {{-67, 0}}, {{0, 44}}},
        {"Recuperator", {{-67, -9}, {-67, 9}}, {{67, -9}, {67, 9}}},
        {"Mixer", {{-67, -9}, {-67, 9}}, {{67, 0}}},
        {"Splitter", {{-67, 0}}, {{67, -9}, {67, 9}}},
        {"Smiley Face", {}, {}},
    };
    for (const Case& c : cases) {
        const ComponentSpec& spec = COMPONENT_SPECS.at(c.kind);
        EXPECT_EQ(_port_local_positions(c.kind, PortDirection::In, spec.inputs), c.inlets)
            << c.kind;
        EXPECT_EQ(_port_local_positions(c.kind, PortDirection::Out, spec.outputs), c.outlets)
            << c.kind;
    }
    EXPECT_TRUE(_port_local_positions("Boiler", PortDirection::In, 0).empty());
    EXPECT_EQ(_port_local_positions("Boiler", PortDirection::In, 3),
              (std::vector<QPointF>{{-67, -18}, {-67, 0}, {-67, 18}}));
}

TEST(WavePath, NinetyOnePointsFirstSwingingDown) {
    const QPainterPath wave = _wave_path(-31, 31, 10.5, 2.5);
    ASSERT_EQ(wave.elementCount(), 91);
    EXPECT_TRUE(wave.elementAt(0).isMoveTo());
    EXPECT_DOUBLE_EQ(wave.elementAt(0).x, -31);
    EXPECT_DOUBLE_EQ(wave.elementAt(90).x, 31);
    EXPECT_GT(wave.elementAt(5).y, 0);             // y grows downwards: below the axis first
    EXPECT_NEAR(wave.elementAt(9).y, 10.5, 1e-9);  // t = 0.1: the first crest
}

TEST(ComponentItem, PortsTooltipsAndRotation) {
    Project project;
    Component& recuperator = project.add_component("Recuperator", 100, 200);
    Component& bend = project.add_component("Bend", 400, 200);
    SystemScene scene;
    auto* rec = new ComponentItem(recuperator);
    auto* bnd = new ComponentItem(bend);
    scene.addItem(rec);
    scene.addItem(bnd);

    EXPECT_TRUE(near(local_port(rec, PortDirection::In, 0), {-67, -9}));
    EXPECT_TRUE(near(local_port(rec, PortDirection::In, 1), {-67, 9}));
    EXPECT_TRUE(near(local_port(rec, PortDirection::Out, 1), {67, 9}));
    EXPECT_EQ(rec->ports().at({PortDirection::In, 1})->toolTip(), "Inlet 2");
    EXPECT_EQ(rec->ports().at({PortDirection::Out, 0})->toolTip(), "Outlet 1");
    // A kind without that port answers with the item's origin.
    EXPECT_EQ(rec->port_scene_pos(PortDirection::In, 5), QPointF(100, 200));

    bend.rotation = 90;
    bnd->setRotation(90);
    EXPECT_TRUE(near(local_port(bnd, PortDirection::Out, 0), {-44, 0}));
    EXPECT_TRUE(near(local_port(bnd, PortDirection::In, 0), {0, -67}));
    const routing::Rect obstacle = bnd->body_obstacle_rect();
    EXPECT_DOUBLE_EQ(obstacle.width(), 72 + 26);
    EXPECT_DOUBLE_EQ(obstacle.height(), 110 + 26);
    // The label's place turns with the symbol: 51 units right of the origin.
    EXPECT_TRUE(near(bnd->mapToScene(LABEL_LOCAL_RECT.center()) - bnd->pos(), {51, 0}));
}

// A component's ports get their click targets only when first needed; until
// then the component draws them itself, and nobody can tell the difference.
TEST(ComponentItem, DrawsItsPortsAlikeBeforeAndAfterTheirClickTargetsAreMade) {
    struct Case {
        const char* kind;
        double rotation;
        bool flipped;
    };
    const Case cases[] = {
        {"Recuperator", 0, false}, {"Bend", 90, false}, {"Mixer", 270, true}, {"Pump", 180, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Project project;
        Component& record = project.add_component(c.kind, 0, 0);
        record.rotation = c.rotation;
        record.flipped = c.flipped;
        QGraphicsScene scene;
        auto* item = new ComponentItem(record);
        scene.addItem(item);
        const QRectF area(-90, -90, 180, 180);
        EXPECT_FALSE(item->has_port_items());
        const QImage drawn_by_the_component = render(scene, area).image;
        EXPECT_FALSE(item->ports().empty());
        EXPECT_TRUE(item->has_port_items());
        EXPECT_EQ(render(scene, area).image, drawn_by_the_component);
    }
}

TEST(PortItem, StylesForHoverAndPending) {
    Project project;
    Component& pump = project.add_component("Pump", 0, 0);
    QGraphicsScene scene;
    auto* item = new ComponentItem(pump);
    scene.addItem(item);  // owned by the scene
    PortItem* inlet = item->ports().at({PortDirection::In, 0});
    PortItem* outlet = item->ports().at({PortDirection::Out, 0});
    const auto hover = [&](PortItem* port) {
        QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
        scene.sendEvent(port, &enter);
    };
    EXPECT_EQ(inlet->brush().color(), QColor("#ffffff"));
    EXPECT_EQ(outlet->brush().color(), QColor("#2076b5"));
    EXPECT_EQ(inlet->pen().color(), QColor("#32434f"));
    EXPECT_DOUBLE_EQ(inlet->pen().widthF(), 1.4);
    EXPECT_EQ(inlet->zValue(), 30);
    EXPECT_EQ(inlet->cursor().shape(), Qt::CrossCursor);

    hover(inlet);
    EXPECT_DOUBLE_EQ(inlet->scale(), 1.4);
    EXPECT_EQ(inlet->pen().color(), QColor("#d93636"));
    EXPECT_DOUBLE_EQ(inlet->pen().widthF(), 2.2);
    // Enlarged about the port point, which stays where it was.
    EXPECT_EQ(inlet->scene_pos(), QPointF(-67, 0));

    outlet->set_pending(true);
    hover(outlet);
    EXPECT_EQ(outlet->brush().color(), QColor("#ffd166"));
    EXPECT_EQ(outlet->pen().color(), QColor("#c77800"));
    EXPECT_DOUBLE_EQ(outlet->scale(), 1.4);
    outlet->set_pending(false);
    EXPECT_EQ(outlet->brush().color(), QColor("#2076b5"));
    EXPECT_DOUBLE_EQ(outlet->scale(), 1.0);
}

TEST(ComponentItem, SelectedOutlineAndHalo) {
    Project project;
    Component& boiler = project.add_component("Boiler", 0, 0);
    QGraphicsScene scene;  // no grid behind
    auto* item = new ComponentItem(boiler);
    scene.addItem(item);
    const QRectF area(-100, -80, 200, 160);
    auto halo_pixels = [&](const Rendering& r) {
        int dark = 0;
        for (double x = -45; x < 45; x += 0.25)
            dark += r.at({x, -38}).lightness() < 240 ? 1 : 0;
        return dark;
    };
    const Rendering plain = render(scene, area);
    EXPECT_EQ(plain.at({-50, 15}), QColor("#2d3e4b"));  // the body's left edge
    EXPECT_EQ(plain.at({-40, 20}).rgb(), QColor("#f9fbfc").rgb());
    EXPECT_EQ(halo_pixels(plain), 0);
    item->setSelected(true);
    const Rendering selected = render(scene, area);
    EXPECT_EQ(selected.at({-50, 15}), QColor("#1261a0"));
    EXPECT_EQ(selected.at({-40, 20}).rgb(), QColor("#e4f1fb").rgb());
    EXPECT_GT(halo_pixels(selected), 40);  // dashed: some of the row
    EXPECT_LT(halo_pixels(selected), 360);
}

TEST(ComponentKindIcon, EveryKindIs140By76WithSomethingDrawn) {
    for (const auto& [kind, spec] : COMPONENT_SPECS) {
        const QIcon icon = component_kind_icon(kind);
        ASSERT_FALSE(icon.isNull()) << kind;
        const QImage image = icon.pixmap(QSize(140, 76)).toImage();
        EXPECT_EQ(image.size(), QSize(140, 76)) << kind;
        // Something is drawn on the vertical centre line of the symbol.
        bool drawn = false;
        for (int x = 0; x < 140 && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, 38)) > 0;
        EXPECT_TRUE(drawn) << kind;
    }
    const QImage face = component_kind_icon("Smiley Face").pixmap(QSize(140, 76)).toImage();
    EXPECT_EQ(face.pixelColor(70, 30), QColor("#ffe27a"));  // centred face
    EXPECT_EQ(qAlpha(face.pixel(5, 38)), 0);                // no stems
}

TEST(ComponentKindIcon, BoundariesAndMachinesLookDifferent) {
    const auto image = [](const char* kind) {
        return component_kind_icon(kind).pixmap(QSize(140, 76)).toImage();
    };
    // The library showed the Source and the Pump as one picture: a circle
    // with a dark triangle in its middle.
    const QColor outline(DEFAULT_OUTLINE);
    EXPECT_EQ(image("Pump").pixelColor(72, 38).rgb(), outline.rgb());
    EXPECT_NE(image("Source").pixelColor(72, 38).rgb(), outline.rgb());
    EXPECT_NE(image("Source"), image("Sink"));
    EXPECT_NE(image("Pump"), image("Compressor"));
}

// A drag repaints only what items say they cover: anything painted outside an
// item's bounding rectangle stays behind on the grid as a trace.
TEST(ComponentItemPaint, StaysInsideItsBoundingRectangleForEveryKindAndTurn) {
    QStyleOptionGraphicsItem option;
    for (const auto& [kind, spec] : COMPONENT_SPECS) {
        for (const double rotation : {0.0, 90.0, 180.0, 270.0}) {
            for (const bool selected : {false, true}) {
                Component record;
                record.kind = kind;
                record.name = "Feedwater Heater Number 12 of the West Train";
                record.rotation = rotation;
                record.flipped = selected;  // both ways round, over the cases
                QGraphicsScene scene;
                auto* item = new ComponentItem(record);
                scene.addItem(item);
                item->setRotation(rotation);
                item->setSelected(selected);
                QImage image(600, 600, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                const QTransform to_image =
                    item->sceneTransform() * QTransform::fromTranslate(300, 300);
                {
                    QPainter painter(&image);
                    painter.setTransform(to_image);
                    item->paint(&painter, &option, nullptr);
                }
                const QRect allowed = to_image.mapRect(item->boundingRect()).toAlignedRect();
                int outside = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (qAlpha(image.pixel(x, y)) > 0 && !allowed.contains(x, y))
                            ++outside;
                EXPECT_EQ(outside, 0)
                    << kind << " turned " << rotation << (selected ? ", selected" : "");
            }
        }
    }
}

// Two boilers in a window, side by side and 200 apart.
struct DragFixture : ::testing::Test {
    MainWindow window;
    ComponentItem* left = nullptr;
    ComponentItem* right = nullptr;
    void SetUp() override {
        Component& a = window.document->project().add_component("Boiler", 0, 0);
        Component& b = window.document->project().add_component("Boiler", 200, 0);
        window.document->commit("Edit");
        left = testing::item_of(window, a);
        right = testing::item_of(window, b);
    }
};

TEST_F(DragFixture, ABodyMayNotBeDraggedOntoAnother) {
    // The other body starts at x = 145. Shrunk by 2, the moved body
    // [x - 53, x + 53] first meets it beyond x = 92, an overlap of 2.
    auto blocked = [&](double x) {
        return left->blocked_drag_position(QPointF(x, 0), true).has_value();
    };
    EXPECT_FALSE(blocked(90.0));  // edges touch
    EXPECT_FALSE(blocked(92.0));  // overlapping by 2
    EXPECT_TRUE(blocked(92.01));
    EXPECT_TRUE(blocked(150.0));
    EXPECT_FALSE(blocked(-300.0));
    // A refused step keeps the item where it is.
    EXPECT_EQ(*left->blocked_drag_position(QPointF(150, 0), true), QPointF(0, 0));
    // Without a held button (the program moving it) nothing is refused.
    EXPECT_FALSE(left->blocked_drag_position(QPointF(150, 0), false));
    // Items that move together are not tested against each other.
    left->setSelected(true);
    right->setSelected(true);
    EXPECT_FALSE(blocked(150.0));
}

TEST_F(DragFixture, ProgramPlacedPositionsAreAlwaysTaken) {
    left->setPos(190, 10);  // on top of the other body
    EXPECT_EQ(left->pos(), QPointF(190, 10));
    EXPECT_EQ(left->component.x, 190.0);
    EXPECT_EQ(left->component.y, 10.0);
}

TEST_F(DragFixture, MouseDragStopsAtTheNeighbour) {
    window.show();
    QApplication::processEvents();
    window.canvas->view->centerOn(100, 0);
    QApplication::processEvents();
    QWidget* viewport = window.canvas->view->viewport();
    const QPoint start = window.canvas->view->mapFromScene(QPointF(-20, 20));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    for (int dx = 10; dx <= 200; dx += 10)
        QTest::mouseMove(viewport, start + QPoint(dx, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, start + QPoint(200, 0));
    // Dragged right until the next step would have overlapped by more than 2.
    EXPECT_GT(left->pos().x(), 50.0);
    EXPECT_LE(left->pos().x(), 92.0);
    EXPECT_EQ(left->component.x, left->pos().x());
    EXPECT_EQ(right->pos(), QPointF(200, 0));
}

}  // namespace
}  // namespace orvane::ui
