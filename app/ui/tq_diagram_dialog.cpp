/*
 * Shows one exchanger diagram in a dialog of its own, with the plot taking the spare height, a
 * grey line of figures under it and the image buttons at the bottom. The figures text comes from a
 * free function, so it can be built without a window.
 */
#include "ui/tq_diagram_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/number_format.h"
#include "ui/plot_widget.h"
#include "ui/results_dialog.h"

namespace orvane::ui {

QString tq_figures_text(const TqDiagram& d) {
    const ExchangerProfile& p = d.profile;
    // min_dT_share is a fraction of the duty, so a share of 0.35 is written as "35 %".
    std::string text = "Duty " + clean_number(p.duty_kW) + " kW \u00b7 " + pinch_label(p.min_dT_K) +
                       " at " + clean_number(100.0 * p.min_dT_share, 3) + " % of the duty";
    // UA is optional: without a value the text goes from the pinch straight to the section count.
    if (p.UA_kW_K)
        text += " \u00b7 UA " + clean_number(*p.UA_kW_K) + " kW/K";
    text += " \u00b7 " + std::to_string(d.sections) + " sections";
    return QString::fromStdString(text);
}

TqDiagramDialog::TqDiagramDialog(QWidget* parent, const TqDiagram& diagram) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(diagram.title));
    resize(900, 800);
    auto* layout = new QVBoxLayout(this);
    plot = new CleanPlotWidget(diagram);
    layout->addWidget(plot, 1);
    figures = new QLabel(tq_figures_text(diagram));
    figures->setStyleSheet("color: #52626c;");
    layout->addWidget(figures);

    const ImageButtons image = make_image_buttons(plot);
    save_image_button = image.save;
    copy_image_button = image.copy;
    layout->addLayout(image.row);

    setStyleSheet(RESULTS_DIALOG_STYLESHEET);
}

}  // namespace orvane::ui
