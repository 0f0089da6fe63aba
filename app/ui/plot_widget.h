#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <vector>

#include "diagrams/diagrams.h"

class QPainter;

namespace orvane::ui {

// Draws curve records straight onto the widget with QPainter: the cycle
// diagrams of a solved network, and the sweep dialog's XY plot. Everything is
// laid out anew at each paint from the widget's current size.
class CleanPlotWidget : public QWidget {
    Q_OBJECT
  public:
    // Curve i takes colour i modulo 5.
    static constexpr std::array<const char*, 5> COLORS = {"#1261a0", "#c35f24", "#398458",
                                                          "#7a4ea3", "#b23a48"};

    CleanPlotWidget(std::vector<Curve> curves, QString title, QString xlabel, QString ylabel,
                    bool log_x, bool log_y, QWidget* parent = nullptr);

    std::vector<Curve> curves;
    QString title;
    QString xlabel;
    QString ylabel;
    bool log_x = false;
    bool log_y = false;

    static bool _valid(double value, bool log_axis);
    static QString _nice(double value);

    // Paints the whole plot for a widget of the given size.
    void paint(QPainter& painter, int width, int height) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvane::ui
