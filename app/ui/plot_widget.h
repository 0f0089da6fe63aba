#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "diagrams/diagrams.h"
#include "diagrams/isolines.h"
#include "diagrams/plot_geometry.h"
#include "diagrams/tq_diagram.h"

class QMenu;
class QPainter;

class QHBoxLayout;
class QPushButton;

namespace orvane::ui {

// The texts of the image commands of a plot.
inline constexpr const char* SAVE_IMAGE_TEXT = "Save Image\u2026";
inline constexpr const char* COPY_IMAGE_TEXT = "Copy Image";
inline constexpr const char* IMAGE_FILE_FILTER = "PNG image (*.png);;SVG image (*.svg)";

// Draws curve records straight onto the widget with QPainter: the cycle
// diagrams of a solved network, an exchanger's T-Q diagram, and the sweep
// dialog's XY plot. Everything is laid out anew at each paint from the
// widget's current size.
class CleanPlotWidget : public QWidget {
    Q_OBJECT
  public:
    // Curve i takes colour i modulo 5.
    static constexpr std::array<const char*, 5> COLORS = {"#1261a0", "#c35f24", "#398458",
                                                          "#7a4ea3", "#b23a48"};

    CleanPlotWidget(std::vector<Curve> curves, QString title, QString xlabel, QString ylabel,
                    bool log_x, bool log_y, QWidget* parent = nullptr);
    // An exchanger's T-Q diagram on its linear axes.
    explicit CleanPlotWidget(const TqDiagram& diagram, QWidget* parent = nullptr);

    std::vector<Curve> curves;
    QString title;
    QString xlabel;
    QString ylabel;
    bool log_x = false;
    bool log_y = false;
    // Marker labels keep clear of those of the curves drawn before, not only
    // of their own curve's (the T-Q diagram's pinch sits on the streams' ends).
    bool labels_clear_of_other_curves = false;
    // Markers carry their labels ("S1", a state's name); a sweep's points do not.
    bool marker_labels = true;
    // Arrows along each line show a cycle's direction; a sweep has none.
    bool direction_arrows = true;
    // Values of x where nothing could be computed (a failed sweep point): a
    // hollow grey mark on the x axis, the reason on hover. A point of a curve
    // that is not a number breaks its line there.
    struct Gap {
        double x = 0.0;
        QString reason;
    };
    std::vector<Gap> gaps;
    // Computed points that carry a warning (liquid at a turbine's inlet, an
    // input used other than as typed): an amber ring, the warnings on hover.
    struct Flag {
        XY at;
        QString reason;
    };
    std::vector<Flag> flags;
    // Background lines of constant pressure, temperature or quality, thin and
    // grey behind the cycles, labelled at their last point in the frame.
    std::vector<Isoline> isolines;

    // What hovering at a position of a widget of the given size shows: the
    // reason of a gap, or the values of a marker; empty elsewhere.
    QString tooltip_at(QPointF position, int width, int height) const;

    static bool _valid(double value, bool log_axis);
    static QString _nice(double value);

    // Paints the whole plot for a widget of the given size; other charts
    // draw their own and keep the image commands.
    virtual void paint(QPainter& painter, int width, int height) const;

    // The plot drawn at the given size (the widget's own when empty).
    QImage render_image(QSize size = {}) const;
    // The plot as SVG text at the given size (the widget's own when empty).
    QByteArray render_svg(QSize size = {}) const;
    // Writes the plot to a file, SVG when the name ends in ".svg" and PNG
    // otherwise; throws FileError with a readable text when it cannot.
    void save_image(const QString& path, QSize size = {}) const;
    // The same for a name as the system spells it, which need not be UTF-8.
    void save_image_to(const std::filesystem::path& path, QSize size = {}) const;
    // "Save Image…": asks for a PNG or SVG file and writes the plot there.
    void save_image_as();
    // "Copy Image": puts the plot on the clipboard as a picture.
    void copy_image() const;
    // Adds "Save Image…" and "Copy Image" to a menu.
    void add_image_actions(QMenu& menu);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // The axes' ranges: the curves' frame, widened to show every gap.
    std::optional<PlotRanges> frame() const;
};

// The Save Image… and Copy Image buttons of a plot, left-aligned in a row
// the caller adds to its layout; the buttons are returned for tests.
struct ImageButtons {
    QHBoxLayout* row = nullptr;
    QPushButton* save = nullptr;
    QPushButton* copy = nullptr;
};
ImageButtons make_image_buttons(CleanPlotWidget* plot);

}  // namespace orvane::ui
