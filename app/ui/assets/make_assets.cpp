// Draws the application icon and logo into app/ui/assets:
//   orvane.ico        the mark at 16, 24, 32, 48, 64, 128 and 256 px (PNG entries)
//   orvane_logo.png   the mark with the product name
// Build the `orvane_make_assets` target and run it with the assets folder as
// its argument; the files it writes are committed.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// The mark in a 256-unit square: a blue tile carrying a white cycle arrow
// around a red heat wave.
void draw_mark(QPainter& p, double size) {
    p.save();
    p.scale(size / 256.0, size / 256.0);
    p.setRenderHint(QPainter::Antialiasing, true);

    QLinearGradient tile(0, 0, 256, 256);
    tile.setColorAt(0.0, QColor("#1a74bd"));
    tile.setColorAt(1.0, QColor("#0d4a7c"));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(12, 12, 232, 232), 52, 52);

    // Cycle arrow: an open ring with a head at its end, flowing clockwise.
    const double r = 74.0;
    const QPointF c(128, 128);
    const double start_deg = 120.0;  // Qt angles, counter-clockwise from three o'clock
    const double span_deg = -290.0;
    QPainterPath ring;
    ring.arcMoveTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), start_deg);
    ring.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), start_deg, span_deg);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, size < 40 ? 30.0 : 24.0, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(ring);

    const double end = (start_deg + span_deg) * std::numbers::pi / 180.0;
    const QPointF tip_base(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
    // With y downwards, a clockwise sweep moves along (sin, cos) of the Qt angle.
    const QPointF tangent(std::sin(end), std::cos(end));
    const QPointF normal(-tangent.y(), tangent.x());
    const double head = size < 40 ? 40.0 : 34.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({tip_base + tangent * head, tip_base + normal * head * 0.85,
                             tip_base - normal * head * 0.85}));

    if (size >= 32) {
        QPainterPath wave;
        for (int i = 0; i <= 60; ++i) {
            const double t = i / 60.0;
            const QPointF pt(96 + 64 * t, 128 + 14 * std::sin(2 * std::numbers::pi * 1.5 * t));
            if (i == 0)
                wave.moveTo(pt);
            else
                wave.lineTo(pt);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor("#ff6b5b"), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(wave);
    }
    p.restore();
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage mark_image(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    draw_mark(p, size);
    p.end();
    return image;
}

bool write_ico(const QString& path, const QList<int>& sizes) {
    QList<QByteArray> images;
    for (int s : sizes)
        images.push_back(png_bytes(mark_image(s)));
    QByteArray out;
    auto put16 = [&out](quint16 v) {
        out.append(static_cast<char>(v & 0xff));
        out.append(static_cast<char>(v >> 8));
    };
    auto put32 = [&](quint32 v) {
        put16(static_cast<quint16>(v & 0xffff));
        put16(static_cast<quint16>(v >> 16));
    };
    put16(0);
    put16(1);
    put16(static_cast<quint16>(sizes.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        const int s = sizes[i];
        out.append(static_cast<char>(s >= 256 ? 0 : s));
        out.append(static_cast<char>(s >= 256 ? 0 : s));
        out.append('\0');
        out.append('\0');
        put16(1);
        put16(32);
        put32(static_cast<quint32>(images[i].size()));
        put32(offset);
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& b : images)
        out.append(b);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

bool write_logo(const QString& path) {
    QImage image(600, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.translate(16, 16);
    draw_mark(p, 128);
    p.resetTransform();
    QFont name("DejaVu Sans");
    name.setPixelSize(64);
    name.setBold(true);
    p.setFont(name);
    p.setPen(QColor("#172a35"));
    p.drawText(QRectF(164, 20, 420, 80), Qt::AlignLeft | Qt::AlignVCenter, "Orvane");
    QFont sub("DejaVu Sans");
    sub.setPixelSize(36);
    p.setFont(sub);
    p.setPen(QColor("#1261a0"));
    p.drawText(QRectF(168, 92, 420, 50), Qt::AlignLeft | Qt::AlignVCenter, "Studio");
    p.end();
    return image.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    // Drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane_make_assets ASSETS_FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QList<int> sizes{16, 24, 32, 48, 64, 128, 256};
    bool ok =
        write_ico(dir.filePath("orvane.ico"), sizes) && write_logo(dir.filePath("orvane_logo.png"));
    // The launcher icons of a desktop installation, one per hicolor size.
    dir.mkpath("hicolor");
    for (int s : sizes)
        ok = ok && mark_image(s).save(dir.filePath(QString("hicolor/%1.png").arg(s)), "PNG");
    if (!ok)
        std::fprintf(stderr, "could not write the assets into %s\n", argv[1]);
    return ok ? 0 : 1;
}
