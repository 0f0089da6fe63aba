// The plot widget painted offscreen: what lands on which pixel, checked
// against the layout functions it paints from.

#include "ui/plot_widget.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "diagrams/plot_geometry.h"

namespace orvane::ui {
namespace {

QImage render(CleanPlotWidget& w, int width, int height) {
    w.resize(width, height);
    return w.grab().toImage();
}

bool close_to(QColor a, const char* expected, int tolerance = 10) {
    const QColor b(expected);
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The pixel row that a horizontal line 2.4 px wide centred at y covers fully.
int covered_row(double y) {
    return static_cast<int>(std::ceil(y - 1.2));
}

QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

Curve line_curve(std::vector<XY> cycle, std::optional<std::vector<XY>> states = std::vector<XY>{}) {
    Curve c;
    c.cycle = std::move(cycle);
    c.states = std::move(states);
    return c;
}

PlotMapping mapping_of(const CleanPlotWidget& w, int width, int height) {
    return PlotMapping(plot_area(width, height), *plot_ranges(w.curves, w.log_x, w.log_y), w.log_x,
                       w.log_y);
}

TEST(CleanPlotWidget, StoresItsArgumentsAndKeepsAMinimumSize) {
    CleanPlotWidget w({line_curve({{0, 0}, {1, 1}})}, "Title", "x", "y", true, false);
    EXPECT_EQ(w.curves.size(), 1u);
    EXPECT_EQ(w.title, "Title");
    EXPECT_EQ(w.xlabel, "x");
    EXPECT_EQ(w.ylabel, "y");
    EXPECT_TRUE(w.log_x);
    EXPECT_FALSE(w.log_y);
    EXPECT_EQ(w.minimumSize(), QSize(760, 620));
    EXPECT_STREQ(CleanPlotWidget::COLORS[0], "#1261a0");
    EXPECT_STREQ(CleanPlotWidget::COLORS[4], "#b23a48");
    EXPECT_EQ(CleanPlotWidget::_nice(0.0005), "5.00e-04");
    EXPECT_FALSE(CleanPlotWidget::_valid(0.0, true));
}

TEST(CleanPlotWidget, WithoutValidDataOnlyTheMessageIsDrawn) {
    // Nothing is positive on the logarithmic axes.
    CleanPlotWidget w({line_curve({{-1, -2}, {0, 3}})}, "Title", "x", "y", true, true);
    const QImage image = render(w, 760, 620);
    int marked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor("#ffffff")) {
                ++marked;
                // Only the centred text: no frame, title, ticks or legend.
                EXPECT_LT(std::abs(x - 380), 120) << x << "," << y;
                EXPECT_LT(std::abs(y - 310), 15) << x << "," << y;
            }
    EXPECT_GT(marked, 20);
}

TEST(CleanPlotWidget, CurvesTakeTheirColoursAndFollowTheWidgetSize) {
    CleanPlotWidget w({line_curve({{0, 0}, {10, 0}}), line_curve({{0, 10}, {10, 10}})}, "T", "x",
                      "y", false, false);
    for (const QSize size : {QSize(760, 620), QSize(1100, 700)}) {
        const QImage image = render(w, size.width(), size.height());
        const PlotMapping m = mapping_of(w, size.width(), size.height());
        const double x = m.pixel_x(2.0);
        EXPECT_TRUE(close_to(image.pixelColor(int(x), covered_row(m.pixel_y(0.0))), "#1261a0"))
            << size.width();
        EXPECT_TRUE(close_to(image.pixelColor(int(x), covered_row(m.pixel_y(10.0))), "#c35f24"))
            << size.width();
        // The plot area's fill between the lines and the white margin outside.
        EXPECT_TRUE(close_to(at(image, x + 20, m.pixel_y(5.0) + 20), "#fbfcfd", 0));
        EXPECT_TRUE(close_to(at(image, 50, size.height() - 5), "#ffffff", 0));
        // Legend lines in the curve colours under the top-right corner.
        for (int i = 0; i < 2; ++i) {
            const LegendRow row = legend_row(m.area(), i);
            EXPECT_TRUE(close_to(at(image, row.line_from.x + 14, covered_row(row.line_from.y)),
                                 CleanPlotWidget::COLORS[static_cast<std::size_t>(i)]))
                << i;
        }
    }
}

TEST(CleanPlotWidget, ArrowsSitOnTheCurveAt55PercentOfTheSegment) {
    CleanPlotWidget w({line_curve({{0, 0}, {10, 0}})}, "T", "x", "y", false, false);
    const QImage image = render(w, 760, 620);
    const PlotMapping m = mapping_of(w, 760, 620);
    const std::vector<Arrow> arrows = arrow_positions({m.pixel({0, 0}), m.pixel({10, 0})});
    ASSERT_EQ(arrows.size(), 1u);
    // The triangle is 8 px wide at its base; 2.5 px off the line only the arrow is coloured.
    const double base_x = arrows[0].left.x + 1.0;
    EXPECT_TRUE(close_to(at(image, base_x, m.pixel_y(0.0) - 2.5), "#1261a0", 40));
    EXPECT_TRUE(close_to(at(image, m.pixel_x(3.0), m.pixel_y(0.0) - 3.5), "#fbfcfd", 0));
}

TEST(CleanPlotWidget, DomesAreDashedAndDrawnUnderTheCycles) {
    // The cycle frames y from 0 to 5; the dome runs beyond and is cut there.
    Curve c = line_curve({{0, 0}, {10, 0}, {10, 5}});
    c.saturation = {{3, -5}, {3, 5}};
    CleanPlotWidget w({c}, "T", "x", "y", false, false);
    const QImage image = render(w, 760, 620);
    const PlotMapping m = mapping_of(w, 760, 620);
    // At the crossing the cycle covers the dome.
    EXPECT_TRUE(
        close_to(image.pixelColor(int(m.pixel_x(3.0)), covered_row(m.pixel_y(0.0))), "#1261a0"));
    // Along the dome: dashes of its colour with gaps of the plot fill.
    int dash = 0, gap = 0;
    for (double y = m.pixel_y(4.0); y < m.pixel_y(1.0); y += 1.0) {
        const QColor colour = at(image, m.pixel_x(3.0), y);
        dash += close_to(colour, "#79a9c9", 30);
        gap += close_to(colour, "#fbfcfd", 3);
    }
    EXPECT_GT(dash, 10);
    EXPECT_GT(gap, 5);
}

TEST(CleanPlotWidget, MarkersAndLabelsFollowTheStatesOfTheCurve) {
    // A closed triangle without "states": markers on the three corners, labelled S1 to S3.
    Curve closed = line_curve({{0, 0}, {10, 0}, {5, 10}, {0, 0}}, std::nullopt);
    closed.closed = true;
    closed.labels = {"Inlet"};
    Curve bare = closed;
    bare.states = std::vector<XY>{};  // a sweep curve: no markers, no labels

    for (bool with_markers : {true, false}) {
        CleanPlotWidget w({with_markers ? closed : bare}, "T", "x", "y", false, false);
        const QImage image = render(w, 760, 620);
        const PlotMapping m = mapping_of(w, 760, 620);
        // 3 px below the bottom-left corner lies inside its marker and off both lines.
        const XY corner = m.pixel({0, 0});
        EXPECT_EQ(close_to(at(image, corner.x, corner.y + 3), "#1261a0", 40), with_markers);
        // Label text of the third corner in its first free box.
        const std::vector<LabelPlacement> labels =
            place_labels({m.pixel({0, 0}), m.pixel({10, 0}), m.pixel({5, 10})});
        int text = 0;
        const PlotRect box = labels[2].box;
        for (int y = int(box.y); y < int(box.bottom()); ++y)
            for (int x = int(box.x); x < int(box.right()); ++x)
                text += close_to(image.pixelColor(x, y), "#163140", 40);
        EXPECT_EQ(text > 5, with_markers);
    }
}

TEST(CleanPlotWidget, LogAxesSkipPointsTheyCannotShow) {
    // Pressure over specific volume across decades, with one point at zero volume.
    CleanPlotWidget w({line_curve({{0.001, 100.0}, {0.0, 50.0}, {10.0, 100.0}})}, "P-v", "v", "P",
                      true, true);
    const QImage image = render(w, 760, 620);
    const PlotMapping m = mapping_of(w, 760, 620);
    EXPECT_NEAR(m.pixel_x(0.001), 92.0 + 630.0 * X_PADDING / (1.0 + 2.0 * X_PADDING), 1e-9);
    // The line joins the two valid points at P = 100 kPa.
    EXPECT_TRUE(
        close_to(image.pixelColor(int(m.pixel_x(0.01)), covered_row(m.pixel_y(100.0))), "#1261a0"));
}

}  // namespace
}  // namespace orvane::ui
