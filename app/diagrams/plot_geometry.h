#pragma once

// The layout of a diagram in pixels, as plain functions of numbers: the plot
// area inside fixed margins, padded data ranges on linear or logarithmic axes,
// the data-to-pixel mapping, round tick values with their labels, the
// direction arrows along a polyline and the placement of marker labels. The
// plot widget paints exactly what these return.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "diagrams/diagrams.h"

namespace orvane {

struct PlotRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    // True when the two rectangles share an area; touching edges do not count.
    bool intersects(const PlotRect& other) const;
    friend bool operator==(const PlotRect&, const PlotRect&) = default;
};

inline constexpr double MARGIN_LEFT = 92.0;
inline constexpr double MARGIN_TOP = 62.0;
inline constexpr double MARGIN_RIGHT = 38.0;
inline constexpr double MARGIN_BOTTOM = 78.0;
inline constexpr double MIN_PLOT_SIZE = 100.0;
inline constexpr int TICK_TARGET = 6;  // about this many labelled ticks per linear axis
inline constexpr double X_PADDING = 0.04;
inline constexpr double Y_PADDING = 0.04;

// The plot area of a widget W × H pixels.
PlotRect plot_area(double width, double height);

// A value that can be placed on an axis: finite and, on a logarithmic axis, above 0.
bool _valid(double value, bool log_axis);

// A tick value as text: "1.23e+05", "5.00e-04", "150", "12.5", "2.5", "0.125", "0".
std::string _nice(double value);

// The ticks of one axis in data units: labelled major ticks at round values
// (1, 2, 2.5 or 5 times a power of ten on a linear axis; decades on a
// logarithmic one, with 2 and 5 between them when the axis spans less than a
// decade), unlabelled minor ticks (the 2 to 9 of each decade on a logarithmic
// axis), and the labels with the fewest digits that tell the ticks apart.
struct AxisTicks {
    std::vector<double> major;
    std::vector<std::string> labels;  // one per major tick
    std::vector<double> minor;
};

// Ticks inside [lo, hi] (data units; lo < hi) of a linear axis.
AxisTicks linear_ticks(double lo, double hi, int target = TICK_TARGET);
// Ticks inside [10^lo, 10^hi] of a logarithmic axis (lo and hi in decades).
AxisTicks log_ticks(double lo, double hi);

// The transformed (base-10 logarithm on logarithmic axes) and padded extremes
// of what a diagram frames, over the points valid on both axes: the cycles
// of all curves; a dome only when no cycle has such a point
// (the dome is then clipped to the frame, never the reason for it). A flat
// range is widened around its value.
struct PlotRanges {
    double xmin = 0.0;
    double xmax = 1.0;
    double ymin = 0.0;
    double ymax = 1.0;
};

// Absent when no point is valid on both axes ("No valid diagram data").
std::optional<PlotRanges> plot_ranges(const std::vector<Curve>& curves, bool log_x, bool log_y);

// Maps data coordinates to pixels.
class PlotMapping {
  public:
    PlotMapping(PlotRect area, PlotRanges ranges, bool log_x, bool log_y);

    double pixel_x(double x) const;
    double pixel_y(double y) const;
    XY pixel(XY point) const { return {pixel_x(point.x), pixel_y(point.y)}; }
    // Both coordinates valid on their axes.
    bool valid(XY point) const;

    // The ticks of each axis over its range.
    AxisTicks x_ticks() const;
    AxisTicks y_ticks() const;

    const PlotRect& area() const { return area_; }
    const PlotRanges& ranges() const { return ranges_; }

  private:
    PlotRect area_;
    PlotRanges ranges_;
    bool log_x_;
    bool log_y_;
};

// The tick label boxes of a grid line at this pixel position: under the
// plot area for an x tick, left of it for a y tick.
PlotRect x_tick_box(const PlotRect& area, double pixel_x);
PlotRect y_tick_box(const PlotRect& area, double pixel_y);

// A direction arrow: the filled triangle tip, left and right corners.
struct Arrow {
    XY tip;
    XY left;
    XY right;
};

inline constexpr double ARROW_SPACING_PX = 110.0;
inline constexpr double ARROW_FIRST_RUN_PX = 45.0;  // the first arrow comes after 65 px

// Arrows along a polyline in pixels: a running length starts at 45 and grows
// by each segment; a segment that brings it to 110 or more carries an arrow
// at 55 % of its length and resets it to 0.
std::vector<Arrow> arrow_positions(const std::vector<XY>& pixels);

// The markers of a curve: its "states", else the cycle without the closing point.
std::vector<XY> marker_points(const Curve& curve);
// The label of marker i: the curve's label, else "S{i + 1}".
std::string marker_label(const Curve& curve, std::size_t i);

inline constexpr double LABEL_WIDTH = 62.0;
inline constexpr double LABEL_HEIGHT = 18.0;
inline constexpr std::array<XY, 6> LABEL_OFFSETS = {
    {{7, -18}, {7, 2}, {-66, -18}, {-66, 2}, {7, -34}, {7, 18}}};

struct LabelPlacement {
    PlotRect box;
    bool align_left = true;  // text to the right of the marker
};

// For markers at these pixel positions, the first of the six offsets whose
// box meets no box already placed for the same curve nor any of `taken`; the
// first offset when every one is taken.
std::vector<LabelPlacement> place_labels(const std::vector<XY>& marker_pixels,
                                         const std::vector<PlotRect>& taken = {});

// Legend row i of a plot area: the colour line and the text box.
struct LegendRow {
    XY line_from;
    XY line_to;
    PlotRect text_box;
};
LegendRow legend_row(const PlotRect& area, int i);

}  // namespace orvane
