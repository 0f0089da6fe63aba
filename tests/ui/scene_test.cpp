/*
 * Checks the canvas scene and its view: the scene's extent, the placement of grid lines, zooming
 * by wheel and panning with the middle button. Input is synthesized by two helpers that send
 * events straight to the view's viewport, so each expectation can read the result at once. Most
 * view tests start from a shown view with an identity transform, while the last one goes through a
 * whole main window to look at both the canvas item and the project.
 */
#include "ui/scene.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "fixtures.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"

namespace orvane::ui {
namespace {

// The pixel delta stays null, so only the angle delta can drive the view.
void wheel(SystemView& view, QPoint angle, Qt::KeyboardModifiers modifiers) {
    const QPointF at(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0);
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

// Qt separates the button that caused the event from the buttons held afterwards: a move passes
// NoButton with the middle button held, a release the reverse.
void mouse(SystemView& view, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

// The view keeps a pointer to the scene, so the scene is declared first and destroyed last.
struct ViewFixture : ::testing::Test {
    SystemScene scene;
    SystemView view{&scene};
    void SetUp() override {
        view.resize(800, 600);
        view.show();
        QApplication::processEvents();
    }
};

TEST(SystemScene, HasTheFixedSceneRectangle) {
    SystemScene scene;
    EXPECT_EQ(scene.sceneRect(), QRectF(-1600, -1200, 5600, 4000));
}

TEST(GridLines, NegativeAndPositiveExposuresShareTheSameLines) {
    const GridLines a = grid_lines(QRectF(-50.7, -100.2, 200, 150));
    EXPECT_EQ(a.xs.front(), -72);  // -50 floors to -72
    EXPECT_EQ(a.ys.front(), -120);
    EXPECT_EQ(grid_lines(QRectF(-48, 0, 10, 10)).xs.front(), -48);
    EXPECT_EQ(grid_lines(QRectF(30.9, 0, 10, 10)).xs.front(), 24);
    // The remainder of a negative int is zero or negative in C++, so the spacing is added before
    // the second remainder: -50 would give -2, then 22.
    for (int x : a.xs)
        EXPECT_EQ(((x % GRID_SPACING) + GRID_SPACING) % GRID_SPACING, 0);
    // The lines of two overlapping exposures coincide.
    const GridLines b = grid_lines(QRectF(-10, -10, 200, 150));
    for (int x : b.xs) {
        // Only the range both exposures cover is compared; here b's lines at 144 and 168 are
        // skipped, since a ends at 144.
        if (x < a.xs.front() || x >= a.xs.back())
            continue;
        EXPECT_NE(std::find(a.xs.begin(), a.xs.end(), x), a.xs.end()) << x;
    }
    // Line ends are the rectangle's edges truncated toward zero.
    EXPECT_EQ(a.x0, -50);
    EXPECT_EQ(a.y0, -100);
    // The right edge is 149.3 and the bottom 49.8, so rounding to nearest would give 50 for the
    // bottom.
    EXPECT_EQ(a.x1, 149);
    EXPECT_EQ(a.y1, 49);
    // The last line lies before the right edge.
    EXPECT_LT(a.xs.back(), -50.7 + 200);
    EXPECT_GE(a.xs.back() + GRID_SPACING, -50.7 + 200);
}

TEST_F(ViewFixture, ElevenStepsEachWayReachTheLimits) {
    const double in11 = std::pow(1.15, 11);
    for (int i = 0; i < 11; ++i)
        wheel(view, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_NEAR(view.wheel_zoom(), in11, 1e-9);
    EXPECT_NEAR(view.wheel_zoom(), 4.652, 1e-3);
    EXPECT_NEAR(view.transform().m11(), in11, 1e-9);
    // A step past the limit must be dropped whole: clamping to 5.0 would change the transform.
    const QTransform before = view.transform();
    wheel(view, QPoint(0, 120), Qt::ControlModifier);  // 5.350 would exceed 5.0
    EXPECT_NEAR(view.wheel_zoom(), in11, 1e-9);
    EXPECT_EQ(view.transform(), before);

    // Eleven steps undo the zoom to 1.0 and eleven more reach 1.15^-11.
    for (int i = 0; i < 22; ++i)
        wheel(view, QPoint(0, -120), Qt::ControlModifier);
    EXPECT_NEAR(view.wheel_zoom(), 0.2149, 1e-4);
    const QTransform low = view.transform();
    wheel(view, QPoint(0, -120), Qt::ControlModifier);  // 0.1869 would go below 0.2
    EXPECT_NEAR(view.wheel_zoom(), std::pow(1.15, -11), 1e-9);
    EXPECT_EQ(view.transform(), low);
}

TEST_F(ViewFixture, HorizontalOnlyDeltaZoomsOut) {
    // The vertical delta is 0 here, and anything not above zero counts as a step out.
    wheel(view, QPoint(120, 0), Qt::ControlModifier);
    EXPECT_NEAR(view.wheel_zoom(), 1 / 1.15, 1e-12);
}

TEST_F(ViewFixture, PlainWheelScrollsWithoutZooming) {
    const int before = view.verticalScrollBar()->value();
    wheel(view, QPoint(0, -120), Qt::NoModifier);
    EXPECT_EQ(view.wheel_zoom(), 1.0);
    EXPECT_NE(view.verticalScrollBar()->value(), before);
    EXPECT_EQ(view.transform(), QTransform());
}

TEST_F(ViewFixture, FitScaleDoesNotCountTowardsTheWheelLimits) {
    // Scaling the view directly changes the transform but not wheel_zoom, so the total may reach
    // about 13.96, well past 5.0.
    view.scale(3.0, 3.0);  // as a fit that enlarges threefold
    for (int i = 0; i < 11; ++i)
        wheel(view, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_NEAR(view.wheel_zoom(), std::pow(1.15, 11), 1e-9);
    EXPECT_NEAR(view.transform().m11(), 3.0 * std::pow(1.15, 11), 1e-9);
}

TEST_F(ViewFixture, MiddleButtonPansAndRestoresTheCursor) {
    // Starting well inside both scroll ranges keeps the drags below from being clamped at an end.
    view.horizontalScrollBar()->setValue(1000);
    view.verticalScrollBar()->setValue(1000);
    mouse(view, QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton);
    ASSERT_TRUE(view.panning());
    EXPECT_EQ(view.cursor().shape(), Qt::ClosedHandCursor);
    mouse(view, QEvent::MouseMove, {130, 120}, Qt::NoButton, Qt::MiddleButton);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 970);
    EXPECT_EQ(view.verticalScrollBar()->value(), 980);
    mouse(view, QEvent::MouseMove, {125, 140}, Qt::NoButton, Qt::MiddleButton);
    // The pointer is now 25 right of and 40 below the press, so the bars read 1000 - 25 and 1000 -
    // 40.
    EXPECT_EQ(view.horizontalScrollBar()->value(), 975);
    EXPECT_EQ(view.verticalScrollBar()->value(), 960);
    mouse(view, QEvent::MouseButtonRelease, {125, 140}, Qt::MiddleButton, Qt::NoButton);
    EXPECT_FALSE(view.panning());
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

TEST(SystemView, MiddlePressOnAComponentNeitherSelectsNorMovesIt) {
    Project project;
    Component& boiler = project.add_component("Boiler", 0, 0);
    MainWindow window(std::move(project));
    window.show();
    QApplication::processEvents();
    // The component must be in sight before its scene position is mapped, or the press could fall
    // outside the viewport.
    window.canvas->view->centerOn(0, 0);
    ComponentItem* item = testing::item_of(window, boiler);
    const QPoint at = window.canvas->view->mapFromScene(QPointF(0, 0));
    mouse(*window.canvas->view, QEvent::MouseButtonPress, at, Qt::MiddleButton, Qt::MiddleButton);
    mouse(*window.canvas->view, QEvent::MouseMove, at + QPoint(40, 30), Qt::NoButton,
          Qt::MiddleButton);
    mouse(*window.canvas->view, QEvent::MouseButtonRelease, at + QPoint(40, 30), Qt::MiddleButton,
          Qt::NoButton);
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->pos(), QPointF(0, 0));
    // The project is checked besides the item, as a move could reach either one.
    EXPECT_EQ(window.document->project().components.front().x, 0.0);
}

}  // namespace
}  // namespace orvane::ui
