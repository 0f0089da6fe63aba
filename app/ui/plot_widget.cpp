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
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <algorithm>
#include <utility>

#include "common/atomic_file.h"
#include "common/errors.h"
#include "diagrams/plot_geometry.h"

namespace orvane::ui {
namespace {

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
    std::vector<std::pair<std::size_t, XY>> out;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        if (m.valid(points[i]))
            out.emplace_back(i, m.pixel(points[i]));
    return out;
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

CleanPlotWidget::CleanPlotWidget(const TqDiagram& diagram, QWidget* parent)
    : CleanPlotWidget(diagram.curves, QString::fromStdString(diagram.title),
                      QString::fromStdString(tq_axis_definition().xlabel),
                      QString::fromStdString(tq_axis_definition().ylabel), false, false, parent) {
    labels_clear_of_other_curves = true;
}

bool CleanPlotWidget::_valid(double value, bool log_axis) {
    return orvane::_valid(value, log_axis);
}

QString CleanPlotWidget::_nice(double value) {
    return QString::fromStdString(orvane::_nice(value));
}

void CleanPlotWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, width(), height());
}

QImage CleanPlotWidget::render_image(QSize size) const {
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
        QPainter painter(&svg);
        paint(painter, size.width(), size.height());
    }
    // The generator gives the size in millimetres at its own resolution;
    // viewers then disagree on the pixels. State it in pixels, as drawn.
    QString text = QString::fromUtf8(buffer.data());
    text.replace(QRegularExpression("<svg width=\"[0-9.]+mm\" height=\"[0-9.]+mm\""),
                 QString("<svg width=\"%1\" height=\"%2\"").arg(size.width()).arg(size.height()));
    return text.toUtf8();
}

void CleanPlotWidget::save_image(const QString& path, QSize size) const {
    QByteArray bytes;
    if (path.endsWith(".svg", Qt::CaseInsensitive)) {
        bytes = render_svg(size);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!render_image(size).save(&buffer, "PNG"))
            throw FileError("The picture could not be encoded as PNG.");
    }
    write_file_atomically(
        std::filesystem::path(path.toStdU16String()),
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void CleanPlotWidget::save_image_as() {
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, "Save Image", title + ".png",
                                                IMAGE_FILE_FILTER, &filter);
    if (path.isEmpty())
        return;
    // A name without a picture extension takes the chosen filter's.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != "png" && suffix != "svg")
        path += filter.contains("svg") ? ".svg" : ".png";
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
    menu.exec(event->globalPos());
    event->accept();
}

void CleanPlotWidget::paint(QPainter& p, int width, int height) const {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRectF(0, 0, width, height), QColor("#ffffff"));

    const PlotRect area = plot_area(width, height);
    const std::optional<PlotRanges> ranges = plot_ranges(curves, log_x, log_y);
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
    const QColor tick_colour("#52626c");
    for (int i = 0; i <= GRID_DIVISIONS; ++i) {
        p.setPen(grid_pen);
        p.drawLine(QPointF(m.grid_x(i), area.y), QPointF(m.grid_x(i), area.bottom()));
        p.drawLine(QPointF(area.x, m.grid_y(i)), QPointF(area.right(), m.grid_y(i)));
        p.setPen(tick_colour);
        p.drawText(qrect(x_tick_box(m, i)), Qt::AlignHCenter | Qt::AlignTop, _nice(m.tick_x(i)));
        p.drawText(qrect(y_tick_box(m, i)), Qt::AlignRight | Qt::AlignVCenter, _nice(m.tick_y(i)));
    }

    // Every dome before any cycle, so that cycles are drawn over them. Where
    // the loops' fluids have different domes, each takes a pale tint of its
    // own curve's colour, so that a cycle is read against its own fluid's dome.
    const bool tinted_domes = std::any_of(curves.begin(), curves.end(), [&](const Curve& curve) {
        return !curve.saturation.empty() && curve.saturation != curves.front().saturation;
    });
    QPen dome_pen(QColor("#79a9c9"), 1.35, Qt::DashLine);
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const Curve& curve = curves[c];
        if (curve.saturation.size() < 2)
            continue;
        if (tinted_domes) {
            QColor tint(COLORS[c % COLORS.size()]);
            tint.setAlpha(140);
            dome_pen.setColor(tint);
        }
        p.setPen(dome_pen);
        const auto points = valid_pixels(m, curve.saturation);
        if (points.size() < 2)
            continue;
        QPainterPath path(qpoint(points.front().second));
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(qpoint(points[i].second));
        p.drawPath(path);
    }

    const QFont label_font = ui_font(8, QFont::DemiBold);
    std::vector<PlotRect> earlier_labels;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const Curve& curve = curves[c];
        const QColor colour(COLORS[c % COLORS.size()]);

        // Points off a logarithmic axis (or not finite) are left out of the line.
        std::vector<XY> line;
        for (const auto& [index, pixel] : valid_pixels(m, curve.cycle))
            line.push_back(pixel);
        if (curve.cycle.size() >= 2 && line.size() >= 2) {
            QPolygonF polyline;
            for (const XY& point : line)
                polyline << qpoint(point);
            p.setPen(QPen(colour, 2.4));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(polyline);
        }

        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (const Arrow& arrow : arrow_positions(line)) {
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
        const std::vector<LabelPlacement> placed = place_labels(marker_pixels, earlier_labels);
        if (labels_clear_of_other_curves)
            for (const LabelPlacement& label : placed)
                earlier_labels.push_back(label.box);
        p.setFont(label_font);
        p.setPen(QColor("#163140"));
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const Qt::Alignment align =
                (placed[i].align_left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
            p.drawText(qrect(placed[i].box), align,
                       QString::fromStdString(marker_label(curve, markers[i].first)));
        }
    }

    const QColor text_colour("#132b38");
    p.setPen(text_colour);
    p.setFont(ui_font(12, QFont::Bold));
    p.drawText(QRectF(area.x, 14, area.width, 30), Qt::AlignCenter, title);
    p.setFont(ui_font(9));
    p.drawText(QRectF(area.x, height - 43, area.width, 24), Qt::AlignCenter, xlabel);
    p.save();
    p.translate(25, area.y + area.height / 2.0);
    p.rotate(-90);
    p.drawText(QRectF(-area.height / 2.0, -14, area.height, 24), Qt::AlignCenter, ylabel);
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

ImageButtons make_image_buttons(CleanPlotWidget* plot) {
    ImageButtons b;
    b.row = new QHBoxLayout;
    b.row->setContentsMargins(0, 0, 0, 0);
    b.save = new QPushButton(QString::fromUtf8(SAVE_IMAGE_TEXT));
    b.copy = new QPushButton(COPY_IMAGE_TEXT);
    b.row->addWidget(b.save);
    b.row->addWidget(b.copy);
    b.row->addStretch(1);
    QObject::connect(b.save, &QPushButton::clicked, plot, &CleanPlotWidget::save_image_as);
    QObject::connect(b.copy, &QPushButton::clicked, plot, &CleanPlotWidget::copy_image);
    return b;
}

}  // namespace orvane::ui
