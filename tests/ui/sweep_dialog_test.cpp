// The sweep dialog over real projects: range prefill, runs of the Rankine
// sample and of a model that cannot solve, the table's number format, the
// metric switch, and the CSV export through the atomic file writer.

#include "ui/sweep_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "common/errors.h"
#include "common/json.h"
#include "diagrams/plot_geometry.h"
#include "dialog_driver.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "test_files.h"
#include "ui/main_window.h"
#include "ui/plot_widget.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

using testing::column_headings;
using testing::DialogDriver;
using testing_support::read_text;
using testing_support::write_text;

// The parameter combo index whose entry starts with `label`.
int parameter_index(const SweepDialog& d, const QString& label) {
    // Entries carry a unit or a greyed-out reason after the name, so only the start of the text is
    // compared and the first match wins.
    for (int i = 0; i < d.param_combo->count(); ++i)
        if (d.param_combo->itemText(i).startsWith(label))
            return i;
    // No match gives -1, and QComboBox::setCurrentIndex(-1) clears the selection without
    // complaint. Check the index before using it, or a renamed parameter turns up as a confusing
    // failure further on.
    return -1;
}

int metric_index(const SweepDialog& d, const QString& label) {
    // The same prefix match for the metric list: "Net work" finds "Net work [kW]", so callers can
    // leave the unit out.
    for (int i = 0; i < d.metric_combo->count(); ++i)
        if (d.metric_combo->itemText(i).startsWith(label))
            return i;
    return -1;
}

QString cell(const QTableWidget* table, int row, int column) {
    // QTableWidget::item returns null for a cell that was never filled. The marker text keeps that
    // apart from a cell filled with an empty string, so comparing with "" also proves that the
    // cell exists.
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString("<none>");
}

// The Rankine sample swept over its boiler outlet temperature, 400 to 560 °C.
struct RankineSweep : ::testing::Test {
    // The dialog keeps a reference to the project it is given, so the project has to outlive it.
    // As a fixture member it does, and each test gets a fresh sample.
    Project project = examples::make_rankine_sample();
    // Must stay below `project`: members are initialised in declaration order, and this snapshot
    // reads the finished project. Comparing the JSON text later covers everything that to_dict
    // writes.
    std::string before = write_json(project.to_dict());

    // Returns void because the ASSERT macros need a plain return. The last assertion makes sure a
    // result is held before callers dereference it.
    void run_boiler_sweep(SweepDialog& d, int steps = 11) {
        const int index = parameter_index(d, "Steam Generator: Outlet temperature");
        ASSERT_GE(index, 0);
        // Choosing a parameter prefills start and stop, so it has to come before they are set. The
        // other way round, the prefill would overwrite 400 and 560.
        d.param_combo->setCurrentIndex(index);
        d.start_spin->setValue(400.0);
        d.stop_spin->setValue(560.0);
        d.steps_spin->setValue(steps);
        d.run();
        ASSERT_TRUE(d.result);
    }
};

TEST(SweepPrefill, RangeRule) {
    struct Case {
        std::optional<double> value;
        double low;
        double high;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The expected ends are 0.6 and 1.4 times the value, or one unit above the low end where that
    // product would not lie above it. For -12 the low end is -7.2 and 1.4 times gives -16.8, so
    // the high end becomes -6.2. A missing, NaN or infinite value is treated like 1.
    const Case cases[] = {
        {1.0, 0.6, 1.4},        // mass flow of a new loop
        {500.0, 300.0, 700.0},  // a boiler outlet temperature
        {0.0, 0.0, 1.0},        // a zero offers 0 to 1
        {-12.0, -7.2, -6.2},    // a negative value: one unit up from 0.6×
        {std::nullopt, 0.6, 1.4}, {nan, 0.6, 1.4}, {inf, 0.6, 1.4},
    };
    for (const Case& c : cases) {
        const auto [low, high] = sweep_prefill_range(c.value);
        // The -999 only labels the missing value in a failure message; it takes no part in the
        // comparison.
        EXPECT_DOUBLE_EQ(low, c.low) << (c.value ? *c.value : -999);
        EXPECT_DOUBLE_EQ(high, c.high) << (c.value ? *c.value : -999);
    }
}

TEST(SweepPrefill, StaysInsideTheFieldsRange) {
    struct Case {
        double value;
        std::optional<double> lowest, highest;
        double low, high;
    };
    // Both ends are first worked out as without limits and then held inside them. For 0.98 that is
    // 0.588 and 1.372, and the second is cut to 1. For -2 it is -1.2 and -0.2, both below the
    // floor of 0, so the range starts at the floor and runs one unit up. A nullopt limit leaves
    // that side open.
    const Case cases[] = {
        {0.98, 1e-6, 1.0, 0.588, 1.0},        // an efficiency: never past 1
        {1.0, 0.0, 1.0, 0.6, 1.0},            // at the top of its range
        {0.0, 0.5, 2.0, 0.5, 1.0},            // a zero below the floor
        {5.0, 0.0, std::nullopt, 3.0, 7.0},   // a floor it does not reach
        {-2.0, 0.0, std::nullopt, 0.0, 1.0},  // below its floor: one unit from it
    };
    for (const Case& c : cases) {
        const auto [low, high] = sweep_prefill_range(c.value, c.lowest, c.highest);
        EXPECT_DOUBLE_EQ(low, c.low) << c.value;
        EXPECT_DOUBLE_EQ(high, c.high) << c.value;
    }
}

TEST(SweepTableText, SixSignificantDigitsWithoutTrailingZeros) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        const char* text;
    };
    // The expected texts follow printf's %g with six digits: exponent form starts at 1e6 and below
    // 1e-4, which is why 1234567 and 0.000045 take it and 500 does not. NaN, the mark of a missing
    // value, becomes an empty text.
    const Case cases[] = {
        {0.6, "0.6"},
        {0.30000000000000004, "0.3"},
        {1234567.0, "1.23457e+06"},
        {500.0, "500"},
        {-7.2, "-7.2"},
        {0.0, "0"},
        {0.000045, "4.5e-05"},
        {0.4123456789, "0.412346"},
        {nan, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sweep_table_text(c.value), c.text) << c.value;
}

TEST(SweepDialog, NewProjectOffersTheLoopMassFlow) {
    Project project;
    // Building the dialog already selects a parameter and prefills its range, but solves nothing:
    // until run() there is no result, no plot widget and no table row.
    SweepDialog d(project);
    EXPECT_EQ(d.windowTitle(), "Untitled Thermo-Fluid System - Parametric Sweep");
    EXPECT_EQ(d.size(), QSize(1200, 760));
    ASSERT_EQ(d.param_combo->count(), 1);
    EXPECT_EQ(d.param_combo->itemText(0), "Loop 1: mass flow [kg/s]");
    EXPECT_DOUBLE_EQ(d.start_spin->value(), 0.6);
    EXPECT_DOUBLE_EQ(d.stop_spin->value(), 1.4);
    EXPECT_EQ(d.steps_spin->value(), 11);
    EXPECT_EQ(d.status_label->text(), "Pick a parameter and range, then Run Sweep.");
    EXPECT_TRUE(d.run_button->isEnabled());
    EXPECT_FALSE(d.export_button->isEnabled());
    EXPECT_FALSE(d.result);
    EXPECT_EQ(d.plot_widget(), nullptr);
    EXPECT_EQ(d.table->rowCount(), 0);

    QStringList metrics;
    for (int i = 0; i < d.metric_combo->count(); ++i)
        metrics << d.metric_combo->itemText(i);
    EXPECT_EQ(metrics, (QStringList{"Net work [kW]", "Thermal efficiency", "Refrigeration COP",
                                    "Heat input [kW]", "Heat rejected [kW]", "Gross work [kW]",
                                    "Parasitic work [kW]", "Exergetic efficiency",
                                    "Exergy destroyed [kW]"}));
    EXPECT_EQ(d.run_button->text(), "Run Sweep");
    EXPECT_EQ(d.export_button->text(), "Export CSV...");
    EXPECT_EQ(d.close_button->text(), "Close");
}

TEST(SweepDialog, SpinBoxesHoldFourDecimalsAndStepsStayWithinTwoToTwoHundred) {
    Project project;
    SweepDialog d(project);
    for (QDoubleSpinBox* spin : {d.start_spin, d.stop_spin}) {
        EXPECT_EQ(spin->decimals(), 4);
        EXPECT_DOUBLE_EQ(spin->minimum(), -1e12);
        EXPECT_DOUBLE_EQ(spin->maximum(), 1e12);
    }
    // A spin box moves an out-of-range value to the nearest limit instead of refusing it, so 1 and
    // 0 read back as 2 and 201 as 200. The lower limit of 2 leaves room for both ends of the
    // range.
    d.steps_spin->setValue(1);
    EXPECT_EQ(d.steps_spin->value(), 2);
    d.steps_spin->setValue(201);
    EXPECT_EQ(d.steps_spin->value(), 200);
    d.steps_spin->setValue(0);
    EXPECT_EQ(d.steps_spin->value(), 2);
}

TEST(SweepDialog, PrefillFollowsTheChosenParameterAndRoundsToFourDecimals) {
    Project project;
    Component& pipe = project.add_component("Pipe", 0, 0, "Riser");
    pipe.properties.set("elevation_change_m", -12.0);
    pipe.properties.set("roughness_m", 0.000045);
    pipe.properties.set("minor_loss_K", 0.0);
    SweepDialog d(project);

    struct Case {
        const char* label;
        double start;
        double stop;
    };
    // The order matters a little: the loop entry comes last, so its 0.6 and 1.4 have to replace
    // the 0 and 1 left by the case before it.
    const Case cases[] = {
        {"Riser: Elevation change", -7.2, -6.2},
        {"Riser: Absolute roughness", 0.0, 0.0001},  // 0.000027 and 0.000063 at four decimals
        {"Riser: Minor-loss coefficient", 0.0, 1.0},
        {"Loop 1: mass flow", 0.6, 1.4},
    };
    for (const Case& c : cases) {
        const int index = parameter_index(d, c.label);
        ASSERT_GE(index, 0) << c.label;
        d.param_combo->setCurrentIndex(index);
        EXPECT_DOUBLE_EQ(d.start_spin->value(), c.start) << c.label;
        EXPECT_DOUBLE_EQ(d.stop_spin->value(), c.stop) << c.label;
    }
}

TEST_F(RankineSweep, BoilerTemperatureSweepFillsTableAndPlot) {
    SweepDialog d(project);
    EXPECT_EQ(d.windowTitle(), "Idealized Rankine Cycle - Parametric Sweep");
    run_boiler_sweep(d);
    // A null override cursor means that run() took back the wait cursor it sets while solving.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(d.run_button->isEnabled());

    ASSERT_EQ(d.result->points.size(), 11u);
    EXPECT_EQ(d.result->success_count(), 11);
    EXPECT_EQ(d.status_label->text(),
              "Swept Steam Generator: Outlet temperature: 11/11 points solved.");
    EXPECT_TRUE(d.export_button->isEnabled());

    // Parameter and outputs without units, then the status.
    EXPECT_EQ(
        column_headings(d.table),
        (QStringList{"Steam Generator: Outlet temperature", "Net work", "Thermal efficiency",
                     "Refrigeration COP", "Heat input", "Heat rejected", "Gross work",
                     "Parasitic work", "Exergetic efficiency", "Exergy destroyed", "Status"}));
    ASSERT_EQ(d.table->rowCount(), 11);
    // Both ends are swept, so 11 points make 10 intervals: (560 - 400) / 10 = 16 °C apart.
    const QStringList first_column = {"400", "416", "432", "448", "464", "480",
                                      "496", "512", "528", "544", "560"};
    for (int r = 0; r < 11; ++r) {
        EXPECT_EQ(cell(d.table, r, 0), first_column[r]);
        EXPECT_EQ(cell(d.table, r, 3), "") << "a power cycle has no refrigeration COP";
        EXPECT_EQ(cell(d.table, r, 10), "Fully constrained");
        // Every number in the table is the six-digit form of the point's value.
        const SweepPoint& point = d.result->points[static_cast<std::size_t>(r)];
        // The dereference needs a value to be there. That holds for this output because all 11
        // points solved; the refrigeration COP of the same points is blank.
        const double efficiency = *point.outputs.get("summary::thermal_efficiency");
        EXPECT_EQ(cell(d.table, r, 2), sweep_table_text(efficiency));
        // Six significant digits of an efficiency between 0.1 and 1 take at most eight characters,
        // as in "0.412346". A longer text would mean that unrounded digits reached the table.
        EXPECT_LE(cell(d.table, r, 2).size(), 8);
    }
    // A hotter boiler makes more net work.
    EXPECT_GT(*d.result->points.back().outputs.get("summary::net_work_kW"),
              *d.result->points.front().outputs.get("summary::net_work_kW"));

    ASSERT_NE(d.plot_widget(), nullptr);
    EXPECT_EQ(d.plot_layout->indexOf(d.plot_widget()), 0);
    EXPECT_EQ(d.plot_widget()->title, "Net work vs Steam Generator: Outlet temperature");
    EXPECT_EQ(d.plot_widget()->xlabel, "Steam Generator: Outlet temperature [°C]");
    EXPECT_EQ(d.plot_widget()->ylabel, "Net work [kW]");
    EXPECT_FALSE(d.plot_widget()->log_x);
    EXPECT_FALSE(d.plot_widget()->log_y);
    ASSERT_EQ(d.plot_widget()->curves.size(), 1u);
    const Curve& curve = d.plot_widget()->curves[0];
    EXPECT_EQ(curve.name, "Net work");
    EXPECT_EQ(curve.cycle.size(), 11u);
    EXPECT_DOUBLE_EQ(curve.cycle.front().x, 400.0);
    EXPECT_DOUBLE_EQ(curve.cycle.back().x, 560.0);
    // A marker at each computed point.
    EXPECT_FALSE(curve.states);
    EXPECT_EQ(marker_points(curve).size(), 11u);
    EXPECT_TRUE(d.plot_widget()->gaps.empty());
    EXPECT_FALSE(curve.closed);
    EXPECT_TRUE(curve.saturation.empty());

    // Points are solved on clones: the project itself is as it was.
    EXPECT_EQ(write_json(project.to_dict()), before);
}

TEST_F(RankineSweep, MetricSwitchRedrawsFromTheHeldResult) {
    SweepDialog d(project);
    run_boiler_sweep(d, 5);
    // The address of the point buffer stands for the identity of the result. Comparing values
    // would not do, since a second run over the same range would give equal numbers.
    const SweepPoint* points = d.result->points.data();
    const QString table_first = cell(d.table, 0, 1);

    d.metric_combo->setCurrentIndex(metric_index(d, "Thermal efficiency"));
    ASSERT_NE(d.plot_widget(), nullptr);
    EXPECT_EQ(d.plot_widget()->title, "Thermal efficiency vs Steam Generator: Outlet temperature");
    EXPECT_EQ(d.plot_widget()->ylabel, "Thermal efficiency");
    ASSERT_EQ(d.plot_widget()->curves.size(), 1u);
    EXPECT_EQ(d.plot_widget()->curves[0].cycle.size(), 5u);
    // Five points from 400 to 560 are 40 °C apart, so index 2 is the middle one at 480 °C. Its y
    // must come from the held result without rounding.
    EXPECT_DOUBLE_EQ(d.plot_widget()->curves[0].cycle[2].y,
                     *d.result->points[2].outputs.get("summary::thermal_efficiency"));
    // No new run: the same points, the same table.
    EXPECT_EQ(d.result->points.data(), points);
    EXPECT_EQ(cell(d.table, 0, 1), table_first);
    // Only one plot in the holder; the old one is on its way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A widget passed to deleteLater stays a child of its parent until its DeferredDelete event is
    // delivered, and a test without a running event loop has to deliver that itself. Without the
    // call above, the replaced plot could still be counted here.
    EXPECT_EQ(d.plot_layout->count(), 1);
    EXPECT_EQ(d.plot_holder->findChildren<CleanPlotWidget*>().size(), 1);

    // A power cycle has no COP: the plot is there but has nothing to draw,
    // and each point says why on hover.
    d.metric_combo->setCurrentIndex(metric_index(d, "Refrigeration COP"));
    ASSERT_NE(d.plot_widget(), nullptr);
    // The points keep their place in the curve with NaN as y instead of being dropped, and each of
    // the five gets its own entry in `gaps`.
    for (const XY& point : d.plot_widget()->curves[0].cycle)
        EXPECT_TRUE(std::isnan(point.y));
    ASSERT_EQ(d.plot_widget()->gaps.size(), 5u);
    EXPECT_EQ(d.plot_widget()->gaps.front().reason, "no Refrigeration COP at this point");
    // With no finite point there is no range to return, so the result is empty. Code that
    // dereferences plot_ranges must know that at least one point can be drawn.
    EXPECT_FALSE(plot_ranges(d.plot_widget()->curves, false, false));

    // Another parameter only prefills; the held result, table and plot stay.
    CleanPlotWidget* plot = d.plot_widget();
    // The prefill changes the start box to 0.6 while the held result still belongs to the boiler
    // sweep, so the boxes need not describe what the table and plot show.
    d.param_combo->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(d.start_spin->value(), 0.6);
    EXPECT_EQ(d.result->points.data(), points);
    EXPECT_EQ(d.plot_widget(), plot);
    EXPECT_EQ(d.table->rowCount(), 5);
}

TEST_F(RankineSweep, PlotsThePlantsExergeticEfficiencyAndDestruction) {
    SweepDialog d(project);
    run_boiler_sweep(d, 5);
    d.metric_combo->setCurrentIndex(metric_index(d, "Exergetic efficiency"));
    ASSERT_NE(d.plot_widget(), nullptr);
    EXPECT_EQ(d.plot_widget()->title,
              "Exergetic efficiency vs Steam Generator: Outlet temperature");
    ASSERT_EQ(d.plot_widget()->curves[0].cycle.size(), 5u);
    for (const SweepPoint& point : d.result->points) {
        // With no boundary temperatures the boiler's heat is fuel at its full
        // value and the net work is the only product: ε is the thermal efficiency.
        const double eta = *point.outputs.get("summary::thermal_efficiency");
        // The tolerance is relative, one part in 1e9 of the value, because the two figures come
        // from different sums and need not agree to the last bit.
        EXPECT_NEAR(*point.outputs.get("exergy::plant_efficiency"), eta, 1e-9 * eta);
        // What is not delivered as work is destroyed or lost at the condenser.
        const double q_in = *point.outputs.get("summary::heat_input_kW");
        const double w = *point.outputs.get("summary::net_work_kW");
        EXPECT_NEAR(*point.outputs.get("exergy::destruction_kW"), q_in - w, 1e-6 * q_in);
    }

    d.metric_combo->setCurrentIndex(metric_index(d, "Exergy destroyed"));
    EXPECT_EQ(d.plot_widget()->ylabel, "Exergy destroyed [kW]");
    EXPECT_EQ(d.plot_widget()->curves[0].cycle.size(), 5u);
}

TEST_F(RankineSweep, AParameterTheModeDoesNotReadIsGreyedWithTheReason) {
    SweepDialog d(project);
    const int index = parameter_index(d, "Steam Generator: Thermal efficiency");
    ASSERT_GE(index, 0);
    EXPECT_TRUE(d.param_combo->itemText(index).endsWith("Not read in Temperature mode"));
    EXPECT_EQ(d.param_combo->itemData(index, Qt::ToolTipRole).toString(),
              "Not read in Temperature mode");
    // A combo box has no call of its own to disable one entry. Its default model is a
    // QStandardItemModel, whose items carry the enabled flag, so the check depends on the dialog
    // keeping that kind of model.
    const auto* items = qobject_cast<const QStandardItemModel*>(d.param_combo->model());
    ASSERT_TRUE(items);
    EXPECT_FALSE(items->item(index)->isEnabled());
    // The outlet temperature it does read stays on offer.
    EXPECT_TRUE(
        items->item(parameter_index(d, "Steam Generator: Outlet temperature"))->isEnabled());
    // The entry selected at the start must be one that can be swept.
    EXPECT_TRUE(items->item(d.param_combo->currentIndex())->isEnabled());
}

TEST_F(RankineSweep, AnEfficiencyIsPrefilledInsideItsRange) {
    SweepDialog d(project);
    const int index = parameter_index(d, "Power Turbine: Isentropic efficiency");
    ASSERT_GE(index, 0);
    d.param_combo->setCurrentIndex(index);
    // Any efficiency above about 0.714 would pass 1 when multiplied by 1.4, so the stop value has
    // to be cut to the field's limit. The next check makes sure that the cut leaves a range and
    // not a single value.
    EXPECT_LE(d.stop_spin->value(), 1.0);
    EXPECT_GT(d.stop_spin->value(), d.start_spin->value());
}

TEST_F(RankineSweep, EveryComputedPointHasAMarkerWithoutALabel) {
    SweepDialog d(project);
    run_boiler_sweep(d, 5);
    const CleanPlotWidget* plot = d.plot_widget();
    ASSERT_TRUE(plot);
    EXPECT_FALSE(plot->marker_labels);
    EXPECT_FALSE(plot->direction_arrows);
    ASSERT_EQ(plot->curves.front().cycle.size(), 5u);
    // The image, the plot area and the tooltip calls must all use 760 by 620. With different sizes
    // the computed pixel positions would miss the drawn markers.
    const QImage image = plot->render_image(QSize(760, 620));
    const PlotMapping m(plot_area(760, 620), *plot_ranges(plot->curves, false, false), false,
                        false);
    for (const XY& point : plot->curves.front().cycle) {
        // The marker's white ring and coloured disc at the point.
        const QColor centre = image.pixelColor(int(m.pixel_x(point.x)), int(m.pixel_y(point.y)));
        EXPECT_EQ(centre, QColor(CleanPlotWidget::COLORS[0])) << point.x;
        // Hovering over it reads its values.
        EXPECT_FALSE(
            plot->tooltip_at(QPointF(m.pixel_x(point.x), m.pixel_y(point.y)), 760, 620).isEmpty());
    }
}

TEST_F(RankineSweep, AFlatResultSaysSo) {
    SweepDialog d(project);
    // The thermal efficiency does not depend on the loop's mass flow.
    const int index = parameter_index(d, "Steam Loop: mass flow");
    ASSERT_GE(index, 0);
    d.param_combo->setCurrentIndex(index);
    d.metric_combo->setCurrentIndex(metric_index(d, "Thermal efficiency"));
    d.steps_spin->setValue(3);
    d.run();
    ASSERT_TRUE(d.result);
    EXPECT_TRUE(
        d.status_label->text().contains("Thermal efficiency does not change over this range"))
        << d.status_label->text().toStdString();
    // Nothing is run again here, so the note about a flat result has to be worked out anew for
    // each metric. Net work grows with the mass flow, so the note must go.
    d.metric_combo->setCurrentIndex(metric_index(d, "Net work"));
    EXPECT_FALSE(d.status_label->text().contains("does not change"));
}

TEST_F(RankineSweep, PointsWithWarningsAreRingedAndExplained) {
    SweepDialog d(project);
    // Nine points from 150 to 560 are 51.25 °C apart: 150, 201.25, 252.5, 303.75, 355 and so on.
    // Water at 15 MPa boils at about 342 °C, so only the first four can be flagged, and the bound
    // of 345 below lies between the fourth and the fifth.
    d.param_combo->setCurrentIndex(parameter_index(d, "Steam Generator: Outlet temperature"));
    d.start_spin->setValue(150.0);
    d.stop_spin->setValue(560.0);
    d.steps_spin->setValue(9);
    d.run();
    ASSERT_TRUE(d.result);
    const CleanPlotWidget* plot = d.plot_widget();
    ASSERT_TRUE(plot);
    // Below boiling at 15 MPa liquid reaches the turbine: those points are flagged.
    ASSERT_FALSE(plot->flags.empty());
    for (const CleanPlotWidget::Flag& f : plot->flags) {
        EXPECT_LT(f.at.x, 345.0);
        EXPECT_TRUE(f.reason.contains("liquid reaches the turbine")) << f.reason.toStdString();
    }
    // The count in the status line must equal the number of rings on the plot.
    EXPECT_TRUE(d.status_label->text().contains(
        QString("%1 point(s) carry warnings").arg(plot->flags.size())))
        << d.status_label->text().toStdString();
    const PlotMapping m(plot_area(760, 620), *plot_ranges(plot->curves, false, false), false,
                        false);
    const XY at = plot->flags.front().at;
    EXPECT_TRUE(plot->tooltip_at(QPointF(m.pixel_x(at.x), m.pixel_y(at.y)), 760, 620)
                    .contains("liquid reaches the turbine"));
}

TEST(SweepPlot, AFailedPointBreaksTheLineAndGivesItsReasonOnHover) {
    // The widget is tested alone, with hand-made points, so the result does not depend on a solver
    // failing at a certain value.
    CleanPlotWidget w({}, "Sweep", "x", "y", false, false);
    Curve c;
    // The NaN at x = 3 stands for the failed point. Its neighbours are at 12 and 13, so a line
    // wrongly joining them would cross x = 3 at y = 12.5, which is where the pixels are checked.
    c.cycle = {{1.0, 10.0},
               {2.0, 12.0},
               {3.0, std::numeric_limits<double>::quiet_NaN()},
               {4.0, 13.0},
               {5.0, 15.0}};
    w.curves = {c};
    // Labels and arrows are off here as they are in the dialog's own plots.
    w.marker_labels = false;
    w.direction_arrows = false;
    w.gaps = {{3.0, "Solver error \u2014 the equations could not be met"}};
    const QImage image = w.render_image(QSize(760, 620));
    const auto ranges = plot_ranges(w.curves, false, false);
    const PlotMapping m(plot_area(760, 620), *ranges, false, false);
    // No line between x = 2 and x = 4: the middle of that span is background.
    const double mid_y = m.pixel_y(12.5);
    const QColor line(CleanPlotWidget::COLORS[0]);
    // Nine pixels are read, from four above to four below the expected height, so that rounding or
    // a slightly shifted line cannot hide a stroke.
    bool drawn_between = false;
    for (int dy = -4; dy <= 4; ++dy)
        drawn_between |= image.pixelColor(int(m.pixel_x(3.0)), int(mid_y) + dy) == line;
    EXPECT_FALSE(drawn_between);
    // The line runs between 1 and 2.
    bool drawn_before = false;
    // The same scan on a piece that must be drawn: halfway from (1, 10) to (2, 12) is (1.5, 11).
    // Without this positive check, the one before would also pass on an empty image.
    for (int dy = -4; dy <= 4; ++dy)
        drawn_before |= image.pixelColor(int(m.pixel_x(1.5)), int(m.pixel_y(11.0)) + dy) == line;
    EXPECT_TRUE(drawn_before);
    // A gap has no y to point at, so the pointer is placed at its x, 8 pixels above the lower edge
    // of the plot area. The tip starts with the x value in short form, "3".
    const QString tip = w.tooltip_at(QPointF(m.pixel_x(3.0), m.area().bottom() - 8.0), 760, 620);
    EXPECT_EQ(tip, "3: Solver error \u2014 the equations could not be met");
}

TEST(SweepDialog, SweepWithoutASolvedPointLeavesExportDisabled) {
    // A lone boiler: every point ends in incomplete topology.
    Project project;
    project.add_component("Boiler", 0, 0, "Lonely Boiler");
    SweepDialog d(project);
    d.param_combo->setCurrentIndex(0);
    // Replaces the prefilled 0.6 to 1.4. The step count stays at its default of 11, which gives
    // the interval of 0.1 that the rounding check below needs.
    d.start_spin->setValue(0.0);
    d.stop_spin->setValue(1.0);
    d.run();
    ASSERT_TRUE(d.result);
    // A run in which every point fails still counts as a run: a result is held and each point
    // keeps its row, but with no solved point there is nothing to export.
    EXPECT_EQ(d.result->success_count(), 0);
    EXPECT_FALSE(d.export_button->isEnabled());
    EXPECT_EQ(d.status_label->text(), "Swept Loop 1: mass flow: 0/11 points solved.");
    ASSERT_EQ(d.table->rowCount(), 11);
    // linspace(0, 1, 11) gives 0.30000000000000004 as its fourth value; the table shows 0.3.
    EXPECT_EQ(d.result->points[3].value, 0.30000000000000004);
    EXPECT_EQ(cell(d.table, 3, 0), "0.3");
    EXPECT_EQ(cell(d.table, 10, 0), "1");
    // Columns 1 to 9 hold the nine outputs and column 10 the status, so a failed point shows its
    // swept value and its reason with blanks between.
    for (int r = 0; r < 11; ++r) {
        for (int c = 1; c <= 9; ++c)
            EXPECT_EQ(cell(d.table, r, c), "") << r << "," << c;
        EXPECT_EQ(cell(d.table, r, 10),
                  QString::fromStdString(std::string(
                      status_text(d.result->points[static_cast<std::size_t>(r)].status))));
        EXPECT_NE(cell(d.table, r, 10), "Fully constrained");
    }
    // The plot shows the widget's own empty-data text.
    ASSERT_NE(d.plot_widget(), nullptr);
    EXPECT_FALSE(plot_ranges(d.plot_widget()->curves, false, false));
    // With no result held, export asks nothing (the driver fails on any dialog).
    DialogDriver dialogs;
    // The disabled button does not protect a direct call, so export_csv has to check for a held
    // result itself before it opens a dialog.
    d.result.reset();
    d.export_csv();
    EXPECT_TRUE(dialogs.seen.empty());
}

TEST_F(RankineSweep, EngineFailureShowsSweepFailedAndKeepsTheDialogUsable) {
    SweepDialog d(project);
    // A good run first, so that there is a table, a plot and a status text for the failure to
    // leave alone.
    run_boiler_sweep(d, 3);
    CleanPlotWidget* plot = d.plot_widget();
    const QString status = d.status_label->text();

    bool busy_while_running = false;
    // Replaces the solver call that run() makes. The lambda captures by reference, so the flag and
    // the dialog must both be alive whenever run() is called.
    d.sweep_runner = [&](const Project&, const SweepParameter&, const std::vector<double>&,
                         const std::vector<SweepOutput>&) -> SweepResult {
        // run() does not return until the sweep is over, so the busy state can be seen only from
        // inside the runner: button disabled and wait cursor set.
        busy_while_running = !d.run_button->isEnabled() && QApplication::overrideCursor() &&
                             QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        throw ValueError("The project could not be copied.");
    };
    DialogDriver dialogs;
    // The answer has to be queued before run(), because the message box is modal and run() would
    // otherwise wait for a click.
    dialogs.box(QMessageBox::Ok);
    d.run();
    EXPECT_TRUE(busy_while_running);
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].kind, "critical");
    EXPECT_EQ(dialogs.seen[0].title, "Sweep failed");
    EXPECT_EQ(dialogs.seen[0].text, "The project could not be copied.");
    EXPECT_FALSE(d.result);
    // The cursor and the button must be put back on the failing path too. Override cursors are
    // stacked, so a missed restore would leave the wait cursor over the whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(d.run_button->isEnabled());
    // Table, plot and export button are left as they were.
    EXPECT_EQ(d.table->rowCount(), 3);
    EXPECT_EQ(d.plot_widget(), plot);
    EXPECT_TRUE(d.export_button->isEnabled());
    EXPECT_EQ(d.status_label->text(), status);
}

struct SweepExport : testing_support::TempDirTest {
    Project project = examples::make_rankine_sample();
};

TEST_F(SweepExport, WritesTheSweepCsvAsUtf8WithCrLf) {
    SweepDialog d(project);
    d.param_combo->setCurrentIndex(parameter_index(d, "Steam Generator: Outlet temperature"));
    d.start_spin->setValue(450.0);
    d.stop_spin->setValue(550.0);
    d.steps_spin->setValue(3);
    d.run();
    ASSERT_TRUE(d.result);

    const fs::path target = dir_ / "plant sweep.csv";
    DialogDriver dialogs;
    // The path goes through UTF-16, so characters outside ASCII in the temporary folder's name
    // survive whatever the platform's narrow encoding is.
    dialogs.file(QString::fromStdU16String(target.u16string()));
    d.export_csv();
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].kind, "file");
    EXPECT_EQ(dialogs.seen[0].title, "Export sweep CSV");
    // For a file dialog the driver records the suggested name here: the project's name followed by
    // " sweep.csv".
    EXPECT_EQ(dialogs.seen[0].text, "Idealized Rankine Cycle sweep.csv");
    EXPECT_EQ(dialogs.seen[0].filters, QStringList{"CSV (*.csv)"});

    const std::string text = read_text(target);
    EXPECT_EQ(text, sweep_to_csv(*d.result));
    // The degree sign is written as its two UTF-8 bytes. The literal is split before the C because
    // a hex escape takes in every hex digit that follows, and "\xB0C" would be read as one number.
    const std::string heading =
        "Steam Generator: Outlet temperature [\xC2\xB0"
        "C],success,status,Net work [kW],Thermal efficiency,Refrigeration COP,Heat input [kW],"
        "Heat rejected [kW],Gross work [kW],Parasitic work [kW],Exergetic efficiency,"
        "Exergy destroyed [kW]\r\n";
    EXPECT_EQ(text.substr(0, heading.size()), heading);
    // The CSV writes the swept value as 450.0, while the table would show 450, so the two formats
    // must not be merged. The leading line break ties the match to the start of a row.
    EXPECT_NE(text.find("\r\n450.0,True,Fully constrained,"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // The file must not start with the UTF-8 byte order mark, which would otherwise become part of
    // the first column's name.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
}

TEST_F(SweepExport, CancelledDialogWritesNothing) {
    SweepDialog d(project);
    d.steps_spin->setValue(2);
    d.run();
    ASSERT_TRUE(d.result);
    DialogDriver dialogs;
    dialogs.cancel_file();
    d.export_csv();
    EXPECT_EQ(dialogs.seen.size(), 1u);
    // Empty means that no temporary file was left behind either, not only that no CSV was written.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SweepExport, FailedWriteShowsExportFailedAndKeepsThePreviousFile) {
    SweepDialog d(project);
    d.steps_spin->setValue(2);
    d.run();
    ASSERT_TRUE(d.result);

    // A folder in the way of the file.
    fs::create_directories(dir_ / "taken.csv" / "inside");
    {
        DialogDriver dialogs;
        // Two answers are queued in the order they are needed: the file choice first, then the OK
        // for the error box that follows the failed write.
        dialogs.file(QString::fromStdU16String((dir_ / "taken.csv").u16string()))
            .box(QMessageBox::Ok);
        d.export_csv();
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[1].kind, "critical");
        EXPECT_EQ(dialogs.seen[1].title, "Export failed");
        EXPECT_TRUE(dialogs.seen[1].text.contains("taken.csv"))
            << dialogs.seen[1].text.toStdString();
    }
    // The folder inside shows that the writer did not clear the way by deleting what stood at the
    // target path.
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.csv" / "inside"));

#ifndef _WIN32
    // An earlier export in a folder that can no longer be written stays whole.
    const fs::path locked = dir_ / "locked";
    fs::create_directories(locked);
    const fs::path previous = locked / "sweep.csv";
    write_text(previous, "earlier export\r\n");
    // Permission bits do not stop root, so a test run as root needs the immutable attribute
    // instead to make the folder refuse changes.
    const bool root = geteuid() == 0;
    const std::string lock = "chattr +i '" + locked.string() + "' 2>/dev/null";
    const std::string unlock = "chattr -i '" + locked.string() + "' 2>/dev/null";
    if (root) {
        // Not every file system or container allows the attribute. The skip leaves the test before
        // anything is locked, so nothing has to be undone.
        if (std::system(lock.c_str()) != 0)
            GTEST_SKIP() << "cannot make a folder read-only as root here";
    } else {
        // Without write permission no entry of the folder can be added, renamed or removed, but
        // the file already in it could still be overwritten in place. The export therefore fails
        // only if the writer puts a new file beside the old one, which is what keeps the old one
        // whole.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The record is copied out of the block so that it can be checked after unlocking. An ASSERT
    // that failed while the folder was locked would leave the test early and the temporary folder
    // could not be removed.
    std::vector<testing::SeenDialog> seen;
    {
        DialogDriver dialogs;
        dialogs.file(QString::fromStdU16String(previous.u16string())).box(QMessageBox::Ok);
        d.export_csv();
        seen = dialogs.seen;
    }
    // Unlocking comes before every fatal check below, and by the same means that was used for
    // locking.
    if (root)
        EXPECT_EQ(std::system(unlock.c_str()), 0);
    else
        fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "Export failed");
    EXPECT_EQ(read_text(previous), "earlier export\r\n");
    // Exactly one entry, the earlier export: the failed attempt left no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
#endif
}

TEST(SweepDialog, ClosingLeavesTheWindowsProjectAndResultsAlone) {
    MainWindow w(examples::make_rankine_sample());
    const std::string before = write_json(w.document->project().to_dict());
    const bool dirty = w.document->is_dirty();
    // Triggering the action blocks until the modal dialog closes, so the steps inside it are
    // queued beforehand. The zero timer fires in the dialog's own event loop, when it is already
    // the active modal widget.
    QTimer::singleShot(0, [&w] {
        auto* d = qobject_cast<SweepDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->parentWidget(), &w);
        // The addresses are equal, so the dialog works on the window's own project and not on a
        // copy. That gives the unchanged JSON checked after closing its meaning.
        EXPECT_EQ(&d->project, &w.document->project());
        d->steps_spin->setValue(2);
        d->run();
        EXPECT_EQ(d->result->success_count(), 2);
        // This click ends the dialog's event loop and lets the trigger() call below return.
        // Without it the test would hang.
        d->close_button->click();
    });
    w.action_sweep->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(write_json(w.document->project().to_dict()), before);
    // Compared with the flag's earlier value instead of false, so the test does not depend on
    // whether a window opened on a sample starts out dirty.
    EXPECT_EQ(w.document->is_dirty(), dirty);
    // Nothing of the dialog stays behind.
    EXPECT_TRUE(w.findChildren<SweepDialog*>().isEmpty());
}

}  // namespace
}  // namespace orvane::ui
