#pragma once

// "Where the exergy goes": the plant's fuel exergy as the first bar, each
// component's destruction and loss taken off in turn, biggest first, and the
// products as the last bar.

#include <QDialog>
#include <string>
#include <vector>

#include "analysis/exergy.h"
#include "ui/plot_widget.h"

class QPushButton;

namespace orvane::ui {

inline constexpr const char* EXERGY_CHART_TEXT = "Exergy Chart";

struct WaterfallBar {
    enum class Kind { Fuel, Destruction, Loss, Product };
    Kind kind = Kind::Fuel;
    std::string label;
    double low_kW = 0.0;  // the bar spans low to high
    double high_kW = 0.0;
};

// The bars of the chart: the fuel, then one step per destruction or loss of
// a component (at most max_steps, the smallest of the rest together as
// "Other"), each starting where the one before ended, then the products.
std::vector<WaterfallBar> exergy_waterfall(const ExergyAnalysis& exergy, std::size_t max_steps = 8);

// The waterfall drawn with the plot widget's image commands.
class ExergyChartWidget : public CleanPlotWidget {
    Q_OBJECT
  public:
    ExergyChartWidget(const ExergyAnalysis& exergy, const QString& project_title,
                      QWidget* parent = nullptr);

    std::vector<WaterfallBar> bars;

    void paint(QPainter& painter, int width, int height) const override;
};

// The chart in a window of its own, with "Save Image…" and "Copy Image".
class ExergyChartDialog : public QDialog {
    Q_OBJECT
  public:
    ExergyChartDialog(QWidget* parent, const ExergyAnalysis& exergy, const QString& project_title);

    ExergyChartWidget* chart = nullptr;
    QPushButton* save_image_button = nullptr;
    QPushButton* copy_image_button = nullptr;
};

}  // namespace orvane::ui
