/*
 * Draws thermodynamic cycle diagrams with QPainter, and answers hover, save and copy requests on
 * them. One const routine, paint, does all the drawing: the screen, the PNG image and the SVG text
 * each hand it a painter and a size, so they share one layout. Both paint and tooltip_at take
 * their ranges from frame and build the same pixel mapping from them, which is why a hovered
 * position matches what is drawn there. The curves, gaps, flags and isolines are members read
 * afresh on each call, with no cached geometry to invalidate. Saving encodes the picture in memory
 * first and then writes the file atomically.
 */
#include "ui/plot_widget.h"

#include <QPushButton>

#include <QHBoxLayout>

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/atomic_file.h"
#include "common/errors.h"
#include "common/number_format.h"
#include "diagrams/plot_geometry.h"

namespace orvane::ui {
namespace {

// The constructor applies this to the on-screen widget only; render_image and render_svg accept
// any size, smaller ones included.
constexpr QSize MINIMUM_SIZE(760, 620);

QRectF qrect(const PlotRect& r) {
    return {r.x, r.y, r.width, r.height};
}

QPointF qpoint(const XY& p) {
    return {p.x, p.y};
}

QFont ui_font(int points, QFont::Weight weight = QFont::Normal) {
    QFont font("Segoe UI", points);
    font.setWeight(weight);
    return font;
}

// The pixel positions of the points valid on both axes, with their indexes.
std::vector<std::pair<std::size_t, XY>> valid_pixels(const PlotMapping& m,
                                                     const std::vector<XY>& points) {
    // The original index travels with each pixel because dropping invalid points shifts positions:
    // of three points with the middle one invalid, the result holds indexes 0 and 2, and callers
    // use these to look up the right value or label.
    std::vector<std::pair<std::size_t, XY>> out;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        if (m.valid(points[i]))
            out.emplace_back(i, m.pixel(points[i]));
    return out;
}

// Axis titles in the tables' unit style: "°C" for the files' "deg C", "kJ/(kg·K)".
QString display_units(QString text) {
    // Works on a copy at drawing time, so the stored title and axis labels keep the files'
    // spelling; the SVG title and the suggested file name use that stored text. For example "s
    // [kJ/kg-K]" is drawn as "s [kJ/(kg·K)]". Both spellings of the entropy unit end in the same
    // form.
    text.replace("deg C", QString::fromUtf8("\u00b0C"));
    text.replace("kJ/(kg-K)", QString::fromUtf8("kJ/(kg\u00b7K)"));
    text.replace("kJ/kg-K", QString::fromUtf8("kJ/(kg\u00b7K)"));
    return text;
}

}  // namespace

CleanPlotWidget::CleanPlotWidget(std::vector<Curve> curves_, QString title_, QString xlabel_,
                                 QString ylabel_, bool log_x_, bool log_y_, QWidget* parent)
    : QWidget(parent),
      curves(std::move(curves_)),
      title(std::move(title_)),
      xlabel(std::move(xlabel_)),
      ylabel(std::move(ylabel_)),
      log_x(log_x_),
      log_y(log_y_) {
    setMinimumSize(MINIMUM_SIZE);
}

// Delegates with both axes linear and takes the axis titles from the shared definition rather than
// from the diagram. It also turns on the label rule that makes each curve's marker labels avoid
// the boxes already placed for the curves before it.
CleanPlotWidget::CleanPlotWidget(const TqDiagram& diagram, QWidget* parent)
    : CleanPlotWidget(diagram.curves, QString::fromStdString(diagram.title),
                      QString::fromStdString(tq_axis_definition().xlabel),
                      QString::fromStdString(tq_axis_definition().ylabel), false, false, parent) {
    labels_clear_of_other_curves = true;
}

bool CleanPlotWidget::_valid(double value, bool log_axis) {
    // The namespace qualifier matters: an unqualified call would find this member again and
    // recurse without end.
    return orvane::_valid(value, log_axis);
}

QString CleanPlotWidget::_nice(double value) {
    return QString::fromStdString(orvane::_nice(value));
}

// An empty result means there is nothing to scale the axes by; paint then shows a message instead
// of a diagram, and tooltip_at returns no text.
std::optional<PlotRanges> CleanPlotWidget::frame() const {
    // Every paint and hover asks: the curves are copied only when gaps widen them.
    if (gaps.empty() || curves.empty())
        return plot_ranges(curves, log_x, log_y);
    std::vector<Curve> framed = curves;
    // The gaps widen the x axis at the height of the first point shown.
    const auto shown = std::find_if(
        framed.front().cycle.begin(), framed.front().cycle.end(),
        [&](const XY& p) { return orvane::_valid(p.x, log_x) && orvane::_valid(p.y, log_y); });
    // When the first curve has no point valid on both axes there is no height to borrow, so the
    // gaps are ignored and the curves alone set the ranges.
    if (shown != framed.front().cycle.end()) {
        // The gaps become an extra, invisible curve used for the ranges only. With a curve from x
        // = 10 to 50 and a gap at 60, the added point (60, y of the first shown point) stretches
        // the x axis to take in 60 while leaving the y range alone, since that y is already in it.
        Curve edges;
        for (const Gap& g : gaps)
            edges.cycle.push_back({g.x, shown->y});
        // `shown` points into the first curve of this vector, so it has to be read before this
        // append, which may relocate the curves.
        framed.push_back(std::move(edges));
    }
    return plot_ranges(framed, log_x, log_y);
}

bool CleanPlotWidget::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString text = tooltip_at(help->pos(), width(), height());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // Reports the event as handled even without text, so that the base class does not put up a
        // tooltip of its own.
        return true;
    }
    return QWidget::event(e);
}

// The size is a parameter because the mapping must be built for the same width and height as the
// drawing being hovered. Gaps are tried first, then flags, then markers, and the first hit within
// 7 pixels wins.
QString CleanPlotWidget::tooltip_at(QPointF position, int width, int height) const {
    const std::optional<PlotRanges> ranges = frame();
    if (!ranges)
        return {};
    const PlotMapping m(plot_area(width, height), *ranges, log_x, log_y);
    constexpr double NEAR_PX = 7.0;
    for (const Gap& g : gaps) {
        // Must stay the same centre as the gap rings in paint, 8 pixels above the bottom of the
        // plot area. The hit zone here is a square, while flags and markers use a circle: an
        // offset of 6 by 6 pixels hits a gap but misses a marker, its distance being about 8.5.
        const QPointF at(m.pixel_x(g.x), m.area().bottom() - 8.0);
        if (std::abs(at.x() - position.x()) <= NEAR_PX &&
            std::abs(at.y() - position.y()) <= NEAR_PX)
            return QString::fromStdString(format_general(g.x, 6)) + ": " + g.reason;
    }
    // Flags come before markers so that a flagged state point shows its warning along with its
    // coordinates, not the coordinates alone. Validity is tested first because a value off a
    // logarithmic axis has no pixel position.
    for (const Flag& f : flags)
        if (m.valid(f.at) && std::hypot(m.pixel_x(f.at.x) - position.x(),
                                        m.pixel_y(f.at.y) - position.y()) <= NEAR_PX)
            return QString::fromStdString(format_general(f.at.x, 6) + ", " +
                                          format_general(f.at.y, 6)) +
                   "\n" + f.reason;
    for (const Curve& curve : curves)
        for (const auto& [index, pixel] : valid_pixels(m, marker_points(curve)))
            if (std::hypot(pixel.x - position.x(), pixel.y - position.y()) <= NEAR_PX) {
                // The index counts in the unfiltered marker list, so it is applied to that list
                // and not to the filtered pixels.
                const XY v = marker_points(curve)[index];
                return QString::fromStdString(format_general(v.x, 6) + ", " +
                                              format_general(v.y, 6));
            }
    return {};
}

void CleanPlotWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, width(), height());
}

QImage CleanPlotWidget::render_image(QSize size) const {
    // An empty size, with a width or height of zero or less, stands for the widget's current size.
    // Another size lays the diagram out anew instead of scaling it, so line widths and marker
    // radii keep their pixel values.
    if (size.isEmpty())
        size = this->size();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter, size.width(), size.height());
    return image;
}

QByteArray CleanPlotWidget::render_svg(QSize size) const {
    if (size.isEmpty())
        size = this->size();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    {
        // The inner scope ends the painter before the buffer is read; the generator writes its
        // document to the device only when painting ends.
        QPainter painter(&svg);
        paint(painter, size.width(), size.height());
    }
    // The generator gives the size in millimetres at its own resolution;
    // viewers then disagree on the pixels. State it in pixels, as drawn.
    QString text = QString::fromUtf8(buffer.data());
    // For a size of 760 by 620 the opening tag becomes <svg width="760" height="620", in agreement
    // with the view box set above. If the generator's tag had another form, nothing would match
    // and the text would pass through unchanged.
    text.replace(QRegularExpression("<svg width=\"[0-9.]+mm\" height=\"[0-9.]+mm\""),
                 QString("<svg width=\"%1\" height=\"%2\"").arg(size.width()).arg(size.height()));
    return text.toUtf8();
}

void CleanPlotWidget::save_image(const QString& path, QSize size) const {
    // Goes through UTF-16 so that a name with characters outside the system's narrow code page
    // survives on Windows.
    save_image_to(std::filesystem::path(path.toStdU16String()), size);
}

void CleanPlotWidget::save_image_to(const std::filesystem::path& path, QSize size) const {
    const std::string name = path.filename().string();
    // The last four characters choose the format, in either case: "cycle.SVG" gives SVG, and every
    // other name gives PNG. The length test comes first because the subtraction is unsigned and
    // would wrap for a shorter name, making substr throw.
    const bool svg =
        name.size() >= 4 &&
        QString::fromLatin1(name.substr(name.size() - 4)).compare(".svg", Qt::CaseInsensitive) == 0;
    QByteArray bytes;
    if (svg) {
        bytes = render_svg(size);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!render_image(size).save(&buffer, "PNG"))
            throw FileError("The picture could not be encoded as PNG.");
    }
    // Reached only with a complete picture in memory, so a failed encoding leaves an existing file
    // at this path untouched.
    write_file_atomically(
        path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
        IMAGE_TEMP_PREFIX);
}

void CleanPlotWidget::save_image_as() {
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, "Save Image", title + ".png",
                                                IMAGE_FILE_FILTER, &filter);
    if (path.isEmpty())
        return;
    // A name without a picture extension takes the chosen filter's, unless it
    // names a device or a folder, which the write then refuses by its name.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // With the SVG filter chosen, "cycle" becomes "cycle.svg". An unknown suffix is kept and
    // extended, so "cycle.v2" under the PNG filter becomes "cycle.v2.png" and not "cycle.png".
    if (suffix != "png" && suffix != "svg" &&
        !names_special_file(std::filesystem::path(path.toStdU16String())))
        path += filter.contains("svg") ? ".svg" : ".png";
    // Errors are shown here because this runs as a slot, and an exception must not escape into
    // Qt's event loop.
    try {
        save_image(path);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Could not save the image", QString::fromUtf8(e.what()));
    }
}

void CleanPlotWidget::copy_image() const {
    QGuiApplication::clipboard()->setImage(render_image());
}

void CleanPlotWidget::add_image_actions(QMenu& menu) {
    menu.addAction(QString::fromUtf8(SAVE_IMAGE_TEXT), this, &CleanPlotWidget::save_image_as);
    menu.addAction(COPY_IMAGE_TEXT, this, &CleanPlotWidget::copy_image);
}

void CleanPlotWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    add_image_actions(menu);
    // Blocks until the menu closes, which is what allows the menu to live on the stack.
    menu.exec(event->globalPos());
    event->accept();
}

// Later layers cover earlier ones, so the order is part of the result: background, grid, isolines,
// domes, cycles with markers and labels, flags, gaps, then titles and legend. The painter's pen,
// brush and font are left changed on return.
void CleanPlotWidget::paint(QPainter& p, int width, int height) const {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRectF(0, 0, width, height), QColor("#ffffff"));

    const PlotRect area = plot_area(width, height);
    const std::optional<PlotRanges> ranges = frame();
    if (!ranges) {
        p.setPen(QColor("#5d6a72"));
        p.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, "No valid diagram data");
        return;
    }
    const PlotMapping m(area, *ranges, log_x, log_y);

    // Frame, then the grid over it with tick labels.
    p.setPen(QPen(QColor("#cfd8de"), 1.0));
    p.setBrush(QColor("#fbfcfd"));
    p.drawRect(qrect(area));
    p.setBrush(Qt::NoBrush);
    p.setFont(ui_font(8));
    const QPen grid_pen(QColor("#e4eaee"), 1.0);
    const QPen minor_pen(QColor("#eef2f4"), 1.0);
    const QColor tick_colour("#52626c");
    const AxisTicks xt = m.x_ticks(), yt = m.y_ticks();
    // Minor lines go first so that the stronger major lines lie over them where they cross.
    p.setPen(minor_pen);
    for (const double v : xt.minor)
        p.drawLine(QPointF(m.pixel_x(v), area.y), QPointF(m.pixel_x(v), area.bottom()));
    for (const double v : yt.minor)
        p.drawLine(QPointF(area.x, m.pixel_y(v)), QPointF(area.right(), m.pixel_y(v)));
    // Labels are looked up by the major tick's index, so the two lists must run in parallel; the
    // same holds for the y axis below.
    for (std::size_t i = 0; i < xt.major.size(); ++i) {
        const double x = m.pixel_x(xt.major[i]);
        p.setPen(grid_pen);
        p.drawLine(QPointF(x, area.y), QPointF(x, area.bottom()));
        p.setPen(tick_colour);
        p.drawText(qrect(x_tick_box(area, x)), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(xt.labels[i]));
    }
    for (std::size_t i = 0; i < yt.major.size(); ++i) {
        const double y = m.pixel_y(yt.major[i]);
        p.setPen(grid_pen);
        p.drawLine(QPointF(area.x, y), QPointF(area.right(), y));
        p.setPen(tick_colour);
        p.drawText(qrect(y_tick_box(area, y)), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromStdString(yt.labels[i]));
    }

    // A dome wider than the cycles is cut at the frame, and so are the
    // chart's background lines.
    p.save();
    p.setClipRect(qrect(area));
    p.setFont(ui_font(7));
    for (const Isoline& line : isolines) {
        // Invalid points are dropped and their neighbours joined by a straight segment; a line
        // with fewer than two points left is neither drawn nor labelled.
        const auto points = valid_pixels(m, line.points);
        if (points.size() < 2)
            continue;
        const bool quality = line.kind == IsolineKind::Quality;
        p.setPen(QPen(QColor(quality ? "#c9b48a" : "#aab7c0"), 0.9,
                      quality ? Qt::DotLine : Qt::SolidLine));
        QPainterPath path(qpoint(points.front().second));
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(qpoint(points[i].second));
        p.drawPath(path);
        // A pressure or temperature line is labelled at its last point inside
        // the frame; quality lines, which meet at the critical point, at
        // their first.
        auto label_at = [&](const XY& at) {
            // Tells the loops below whether the label was drawn, so they move on to the next point
            // until one has room. With the right edge at 700, a point at x = 651 is refused and
            // one at 650 accepted. A line without a suitable point stays unlabelled.
            if (at.x < area.x || at.x > area.right() - 50 || at.y < area.y + 10 ||
                at.y > area.bottom() - 4)
                return false;
            p.setPen(QColor(quality ? "#9a8350" : "#7d8c96"));
            p.drawText(QRectF(at.x + 3, at.y - 12, 60, 12), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(line.label));
            return true;
        };
        if (quality) {
            for (const auto& point : points)
                if (label_at(point.second))
                    break;
        } else {
            for (auto it = points.rbegin(); it != points.rend(); ++it)
                if (label_at(it->second))
                    break;
        }
    }
    // Every dome before any cycle, so that cycles are drawn over them. Where
    // the loops' fluids have different domes, each takes a pale tint of its
    // own curve's colour, so that a cycle is read against its own fluid's dome.
    const bool tinted_domes = std::any_of(curves.begin(), curves.end(), [&](const Curve& curve) {
        // A curve without a dome never triggers tinting by itself, but if the first curve has
        // none, any dome further on counts as different.
        return !curve.saturation.empty() && curve.saturation != curves.front().saturation;
    });
    QPen dome_pen(QColor("#79a9c9"), 1.35, Qt::DashLine);
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const Curve& curve = curves[c];
        if (curve.saturation.size() < 2)
            continue;
        if (tinted_domes) {
            // The same index rule colours the cycle and its legend entry, which ties a dome to its
            // loop. Colours repeat once there are more curves than entries.
            QColor tint(COLORS[c % COLORS.size()]);
            tint.setAlpha(140);
            dome_pen.setColor(tint);
        }
        p.setPen(dome_pen);
        const auto points = valid_pixels(m, curve.saturation);
        // Checked again after filtering, because a logarithmic axis can remove points from a dome
        // that had enough of them.
        if (points.size() < 2)
            continue;
        QPainterPath path(qpoint(points.front().second));
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(qpoint(points[i].second));
        p.drawPath(path);
    }

    // Lifts the clip before the cycles are drawn, so that markers and labels close to the edge may
    // reach beyond the frame.
    p.restore();

    const QFont label_font = ui_font(8, QFont::DemiBold);
    std::vector<PlotRect> earlier_labels;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const Curve& curve = curves[c];
        const QColor colour(COLORS[c % COLORS.size()]);

        // Points off a logarithmic axis (or infinite) are left out of the
        // line; a point that is not a number breaks it.
        std::vector<XY> line;
        // Starts with one empty run so that back() is always valid. Points A, B, NaN, NaN, C, D
        // give the runs {A, B} and {C, D}: the second NaN finds the last run still empty and adds
        // no other. `line` meanwhile holds A, B, C, D in one piece, for placing the direction
        // arrows.
        std::vector<std::vector<XY>> runs(1);
        for (const XY& point : curve.cycle) {
            if (std::isnan(point.x) || std::isnan(point.y)) {
                if (!runs.back().empty())
                    runs.emplace_back();
                continue;
            }
            if (!m.valid(point))
                continue;
            line.push_back(m.pixel(point));
            runs.back().push_back(line.back());
        }
        p.setPen(QPen(colour, 2.4));
        p.setBrush(Qt::NoBrush);
        for (const std::vector<XY>& run : runs) {
            if (run.size() < 2)
                continue;
            QPolygonF polyline;
            for (const XY& point : run)
                polyline << qpoint(point);
            p.drawPolyline(polyline);
        }

        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (const Arrow& arrow : direction_arrows ? arrow_positions(line) : std::vector<Arrow>{}) {
            const QPointF triangle[3] = {qpoint(arrow.tip), qpoint(arrow.left),
                                         qpoint(arrow.right)};
            p.drawPolygon(triangle, 3);
        }

        const auto markers = valid_pixels(m, marker_points(curve));
        p.setPen(QPen(QColor("#ffffff"), 1.3));
        p.setBrush(colour);
        for (const auto& [index, pixel] : markers)
            p.drawEllipse(qpoint(pixel), 5.0, 5.0);

        std::vector<XY> marker_pixels;
        marker_pixels.reserve(markers.size());
        for (const auto& [index, pixel] : markers)
            marker_pixels.push_back(pixel);
        // Leaves the rest of this curve's turn, so a drawing step that does not depend on labels
        // belongs above this line.
        if (!marker_labels)
            continue;
        const std::vector<LabelPlacement> placed = place_labels(marker_pixels, earlier_labels);
        // While this is off the list stays empty, and each curve's labels are placed without
        // regard to the others'.
        if (labels_clear_of_other_curves)
            for (const LabelPlacement& label : placed)
                earlier_labels.push_back(label.box);
        p.setFont(label_font);
        p.setPen(QColor("#163140"));
        // Relies on placements coming back in marker order. The label text is chosen by the
        // original index: if marker 0 is off the axis, placed[0] belongs to marker 1 and must
        // carry that marker's label.
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const Qt::Alignment align =
                (placed[i].align_left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
            p.drawText(qrect(placed[i].box), align,
                       QString::fromStdString(marker_label(curve, markers[i].first)));
        }
    }

    // Flags: an amber ring around a point that carries a warning.
    p.setPen(QPen(QColor("#d08a00"), 2.2));
    // Without this the brush left by the last curve would fill the ring and hide the marker inside
    // it. At radius 8 against the marker's 5, the ring leaves the marker visible.
    p.setBrush(Qt::NoBrush);
    for (const Flag& f : flags)
        if (m.valid(f.at))
            p.drawEllipse(qpoint(m.pixel(f.at)), 8.0, 8.0);

    // Gaps: a hollow grey ring on the x axis where a point could not be computed.
    p.setPen(QPen(QColor("#8a969d"), 1.6));
    // The white fill keeps grid lines from showing through the ring. A gap has only an x value, so
    // its height is fixed near the axis, at the centre that tooltip_at tests.
    p.setBrush(QColor("#ffffff"));
    for (const Gap& g : gaps)
        p.drawEllipse(QPointF(m.pixel_x(g.x), area.bottom() - 8.0), 4.5, 4.5);

    const QColor text_colour("#132b38");
    p.setPen(text_colour);
    p.setFont(ui_font(12, QFont::Bold));
    p.drawText(QRectF(area.x, 14, area.width, 30), Qt::AlignCenter, display_units(title));
    p.setFont(ui_font(9));
    p.drawText(QRectF(area.x, height - 43, area.width, 24), Qt::AlignCenter, display_units(xlabel));
    p.save();
    // Moves the origin to the middle of the plot's height and turns it, so the text reads upwards.
    // The box is then as long as the area is high and centred on the origin. The surrounding save
    // and restore keep the legend upright.
    p.translate(25, area.y + area.height / 2.0);
    p.rotate(-90);
    p.drawText(QRectF(-area.height / 2.0, -14, area.height, 24), Qt::AlignCenter,
               display_units(ylabel));
    p.restore();

    // Legend, without frame or background.
    p.setFont(ui_font(8));
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const LegendRow row = legend_row(area, static_cast<int>(c));
        p.setPen(QPen(QColor(COLORS[c % COLORS.size()]), 2.4));
        p.drawLine(qpoint(row.line_from), qpoint(row.line_to));
        p.setPen(QColor("#263b46"));
        p.drawText(qrect(row.text_box), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(curves[c].name));
    }
}

// The row and its buttons have no parent yet; they gain one when the caller installs the row in a
// widget's layout, and until then the caller has to look after them. The plot is the receiver of
// both connections, so Qt drops them when it is destroyed.
ImageButtons make_image_buttons(CleanPlotWidget* plot) {
    ImageButtons b;
    b.row = new QHBoxLayout;
    b.row->setContentsMargins(0, 0, 0, 0);
    b.save = new QPushButton(QString::fromUtf8(SAVE_IMAGE_TEXT));
    b.copy = new QPushButton(COPY_IMAGE_TEXT);
    b.row->addWidget(b.save);
    b.row->addWidget(b.copy);
    // Takes up the spare width, keeping both buttons at the leading edge at their natural size.
    b.row->addStretch(1);
    QObject::connect(b.save, &QPushButton::clicked, plot, &CleanPlotWidget::save_image_as);
    QObject::connect(b.copy, &QPushButton::clicked, plot, &CleanPlotWidget::copy_image);
    return b;
}

}  // namespace orvane::ui
