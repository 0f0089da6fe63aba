/*
 * Computes the layout of a property plot, from data values to pixel positions. plot_ranges reduces
 * the curves to padded limits in axis units, which are log10 values on a logarithmic axis.
 * PlotMapping combines those limits with the rectangle from plot_area to convert data points to
 * pixels and to choose ticks. Tick values come back in data units, so they pass through the
 * mapping like any other point. Arrows and label boxes are then worked out purely in pixels. The
 * functions share no mutable state, but a point should pass valid() before it is mapped.
 */
#include "diagrams/plot_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/number_format.h"

namespace orvane {
namespace {

// The logarithm needs a positive value, so callers filter with _valid first.
double transform(double value, bool log_axis) {
    return log_axis ? std::log10(value) : value;
}

// printf's fixed and exponent forms without the C locale's decimal comma.
std::string chars_text(double value, std::chars_format format, int precision) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

}  // namespace

// The comparisons are strict, so boxes that merely share an edge do not intersect.
bool PlotRect::intersects(const PlotRect& other) const {
    return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
}

// A widget smaller than its margins still gets an area of MIN_PLOT_SIZE each way, which may then
// reach past the widget's edge.
PlotRect plot_area(double width, double height) {
    return {MARGIN_LEFT, MARGIN_TOP, std::max(MIN_PLOT_SIZE, width - MARGIN_LEFT - MARGIN_RIGHT),
            std::max(MIN_PLOT_SIZE, height - MARGIN_TOP - MARGIN_BOTTOM)};
}

bool _valid(double value, bool log_axis) {
    return std::isfinite(value) && (!log_axis || value > 0.0);
}

// The form follows the magnitude: 123456 gives "1.23e+05", 250.4 gives "250" and 12.34 gives
// "12.3". Zero is kept out of the exponent form.
std::string _nice(double value) {
    const double magnitude = std::fabs(value);
    if (magnitude >= 100000.0 || (magnitude != 0.0 && magnitude < 0.001))
        return chars_text(value, std::chars_format::scientific, 2);
    if (magnitude >= 100.0)
        return chars_text(value, std::chars_format::fixed, 0);
    if (magnitude >= 10.0)
        return chars_text(value, std::chars_format::fixed, 1);
    // Three significant digits, trailing zeros and a trailing point dropped.
    return format_general(value, 3);
}

namespace {

// The value k * mantissa * 10^exponent, computed so that it is the double
// nearest the decimal (0.3, not 0.30000000000000004).
double decimal(long long k, double mantissa, int exponent) {
    // Negative exponents divide by a whole power of ten, because 0.1 and its like are not exact in
    // binary and multiplying by them would carry their error into the tick. For k = 3, mantissa 1
    // and exponent -1 this is 3 / 10.
    const double units = static_cast<double>(k) * mantissa;
    const double value =
        exponent >= 0 ? units * std::pow(10.0, exponent) : units / std::pow(10.0, -exponent);
    return value == 0.0 ? 0.0 : value;  // no "-0"
}

// Labels with `decimals` digits after the point; scientific where fixed
// digits would run long.
std::vector<std::string> tick_labels(const std::vector<double>& values, int decimals,
                                     int significant) {
    double largest = 0.0;
    for (double v : values)
        largest = std::max(largest, std::fabs(v));
    // The largest magnitude decides for the whole axis, so its labels share one form, apart from
    // zero, which is a plain "0".
    const bool scientific = largest >= 1e6 || (largest > 0.0 && largest < 1e-3);
    std::vector<std::string> labels;
    for (double v : values) {
        if (v == 0.0)
            labels.emplace_back("0");
        else if (scientific)
            labels.push_back(
                chars_text(v, std::chars_format::scientific, std::clamp(significant - 1, 0, 15)));
        else
            labels.push_back(chars_text(v, std::chars_format::fixed, std::max(decimals, 0)));
    }
    return labels;
}

}  // namespace

// Ticks are whole multiples of one round step; an empty, reversed or non-finite range gives none.
// For 0 to 100 with target 6 the raw step is 16.7, and step 20 wins with exactly six ticks, 0 to
// 100.
AxisTicks linear_ticks(double lo, double hi, int target) {
    AxisTicks t;
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi))
        return t;
    const double raw = (hi - lo) / std::max(target, 1);
    const int e0 = static_cast<int>(std::floor(std::log10(raw)));
    // Round steps near the raw one; the one whose tick count is nearest the
    // target wins, the larger step on a tie.
    static constexpr double MANTISSAS[] = {1.0, 2.0, 2.5, 5.0};
    double best_mantissa = 1.0;
    int best_exponent = e0;
    // An empty index range, so that no tick is added unless a step with at least two ticks is
    // found.
    long long best_first = 0, best_last = -1;
    double best_score = std::numeric_limits<double>::infinity();
    for (int e = e0 - 1; e <= e0 + 1; ++e)
        for (const double m : MANTISSAS) {
            const double step = m * std::pow(10.0, e);
            // The tolerance keeps a tick that lies on an end of the range: 0.3 / 0.1 comes out
            // just below 3 and would otherwise be rounded down to 2.
            const auto first = static_cast<long long>(std::ceil(lo / step - 1e-9));
            const auto last = static_cast<long long>(std::floor(hi / step + 1e-9));
            const auto count = last - first + 1;
            if (count < 2)
                continue;
            const double score = std::fabs(static_cast<double>(count - target));
            // Steps are tried in ascending order, so accepting an equal score is what lets the
            // larger step win a tie.
            if (score <= best_score) {
                best_score = score;
                best_mantissa = m;
                best_exponent = e;
                best_first = first;
                best_last = last;
            }
        }
    for (long long k = best_first; k <= best_last; ++k)
        t.major.push_back(decimal(k, best_mantissa, best_exponent));
    // 2.5 needs one digit more than its power of ten.
    const int decimals = -best_exponent + (best_mantissa == 2.5 ? 1 : 0);
    double largest = 0.0;
    for (double v : t.major)
        largest = std::max(largest, std::fabs(v));
    // Significant digits are counted from the leading digit of the largest tick down to the last
    // digit of the step. With 2500000 and a step of 500000 that is 6 - 5 + 1 = 2, giving
    // "2.5e+06".
    const int lead = largest > 0.0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
    t.labels = tick_labels(t.major, decimals, lead + decimals + 1);
    return t;
}

// The limits are log10 values while the ticks returned are data values. An empty, reversed or
// non-finite range gives none.
AxisTicks log_ticks(double lo, double hi) {
    AxisTicks t;
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi))
        return t;
    // The whole decades inside the range; when there is none, last is first - 1 and the count
    // below is 0.
    const auto first = static_cast<int>(std::ceil(lo - 1e-9));
    const auto last = static_cast<int>(std::floor(hi + 1e-9));
    auto inside = [&](double v) {
        const double l = std::log10(v);
        return l >= lo - 1e-9 && l <= hi + 1e-9;
    };
    std::vector<int> decimals;
    const int decades = last - first + 1;
    if (decades >= 2) {
        // Every decade while they fit, else every second or third one.
        const int stride = std::max(1, (decades + 7) / 8);
        for (int k = first; k <= last; ++k) {
            if ((k - first) % stride == 0) {
                t.major.push_back(decimal(1, 1.0, k));
                decimals.push_back(-k);
            }
        }
        // Starting one decade lower fills the part before the first whole decade: with lo = 1.5
        // the minor ticks begin at 40. Thinned decades get no minor ticks.
        if (stride == 1)
            for (int k = first - 1; k <= last; ++k)
                for (int j = 2; j <= 9; ++j)
                    if (const double v = decimal(j, 1.0, k); inside(v))
                        t.minor.push_back(v);
    } else {
        // Less than two decades: 1, 2 and 5 of each decade, the rest minor.
        for (int k = first - 1; k <= last; ++k)
            for (int j = 1; j <= 9; ++j) {
                const double v = decimal(j, 1.0, k);
                if (!inside(v))
                    continue;
                if (j == 1 || j == 2 || j == 5) {
                    t.major.push_back(v);
                    decimals.push_back(-k);
                } else {
                    t.minor.push_back(v);
                }
            }
        // The range 100 to 200 holds only 100 and 200 as major ticks, so linear_ticks is asked
        // instead and gives 100, 150 and 200. Its labels come with it, hence the early return.
        if (t.major.size() < 3) {
            // A narrow range: round values of the linear kind, placed on the log scale.
            AxisTicks narrow = linear_ticks(std::pow(10.0, lo), std::pow(10.0, hi), 4);
            narrow.minor.clear();
            return narrow;
        }
    }
    double largest = 0.0;
    for (double v : t.major)
        largest = std::max(largest, v);
    const bool scientific = largest >= 1e6 || largest < 1e-3;
    // Each label has its own number of decimals, kept at the same index as its tick: 0.5 has one,
    // 20 has none. Scientific labels need no decimals, since a major tick here has a single
    // significant digit.
    for (std::size_t i = 0; i < t.major.size(); ++i) {
        if (scientific)
            t.labels.push_back(chars_text(t.major[i], std::chars_format::scientific, 0));
        else
            t.labels.push_back(
                chars_text(t.major[i], std::chars_format::fixed, std::max(decimals[i], 0)));
    }
    return t;
}

// The domes count only when no cycle has a usable point, so a dome does not stretch the frame
// around a cycle. A point with one unusable coordinate is ignored in both directions. With no
// usable point at all there are no ranges.
std::optional<PlotRanges> plot_ranges(const std::vector<Curve>& curves, bool log_x, bool log_y) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double xmin = inf, xmax = -inf, ymin = inf, ymax = -inf;
    bool any = false;
    auto take = [&](const std::vector<XY>& points) {
        for (const XY& p : points) {
            if (!_valid(p.x, log_x) || !_valid(p.y, log_y))
                continue;
            const double tx = transform(p.x, log_x), ty = transform(p.y, log_y);
            xmin = std::min(xmin, tx);
            xmax = std::max(xmax, tx);
            ymin = std::min(ymin, ty);
            ymax = std::max(ymax, ty);
            any = true;
        }
    };
    for (const Curve& curve : curves)
        take(curve.cycle);
    if (!any)
        for (const Curve& curve : curves)
            take(curve.saturation);
    if (!any)
        return std::nullopt;

    // A flat line keeps its value in the middle of an axis a little wider
    // than the value itself (a unit either side near zero, half a decade on a
    // logarithmic axis).
    auto widen = [](double& lo, double& hi, bool log_axis) {
        const double middle = 0.5 * (lo + hi);
        // A spread within rounding noise counts as flat. The ranges must end up with a real width,
        // because PlotMapping divides by it.
        if (hi - lo > 1e-9 * std::max(1.0, std::fabs(middle)))
            return;
        // A constant 300 on a linear axis becomes 285 to 315, and a constant 5 becomes 4 to 6.
        const double half = log_axis ? 0.5 : std::max(1.0, 0.05 * std::fabs(middle));
        lo = middle - half;
        hi = middle + half;
    };
    widen(xmin, xmax, log_x);
    widen(ymin, ymax, log_y);
    // Padding is added in axis units, so on a logarithmic axis it multiplies and divides the
    // limits and cannot push them to zero or below.
    const double dx = (xmax - xmin) * X_PADDING, dy = (ymax - ymin) * Y_PADDING;
    return PlotRanges{xmin - dx, xmax + dx, ymin - dy, ymax + dy};
}

PlotMapping::PlotMapping(PlotRect area, PlotRanges ranges, bool log_x, bool log_y)
    : area_(area), ranges_(ranges), log_x_(log_x), log_y_(log_y) {}

// Values outside the ranges are extrapolated, not clamped, so the result may lie outside the area.
double PlotMapping::pixel_x(double x) const {
    return area_.x +
           (transform(x, log_x_) - ranges_.xmin) / (ranges_.xmax - ranges_.xmin) * area_.width;
}

// Measured up from the bottom edge, because pixel rows grow downwards while data values grow
// upwards.
double PlotMapping::pixel_y(double y) const {
    return area_.bottom() -
           (transform(y, log_y_) - ranges_.ymin) / (ranges_.ymax - ranges_.ymin) * area_.height;
}

bool PlotMapping::valid(XY point) const {
    return _valid(point.x, log_x_) && _valid(point.y, log_y_);
}

// The stored limits are already log10 values on a logarithmic axis, which is the form log_ticks
// takes.
AxisTicks PlotMapping::x_ticks() const {
    return log_x_ ? log_ticks(ranges_.xmin, ranges_.xmax)
                  : linear_ticks(ranges_.xmin, ranges_.xmax);
}

AxisTicks PlotMapping::y_ticks() const {
    return log_y_ ? log_ticks(ranges_.ymin, ranges_.ymax)
                  : linear_ticks(ranges_.ymin, ranges_.ymax);
}

// 96 pixels wide and centred on the tick, starting 8 below the area.
PlotRect x_tick_box(const PlotRect& area, double pixel_x) {
    return {pixel_x - 48.0, area.bottom() + 8.0, 96.0, 18.0};
}

// Centred on the tick's height and ending 9 pixels left of the area.
PlotRect y_tick_box(const PlotRect& area, double pixel_y) {
    return {area.x - 89.0, pixel_y - 9.0, 80.0, 18.0};
}

// The drawn length is summed over the segments, and the segment on which it reaches
// ARROW_SPACING_PX gets one arrow. A long segment still gets only one, and the surplus length is
// dropped.
std::vector<Arrow> arrow_positions(const std::vector<XY>& pixels) {
    std::vector<Arrow> arrows;
    // The sum starts at ARROW_FIRST_RUN_PX, which gives the first arrow its own distance from the
    // start of the line.
    double run = ARROW_FIRST_RUN_PX;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const XY a = pixels[i - 1], b = pixels[i];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        // The negated test also skips a NaN length; a near-zero one has no usable direction to
        // divide out.
        if (!(length >= 1e-9))
            continue;
        run += length;
        if (run < ARROW_SPACING_PX)
            continue;
        run = 0.0;
        // u points along the segment, n across it, and c lies 55 percent of the way. From (0, 0)
        // to (100, 0) the tip is at (62, 0) and the base corners are at (50, 4) and (50, -4).
        const XY u = {dx / length, dy / length};
        const XY n = {-u.y, u.x};
        const XY c = {a.x + 0.55 * dx, a.y + 0.55 * dy};
        arrows.push_back({{c.x + 7.0 * u.x, c.y + 7.0 * u.y},
                          {c.x - 5.0 * u.x + 4.0 * n.x, c.y - 5.0 * u.y + 4.0 * n.y},
                          {c.x - 5.0 * u.x - 4.0 * n.x, c.y - 5.0 * u.y - 4.0 * n.y}});
    }
    return arrows;
}

std::vector<XY> marker_points(const Curve& curve) {
    if (curve.states)
        return *curve.states;
    std::vector<XY> points = curve.cycle;
    // The last point of a closed cycle repeats the first, and a second marker would land on top of
    // it.
    if (curve.closed && !points.empty())
        points.pop_back();
    return points;
}

std::string marker_label(const Curve& curve, std::size_t i) {
    if (i < curve.labels.size())
        return curve.labels[i];
    std::string label = "S";
    label += std::to_string(i + 1);
    return label;
}

// Greedy and order-dependent: each marker takes the first offset whose box is clear of the taken
// boxes and of the labels already placed, and earlier labels are not moved again.
std::vector<LabelPlacement> place_labels(const std::vector<XY>& marker_pixels,
                                         const std::vector<PlotRect>& taken) {
    std::vector<LabelPlacement> placed;
    placed.reserve(marker_pixels.size());
    for (const XY& marker : marker_pixels) {
        auto box_at = [&](const XY& offset) {
            return PlotRect{marker.x + offset.x, marker.y + offset.y, LABEL_WIDTH, LABEL_HEIGHT};
        };
        PlotRect chosen = box_at(LABEL_OFFSETS.front());  // overlapping when all are taken
        for (const XY& offset : LABEL_OFFSETS) {
            const PlotRect box = box_at(offset);
            if (std::none_of(
                    placed.begin(), placed.end(),
                    [&](const LabelPlacement& other) { return box.intersects(other.box); }) &&
                std::none_of(taken.begin(), taken.end(),
                             [&](const PlotRect& other) { return box.intersects(other); })) {
                chosen = box;
                break;
            }
        }
        // The second value tells whether the box starts at or to the right of its marker.
        placed.push_back({chosen, chosen.x >= marker.x});
    }
    return placed;
}

// Rows are 20 pixels apart: a 28-pixel line sample, a gap of 7, then a text box centred on the
// line that ends 5 pixels inside the area's right edge.
LegendRow legend_row(const PlotRect& area, int i) {
    const double x = area.right() - 225.0;
    const double y = area.y + 10.0 + 20.0 * i;
    return {{x, y}, {x + 28.0, y}, {x + 35.0, y - 9.0, 185.0, 18.0}};
}

}  // namespace orvane
