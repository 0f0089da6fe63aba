/*
 * Turns an exergy analysis into a list of waterfall bars and paints them. The bars are computed
 * once, when the widget is built, and the widget keeps no reference to the analysis. Painting only
 * reads the bars and derives its scale from them and from the width and height it is given. An
 * analysis that is not available yields no bars, which painting answers with a sentence instead of
 * axes. The dialog wraps the chart and adds the row of image buttons.
 */
#include "ui/exergy_chart.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "common/number_format.h"

namespace orvane::ui {
namespace {

QColor bar_color(WaterfallBar::Kind kind) {
    switch (kind) {
        case WaterfallBar::Kind::Fuel:
            return QColor("#1261a0");
        case WaterfallBar::Kind::Destruction:
            return QColor("#b23a48");
        case WaterfallBar::Kind::Loss:
            return QColor("#c35f24");
        case WaterfallBar::Kind::Product:
            return QColor("#398458");
    }
    // Reached only by a value outside the enumerators; it keeps every path returning a color.
    return QColor("#1261a0");
}

// A round step of about a fifth of the range: 1, 2 or 5 times a power of ten.
double tick_step(double range) {
    // The range must be above zero for the logarithm. For 1100 the raw step is 220 and the power
    // 100: 100 and 200 are too small, so the step is 500.
    const double raw = range / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (factor * power >= raw)
            return factor * power;
    // For a raw step above five powers: 60 has the power 10, 50 is too small, and the step becomes
    // 100.
    return 10.0 * power;
}

// Whole kW from 100 kW up, four digits below.
QString kw_text(double value) {
    return QString::fromStdString(std::abs(value) >= 100.0 ? clean_number(std::round(value))
                                                           : clean_number(value, 4)) +
           " kW";
}

}  // namespace

std::vector<WaterfallBar> exergy_waterfall(const ExergyAnalysis& exergy, std::size_t max_steps) {
    std::vector<WaterfallBar> bars;
    if (!exergy.available)
        return bars;
    struct Step {
        std::string label;
        double kW;
        WaterfallBar::Kind kind;
    };
    std::vector<Step> steps;
    for (const ExergyComponent& c : exergy.components) {
        if (!c.available)
            continue;
        // One component can give two steps, a destruction and a loss; figures of zero or below
        // give none.
        if (c.destruction_kW > 0.0)
            steps.push_back({c.name, c.destruction_kW, WaterfallBar::Kind::Destruction});
        if (c.loss_kW > 0.0)
            steps.push_back({c.name + " (lost)", c.loss_kW, WaterfallBar::Kind::Loss});
    }
    // Stable, so that steps of equal size stay in the order of the components.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return a.kW > b.kW; });
    // The "Other" step takes one of the max_steps places. With 11 steps and a limit of 8, the
    // seven largest stay and the remaining four become "Other (4)", colored as destruction even
    // when losses are among them. A limit of 0 means no limit, which also keeps max_steps - 1 from
    // wrapping around.
    if (steps.size() > max_steps && max_steps > 0) {
        Step other{"Other (" + std::to_string(steps.size() - max_steps + 1) + ")", 0.0,
                   WaterfallBar::Kind::Destruction};
        for (std::size_t i = max_steps - 1; i < steps.size(); ++i)
            other.kW += steps[i].kW;
        steps.resize(max_steps - 1);
        steps.push_back(other);
    }
    const double fuel = exergy.plant.fuel_kW();
    bars.push_back({WaterfallBar::Kind::Fuel, "Fuel", 0.0, fuel});
    // The level walks down from the fuel: with 1000 kW and steps of 300 and 200, the bars span 700
    // to 1000 and then 500 to 700.
    double level = fuel;
    for (const Step& step : steps) {
        bars.push_back({step.kind, step.label, level - step.kW, level});
        level -= step.kW;
    }
    // This bar stands on zero and takes the plant's own product figure, not the level left after
    // the steps, so the two meet only as far as the figures balance.
    bars.push_back({WaterfallBar::Kind::Product, "Products", 0.0, exergy.plant.products_kW()});
    return bars;
}

ExergyChartWidget::ExergyChartWidget(const ExergyAnalysis& exergy, const QString& project_title,
                                     QWidget* parent)
    : CleanPlotWidget({}, "Where the exergy goes - " + project_title, QString(), "Exergy [kW]",
                      false, false, parent),
      bars(exergy_waterfall(exergy)) {
    setMinimumSize(560, 420);
}

void ExergyChartWidget::paint(QPainter& p, int width, int height) const {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRectF(0, 0, width, height), Qt::white);
    QFont title_font = p.font();
    title_font.setPointSizeF(13);
    title_font.setWeight(QFont::DemiBold);
    QFont text_font = p.font();
    text_font.setPointSizeF(9);
    p.setFont(title_font);
    p.setPen(QColor("#1f2a30"));
    p.drawText(QRectF(0, 8, width, 30), Qt::AlignCenter, title);
    if (bars.empty()) {
        p.setFont(text_font);
        p.drawText(QRectF(0, 0, width, height), Qt::AlignCenter,
                   "No exergy figures for this result.");
        return;
    }

    const QFontMetricsF metrics(text_font);
    // Leaves 78 on the left for the tick texts, 20 on the right, 50 above for the title and 66
    // below for the names. The minimum of 10 keeps the area positive in a very small picture.
    const QRectF area(78, 50, std::max(10.0, width - 98.0), std::max(10.0, height - 50.0 - 66.0));
    double top = 0.0;
    for (const WaterfallBar& bar : bars)
        top = std::max(top, bar.high_kW);
    // Without a positive top, the tick step would take the logarithm of zero.
    if (!(top > 0.0))
        top = 1.0;
    const double step = tick_step(top * 1.1);
    // Adds a tenth of headroom for the figures above the bars, then rounds up to a whole step: a
    // top of 1000 gives 1100, a step of 500 and an axis up to 1500.
    const double axis_top = std::ceil(top * 1.1 / step) * step;
    const auto y_of = [&](double kW) { return area.bottom() - kW / axis_top * area.height(); };

    // Grid and the kW axis.
    p.setFont(text_font);
    // The small tolerance keeps the topmost tick when repeated addition lands slightly above
    // axis_top.
    for (double tick = 0.0; tick <= axis_top * 1.0001; tick += step) {
        const double y = y_of(tick);
        p.setPen(QPen(QColor("#e3e9ed"), 1));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(QColor("#52626c"));
        p.drawText(QRectF(0, y - 10, area.left() - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromStdString(clean_number(tick, 6)));
    }
    // Turns the axis title to read upward, so the text's width is the area's height; restore() is
    // needed before the bars are drawn in plain coordinates.
    p.save();
    p.translate(16, area.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-area.height() / 2, -10, area.height(), 20), Qt::AlignCenter, ylabel);
    p.restore();
    p.setPen(QPen(QColor("#52626c"), 1));
    p.drawLine(area.bottomLeft(), area.bottomRight());

    const double slot = area.width() / static_cast<double>(bars.size());
    const double bar_width = slot * 0.62;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const WaterfallBar& bar = bars[i];
        const double x = area.left() + slot * static_cast<double>(i) + (slot - bar_width) / 2.0;
        // Painter y grows downward, so high_kW gives the upper edge. The lower edge stops at zero,
        // which keeps steps that add up to more than the fuel from running below the axis.
        const QRectF rect(QPointF(x, y_of(bar.high_kW)),
                          QPointF(x + bar_width, y_of(std::max(0.0, bar.low_kW))));
        p.fillRect(rect, bar_color(bar.kind));
        // A dashed line carries the level on to the next bar.
        if (i + 1 < bars.size() && bar.kind != WaterfallBar::Kind::Product) {
            // The fuel hands on its top, a step its bottom, which is where the next step begins.
            const double level = bar.kind == WaterfallBar::Kind::Fuel ? bar.high_kW : bar.low_kW;
            p.setPen(QPen(QColor("#8a9aa4"), 1, Qt::DashLine));
            p.drawLine(QPointF(x + bar_width, y_of(level)),
                       QPointF(x + slot + bar_width, y_of(level)));
        }
        p.setPen(QColor("#1f2a30"));
        // The figure is centered in the whole slot, since it may be wider than the bar.
        p.drawText(QRectF(x - (slot - bar_width) / 2.0, rect.top() - 20, slot, 18),
                   Qt::AlignHCenter | Qt::AlignBottom, kw_text(bar.high_kW - bar.low_kW));
        const QString name = QString::fromStdString(bar.label);
        // Room for three wrapped lines within the slot; what does not fit is clipped.
        const QRectF name_rect(area.left() + slot * static_cast<double>(i) + 2, area.bottom() + 6,
                               slot - 4, 3 * metrics.lineSpacing() + 2);
        p.drawText(name_rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, name);
    }
}

ExergyChartDialog::ExergyChartDialog(QWidget* parent, const ExergyAnalysis& exergy,
                                     const QString& project_title)
    : QDialog(parent) {
    setWindowTitle("Where the exergy goes - " + project_title);
    resize(900, 620);
    auto* layout = new QVBoxLayout(this);
    // Created without a parent; adding it to the layout makes the dialog its owner.
    chart = new ExergyChartWidget(exergy, project_title);
    layout->addWidget(chart, 1);
    const ImageButtons image = make_image_buttons(chart);
    save_image_button = image.save;
    copy_image_button = image.copy;
    layout->addLayout(image.row);
}

}  // namespace orvane::ui
