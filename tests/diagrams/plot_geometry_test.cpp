// The diagram layout in pixels without painting: plot area, ranges and
// padding, log axes, ticks and their labels, arrows and label placement.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "diagrams/plot_geometry.h"

namespace orvane {
namespace {

// NaN compares unequal to everything, itself included, so it serves here only as an input that
// must be rejected, never as an expected value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The margins take 92 px on the left, 38 on the right, 62 on top and 78 below, so 760 x 620 leaves
// 630 x 480. At 120 x 150 the subtraction would give -10 x 10, and each side is held at 100
// instead, even though the area then reaches past the widget.
TEST(PlotGeometry, PlotAreaKeepsTheMarginsAndAMinimumSize) {
    EXPECT_EQ(plot_area(760, 620), (PlotRect{92, 62, 630, 480}));
    EXPECT_EQ(plot_area(1340, 800), (PlotRect{92, 62, 1210, 660}));
    EXPECT_EQ(plot_area(120, 150), (PlotRect{92, 62, 100, 100}));
}

// Any finite value is valid on a linear axis; a log axis also needs it above zero. 1e-300 passes
// because the test is on the sign, not on a smallest magnitude.
TEST(PlotGeometry, ValidValues) {
    struct Case {
        double value;
        bool log_axis;
        bool valid;
    };
    const Case cases[] = {{1.0, false, true},   {0.0, false, true},  {-3.0, false, true},
                          {1e-300, true, true}, {0.0, true, false},  {-3.0, true, false},
                          {NaN, false, false},  {INF, false, false}, {-INF, true, false}};
    for (const Case& c : cases)
        EXPECT_EQ(_valid(c.value, c.log_axis), c.valid) << c.value << " log " << c.log_axis;
}

// The magnitude picks the format: scientific below 0.001 and for the cases from 123456 up, three
// significant digits below 10, one decimal from 10, whole numbers from 100. Zero is a case of its
// own. The band is chosen before rounding, which is why 99.96 reads "100.0" while 100 reads "100".
TEST(PlotGeometry, NiceTickLabels) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0005, "5.00e-04"},   {150000.0, "1.50e+05"},
        {123456.0, "1.23e+05"}, {-0.0005, "-5.00e-04"},
        {1e-12, "1.00e-12"},    {2.5, "2.5"},
        {0.125, "0.125"},       {0.0, "0"},
        {0.001, "0.001"},       {1.0, "1"},
        {9.87654, "9.88"},      {-4.25, "-4.25"},
        {12.345, "12.3"},       {10.0, "10.0"},
        {99.96, "100.0"},       {100.0, "100"},
        {2345.678, "2346"},     {-612.4, "-612"},
        {99999.0, "99999"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_nice(c.value), c.text) << c.value;
}

// Sets only the two point lists; states, labels and the closed flag keep their defaults, and tests
// that need them set them afterwards.
Curve curve_of(std::vector<XY> cycle, std::vector<XY> saturation = {}) {
    Curve c;
    c.cycle = std::move(cycle);
    c.saturation = std::move(saturation);
    return c;
}

// The cycle spans 1 to 3 and 100 to 300, and the padding is a fraction of those spans, 2 and 200.
// The dome's x = 0 and y = 500 must leave no trace in the result; a dome counts only when no cycle
// offers a point.
TEST(PlotGeometry, RangesFrameTheCyclesAndCutTheDome) {
    Curve c = curve_of({{1.0, 100.0}, {3.0, 300.0}}, {{0.0, 150.0}, {2.0, 500.0}});
    c.states = std::vector<XY>{{50.0, -900.0}};  // markers do not widen the axes
    const auto r = plot_ranges({c}, false, false);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->xmin, 1.0 - 2.0 * X_PADDING);
    EXPECT_DOUBLE_EQ(r->xmax, 3.0 + 2.0 * X_PADDING);
    EXPECT_DOUBLE_EQ(r->ymin, 100.0 - 200.0 * Y_PADDING);
    EXPECT_DOUBLE_EQ(r->ymax, 300.0 + 200.0 * Y_PADDING);
    // A dome alone is framed.
    const auto dome = plot_ranges({curve_of({}, {{0.0, 150.0}, {2.0, 500.0}})}, false, false);
    ASSERT_TRUE(dome);
    EXPECT_DOUBLE_EQ(dome->xmin, 0.0 - 2.0 * X_PADDING);
}

// On log axes the ranges are exponents: 0.001 to 10 becomes -3 to 1, a span of 4. A point with one
// bad coordinate is dropped whole. If (-1, 5) still gave its y, ymin would start from log10(5),
// about 0.7, instead of 1.
TEST(PlotGeometry, LogAxesRangeOverLogarithmsAndSkipInvalidPoints) {
    const Curve c =
        curve_of({{0.001, 10.0}, {10.0, 10000.0}, {-1.0, 5.0}, {NaN, 50.0}, {1.0, 0.0}});
    const auto r = plot_ranges({c}, true, true);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->xmin, -3.0 - 4.0 * X_PADDING);
    EXPECT_DOUBLE_EQ(r->xmax, 1.0 + 4.0 * X_PADDING);
    EXPECT_DOUBLE_EQ(r->ymin, 1.0 - 3.0 * Y_PADDING);
    EXPECT_DOUBLE_EQ(r->ymax, 4.0 + 3.0 * Y_PADDING);
    // The same points on linear axes keep the negative and zero values.
    const auto linear = plot_ranges({c}, false, false);
    // x now runs from -1 to 10, a span of 11; the NaN point is still left out.
    EXPECT_DOUBLE_EQ(linear->xmin, -1.0 - 11.0 * X_PADDING);
}

// A span of zero would leave nothing to scale by, so it is widened first and padded after. The
// half-width is 5 % of the value but at least 1: for 1127 it is 56.35, while for 2 the 5 % would
// be only 0.1, so 1 applies.
TEST(PlotGeometry, FlatRangesWidenAroundTheirValue) {
    const auto r = plot_ranges({curve_of({{2.0, 1127.0}, {2.0, 1127.0}})}, false, false);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->xmin, 1.0 - 2.0 * X_PADDING);  // a unit either side near zero
    EXPECT_DOUBLE_EQ(r->xmax, 3.0 + 2.0 * X_PADDING);
    EXPECT_DOUBLE_EQ(r->ymin, 1127.0 - 56.35 - 112.7 * Y_PADDING);  // 5 % of the value
    EXPECT_DOUBLE_EQ(r->ymax, 1127.0 + 56.35 + 112.7 * Y_PADDING);
    // Before padding the range is 1070.65 to 1183.35. The expected labels also depend on
    // Y_PADDING: from about 0.095 upwards the range would take in 1060 as well.
    const AxisTicks t = linear_ticks(r->ymin, r->ymax);
    EXPECT_EQ(t.labels, (std::vector<std::string>{"1080", "1100", "1120", "1140", "1160", "1180"}));
    // log10(100) is 2, so the widened range is 1.5 to 2.5 and the padding applies to a span of 1.
    const auto log = plot_ranges({curve_of({{2.0, 100.0}})}, false, true);
    EXPECT_DOUBLE_EQ(log->ymin, 1.5 - Y_PADDING);  // half a decade
}

TEST(PlotGeometry, NoValidPointMeansNoRanges) {
    EXPECT_FALSE(plot_ranges({}, false, false));
    // Each point has one usable coordinate, which is not enough to frame anything.
    EXPECT_FALSE(plot_ranges({curve_of({{-1.0, 2.0}, {1.0, 0.0}})}, true, true));
    Curve markers_only;
    markers_only.states = std::vector<XY>{{1.0, 1.0}};
    EXPECT_FALSE(plot_ranges({markers_only}, false, false));
}

TEST(PlotGeometry, TicksAreRoundWithTheFewestDigitsThatTellThemApart) {
    struct Case {
        const char* name;
        // For log cases these are exponents, as log_ticks takes them, not the values themselves.
        double lo, hi;
        bool log;
        std::vector<std::string> labels;
        // Zero means the count is not checked, not that no minor ticks are expected.
        std::size_t minor;
    };
    const std::vector<Case> cases = {
        // T3's T-s range before: -39.0 / 60.7 / ... / 559.
        {"T-s temperatures", -39.0, 559.0, false, {"0", "100", "200", "300", "400", "500"}, 0},
        {"entropy", -0.503, 9.66, false, {"0", "2", "4", "6", "8"}, 0},
        {"negative", -47.0, -3.0, false, {"-40", "-30", "-20", "-10"}, 0},
        {"straddling zero",
         -0.75,
         0.75,
         false,
         {"-0.75", "-0.50", "-0.25", "0", "0.25", "0.50", "0.75"},
         0},
        {"tiny",
         0.00012,
         0.00049,
         false,
         {"1.5e-04", "2.0e-04", "2.5e-04", "3.0e-04", "3.5e-04", "4.0e-04", "4.5e-04"},
         0},
        {"large",
         1.1e6,
         4.2e6,
         false,
         {"1.5e+06", "2.0e+06", "2.5e+06", "3.0e+06", "3.5e+06", "4.0e+06"},
         0},
        {"sweep", 180.0, 844.0, false, {"200", "300", "400", "500", "600", "700", "800"}, 0},
        {"quarter steps", 0.1, 1.4, false, {"0.25", "0.50", "0.75", "1.00", "1.25"}, 0},
        // P-h of T3 before: 0.279 / 2.08 / ... / 48464 kPa.
        {"pressure decades",
         std::log10(0.279),
         std::log10(48464.0),
         true,
         {"1", "10", "100", "1000", "10000"},
         42},
        {"less than two decades",
         std::log10(150.0),
         std::log10(1400.0),
         true,
         {"200", "500", "1000"},
         6},
        {"within a decade", std::log10(210.0), std::log10(390.0), true, {"250", "300", "350"}, 0},
        {"many decades",
         -12.0,
         6.0,
         true,
         {"1e-12", "1e-09", "1e-06", "1e-03", "1e+00", "1e+03", "1e+06"},
         0},
        {"small decades", std::log10(0.0004), std::log10(0.6), true, {"0.001", "0.01", "0.1"}, 0},
    };
    for (const Case& c : cases) {
        const AxisTicks t = c.log ? log_ticks(c.lo, c.hi) : linear_ticks(c.lo, c.hi);
        EXPECT_EQ(t.labels, c.labels) << c.name;
        ASSERT_EQ(t.major.size(), t.labels.size()) << c.name;
        // Minor ticks are the multiples 2 to 9 of each decade that are not labelled. From 0.279 to
        // 48464 that is 7 (0.3 to 0.9), 4 x 8 (2 to 9000) and 3 (20000 to 40000), 42 in all. From
        // 150 to 1400, 200 and 500 are labelled, which leaves 300, 400, 600, 700, 800 and 900.
        if (c.minor) {
            EXPECT_EQ(t.minor.size(), c.minor) << c.name;
        }
        for (const double v : t.major) {
            // Major ticks hold plain values on both kinds of axis, so a log tick goes back to its
            // exponent before it is compared with the bounds. The slack admits ticks that fall on
            // a bound, such as 0.75 in the range that ends there.
            const double at = c.log ? std::log10(v) : v;
            EXPECT_GE(at, c.lo - 1e-9) << c.name;
            EXPECT_LE(at, c.hi + 1e-9) << c.name;
        }
    }
}

// The range is given as xmin, xmax, ymin, ymax. Pixel y grows downwards, so ymin lands on the
// bottom edge, 62 + 480 = 542, and ymax on the top one.
TEST(PlotGeometry, MappingPutsRangeEndsOnTheFrameAndTicksAtTheirValues) {
    const PlotRect area = plot_area(760, 620);
    const PlotMapping m(area, {0.0, 6.0, -3.0, 3.0}, false, false);
    EXPECT_DOUBLE_EQ(m.pixel_x(0.0), 92.0);
    EXPECT_DOUBLE_EQ(m.pixel_x(6.0), 722.0);
    EXPECT_DOUBLE_EQ(m.pixel_y(-3.0), 542.0);
    EXPECT_DOUBLE_EQ(m.pixel_y(3.0), 62.0);
    EXPECT_EQ(m.x_ticks().major, (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(m.y_ticks().major, (std::vector<double>{-3, -2, -1, 0, 1, 2, 3}));
    // With 105 px per unit, 197 is the pixel of x = 1. The box is centred on it and starts 8 px
    // below the frame; a y box ends 9 px left of the frame and is centred on its tick's height.
    EXPECT_EQ(x_tick_box(area, 197.0), (PlotRect{197.0 - 48.0, 550.0, 96.0, 18.0}));
    EXPECT_EQ(y_tick_box(area, 542.0), (PlotRect{3.0, 533.0, 80.0, 18.0}));
    EXPECT_FALSE(PlotMapping(area, {0.0, 1.0, 0.0, 1.0}, true, true).valid({0.0, 10.0}));
    // valid() asks only whether the point can be placed on the axes: 1e-9 lies far outside the
    // range 1 to 10 and still passes.
    EXPECT_TRUE(PlotMapping(area, {0.0, 1.0, 0.0, 1.0}, true, true).valid({1e-9, 10.0}));
}

// The running length starts at 45, so the first arrow comes early, and it restarts from zero after
// an arrow. Were the surplus of 125 - 110 = 15 carried over, the second arrow would come on the
// ninth segment instead of the tenth.
TEST(PlotGeometry, ArrowsComeEvery110PixelsOfRunningLength) {
    // Ten 20 px steps: 45 + 4 × 20 reaches 110 on the fourth segment, then
    // six more steps reach 120 on the tenth.
    std::vector<XY> line;
    for (int i = 0; i <= 10; ++i)
        line.push_back({20.0 * i, 100.0});
    const std::vector<Arrow> arrows = arrow_positions(line);
    ASSERT_EQ(arrows.size(), 2u);
    // At 55 % of segment 4 (60 → 80 px) and of segment 10 (180 → 200 px), pointing right.
    EXPECT_DOUBLE_EQ(arrows[0].tip.x, 71.0 + 7.0);
    // The tip lies 7 px ahead of the 55 % point, the two back corners 5 px behind it and 4 px to
    // either side.
    EXPECT_DOUBLE_EQ(arrows[0].tip.y, 100.0);
    EXPECT_DOUBLE_EQ(arrows[0].left.x, 71.0 - 5.0);
    EXPECT_DOUBLE_EQ(arrows[0].left.y, 104.0);
    EXPECT_DOUBLE_EQ(arrows[0].right.y, 96.0);
    EXPECT_DOUBLE_EQ(arrows[1].tip.x, 191.0 + 7.0);
}

// A zero-length segment has no direction to point an arrow along. The 300 px segment is long
// enough for two arrows but gets one, after which the count restarts: 50 stays below 110, and 50 +
// 350 passes it.
TEST(PlotGeometry, ArrowsSkipZeroSegmentsAndPutAtMostOneOnALongSegment) {
    const std::vector<XY> line = {{0, 0}, {0, 0}, {0, 300}, {0, 300}, {0, 350}, {0, 700}};
    const std::vector<Arrow> arrows = arrow_positions(line);
    ASSERT_EQ(arrows.size(), 2u);
    // Down the long first segment at 55 %: the tip points along +y.
    EXPECT_DOUBLE_EQ(arrows[0].tip.y, 165.0 + 7.0);
    EXPECT_DOUBLE_EQ(arrows[0].tip.x, 0.0);
    EXPECT_DOUBLE_EQ(arrows[0].left.x, -4.0);
    // 50 px after the reset is not enough; the 350 px segment is.
    EXPECT_DOUBLE_EQ(arrows[1].tip.y, 350.0 + 0.55 * 350.0 + 7.0);
    EXPECT_TRUE(arrow_positions({{5, 5}}).empty());
    EXPECT_TRUE(arrow_positions({{0, 0}, {0, 60}}).empty());  // 45 + 60 < 110
}

TEST(PlotGeometry, MarkersDefaultToTheCycleWithoutTheClosingPoint) {
    Curve c = curve_of({{1, 1}, {2, 2}, {3, 3}, {1, 1}});
    EXPECT_EQ(marker_points(c).size(), 4u);
    c.closed = true;
    EXPECT_EQ(marker_points(c), (std::vector<XY>{{1, 1}, {2, 2}, {3, 3}}));
    // An empty list differs from an unset one: set but empty, it replaces the cycle's points as
    // markers.
    c.states = std::vector<XY>{};
    EXPECT_TRUE(marker_points(c).empty());  // a sweep curve: no markers
    c.labels = {"Inlet"};
    EXPECT_EQ(marker_label(c, 0), "Inlet");
    // Past the end of the labels the name is "S" and the index counted from one.
    EXPECT_EQ(marker_label(c, 1), "S2");
}

// Labels are placed in input order and stay where they are put, so only later ones give way. The
// offsets are tried in the order (7, -18), (7, 2), (-66, -18), (-66, 2), (7, -34), (7, 18).
TEST(PlotGeometry, LabelsMoveToTheNextFreeOffsetWhenMarkersCrowd) {
    const XY m = {300, 200};
    // Markers at one spot: the four side offsets; the two outer ones clip the
    // first two boxes, so the fifth label and later overlap at the first offset.
    const std::vector<LabelPlacement> placed = place_labels(std::vector<XY>(6, m));
    const double expected[6][2] = {{7, -18}, {7, 2}, {-66, -18}, {-66, 2}, {7, -18}, {7, -18}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(placed[i].box, (PlotRect{m.x + expected[i][0], m.y + expected[i][1], 62, 18}))
            << i;
        // The alignment follows the side: left-aligned to the right of the marker, not so to its
        // left.
        EXPECT_EQ(placed[i].align_left, expected[i][0] > 0) << i;
    }
    // Labels of two neighbours 4 px below block all four side offsets of the
    // marker at (0, 0), leaving (7, -34); one more above leaves (7, 18).
    EXPECT_EQ(place_labels({{0, 4}, {-73, 4}, {0, 0}})[2].box, (PlotRect{7, -34, 62, 18}));
    EXPECT_EQ(place_labels({{0, 4}, {-73, 4}, {0, -30}, {0, 0}})[3].box, (PlotRect{7, 18, 62, 18}));
    // Markers apart keep the first offset; one 10 px below another takes (7, 2).
    const std::vector<LabelPlacement> apart = place_labels({{100, 100}, {300, 100}});
    EXPECT_EQ(apart[1].box, (PlotRect{307, 82, 62, 18}));
    // The second label's first box would span y 92 to 110 and overlap the first label's 82 to 100.
    const std::vector<LabelPlacement> near = place_labels({{100, 100}, {100, 110}});
    EXPECT_EQ(near[1].box, (PlotRect{107, 112, 62, 18}));
    // 15 px above: both right-hand offsets collide, so the label goes left.
    const std::vector<LabelPlacement> close = place_labels({{100, 100}, {100, 85}});
    EXPECT_EQ(close[1].box, (PlotRect{34, 67, 62, 18}));
    EXPECT_FALSE(close[1].align_left);
}

TEST(PlotGeometry, LabelsKeepClearOfBoxesTakenByOtherCurves) {
    // A box another curve's label holds at the first offset sends this one to
    // the next free offset; one that only touches it does not.
    const PlotRect state_label{107, 82, 62, 18};
    EXPECT_EQ(place_labels({{100, 100}}, {state_label})[0].box, (PlotRect{107, 102, 62, 18}));
    // The taken box ends at y = 82, exactly where the first offset's box begins.
    EXPECT_EQ(place_labels({{100, 100}}, {PlotRect{107, 64, 62, 18}})[0].box,
              (PlotRect{107, 82, 62, 18}));
    // Every offset taken: the first one, overlapping.
    const std::vector<PlotRect> all = {{20, 50, 200, 200}};
    EXPECT_EQ(place_labels({{100, 100}}, all)[0].box, (PlotRect{107, 82, 62, 18}));
}

TEST(PlotGeometry, BoxesThatOnlyTouchDoNotIntersect) {
    const PlotRect a{0, 0, 10, 10};
    EXPECT_FALSE(a.intersects({10, 0, 5, 5}));
    EXPECT_FALSE(a.intersects({0, 10, 5, 5}));
    EXPECT_TRUE(a.intersects({9.5, 9.5, 5, 5}));
}

// Row 1 is centred 30 px below the top edge, at y = 92. Measured from the right edge at 722, the
// line sample is 28 px long, the text starts 7 px after it and ends 5 px inside the frame.
TEST(PlotGeometry, LegendRowsStackUnderTheTopRightCorner) {
    const PlotRect area = plot_area(760, 620);
    const LegendRow row = legend_row(area, 1);
    EXPECT_EQ(row.line_from, (XY{722.0 - 225.0, 62.0 + 30.0}));
    EXPECT_EQ(row.line_to, (XY{722.0 - 197.0, 92.0}));
    EXPECT_EQ(row.text_box, (PlotRect{722.0 - 190.0, 83.0, 185.0, 18.0}));
}

}  // namespace
}  // namespace orvane
