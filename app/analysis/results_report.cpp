/*
 * Turns a solve result into text for people and for spreadsheets: a coded failure explanation, a
 * grouped list of findings and a sectioned CSV. The failure text comes from a constant table
 * looked up by status, followed by the issues the result carries. The findings text sorts the
 * warnings by their flags and puts the diagnosis between the groups. The CSV is built whole in a
 * CsvWriter before it reaches a stream, and saving to a path runs that same writer into a string,
 * so both routes give the same rows. Project and result are only read.
 */
#include "analysis/results_report.h"

#include <sstream>

#include "analysis/exergy.h"
#include "common/csv.h"
#include "common/number_format.h"

namespace orvane {
namespace {

// The lookup scans these rows in order and takes the first match, so a second row for the same
// status would have no effect.
struct ContractRow {
    SolveStatus status;
    FailureContract contract;
};

// Keyed by the status of a failed result.
const ContractRow CONTRACT_BY_STATUS[] = {
    {SolveStatus::IncompleteTopology,
     {"TAVRIN-SOLVE-001", "One or more required ports are not connected.",
      "A component has an inlet or outlet with nothing wired to it.",
      "Connect every required inlet and outlet, then solve again."}},
    {SolveStatus::Underconstrained,
     {"TAVRIN-SOLVE-002",
      "The model does not have enough independent equations to determine a unique solution.",
      "One or more component outlet states are not fully constrained by the current boundary "
      "conditions and component settings.",
      "Add an independent, physically justified boundary condition, state constraint, or component "
      "setting, then solve again."}},
    {SolveStatus::Overconstrained,
     {"TAVRIN-SOLVE-003", "The equations are fully ranked but cannot be satisfied simultaneously.",
      "Two or more specified pressures, temperatures, duties, mass flows, or component settings "
      "conflict with each other.",
      "Review the component and state constraints for a contradiction, remove or revise one of "
      "them, then solve again."}},
    {SolveStatus::SolverError,
     {"TAVRIN-SOLVE-004", "The numerical solver failed before producing a result.",
      "The starting guess or bounds may be incompatible with this model's fluid or topology.",
      "Check the component settings for physically implausible values, then solve again. If this "
      "persists, see the technical detail below."}},
};

// An absent value becomes an empty cell, which keeps it distinct from a real zero.
std::string optional_cell(const std::optional<double>& v) {
    return v ? csv_number(*v) : std::string();
}

}  // namespace

FailureContract _contract_for_status(SolveStatus status) {
    for (const auto& row : CONTRACT_BY_STATUS)
        if (row.status == status)
            return row.contract;
    // A status without a row still gets all four elements, and its own text goes into the second
    // so the reader can tell which status it was.
    return {std::string(DEFAULT_CODE),
            "The model did not solve (status: " + std::string(status_text(status)) + ").",
            "Not otherwise classified.", "Review the technical detail below."};
}

// The order of the section calls is the order of the text, and empty groups leave no heading
// behind.
std::string format_findings(const SolveResult& result) {
    std::string text;
    auto section = [&](const char* heading, const std::vector<std::string>& lines) {
        if (lines.empty())
            return;
        // The blank line goes in only once something precedes it. With diagnosis lines alone, the
        // text starts directly at "What the solver found:".
        if (!text.empty())
            text += "\n\n";
        text += heading;
        for (const std::string& line : lines)
            text += "\n\u2022 " + line;
    };
    std::vector<std::string> crosses, states, warnings;
    // The cross flag is tested first, so a warning with both flags set appears once, under the
    // crosses. Within a group the solver's order is kept.
    for (const SolveWarning& w : result.warnings)
        (w.temperature_cross  ? crosses
         : w.unphysical_state ? states
                              : warnings)
            .push_back(w.message);
    // A cross is no input the solver changed: the result itself is not physical.
    section("Temperatures that cross:", crosses);
    section("What the solver found:", result.diagnosis);
    section("Inputs not used as given:", warnings);
    section("States no real plant runs with:", states);
    return text;
}

// Meant for a failed result: the status alone picks the wording and the success flag is not
// consulted.
std::string format_solve_failure(const SolveResult& result) {
    const FailureContract c = _contract_for_status(result.status);
    std::string text = c.code + "\n" + c.what + "\nLikely cause: " + c.cause +
                       "\nAction: " + c.action + "\nNo project data was changed.";
    // The heading depends on there being issues, so a result without them ends at the line about
    // project data.
    if (!result.issues.empty()) {
        text += "\n\nTechnical detail:";
        for (const auto& issue : result.issues)
            text += "\n- " + issue;
    }
    return text;
}

// One CSV holds several tables of different widths, separated by empty rows. Within a table the
// cells must stay in the order of its heading row, because nothing ties the two together by name.
void write_results_csv(std::ostream& out, const Project& project, const SolveResult& result,
                       std::string_view version, const ExergyAnalysis* exergy) {
    CsvWriter csv;
    csv.add_row({std::string(APP_FULL_NAME) + " results", std::string(version)});
    csv.add_row({"Project", project.title});
    csv.add_row({"Status", std::string(status_text(result.status))});
    for (const auto& loop : project.loops)
        csv.add_row(
            {"Loop", loop.name, loop.fluid, format_general(loop.mass_flow_kg_s, 6) + " kg/s"});
    csv.add_row({});
    csv.add_row({"STATES"});
    csv.add_row({"State", "Loop", "From", "To", "P [kPa]", "T [C]", "h [kJ/kg]", "s [kJ/kg-K]", "x",
                 "mdot [kg/s]", "Phase"});
    for (const auto& [id, s] : result.states)
        csv.add_row({s.name, s.loop_name, s.from_name, s.to_name, csv_number(s.P_kPa),
                     csv_number(s.T_C), csv_number(s.h_kJ_kg), csv_number(s.s_kJ_kgK),
                     optional_cell(s.x), csv_number(s.mdot_kg_s), s.phase});
    csv.add_row({});
    csv.add_row({"COMPONENTS"});
    csv.add_row({"Component", "Type", "Loop", "Q [kW]", "W [kW]", "dP [kPa]", "V-out [m/s]", "Re",
                 "f", "K"});
    for (const auto& component : project.components) {
        // Rows follow the project's component order, and a component with no entry in the result
        // is left out instead of getting a blank row.
        const ComponentResult* c = result.components.get(component.id);
        if (!c)
            continue;
        std::string loop_name;
        // The component holds only a loop id, so the name is searched for here. An id that matches
        // no loop leaves the cell empty.
        for (const auto& loop : project.loops)
            if (loop.id == component.loop_id) {
                loop_name = loop.name;
                break;
            }
        csv.add_row({c->name, c->kind, loop_name, csv_number(c->heat_kW), csv_number(c->work_kW),
                     csv_number(c->pressure_drop_kPa), optional_cell(c->velocity_out_m_s),
                     optional_cell(c->reynolds), optional_cell(c->friction_factor),
                     optional_cell(c->minor_loss_K)});
    }
    csv.add_row({});
    csv.add_row({"SUMMARY"});
    for (const auto& [loop_name, summary] : result.loop_summaries)
        for (const auto& [key, value] : summary.entries())
            csv.add_row({loop_name, std::string(key), csv_number(value)});
    // The combined figures appear only from two loop summaries upwards; with a single loop its own
    // rows stand alone.
    if (result.loop_summaries.size() > 1)
        for (const auto& [key, value] : result.summary.entries())
            csv.add_row({"Combined", std::string(key), csv_number(value)});
    // Exchangers between streams, only in projects that have them.
    bool exchanger_header = false;
    for (const auto& component : project.components) {
        const ComponentResult* c = result.components.get(component.id);
        if (!c || !c->exchanger)
            continue;
        // The separator and headings wait for the first component with exchanger figures, so a
        // project without one gets no empty section. The flag keeps them from being written again
        // for the next exchanger.
        if (!exchanger_header) {
            csv.add_row({});
            csv.add_row({"EXCHANGERS"});
            csv.add_row({"Component", "Duty [kW]", "Cold dP [kPa]", "dT min [K]", "dT min share",
                         "UA [kW/K]", "LMTD [K]", "Effectiveness"});
            exchanger_header = true;
        }
        const ExchangerFigures& f = *c->exchanger;
        csv.add_row({c->name, csv_number(f.duty_kW), csv_number(f.cold_pressure_drop_kPa),
                     csv_number(f.min_dT_K), csv_number(f.min_dT_share), optional_cell(f.UA_kW_K),
                     optional_cell(f.LMTD_K), optional_cell(f.effectiveness)});
    }
    if (exergy)
        add_exergy_rows(csv, *exergy);
    // The stream is written once, at the end, so an exception while the rows are being built
    // leaves it untouched.
    out << csv.text();
}

// The text is complete in memory before the path is used, so an error while building the rows
// surfaces before the save begins.
void save_results_csv(const std::filesystem::path& path, const Project& project,
                      const SolveResult& result, std::string_view version,
                      const ExergyAnalysis* exergy) {
    std::ostringstream text;
    write_results_csv(text, project, result, version, exergy);
    save_csv_text(path, text.str());
}

}  // namespace orvane
