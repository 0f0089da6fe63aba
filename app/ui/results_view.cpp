/*
 * Turns a solve result, and where given its exergy analysis, into read-only Qt tables, labels and
 * pages. Small helpers format the figures, so each quantity keeps the same number of decimals in
 * every row. Table rows are built as lists of strings whose order must match the headings, and
 * rows of a failed solve are greyed once they are in the table. The builders copy what they show
 * and keep no pointer to the result, so a page must be rebuilt when the result changes. The
 * widgets come back without a parent: the caller owns them until it places them in a layout or
 * tab.
 */
#include "ui/results_view.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "common/number_format.h"
#include "properties/properties.h"

namespace orvane::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// For running text and tooltips, where figures need not line up; table cells go through fixed()
// instead.
QString num(double value) {
    return q(clean_number(value));
}

QString num(const std::optional<double>& value) {
    return q(clean_number(value));
}

// Digits after the point of each quantity, so that a column lines up.
constexpr int PRESSURE_DECIMALS = 2;     // kPa
constexpr int TEMPERATURE_DECIMALS = 2;  // °C
constexpr int ENTHALPY_DECIMALS = 2;     // kJ/kg
constexpr int ENTROPY_DECIMALS = 4;      // kJ/(kg·K)
constexpr int QUALITY_DECIMALS = 4;
constexpr int MASS_FLOW_DECIMALS = 3;  // kg/s
constexpr int POWER_DECIMALS = 2;      // kW
constexpr int VELOCITY_DECIMALS = 2;   // m/s
// Shown as a whole number.
constexpr int REYNOLDS_DECIMALS = 0;
constexpr int FRICTION_DECIMALS = 5;
constexpr int LOSS_DECIMALS = 3;     // K
// Applies after the fraction has been multiplied by 100.
constexpr int PERCENT_DECIMALS = 2;  // efficiencies as %
constexpr int COP_DECIMALS = 3;

QString fixed(double value, int decimals) {
    return q(format_fixed(value, decimals));
}

// Lets a cell pass on a value that may be absent; format_fixed decides what stands in its place,
// so callers need no test of their own.
QString fixed(const std::optional<double>& value, int decimals) {
    return q(format_fixed(value, decimals));
}

// A pressure change outlet minus inlet: a rise carries its "+".
QString signed_change(double drop) {
    // The solver's figure is a drop, inlet minus outlet, so it is negated first: a drop of 12.5
    // kPa is formatted as -12.5, and a drop of -300 kPa, as through a pump, as 300 with "+" in
    // front.
    const QString text = fixed(-drop, PRESSURE_DECIMALS);
    // Zero, NaN and infinite values get no "+".
    return -drop > 0.0 && std::isfinite(drop) ? "+" + text : text;
}

// Takes a fraction, not a percentage: 0.35 is formatted as 35 with two decimals. NaN and infinity
// give "-", as an absent value does in the overload below.
QString percent(double fraction) {
    return std::isfinite(fraction) ? fixed(100.0 * fraction, PERCENT_DECIMALS) : QString("-");
}

QString percent(const std::optional<double>& fraction) {
    return fraction ? percent(*fraction) : QString("-");
}

// Appends at the end, so callers can reach the new row as rowCount() - 1 straight afterwards. Pass
// one cell per column: a column without a cell has no item, and code that then asks for that item
// gets null. The table takes ownership of the items.
void add_row(QTableWidget* table, const QStringList& cells) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < cells.size(); ++column)
        table->setItem(row, column, new QTableWidgetItem(cells[column]));
}

// The last iterate of a failed solve: every cell greyed, with the reason on hover.
void grey_row(QTableWidget* table, int row) {
    // item() is null for a cell that was never set, hence the test before styling it.
    for (int column = 0; column < table->columnCount(); ++column)
        if (QTableWidgetItem* item = table->item(row, column)) {
            item->setForeground(QColor(NOT_CONVERGED_GREY));
            item->setToolTip(QString::fromUtf8(NOT_CONVERGED_TEXT));
        }
}

// Works on the states as well as the components, since both hold pairs whose value has a
// loop_name. Names are gathered in a set: A, A, B leaves two and gives true, while one shared name
// or no records at all gives false.
template <typename Records>
bool spans_several_loops(const Records& records) {
    std::set<std::string> loops;
    for (const auto& entry : records)
        loops.insert(entry.second.loop_name);
    return loops.size() > 1;
}

void add_metric(QFormLayout* form, const QString& label, const QString& value) {
    auto* value_label = new QLabel(value);
    value_label->setObjectName(METRIC_OBJECT_NAME);
    form->addRow(label, value_label);
}

// The exergy figures belong to the whole plant, so callers pass the analysis only for the box that
// covers the whole project, not for the box of a single loop.
QGroupBox* summary_box(const QString& title, const Summary& summary,
                       const ExergyAnalysis* exergy = nullptr) {
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    if (summary.empty())
        form->addRow(new QLabel("No cycle-level metric was identified."));
    // Efficiencies as percentages, the COP as a number, powers in kW.
    for (const auto& [key, value] : summary.entries()) {
        // Any key not named in the tests below is formatted as a power with two decimals, so a new
        // metric of another kind needs its own branch here.
        const std::string name(key);
        if (name == "thermal_efficiency")
            add_metric(form, summary_row_label(name) + " [%]", percent(value));
        else if (name == "refrigeration_COP")
            add_metric(form, summary_row_label(name), fixed(value, COP_DECIMALS));
        else
            add_metric(form, summary_row_label(name), fixed(value, POWER_DECIMALS));
    }
    // Exergy rows come after the cycle metrics, and also after the "No cycle-level metric" note
    // when the summary is empty.
    if (exergy && exergy->available) {
        add_metric(form, "Exergetic Efficiency [%]", percent(exergy->plant.efficiency));
        add_metric(form, "Exergy Destroyed [kW]",
                   fixed(exergy->plant.destruction_kW, POWER_DECIMALS));
    }
    return box;
}

}  // namespace

// Splits the key at underscores and capitalises each word, so "thermal_efficiency" gives "Thermal
// Efficiency". "kW" is tested first, with its exact case, because the general rule would turn it
// into "Kw". A doubled underscore leaves an empty word, which shows as an extra space.
QString summary_row_label(const std::string& key) {
    QStringList words;
    for (const QString& word : q(key).split('_')) {
        if (word == "kW")
            words << "[kW]";
        else if (!word.isEmpty())
            words << word.left(1).toUpper() + word.mid(1).toLower();
        else
            words << word;
    }
    return words.join(' ');
}

// Starts with no rows; builders append them with add_row. The automatic column sizing set here
// holds until fit_columns_to_content replaces it with fixed widths.
QTableWidget* _base_table(const QStringList& headers) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setAlternatingRowColors(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Each side of the text loses the style's focus margin and one pixel, and the grid line takes one
// more if it is drawn. With a focus margin of 2 that is 2 * (2 + 1) + 1 = 7 pixels, or 6 without
// the grid.
int cell_text_margin(const QTableWidget* table) {
    const int focus = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table);
    return 2 * (focus + 1) + (table->showGrid() ? 1 : 0);
}

// Call this once the table is filled: widths are measured from the cells present now, and rows
// added later are neither measured nor given the smaller font.
void fit_columns_to_content(QTableWidget* table) {
    // Through the style sheet, which would otherwise put back the application's font.
    QFont font = table->font();
    // The floor of 6 points keeps small fonts readable: 9 becomes 7.5, but 7 becomes 6 and not
    // 5.5. A font set in pixels reports a point size of -1 and so ends at 6 too.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1.5));
    // The single arg() fills both "%1" places, so cells and headings get the same size, the one
    // the widths below are measured with.
    table->setStyleSheet(QString("QTableWidget { font-size: %1pt; } "
                                 "QHeaderView::section { padding: 2px 2px; font-size: %1pt; }")
                             .arg(font.pointSizeF()));
    QHeaderView* header = table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    const QFontMetrics metrics(font);
    const QFontMetricsF exact(font);  // whole pixels up: never a fraction short
    // Rounds up, so a text 31.2 pixels wide is given 32.
    const auto advance = [&exact](const QString& text) {
        return static_cast<int>(std::ceil(exact.horizontalAdvance(text)));
    };
    // The view draws a cell's text inside its focus margins and one pixel off
    // each side, and the grid line takes one more: a column any narrower cuts
    // its widest number short ("10..." for 1000).
    const int CELL_MARGIN = cell_text_margin(table);
    for (int c = 0; c < table->columnCount(); ++c) {
        int width = 0;
        // A heading stays on one line: "T [°C]", never "T [°" over "C]".
        if (const QTableWidgetItem* heading = table->horizontalHeaderItem(c))
            width = std::max(width, advance(heading->text()) + 4);
        for (int r = 0; r < table->rowCount(); ++r)
            if (QTableWidgetItem* cell = table->item(r, c)) {
                cell->setFont(font);  // the cell's own font: no style sheet overrides it
                width = std::max(width, advance(cell->text()));
            }
        // The mode must change before the width is set: under ResizeToContents the header sizes
        // the column itself and the width would not hold. Interactive also lets the user drag the
        // column.
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        // For example, a widest text of 40 pixels and a margin of 7 give a column of 47.
        table->setColumnWidth(c, width + CELL_MARGIN);
    }
    header->setStretchLastSection(true);
    // Room for one line of text plus 8 pixels, in keeping with the one-line headings measured
    // above.
    header->setFixedHeight(metrics.lineSpacing() + 8);
}

// The optional columns are added to the headings and to each row under the same conditions and in
// the same order, Loop before Ex. Keep the two in step, or the figures land under the wrong
// heading. The Ex column must also stay last, because the tooltip below is set on the last column.
QTableWidget* build_state_table(const SolveResult& result, const ExergyAnalysis* exergy) {
    const bool multi_loop = spans_several_loops(result.states);
    QStringList headers{"State",
                        "P [kPa]",
                        QString::fromUtf8("T [\u00b0C]"),
                        "h [kJ/kg]",
                        QString::fromUtf8("s [kJ/(kg\u00b7K)]"),
                        "x",
                        QString::fromUtf8("\u1e41 [kg/s]"),
                        "Phase"};
    if (multi_loop)
        headers << "Loop";
    if (exergy)
        headers << "Ex [kW]";
    QTableWidget* table = _base_table(headers);
    for (const auto& [id, s] : result.states) {
        QStringList cells{q(s.name),
                          fixed(s.P_kPa, PRESSURE_DECIMALS),
                          fixed(s.T_C, TEMPERATURE_DECIMALS),
                          fixed(s.h_kJ_kg, ENTHALPY_DECIMALS),
                          fixed(s.s_kJ_kgK, ENTROPY_DECIMALS),
                          fixed(s.x, QUALITY_DECIMALS),
                          fixed(s.mdot_kg_s, MASS_FLOW_DECIMALS),
                          q(phase_words(s.phase))};
        if (multi_loop)
            cells << q(s.loop_name);
        // Points into the analysis, matched by connection id, and stays null when the analysis has
        // no entry for this state. The search runs to the end, so the last entry would win if an
        // id came twice.
        const ExergyState* state_exergy = nullptr;
        if (exergy) {
            for (const ExergyState& e : exergy->states)
                if (e.connection_id == id)
                    state_exergy = &e;
            // A state without an exergy entry still gets a cell, "-", so that the row fills every
            // column.
            cells << (state_exergy ? fixed(state_exergy->flow_kW, POWER_DECIMALS) : QString("-"));
        }
        add_row(table, cells);
        // Must follow add_row, since greying acts on the items of the row just added.
        if (!result.success)
            grey_row(table, table->rowCount() - 1);
        if (state_exergy)
            table->item(table->rowCount() - 1, table->columnCount() - 1)
                ->setToolTip("Flow exergy m-dot * e, with e = " + num(state_exergy->e_kJ_kg) +
                             " kJ/kg");
    }
    return table;
}

QTableWidget* build_exergy_table(const ExergyAnalysis& exergy) {
    QTableWidget* table =
        _base_table({"Component", "Fuel E_F [kW]", "Product E_P [kW]", "Destroyed E_D [kW]",
                     "Share of E_D [%]", QString::fromUtf8("\u03b5 [%]"), "Lost E_L [kW]"});
    table->setObjectName(EXERGY_TABLE_OBJECT_NAME);
    // The plant's destruction is the denominator of every component's share.
    const double total = exergy.plant.destruction_kW;
    for (const ExergyComponent& c : exergy.components) {
        // Destruction and loss read "-" for a component whose analysis is not available, so a
        // number that means nothing is not shown as a result.
        const auto figure = [&](double v) {
            return c.available ? fixed(v, POWER_DECIMALS) : QString("-");
        };
        // A component destroying 12.5 kW out of 50 kW has a share of 25 %. With a zero total there
        // is nothing to divide by, so the share is left empty.
        const std::optional<double> share =
            c.available && total != 0.0 ? std::optional<double>(100.0 * c.destruction_kW / total)
                                        : std::nullopt;
        add_row(table, {q(c.name), fixed(c.fuel_kW, POWER_DECIMALS),
                        fixed(c.product_kW, POWER_DECIMALS), figure(c.destruction_kW),
                        fixed(share, PERCENT_DECIMALS), percent(c.efficiency), figure(c.loss_kW)});
        // The seven cells match the seven headings, so every column of the new row has an item to
        // carry the tooltip.
        const int row = table->rowCount() - 1;
        for (int column = 0; column < table->columnCount(); ++column)
            table->item(row, column)->setToolTip(q(c.formula));
    }
    return table;
}

// All six texts go in through one arg() call, which replaces the placeholders in a single pass.
// The relative balance is a fraction, so 0.002 is passed on as 0.2 for the percent figure.
QString exergy_balance_text(const ExergyAnalysis& exergy) {
    const ExergyTotals& t = exergy.plant;
    return QString(
               "Fuel %1 kW = products %2 kW + destroyed %3 kW + lost %4 kW; "
               "balance %5 kW (%6 %)")
        .arg(num(t.fuel_kW()), num(t.products_kW()), num(t.destruction_kW), num(t.loss_kW),
             num(t.balance_kW()), num(100.0 * t.balance_relative()));
}

QWidget* build_exergy_widget(const ExergyAnalysis& exergy) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QString("Dead state %1 deg C, %2 kPa")
                                   .arg(num(exergy.dead_state.T_C), num(exergy.dead_state.P_kPa)));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // Shown whenever a reason is given, whether or not the plant's totals are available: some
    // components can have figures while others do not.
    if (!exergy.reason.empty()) {
        auto* reason = new QLabel(q(exergy.reason));
        reason->setWordWrap(true);
        layout->addWidget(reason);
    }
    // The stretch factor gives the table the spare height; the labels keep only what they need.
    layout->addWidget(build_exergy_table(exergy), 1);
    // The label is created even without totals, empty and hidden, so a lookup by its object name
    // still finds it.
    auto* balance = new QLabel(exergy.available ? exergy_balance_text(exergy) : QString());
    balance->setObjectName(EXERGY_BALANCE_OBJECT_NAME);
    balance->setWordWrap(true);
    balance->setTextInteractionFlags(Qt::TextSelectableByMouse);
    balance->setVisible(exergy.available);
    layout->addWidget(balance);
    return page;
}

// Walks the project's list, not the results, so the rows keep the project's order, and looks up
// each result by component id. Whether there is a Loop column depends on the results alone.
QTableWidget* build_component_table(const SolveResult& result,
                                    const std::list<Component>& components) {
    const bool multi_loop = spans_several_loops(result.components);
    QStringList headers{
        "Component",   "Type", "Q [kW]", "W [kW]", QString::fromUtf8("\u0394P [kPa]"),
        "V out [m/s]", "Re",   "f",      "K"};
    if (multi_loop)
        headers << "Loop";
    QTableWidget* table = _base_table(headers);
    for (const Component& component : components) {
        const ComponentResult* r = result.components.get(component.id);
        // A component without a result gets no row, so a row number here is not a position in the
        // project's list.
        if (!r)
            continue;
        QStringList cells{q(component.name),
                          q(component.kind),
                          fixed(r->heat_kW, POWER_DECIMALS),
                          fixed(r->work_kW, POWER_DECIMALS),
                          signed_change(r->pressure_drop_kPa),
                          fixed(r->velocity_out_m_s, VELOCITY_DECIMALS),
                          fixed(r->reynolds, REYNOLDS_DECIMALS),
                          fixed(r->friction_factor, FRICTION_DECIMALS),
                          fixed(r->minor_loss_K, LOSS_DECIMALS)};
        if (multi_loop)
            cells << q(r->loop_name);
        add_row(table, cells);
        if (!result.success)
            grey_row(table, table->rowCount() - 1);
    }
    // Column 4, counted from zero, is the pressure change. Adjust the index if a heading is
    // inserted before it.
    table->horizontalHeaderItem(4)->setToolTip(
        "Outlet minus inlet pressure: negative through a pressure drop, positive (+) where a "
        "pump or compressor raises it.");
    return table;
}

// The text and look are fixed here; when the banner shows is up to the caller.
QLabel* build_not_converged_banner() {
    auto* banner = new QLabel(QString::fromUtf8(NOT_CONVERGED_TEXT));
    banner->setObjectName(NOT_CONVERGED_OBJECT_NAME);
    banner->setWordWrap(true);
    banner->setStyleSheet(
        "QLabel { background: #fff4e0; color: #7a4a00; border: 1px solid #e0b060; padding: 4px; }");
    return banner;
}

// The note is added only below a name: without a backend name the text is empty even if a note
// exists.
QString property_model_text(const SolveResult& result) {
    if (result.backend_name.empty())
        return {};
    QString text = "Property model: " + q(result.backend_name);
    if (!result.backend_note.empty())
        text += "\n" + q(result.backend_note);
    return text;
}

QLabel* build_property_model_label(const SolveResult& result) {
    auto* label = new QLabel(property_model_text(result));
    label->setObjectName(PROPERTY_MODEL_OBJECT_NAME);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setVisible(!result.backend_name.empty());
    return label;
}

// Nests three widgets: the returned page holds a scroll area, which holds the content widget with
// all the boxes. Works for failed solves too, where the status, message and solver notes are the
// useful part.
QWidget* build_summary_widget(const SolveResult& result, const Project& project,
                              const ExergyAnalysis* exergy) {
    auto* outer = new QWidget;
    auto* outer_layout = new QVBoxLayout(outer);
    outer_layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // Lets the content follow the width of the view, so that long messages wrap and the boxes fill
    // the page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The white tab page shows through instead of the palette's grey.
    scroll->viewport()->setAutoFillBackground(false);
    outer_layout->addWidget(scroll);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);

    auto* solution = new QGroupBox("Solution");
    auto* form = new QFormLayout(solution);
    auto* message = new QLabel(q(result.message));
    message->setWordWrap(true);
    form->addRow("Status", new QLabel(q(std::string(status_text(result.status)))));
    form->addRow("Message", message);
    form->addRow(
        "Unknowns / equations",
        new QLabel(QString("%1 / %2").arg(result.unknown_count).arg(result.equation_count)));
    // To be read against the unknown count above: a rank below it means that the equations do not
    // fix every unknown at that point.
    form->addRow("Jacobian rank", new QLabel(QString::number(result.jacobian_rank)));
    form->addRow("Residual RMS", new QLabel(num(result.residual_rms)));
    layout->addWidget(solution);
    if (!result.backend_name.empty())
        layout->addWidget(build_property_model_label(result));

    // Two loops give three boxes, one for each loop and a combined one. With a single loop or
    // none, one box is enough, and its title names the fluid.
    if (result.loop_summaries.size() > 1) {
        for (const auto& [loop_name, summary] : result.loop_summaries)
            layout->addWidget(summary_box(q(loop_name), summary));
        layout->addWidget(summary_box(q(project.title) + " - combined", result.summary, exergy));
    } else {
        layout->addWidget(
            summary_box(q(project.title) + " - " + q(project.fluid()), result.summary, exergy));
    }

    if (!result.issues.empty()) {
        auto* notes = new QGroupBox("Solver notes");
        auto* notes_layout = new QVBoxLayout(notes);
        for (const std::string& issue : result.issues) {
            auto* label = new QLabel("- " + q(issue));
            label->setWordWrap(true);
            notes_layout->addWidget(label);
        }
        layout->addWidget(notes);
    }
    // Takes up the spare height at the end, so the boxes stay together at the top of a tall page.
    layout->addStretch(1);
    // Comes after the content has its layout, because a layout added after setWidget would leave
    // the content invisible. The scroll area owns the content from here on.
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    return outer;
}

}  // namespace orvane::ui
