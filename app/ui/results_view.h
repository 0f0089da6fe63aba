#pragma once

// The three result widgets shared by the Results tab and the diagram dialog:
// the state table, the component table and the summary page.

#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <list>
#include <string>

#include "analysis/exergy.h"
#include "domain/model.h"
#include "solver/solve.h"

class QLabel;
class QWidget;

namespace orvane::ui {

// Object name of the value labels of cycle-summary boxes; the diagram dialog
// styles labels of this name.
inline constexpr const char* METRIC_OBJECT_NAME = "metric";

// A read-only table with one column per heading: alternating rows, whole-row
// selection, no row headers, columns sized to their contents, last one stretched.
QTableWidget* _base_table(const QStringList& headers);

// One row per state in result order; a "Loop" column when the states span
// more than one loop; with an exergy analysis, each state's flow exergy
// ṁ·e last (its specific exergy in the tooltip).
QTableWidget* build_state_table(const SolveResult& result, const ExergyAnalysis* exergy = nullptr);

// Object names of the exergy page's table and balance line.
inline constexpr const char* EXERGY_TABLE_OBJECT_NAME = "exergy_table";
inline constexpr const char* EXERGY_BALANCE_OBJECT_NAME = "exergy_balance";

// One row per component of the analysis: fuel, product, destruction, its share
// of the plant's destruction, the exergetic efficiency and the loss, with how
// fuel and product were taken as every cell's tooltip.
QTableWidget* build_exergy_table(const ExergyAnalysis& exergy);
// The exergy table over the plant's totals and balance, and why any loop
// has no figures.
QWidget* build_exergy_widget(const ExergyAnalysis& exergy);
// "Fuel 100 kW = products 40 kW + destroyed 50 kW + lost 10 kW; balance 0 kW (0 %)".
QString exergy_balance_text(const ExergyAnalysis& exergy);

// Fits a result table into the narrow side panel: a font 1.5 points smaller,
// headings wrapped onto two lines (the unit under the name), and every column
// as wide as its widest cell or heading word, so the key columns show side by
// side without scrolling. The user can still drag the columns wider.
void fit_columns_to_content(QTableWidget* table);
// Pixels of a cell's width that its text cannot use: the view's margins on
// both sides of the text and the grid line.
int cell_text_margin(const QTableWidget* table);

// One row per component of `components` (project order) that has a result;
// a "Loop" column when the results span more than one loop.
QTableWidget* build_component_table(const SolveResult& result,
                                    const std::list<Component>& components);

// The "Solution" box, one cycle-summary box per loop and a combined box for a
// multi-loop result (else one box for the project), and the solver notes,
// in a scroll area.
// With an exergy analysis, the project's (or combined) box ends with the
// plant's exergetic efficiency and exergy destroyed.
QWidget* build_summary_widget(const SolveResult& result, const Project& project,
                              const ExergyAnalysis* exergy = nullptr);

// Row label of a summary key: "heat_input_kW" reads "Heat Input [kW]".
QString summary_row_label(const std::string& key);

// Object name of the line that names the property model of a result.
inline constexpr const char* PROPERTY_MODEL_OBJECT_NAME = "property_model";

// Above the tables of a failed solve, whose cells are greyed: they hold the
// solver's last iterate, not a solution.
inline constexpr const char* NOT_CONVERGED_TEXT =
    "not converged \u2014 values are the solver's last trial";
inline constexpr const char* NOT_CONVERGED_GREY = "#8a969d";
inline constexpr const char* NOT_CONVERGED_OBJECT_NAME = "not_converged";
QLabel* build_not_converged_banner();

// "Property model: {backend name}" and the accuracy note on a second line,
// so that the built-in approximations and CoolProp's real-fluid properties
// are never taken for one another; "" when the result names no model (a
// solve that failed before a backend was built).
QString property_model_text(const SolveResult& result);
// A word-wrapped label holding property_model_text, named PROPERTY_MODEL_OBJECT_NAME.
QLabel* build_property_model_label(const SolveResult& result);

}  // namespace orvane::ui
