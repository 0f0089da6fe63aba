/*
 * Drives the canvas editor through a real MainWindow and compares what one edit leaves in several
 * places: the document's project, the graphics items in the scene, the feature tree and the status
 * bar. Some tests call canvas methods or emit widget signals directly; others send mouse events to
 * the view's viewport and first show the window and process events, because screen positions
 * depend on its laid-out size. Components added straight to the project get their items through
 * commit, and _mark_clean then resets the dirty flag so that a later check sees just the edit
 * under test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsLineItem>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest/QTest>
#include <cmath>

#include "common/json.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "ui/component_library.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/scene.h"

namespace orvane::ui {
namespace {

using testing::item_of;
using testing::status_message;
using testing::wire_of;

// A window over: Boiler 1 (0, 0), Turbine 1 (300, 0), Pump 1 (0, 200), all in Loop 1.
struct Canvas : ::testing::Test {
    MainWindow w;
    // These point into the document's project. Tests go on reading through them after adding
    // components and after undo, so neither may move or replace the objects. After a component is
    // deleted its pointer must not be used.
    Component* boiler = nullptr;
    Component* turbine = nullptr;
    Component* pump = nullptr;
    void SetUp() override {
        boiler = &w.document->project().add_component("Boiler", 0, 0);
        turbine = &w.document->project().add_component("Turbine", 300, 0);
        pump = &w.document->project().add_component("Pump", 0, 200);
        w.document->commit("Edit");
        // The commit above leaves the project changed. Without this reset the tests that expect
        // is_dirty() to be false would fail from the start.
        w._mark_clean();
    }
    // Makes a connection the way a user does, an outlet click and then an inlet click, but without
    // the mouse, so the window need not be shown. It does not check the outcome; a refused pair
    // leaves the project as it was.
    void connect_ports(const Component& from, int out, const Component& to, int in) {
        w.canvas->port_clicked(from.id, PortDirection::Out, out);
        w.canvas->port_clicked(to.id, PortDirection::In, in);
    }
};

TEST(AddComponentAtCenter, EachLandsOnAFreeGridSpotNearTheCentreNeverOnABody) {
    MainWindow w;
    w.show();
    QApplication::processEvents();
    // Read after the window is shown and its events are handled, since the viewport gets its final
    // size then. The placement is measured against this point.
    const QPointF centre = w.canvas->view->mapToScene(w.canvas->view->viewport()->rect().center());
    // The tutorial's five, then more of one kind, as the library adds them.
    const QStringList kinds{"Source", "Compressor", "Heater", "Turbine",
                            "Sink",   "Heater",     "Heater", "Heater"};
    for (const QString& kind : kinds)
        emit w.library->add_requested(kind);
    const auto& components = w.document->project().components;
    ASSERT_EQ(components.size(), static_cast<size_t>(kinds.size()));
    for (const Component& c : components) {
        // A remainder of zero means a multiple of the spacing. It works left of and above the
        // origin as well: fmod gives -0.0 there, which compares equal to 0.0.
        EXPECT_EQ(std::fmod(c.x, GRID_SPACING), 0.0) << c.name;
        EXPECT_EQ(std::fmod(c.y, GRID_SPACING), 0.0) << c.name;
        EXPECT_EQ(item_of(w, c)->pos(), QPointF(c.x, c.y));
        // Near the centre: eight fit within two footprints of it.
        EXPECT_LT(std::hypot(c.x - centre.x(), c.y - centre.y()), 2 * 168.0) << c.name;
        // Each pair is compared, in both orders, by the rectangles the items take up in the scene,
        // not by the distance between their centres.
        for (const Component& other : components) {
            if (&other == &c)
                continue;
            EXPECT_FALSE(item_of(w, c)->sceneBoundingRect().intersects(
                item_of(w, other)->sceneBoundingRect()))
                << c.name << " lies on " << other.name;
        }
    }
    // The first component finds the canvas empty, so it gets the grid column nearest to the
    // centre. The later ones have to make way.
    EXPECT_EQ(components.front().x, std::round(centre.x() / GRID_SPACING) * GRID_SPACING);
    // The message is that of the last addition. Names are numbered per kind: four of the eight are
    // heaters, so the last is Heater 4 and not 8.
    EXPECT_EQ(status_message(w), "Added Heater 4 to Loop 1");
    EXPECT_TRUE(w.document->is_dirty());
}

TEST_F(Canvas, InletFirstOnlyHints) {
    // A connection has a direction and starts at its outlet. An inlet clicked first must leave
    // nothing behind, neither in the canvas state nor as a mark on the port.
    w.canvas->port_clicked(turbine->id, PortDirection::In, 0);
    EXPECT_EQ(status_message(w), "Start a connection from an outlet port.");
    EXPECT_FALSE(w.canvas->pending_port());
    EXPECT_FALSE(w.canvas->port_item(turbine->id, PortDirection::In, 0)->pending());
    EXPECT_TRUE(w.document->project().connections.empty());
}

// The dashed line the canvas draws from a chosen outlet, if any.
QGraphicsLineItem* rubber_band(MainWindow& w) {
    // The cast matches the exact item type, and wires have a type of their own, so they are passed
    // over. This holds as long as the canvas puts no other plain line item in the scene; the first
    // one found is returned.
    for (QGraphicsItem* item : w.canvas->scene->items())
        if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item))
            return line;
    return nullptr;
}

TEST_F(Canvas, ConnectModeDrawsALineToThePointerAndMarksTheInletsItMayEndAt) {
    // This loop has a fluid of its own setting but is Water like many others, so what keeps the
    // cooler from being a target is its loop and not a difference in name. The cooler's loop_id is
    // set before the commit, so that its items are built for the right loop.
    Loop& other = w.document->project().add_loop("Brine", "Water", 1.0);
    Component& cooler = w.document->project().add_component("Pump", 0, 400);
    cooler.loop_id = other.id;
    w.document->commit("Edit");
    w.resize(1000, 700);
    w.show();
    w.canvas->set_mode(CanvasMode::Connect);
    QApplication::processEvents();
    // Connect mode by itself draws nothing; the line needs a chosen outlet.
    EXPECT_EQ(rubber_band(w), nullptr);

    // Click the boiler's outlet on the screen.
    QGraphicsView* view = w.canvas->view;
    const QPoint outlet =
        view->mapFromScene(w.canvas->port_item(boiler->id, PortDirection::Out, 0)->scene_pos());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, outlet);
    ASSERT_TRUE(w.canvas->pending_port());
    QGraphicsLineItem* line = rubber_band(w);
    ASSERT_NE(line, nullptr);
    // The line starts exactly at the port, although the click came at a whole pixel that may lie
    // slightly beside it.
    EXPECT_EQ(line->line().p1(),
              w.canvas->port_item(boiler->id, PortDirection::Out, 0)->scene_pos());
    // It follows the pointer.
    const QPoint somewhere = outlet + QPoint(120, 90);
    // The same line item is read again afterwards, so following the pointer must update it in
    // place and not create a new one.
    QTest::mouseMove(view->viewport(), somewhere);
    QApplication::processEvents();
    EXPECT_EQ(line->line().p2(), view->mapToScene(somewhere));

    // Inlets of the other components in the loop are marked; the boiler's own
    // inlet and a component of another loop are not.
    EXPECT_TRUE(w.canvas->port_item(turbine->id, PortDirection::In, 0)->target());
    EXPECT_TRUE(w.canvas->port_item(pump->id, PortDirection::In, 0)->target());
    EXPECT_FALSE(w.canvas->port_item(boiler->id, PortDirection::In, 0)->target());
    EXPECT_FALSE(w.canvas->port_item(cooler.id, PortDirection::In, 0)->target());
    // Outlets are never an end for a stream, so the turbine's stays unmarked although its inlet is
    // marked.
    EXPECT_FALSE(w.canvas->port_item(turbine->id, PortDirection::Out, 0)->target());

    // Ending on an inlet draws the stream and clears the line and the marks.
    const QPoint inlet =
        view->mapFromScene(w.canvas->port_item(turbine->id, PortDirection::In, 0)->scene_pos());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, inlet);
    EXPECT_EQ(w.document->project().connections.size(), 1u);
    EXPECT_EQ(rubber_band(w), nullptr);
    EXPECT_FALSE(w.canvas->port_item(turbine->id, PortDirection::In, 0)->target());
    EXPECT_FALSE(w.canvas->port_item(pump->id, PortDirection::In, 0)->target());

    // Leaving Connect mode mid-way takes the line away too.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, outlet);
    // The boiler's outlet already carries a stream, yet clicking it starts a new attempt. The old
    // stream would be replaced when that attempt ends on an inlet, and here it never does.
    ASSERT_NE(rubber_band(w), nullptr);
    w.canvas->set_mode(CanvasMode::Select);
    EXPECT_EQ(rubber_band(w), nullptr);
    EXPECT_FALSE(w.canvas->port_item(pump->id, PortDirection::In, 0)->target());
}

TEST_F(Canvas, OutletThenInletMakesOneRoutedWire) {
    w.canvas->port_clicked(boiler->id, PortDirection::Out, 0);
    EXPECT_EQ(status_message(w), "Outlet selected - now click an inlet port.");
    // Between the two clicks the canvas remembers the outlet and the port item shows it. Both must
    // be set here and both cleared after the second click, since they are kept separately.
    ASSERT_TRUE(w.canvas->pending_port());
    EXPECT_TRUE(w.canvas->port_item(boiler->id, PortDirection::Out, 0)->pending());

    w.canvas->port_clicked(turbine->id, PortDirection::In, 0);
    ASSERT_EQ(w.document->project().connections.size(), 1u);
    const Connection& s = w.document->project().connections.front();
    EXPECT_EQ(status_message(w), "Connected: State 1");
    EXPECT_FALSE(w.canvas->pending_port());
    EXPECT_FALSE(w.canvas->port_item(boiler->id, PortDirection::Out, 0)->pending());
    EXPECT_TRUE(w.document->is_dirty());
    ASSERT_EQ(w.canvas->connection_items.size(), 1u);
    // The ports lie 67 from the component's centre: the outlet at 0 + 67 = 67, the inlet at 300 -
    // 67 = 233. Both have height 0, so the route is one straight piece with two points.
    EXPECT_EQ(wire_of(w, s)->route(), (routing::Route{{67, 0}, {233, 0}}));
    // The new state is listed in the feature tree.
    const QTreeWidgetItem* states = w.feature_tree->topLevelItem(0)->child(1);
    // Under a loop's row, child 0 holds the devices and child 1 the states. The count is asserted
    // because child(0) is followed next.
    ASSERT_EQ(states->childCount(), 1);
    EXPECT_EQ(states->child(0)->text(0), "State 1");
}

TEST_F(Canvas, ConnectingAnOutletAgainReplacesItsStream) {
    connect_ports(*boiler, 0, *turbine, 0);
    // Copied as text, because the connection it is read from goes away with the second connect.
    const std::string old_id = w.document->project().connections.front().id;
    connect_ports(*boiler, 0, *pump, 0);
    ASSERT_EQ(w.document->project().connections.size(), 1u);
    EXPECT_EQ(w.canvas->connection_items.size(), 1u);
    EXPECT_EQ(w.canvas->connection_items.get(old_id), nullptr);
    // The canvas map may already be right while the old wire is still drawn, so the scene itself
    // is counted too.
    int wires = 0;
    for (QGraphicsItem* item : w.canvas->scene->items())
        if (item->type() == CONNECTION_ITEM_TYPE)
            ++wires;
    EXPECT_EQ(wires, 1);
    EXPECT_EQ(w.document->project().connections.front().to_component, pump->id);
    EXPECT_EQ(w.feature_tree->topLevelItem(0)->child(1)->childCount(), 1);
}

TEST_F(Canvas, RefusedSecondClicks) {
    struct Case {
        PortDirection direction;
        bool same_component;
        const char* expected;
    };
    const Case cases[] = {
        {PortDirection::Out, false, "Connections must end on an inlet port."},
        {PortDirection::In, true, "Cannot connect a component to itself."},
    };
    // Each case begins with a valid outlet click and ends with a refusal that drops it. If a
    // refusal kept the outlet, the first click of the next case would be taken as a second one.
    for (const Case& c : cases) {
        w.canvas->port_clicked(turbine->id, PortDirection::Out, 0);
        const Component& target = c.same_component ? *turbine : *boiler;
        w.canvas->port_clicked(target.id, c.direction, 0);
        EXPECT_EQ(status_message(w), c.expected);
        EXPECT_FALSE(w.canvas->pending_port());
        EXPECT_FALSE(w.canvas->port_item(turbine->id, PortDirection::Out, 0)->pending());
        EXPECT_TRUE(w.document->project().connections.empty());
    }
    // A second outlet click does not start a new attempt.
    w.canvas->port_clicked(turbine->id, PortDirection::Out, 0);
    w.canvas->port_clicked(boiler->id, PortDirection::Out, 0);
    EXPECT_FALSE(w.canvas->pending_port());
    // Covers the cases above as well: no refused attempt may mark the project as changed.
    EXPECT_FALSE(w.document->is_dirty());
}

TEST_F(Canvas, CrossLoopConnectionIsRefusedWithTheModelsWords) {
    w.document->project().add_loop("Second", "R134a", 0.05);
    // The evaporator gets no loop explicitly. It lands in the loop just added, and the refusal
    // below depends on that.
    Component& evaporator = w.document->project().add_component("Evaporator", 0, 400);
    w.document->commit("Edit");
    w._mark_clean();
    w.canvas->port_clicked(boiler->id, PortDirection::Out, 0);
    w.canvas->port_clicked(evaporator.id, PortDirection::In, 0);
    // The expected text comes from the error class itself, so the wording can change in one place
    // without breaking this test.
    EXPECT_EQ(status_message(w).toStdString(), CrossLoopConnectionError().what());
    EXPECT_TRUE(w.document->project().connections.empty());
    EXPECT_TRUE(w.canvas->connection_items.empty());
    EXPECT_FALSE(w.document->is_dirty());
}

TEST_F(Canvas, ChangingModeDropsThePendingOutlet) {
    w.canvas->port_clicked(boiler->id, PortDirection::Out, 0);
    ASSERT_TRUE(w.canvas->port_item(boiler->id, PortDirection::Out, 0)->pending());
    // Goes through the window's action and not set_mode, so the link from the action to the canvas
    // is covered too.
    w.action_connect->trigger();
    EXPECT_FALSE(w.canvas->pending_port());
    EXPECT_FALSE(w.canvas->port_item(boiler->id, PortDirection::Out, 0)->pending());
}

TEST_F(Canvas, ClickingAPortWithTheMouseNeverSelectsTheComponent) {
    w.show();
    QApplication::processEvents();
    // Halfway between the boiler at 0 and the turbine at 300, so that the ports at 67 and 233 are
    // both in view and can be clicked.
    w.canvas->view->centerOn(150, 0);
    QApplication::processEvents();
    const QPoint outlet = w.canvas->view->mapFromScene(QPointF(67, 0));
    const QPoint inlet = w.canvas->view->mapFromScene(QPointF(233, 0));
    QTest::mouseClick(w.canvas->view->viewport(), Qt::LeftButton, Qt::NoModifier, outlet);
    EXPECT_TRUE(w.canvas->pending_port());
    QTest::mouseClick(w.canvas->view->viewport(), Qt::LeftButton, Qt::NoModifier, inlet);
    EXPECT_EQ(w.document->project().connections.size(), 1u);
    EXPECT_FALSE(item_of(w, *boiler)->isSelected());
    EXPECT_FALSE(item_of(w, *turbine)->isSelected());
    // A press on the port must not reach the body below it either, where it could begin to move
    // the component.
    EXPECT_EQ(item_of(w, *boiler)->pos(), QPointF(0, 0));
}

// Ports get their click targets when the pointer first comes over their
// component: the port under it lights up at once, and a wire's lead beside
// the port still answers the pointer itself.
TEST_F(Canvas, ThePointerOverAPortLightsItAtOnceAndAWireLeadBesideItStaysAWire) {
    w.show();
    QApplication::processEvents();
    w.canvas->view->centerOn(150, 0);
    QApplication::processEvents();
    ComponentItem* item = item_of(w, *boiler);
    // Confirms that the port items do not exist yet; otherwise the move below would prove nothing
    // about creating them.
    EXPECT_FALSE(item->has_port_items());
    QTest::mouseMove(w.canvas->view->viewport(), w.canvas->view->mapFromScene(QPointF(67, 0)));
    ASSERT_TRUE(item->has_port_items());
    EXPECT_DOUBLE_EQ(item->ports().at({PortDirection::Out, 0})->scale(), 1.4);
    connect_ports(*boiler, 0, *turbine, 0);
    ConnectionItem* wire = w.canvas->connection_items.begin()->second;
    // 80 is 13 beyond the port at 67 and on the wire, which runs from 67 to 233. If the port's
    // target reached that far, it would take the hover and the wire would keep its normal pen.
    QTest::mouseMove(w.canvas->view->viewport(), w.canvas->view->mapFromScene(QPointF(80, 0)));
    EXPECT_EQ(wire->pen().color(), QColor("#2d3e4b"));  // the hovered wire's pen
}

TEST_F(Canvas, DeleteWithNothingSelectedChangesNothing) {
    w.canvas->delete_selected();
    EXPECT_FALSE(w.document->is_dirty());
    EXPECT_EQ(w.document->project().components.size(), 3u);
}

TEST_F(Canvas, DeletingAComponentTakesItsWires) {
    connect_ports(*boiler, 0, *turbine, 0);
    // One wire leaves the boiler and one arrives, so the deletion has to find wires by either end.
    connect_ports(*pump, 0, *boiler, 0);
    // Connecting marks the project as changed, so the flag is reset here; the last check then
    // speaks for the deletion alone.
    w._mark_clean();
    item_of(w, *boiler)->setSelected(true);
    w.canvas->delete_selected();
    EXPECT_EQ(w.document->project().components.size(), 2u);
    EXPECT_TRUE(w.document->project().connections.empty());
    EXPECT_TRUE(w.canvas->connection_items.empty());
    EXPECT_EQ(w.canvas->component_items.size(), 2u);
    // The deleted component was selected, so its item must also leave the selection.
    EXPECT_TRUE(w.canvas->scene->selectedItems().empty());
    EXPECT_TRUE(w.document->is_dirty());
}

TEST_F(Canvas, DeletingASelectedWire) {
    connect_ports(*boiler, 0, *turbine, 0);
    connect_ports(*turbine, 0, *pump, 0);
    wire_of(w, w.document->project().connections.front())->setSelected(true);
    w.canvas->delete_selected();
    ASSERT_EQ(w.document->project().connections.size(), 1u);
    // The stream that is left was drawn second, yet it is expected as State 1. A default name can
    // therefore pass to another stream, and code that has to follow one stream should keep its id.
    EXPECT_EQ(w.document->project().connections.front().name, "State 1");
    EXPECT_EQ(w.document->project().components.size(), 3u);
}

TEST_F(Canvas, FourTurnsRestoreRotationAndRoutes) {
    connect_ports(*boiler, 0, *turbine, 0);
    connect_ports(*pump, 0, *boiler, 0);
    // Routes are stored by value, because route() hands out the wire's current one, which each
    // turn recalculates.
    std::vector<routing::Route> before;
    for (auto& [id, item] : w.canvas->connection_items)
        before.push_back(item->route());
    item_of(w, *boiler)->setSelected(true);
    // The fourth turn has to give 0 and not 360.
    const double expected[] = {90, 180, 270, 0};
    for (double r : expected) {
        w.canvas->rotate_selected();
        EXPECT_EQ(boiler->rotation, r);
        EXPECT_EQ(item_of(w, *boiler)->rotation(), r);
    }
    std::vector<routing::Route> after;
    for (auto& [id, item] : w.canvas->connection_items)
        after.push_back(item->route());
    EXPECT_EQ(after, before);
}

TEST_F(Canvas, TurningReroutesTheWiresAtOnce) {
    connect_ports(*boiler, 0, *turbine, 0);
    item_of(w, *boiler)->setSelected(true);
    w.canvas->rotate_selected();
    // The boiler's outlet now points down: the wire leaves downwards.
    const routing::Route& r = wire_of(w, w.document->project().connections.front())->route();
    // A bend needs at least three points, and r[1] is read below.
    ASSERT_GE(r.size(), 3u);
    // Scene y grows downwards, so a quarter turn takes the outlet from (67, 0) to (0, 67). The
    // first piece then keeps x at 0 while y increases.
    EXPECT_EQ(r[0], (routing::Point{0, 67}));
    EXPECT_EQ(r[1].x, 0.0);
    EXPECT_GT(r[1].y, 67.0);
}

TEST_F(Canvas, FlipMirrorsThePortsRoutesTheWiresUndoesAndIsSaved) {
    connect_ports(*boiler, 0, *turbine, 0);
    item_of(w, *turbine)->setSelected(true);
    w.action_flip->trigger();
    EXPECT_TRUE(turbine->flipped);
    // The turbine's inlet is now on its right, its outlet on its left.
    EXPECT_EQ(w.canvas->port_item(turbine->id, PortDirection::In, 0)->scene_pos(),
              QPointF(300 + PORT_STEM_X, 0));
    // The sides swap around the turbine's centre at 300: the inlet goes from 233 to 367 and the
    // outlet from 367 to 233.
    EXPECT_EQ(w.canvas->port_item(turbine->id, PortDirection::Out, 0)->scene_pos(),
              QPointF(300 - PORT_STEM_X, 0));
    const routing::Route& r = wire_of(w, w.document->project().connections.front())->route();
    // The wire must have been rerouted by the flip itself, to the inlet's new place at x = 367.
    EXPECT_EQ(r.back(), (routing::Point{300 + PORT_STEM_X, 0}));
    // The name still reads left to right, turned or not: the pixels the name
    // adds around its centre are those of an unflipped, unturned component.
    const auto name_pixels = [](const Component& record) {
        const auto draw = [&](const std::string& name) {
            // A copy is renamed and drawn, so the project's own component stays untouched.
            Component copy = record;
            copy.name = name;
            ComponentItem item(copy);
            // This item is in no scene and under no canvas, so its turn and flip are applied by
            // hand here.
            item.setRotation(copy.rotation);
            item.apply_flip();
            QImage image(600, 600, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            QStyleOptionGraphicsItem option;
            // Uses the item's full scene transform, then shifts it so that the component's centre
            // falls on (300, 300), the middle of the image, wherever it stands in the project.
            painter.setTransform(item.sceneTransform() *
                                 QTransform::fromTranslate(300 - item.x(), 300 - item.y()));
            item.paint(&painter, &option, nullptr);
            painter.end();
            // The centre of the name moves when the component is turned or flipped, so it is
            // mapped through the item first. The cut-out is 156 x 18 around that point, hence the
            // offsets 78 and 9, and has the same size for each rotation.
            const QPointF centre = item.mapToScene(LABEL_LOCAL_RECT.center()) - item.pos();
            return image.copy(QRect(static_cast<int>(centre.x()) + 300 - 78,
                                    static_cast<int>(centre.y()) + 300 - 9, 156, 18));
        };
        // The component is drawn twice, with and without its name. Pixels that differ belong to
        // the text, so the symbol's own lines, which do turn and mirror, drop out of the
        // comparison.
        const QImage named = draw(record.name);
        const QImage unnamed = draw("");
        QImage mask(named.size(), QImage::Format_Mono);
        mask.fill(0);
        for (int y = 0; y < named.height(); ++y)
            for (int x = 0; x < named.width(); ++x)
                mask.setPixel(x, y, named.pixel(x, y) != unnamed.pixel(x, y) ? 1 : 0);
        return mask;
    };
    Component plain = *turbine;
    plain.flipped = false;
    plain.rotation = 0;
    const QImage forwards = name_pixels(plain);
    // Mask pixels are 0 or 1, so the sum counts the text pixels. The lower limit rules out an
    // empty mask: two empty masks would be equal and the checks below would pass without any text.
    int text_pixels = 0;
    for (int y = 0; y < forwards.height(); ++y)
        for (int x = 0; x < forwards.width(); ++x)
            text_pixels += forwards.pixelIndex(x, y);
    EXPECT_GT(text_pixels, 40);
    for (const double rotation : {0.0, 90.0, 180.0, 270.0}) {
        Component turned = *turbine;
        turned.rotation = rotation;
        EXPECT_EQ(name_pixels(turned), forwards) << "flipped and turned " << rotation;
    }
    EXPECT_NE(forwards.mirrored(true, false), forwards);  // the check can tell

    // Turned as well, it stays mirrored in its own frame: the inlet moves
    // from the top to the bottom.
    w.canvas->rotate_selected();
    // In the flipped turbine the inlet is at (67, 0) from the centre, and a quarter turn takes it
    // to (0, 67), below. Unflipped it would go from (-67, 0) to (0, -67), above.
    EXPECT_EQ(w.canvas->port_item(turbine->id, PortDirection::In, 0)->scene_pos(),
              QPointF(300, PORT_STEM_X));
    // Takes back the turn alone. The flip is a step of its own and must still be in force for the
    // save below.
    w.document->undo_stack()->undo();

    // Saved and read back; a file of unflipped components does not mention it.
    const std::string text =
        write_json_line(Project::from_dict(w.document->project().to_dict()).to_dict());
    EXPECT_NE(text.find("\"flipped\": true"), std::string::npos) << text;
    // The second undo reaches the flip. Record, port and wire must all return, which is why each
    // of them is checked.
    w.document->undo_stack()->undo();
    EXPECT_FALSE(turbine->flipped);
    EXPECT_EQ(w.canvas->port_item(turbine->id, PortDirection::In, 0)->scene_pos(),
              QPointF(300 - PORT_STEM_X, 0));
    EXPECT_EQ(wire_of(w, w.document->project().connections.front())->route().back(),
              (routing::Point{300 - PORT_STEM_X, 0}));
    // The key is written just for a flipped component, so its absence means not flipped.
    EXPECT_EQ(write_json_line(w.document->project().to_dict()).find("flipped"), std::string::npos);

    // An annotation has nothing to mirror.
    Component& face = w.document->project().add_component("Smiley Face", 0, 600);
    w.document->commit("Edit");
    // With the annotation as the selection, the action has a target and must still leave its
    // record alone.
    w.canvas->select({face.id});
    w.action_flip->trigger();
    EXPECT_FALSE(face.flipped);
}

TEST(RotateSelected, NegativeRotationFromAFileWrapsIntoRange) {
    Project project;
    Component& c = project.add_component("Pump", 0, 0);
    c.rotation = -90;
    // The project is moved into the window while c still refers to its component, so the move must
    // keep the components where they are in memory.
    MainWindow w(std::move(project));
    item_of(w, c)->setSelected(true);
    w.canvas->rotate_selected();
    // -90 + 90 = 0, and the next turn gives 90. The angle is counted on from the value in the
    // record, not from a fixed starting position.
    EXPECT_EQ(c.rotation, 0.0);
    w.canvas->rotate_selected();
    EXPECT_EQ(c.rotation, 90.0);
}

TEST_F(Canvas, RotateWithNothingSelectedLeavesTheProjectClean) {
    connect_ports(*boiler, 0, *turbine, 0);
    w._mark_clean();
    wire_of(w, w.document->project().connections.front())->setSelected(true);  // wires do not turn
    w.canvas->rotate_selected();
    EXPECT_FALSE(w.document->is_dirty());
}

TEST_F(Canvas, MovingAComponentReroutesOnlyItsOwnWires) {
    connect_ports(*boiler, 0, *turbine, 0);
    Component& heater = w.document->project().add_component("Heater", 0, 500);
    Component& cooler = w.document->project().add_component("Cooler", 300, 500);
    w.document->commit("Edit");
    connect_ports(heater, 0, cooler, 0);
    w._mark_clean();
    // A copy again: the wire's own route could change below and a reference would change with it,
    // which would make the final comparison pass regardless.
    const routing::Route other = wire_of(w, w.document->project().connections.back())->route();
    // Moving the item, not the record, is the path a drag takes. The item has to write its new
    // position to the component, mark the document as changed and reroute the wires attached to
    // it.
    item_of(w, *turbine)->setPos(300, 150);
    EXPECT_EQ(turbine->y, 150.0);
    EXPECT_TRUE(w.document->is_dirty());
    const routing::Route moved = wire_of(w, w.document->project().connections.front())->route();
    // The inlet is at 300 - 67 = 233 across and at the turbine's new height of 150.
    EXPECT_EQ(moved.back(), (routing::Point{233, 150}));
    EXPECT_EQ(wire_of(w, w.document->project().connections.back())->route(), other);
}

TEST_F(Canvas, FitViewOnAnEmptyCanvasChangesNothing) {
    MainWindow empty;
    const QTransform before = empty.canvas->view->transform();
    empty.canvas->fit_view();
    EXPECT_EQ(empty.canvas->view->transform(), before);
    // Fitting needs a real viewport size, so the window is shown first.
    w.show();
    QApplication::processEvents();
    w.canvas->fit_view();
    EXPECT_NE(w.canvas->view->transform(), QTransform());
    // The scale from fitting is kept apart from the zoom factor of the wheel, which stays at 1
    // although the view's transform has changed.
    EXPECT_EQ(w.canvas->view->wheel_zoom(), 1.0);
}

// Every body and wire of the project lies inside the visible part of the canvas.
void expect_whole_project_visible(MainWindow& w, const std::string& what) {
    QGraphicsView* view = w.canvas->view;
    // The viewport's rectangle becomes a polygon in the scene; its bounding rectangle is what can
    // be compared with the content.
    const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
    const QRectF content = w.canvas->scene->itemsBoundingRect();
    EXPECT_TRUE(visible.contains(content))
        << what << ": visible " << visible.left() << "," << visible.top() << " " << visible.width()
        << "x" << visible.height() << ", content " << content.left() << "," << content.top() << " "
        << content.width() << "x" << content.height();
    // Never enlarged beyond the natural size.
    EXPECT_LE(view->transform().m11(), 1.0) << what;
}

TEST(ExamplesOpen, FittedIntoTheViewEveryExampleAndSample) {
    // One window serves for each of the projects, so every load has to fit the view anew and
    // cannot live off the previous scale.
    MainWindow w;
    w.resize(1100, 760);
    w.show();
    QApplication::processEvents();
    std::vector<examples::ExampleSpec> all = examples::EXAMPLES;
    all.insert(all.end(), examples::SAMPLES.begin(), examples::SAMPLES.end());
    for (const examples::ExampleSpec& spec : all) {
        w.load_example(spec.build);
        // Events run before the check so that layout or fitting work that is still queued takes
        // effect.
        QApplication::processEvents();
        expect_whole_project_visible(w, spec.example_id);
    }
}

TEST(ExamplesOpen, AProjectGivenBeforeTheWindowShowsIsFittedOnceItHasItsSize) {
    // The project arrives before the window has its size. A fit made at this moment would use the
    // wrong viewport, so it has to happen, or be repeated, after show().
    MainWindow w(examples::build_c1_steam_plant_with_piping());
    w.resize(1400, 900);
    w.show();
    QApplication::processEvents();
    // A second pass handles what the first one queued.
    QApplication::processEvents();
    expect_whole_project_visible(w, "C1 at start");
    // A small project is not blown up to fill the view.
    w.load_example([] {
        Project p;
        p.add_component("Pump", 0, 0);
        return p;
    });
    QApplication::processEvents();
    // A single pump would allow a large scale, but fitting stops at the natural size of 1.
    EXPECT_EQ(w.canvas->view->transform().m11(), 1.0);
    expect_whole_project_visible(w, "one pump");
}

TEST(FeatureTree, ListsEveryLoopWithItsDevicesAndStates) {
    MainWindow w(examples::build_c2_two_loop_project());
    w.document->project().add_loop("Spare", "Air", 2.0);
    // The loop was added without a commit, so the tree is told to rebuild here.
    w.feature_tree->refresh();
    ASSERT_EQ(w.feature_tree->topLevelItemCount(), 3);
    const QTreeWidgetItem* steam = w.feature_tree->topLevelItem(0);
    EXPECT_EQ(steam->text(0), "Steam Loop");
    EXPECT_EQ(steam->text(1), "Water");
    EXPECT_TRUE(steam->isExpanded());
    EXPECT_EQ(steam->child(0)->text(0), "Devices");
    EXPECT_EQ(steam->child(0)->child(0)->text(0), "Boiler (Boiler)");
    EXPECT_EQ(steam->child(1)->text(0), "States");
    ASSERT_EQ(steam->child(1)->childCount(), 4);
    EXPECT_EQ(steam->child(1)->child(3)->text(0), "State 4");
    const QTreeWidgetItem* refrigerant = w.feature_tree->topLevelItem(1);
    // State numbers run through the whole project: the first loop ends with State 4, so the second
    // begins with State 5. Devices are listed as the name followed by the kind in brackets.
    EXPECT_EQ(refrigerant->child(1)->child(0)->text(0), "State 5");
    EXPECT_EQ(refrigerant->child(0)->child(2)->text(0), "R134a Condenser (Condenser)");
    const QTreeWidgetItem* spare = w.feature_tree->topLevelItem(2);
    EXPECT_EQ(spare->text(0), "Spare");
    // A loop without components still has both group rows, just without children, so code may rely
    // on child(0) and child(1).
    EXPECT_EQ(spare->child(0)->childCount(), 0);
    EXPECT_EQ(spare->child(1)->childCount(), 0);
    EXPECT_EQ(spare->child(0)->text(1), "");
    // Group rows carry no data, and that is how a click on one can be told from a click on a
    // device or state.
    EXPECT_FALSE(spare->child(0)->data(0, FEATURE_TREE_DATA_ROLE).isValid());
}

TEST(FeatureTree, StateWithoutNameShowsItsId) {
    Project project;
    Component& a = project.add_component("Boiler", 0, 0);
    Component& b = project.add_component("Turbine", 300, 0);
    Connection& s = project.add_connection(a.id, 0, b.id, 0);
    // An empty name would leave a blank row and a blank badge. Both fall back to the connection's
    // id, and the two checks keep them in step.
    s.name.clear();
    MainWindow w(std::move(project));
    EXPECT_EQ(w.feature_tree->topLevelItem(0)->child(1)->child(0)->text(0),
              QString::fromStdString(s.id));
    EXPECT_EQ(wire_of(w, s)->badge_text(), QString::fromStdString(s.id));
}

TEST(FeatureTree, ClickSelectsTheItem) {
    MainWindow w(examples::build_t3_reheat_rankine());
    const QTreeWidgetItem* loop = w.feature_tree->topLevelItem(0);
    QTreeWidgetItem* second_device = loop->child(0)->child(1);
    // A row's data is a list of two strings, the first of which says what sort of thing the row
    // stands for.
    const QStringList data = second_device->data(0, FEATURE_TREE_DATA_ROLE).toStringList();
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[0], "component");
    // Emits the signal directly, so the test needs neither a shown window nor the row's position
    // on the screen.
    emit w.feature_tree->itemClicked(second_device, 0);
    const auto selected = w.canvas->scene->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    // The type is asserted before the static_cast below, which would be undefined for another kind
    // of item.
    ASSERT_EQ(selected[0]->type(), COMPONENT_ITEM_TYPE);
    EXPECT_EQ(static_cast<ComponentItem*>(selected[0])->component.name, "HP Turbine");

    QTreeWidgetItem* state = loop->child(1)->child(2);
    emit w.feature_tree->itemClicked(state, 0);
    const auto now = w.canvas->scene->selectedItems();
    ASSERT_EQ(now.size(), 1);
    ASSERT_EQ(now[0]->type(), CONNECTION_ITEM_TYPE);
    EXPECT_EQ(static_cast<ConnectionItem*>(now[0])->connection.name, "State 3");

    // Rows without data change nothing.
    emit w.feature_tree->itemClicked(loop->child(0), 0);
    // The state picked before stays selected: a click on a group row does not clear the selection.
    EXPECT_EQ(w.canvas->scene->selectedItems().size(), 1);
}

TEST(ComponentLibrary, KindsByCategoryWithIcons) {
    MainWindow w;
    QTreeWidget* tree = w.library->tree;
    ASSERT_EQ(tree->topLevelItemCount(), 7);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Boundary");
    const QTreeWidgetItem* flow = tree->topLevelItem(3);
    EXPECT_EQ(flow->text(0), "Flow Control");
    ASSERT_EQ(flow->childCount(), 3);
    EXPECT_EQ(flow->child(0)->text(0), "Throttle");
    EXPECT_EQ(flow->child(1)->text(0), "Nozzle");
    EXPECT_EQ(flow->child(2)->text(0), "Diffuser");
    EXPECT_EQ(flow->child(0)->toolTip(0), "Isenthalpic expansion valve or throttle.");
    EXPECT_FALSE(flow->child(0)->icon(0).isNull());
    // Category rows are headings. They cannot be selected, so they do not offer themselves as
    // something to add.
    EXPECT_FALSE(flow->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(flow->isExpanded());
    EXPECT_EQ(tree->iconSize(), QSize(46, 25));
    EXPECT_TRUE(tree->isHeaderHidden());
}

TEST(ComponentLibrary, CategoryRowsAddNothing) {
    MainWindow w;
    QTreeWidget* tree = w.library->tree;
    QTreeWidgetItem* category = tree->topLevelItem(1);
    emit tree->itemDoubleClicked(category, 0);
    // A heading can still be made the current row from code, so the library must return no kind
    // for it and the button must do nothing.
    tree->setCurrentItem(category);
    EXPECT_FALSE(w.library->selected_kind());
    w.library->add_button->click();
    EXPECT_TRUE(w.document->project().components.empty());

    QTreeWidgetItem* boiler = category->child(0);
    // The two ways to add are both used: a double click on the boiler, then the button with the
    // condenser as the current row.
    emit tree->itemDoubleClicked(boiler, 0);
    tree->setCurrentItem(category->child(3));
    w.library->add_button->click();
    ASSERT_EQ(w.document->project().components.size(), 2u);
    EXPECT_EQ(w.document->project().components.front().kind, "Boiler");
    EXPECT_EQ(w.document->project().components.back().kind, "Condenser");
    // The second beside the first, not on it.
    const Component& first = w.document->project().components.front();
    const Component& second = w.document->project().components.back();
    EXPECT_FALSE(
        item_of(w, first)->sceneBoundingRect().intersects(item_of(w, second)->sceneBoundingRect()));
}

// ------------------------------------------------------------- connections

TEST(ConnectionItem, StraightWireWithArrowAndBadgeAbove) {
    Project project;
    Component& a = project.add_component("Boiler", 0, 0);
    Component& b = project.add_component("Turbine", 300, 0);
    project.add_connection(a.id, 0, b.id, 0);
    MainWindow w(std::move(project));
    ConnectionItem* wire = w.canvas->connection_items.begin()->second;
    EXPECT_EQ(wire->route(), (routing::Route{{67, 0}, {233, 0}}));
    ASSERT_TRUE(wire->anchor());
    // The anchor is the middle of the wire: (67 + 233) / 2 = 150.
    EXPECT_EQ(*wire->anchor(), QPointF(150, 0));
    EXPECT_EQ(*wire->flow_direction(), QPointF(1, 0));
    const QPolygonF arrow = *wire->arrow_polygon();
    EXPECT_EQ(arrow[0], QPointF(155, 0));  // the tip points right
    // The arrowhead is placed along the flow direction around the anchor: the tip 5 ahead at 155,
    // the base 4 behind at 146 and 4 to either side of the wire.
    EXPECT_EQ(arrow[1], QPointF(146, 4));
    EXPECT_EQ(arrow[2], QPointF(146, -4));
    const QRectF badge = *wire->badge_rect();
    EXPECT_DOUBLE_EQ(badge.center().x(), 150);
    EXPECT_DOUBLE_EQ(badge.bottom(), -8);  // lower edge 8 above the wire
    EXPECT_EQ(wire->zValue(), 5);
    EXPECT_EQ(wire->pen().color(), QColor("#4a5c68"));
    EXPECT_DOUBLE_EQ(wire->pen().widthF(), 2.0);
    // The bounding rectangle leaves room for the badge and arrowhead.
    EXPECT_TRUE(wire->boundingRect().contains(badge));
}

TEST(ConnectionItem, VerticalLongestSegmentPutsTheBadgeToTheRight) {
    Project project;
    Component& a = project.add_component("Boiler", 0, 0);
    // The ports are at (67, 0) and (150 - 67, 400) = (83, 400). The way down is 400 and the way
    // across 16, so the longest piece is vertical and the flow points down.
    Component& b = project.add_component("Turbine", 150, 400);
    project.add_connection(a.id, 0, b.id, 0);
    MainWindow w(std::move(project));
    ConnectionItem* wire = w.canvas->connection_items.begin()->second;
    ASSERT_TRUE(wire->flow_direction());
    EXPECT_EQ(*wire->flow_direction(), QPointF(0, 1));
    const QRectF badge = *wire->badge_rect();
    EXPECT_DOUBLE_EQ(badge.center().y(), wire->anchor()->y());
    // Beside a vertical wire the badge is centred on the anchor's height, with its left edge 9 to
    // the right of the wire.
    EXPECT_DOUBLE_EQ(badge.left(), wire->anchor()->x() + 9);
}

TEST(ConnectionItem, PensFollowHoverAndSelection) {
    MainWindow w(examples::build_t1_ideal_rankine());
    ConnectionItem* wire = w.canvas->connection_items.begin()->second;
    wire->setSelected(true);
    EXPECT_EQ(wire->pen().color(), QColor("#1261a0"));
    EXPECT_DOUBLE_EQ(wire->pen().widthF(), 3.0);
    // The arrowhead takes the pen's colour: render and look at its middle.
    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QPointF a = *wire->anchor();
    // Renders a 400 x 400 piece of the scene at the same scale with the anchor in the middle.
    // Pixel (200, 200) is then the anchor itself, which lies inside the arrowhead: its tip is 5
    // ahead and its base 4 behind.
    w.canvas->scene->render(&painter, QRectF(0, 0, 400, 400),
                            QRectF(a.x() - 200, a.y() - 200, 400, 400));
    // Painting has to be finished before the image is read.
    painter.end();
    EXPECT_EQ(image.pixelColor(200, 200), QColor("#1261a0"));
    wire->setSelected(false);
    EXPECT_EQ(wire->pen().color(), QColor("#4a5c68"));
}

TEST(ConnectionItem, BadgeFollowsRenaming) {
    MainWindow w(examples::build_t1_ideal_rankine());
    ConnectionItem* wire = w.canvas->connection_items.begin()->second;
    EXPECT_EQ(wire->badge_text(), "State 1");
    const std::string id = wire->connection.id;
    // The connection is looked up by id inside the edit, and the wire pointer is used after both
    // the edit and the undo. The canvas must therefore update the existing item and not replace
    // it.
    w.document->edit([&](Project& p) {
        p.connection(id).name = "Feed";
        return QString("Rename");
    });
    EXPECT_EQ(wire->badge_text(), "Feed");
    w.document->undo_stack()->undo();
    EXPECT_EQ(wire->badge_text(), "State 1");
}

TEST(ConnectionItem, MissingEndComponentLeavesThePathAlone) {
    Project project;
    Component& a = project.add_component("Boiler", 0, 0);
    Component& b = project.add_component("Turbine", 300, 0);
    Connection& s = project.add_connection(a.id, 0, b.id, 0);
    MainWindow w(std::move(project));
    ConnectionItem* wire = wire_of(w, s);
    const QPainterPath before = wire->path();
    // Changed without a commit, so the wire stays in the scene while its end names a component
    // that does not exist. update_path() must then keep the last path and neither clear it nor
    // fail.
    s.to_component = "cmp_missing";
    wire->update_path();
    EXPECT_EQ(wire->path(), before);
}

}  // namespace
}  // namespace orvane::ui

namespace orvane::ui {
namespace {

// Opens the component's context menu with a right click at its centre and
// chooses the entry with this text.
void context_menu_choose(MainWindow& w, const Component& c, const QString& entry) {
    QString texts;
    // The menu runs its own event loop and holds up sendEvent() below until it closes. The choice
    // is therefore queued beforehand, and the timer fires while the menu is open.
    QTimer::singleShot(0, [&texts, entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            // Each entry is collected, even after the wanted one is found, so that the complete
            // menu can be compared at the end. A separator shows as a bar.
            texts += (a->isSeparator() ? QString("|") : a->text()) + ";";
            if (a->text() == entry)
                chosen = a;
        }
        ASSERT_NE(chosen, nullptr);
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Aims 20 below the component's centre, still on its body.
    const QPoint at = w.canvas->view->mapFromScene(QPointF(c.x, c.y + 20));
    QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                            w.canvas->view->viewport()->mapToGlobal(at));
    // Returns when the menu has closed. The texts are filled by then, and the variable captured by
    // reference is still alive while the timer's function runs.
    QApplication::sendEvent(w.canvas->view->viewport(), &event);
    // The Edit commands, turning, and the parameters.
    EXPECT_EQ(texts,
              QString::fromUtf8("Cut;Copy;Duplicate;Delete;|;Rotate 90\u00b0;Flip;|;Properties;"));
}

// Entries are matched by their exact text, so the degree sign has to be the same character as in
// the menu.
const QString ROTATE = QString::fromUtf8("Rotate 90\u00b0");

TEST_F(Canvas, ContextMenuOnAnUnselectedComponentActsOnItAlone) {
    w.show();
    QApplication::processEvents();
    // The middle of the three components, which stand at (0, 0), (300, 0) and (0, 200), so the
    // right click lands inside the viewport.
    w.canvas->view->centerOn(150, 100);
    item_of(w, *turbine)->setSelected(true);
    // Copied first, because the boiler's record is gone after the deletion. The turbine was
    // selected beforehand and must survive: the right click moves the selection to the boiler.
    const std::string boiler_id = boiler->id;
    context_menu_choose(w, *boiler, "Delete");
    ASSERT_EQ(w.document->project().components.size(), 2u);
    for (const Component& c : w.document->project().components)
        EXPECT_NE(c.id, boiler_id);
}

TEST_F(Canvas, ContextMenuOnASelectedComponentKeepsTheSelection) {
    w.show();
    QApplication::processEvents();
    w.canvas->view->centerOn(150, 100);
    item_of(w, *turbine)->setSelected(true);
    item_of(w, *boiler)->setSelected(true);
    context_menu_choose(w, *boiler, ROTATE);
    EXPECT_EQ(boiler->rotation, 90.0);
    EXPECT_EQ(turbine->rotation, 90.0);
    EXPECT_EQ(pump->rotation, 0.0);
    // The selection outlasts the first menu and the turn, so this deletion takes the boiler and
    // the turbine together and leaves the pump.
    context_menu_choose(w, *boiler, "Delete");
    ASSERT_EQ(w.document->project().components.size(), 1u);
    EXPECT_EQ(w.document->project().components.front().kind, "Pump");
}

TEST_F(Canvas, ContextMenuDuplicatesAndOpensTheParameters) {
    w.show();
    QApplication::processEvents();
    w.canvas->view->centerOn(150, 100);
    // Starts from a fixed tab, so that the result does not depend on which one the window opens
    // with.
    w.tabs->setCurrentIndex(0);
    context_menu_choose(w, *boiler, "Properties");
    EXPECT_EQ(w.tabs->currentWidget(), w.properties_tab);
    context_menu_choose(w, *boiler, "Duplicate");
    // Three components and one copy make four; the turbine and the pump were not selected and are
    // not copied.
    EXPECT_EQ(w.document->project().components.size(), 4u);
}

}  // namespace
}  // namespace orvane::ui
