#include "diagrams/plot_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/number_format.h"

namespace orvane {
namespace {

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

bool PlotRect::intersects(const PlotRect& other) const {
    return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
}

PlotRect plot_area(double width, double height) {
    return {MARGIN_LEFT, MARGIN_TOP, std::max(MIN_PLOT_SIZE, width - MARGIN_LEFT - MARGIN_RIGHT),
            std::max(MIN_PLOT_SIZE, height - MARGIN_TOP - MARGIN_BOTTOM)};
}

bool _valid(double value, bool log_axis) {
    return std::isfinite(value) && (!log_axis || value > 0.0);
}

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
    for (const Curve& curve : curves) {
        take(curve.cycle);
        take(curve.saturation);
    }
    if (!any)
        return std::nullopt;

    // A single value (or a flat line) still gets an axis one unit wide.
    if (xmax - xmin < 1e-12) {
        xmin -= 0.5;
        xmax += 0.5;
    }
    if (ymax - ymin < 1e-12) {
        ymin -= 0.5;
        ymax += 0.5;
    }
    const double dx = (xmax - xmin) * X_PADDING, dy = (ymax - ymin) * Y_PADDING;
    return PlotRanges{xmin - dx, xmax + dx, ymin - dy, ymax + dy};
}

PlotMapping::PlotMapping(PlotRect area, PlotRanges ranges, bool log_x, bool log_y)
    : area_(area), ranges_(ranges), log_x_(log_x), log_y_(log_y) {}

double PlotMapping::pixel_x(double x) const {
    return area_.x +
           (transform(x, log_x_) - ranges_.xmin) / (ranges_.xmax - ranges_.xmin) * area_.width;
}

double PlotMapping::pixel_y(double y) const {
    return area_.bottom() -
           (transform(y, log_y_) - ranges_.ymin) / (ranges_.ymax - ranges_.ymin) * area_.height;
}

bool PlotMapping::valid(XY point) const {
    return _valid(point.x, log_x_) && _valid(point.y, log_y_);
}

double PlotMapping::grid_x(int i) const {
    return area_.x + static_cast<double>(i) / GRID_DIVISIONS * area_.width;
}

double PlotMapping::grid_y(int i) const {
    return area_.bottom() - static_cast<double>(i) / GRID_DIVISIONS * area_.height;
}

double PlotMapping::tick_x(int i) const {
    const double t =
        ranges_.xmin + static_cast<double>(i) / GRID_DIVISIONS * (ranges_.xmax - ranges_.xmin);
    return log_x_ ? std::pow(10.0, t) : t;
}

double PlotMapping::tick_y(int i) const {
    const double t =
        ranges_.ymin + static_cast<double>(i) / GRID_DIVISIONS * (ranges_.ymax - ranges_.ymin);
    return log_y_ ? std::pow(10.0, t) : t;
}

PlotRect x_tick_box(const PlotMapping& mapping, int i) {
    return {mapping.grid_x(i) - 48.0, mapping.area().bottom() + 8.0, 96.0, 18.0};
}

PlotRect y_tick_box(const PlotMapping& mapping, int i) {
    return {3.0, mapping.grid_y(i) - 9.0, 80.0, 18.0};
}

std::vector<Arrow> arrow_positions(const std::vector<XY>& pixels) {
    std::vector<Arrow> arrows;
    double run = ARROW_FIRST_RUN_PX;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const XY a = pixels[i - 1], b = pixels[i];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        if (!(length >= 1e-9))
            continue;
        run += length;
        if (run < ARROW_SPACING_PX)
            continue;
        run = 0.0;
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
        placed.push_back({chosen, chosen.x >= marker.x});
    }
    return placed;
}

LegendRow legend_row(const PlotRect& area, int i) {
    const double x = area.right() - 225.0;
    const double y = area.y + 10.0 + 20.0 * i;
    return {{x, y}, {x + 28.0, y}, {x + 35.0, y - 9.0, 185.0, 18.0}};
}

}  // namespace orvane
