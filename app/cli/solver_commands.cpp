// orvane-cli solve: solves a project file or a built-in example and prints a
// readable report or one JSON object.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/exergy.h"
#include "analysis/results_report.h"
#include "cli/commands.h"
#include "common/json.h"
#include "common/number_format.h"
#include "domain/examples.h"
#include "domain/model.h"
#include "solver/solve.h"
#include "version/version.h"

namespace orvane::cli {

// Turns the two command-line choices into a project. Exactly one of the arguments must hold a
// value: example_id is looked at first, and without it file is dereferenced unchecked, which
// ProjectSource::load guarantees by refusing the case where both are empty. An unknown example id
// leaves as a UsageError, while a file that cannot be loaded is reported on stderr here and comes
// back as an empty optional, so the callers only have to choose the exit code.
std::optional<Project> load_project_or_example(const std::optional<std::string>& file,
                                               const std::optional<std::string>& example_id) {
    if (example_id) {
        const auto* spec = examples::find_example(*example_id);
        if (!spec)
            throw UsageError{"There is no example with the id '" + *example_id +
                             "'; 'orvane-cli examples' lists them."};
        // Built outside the try block below, so an error thrown while building an example is
        // passed on to the caller and not reported as a file that could not be opened.
        return spec->build();
    }
    try {
        return Project::load(*file);
    } catch (const SchemaVersionError& e) {
        // This message is printed as it stands, whereas the general handler below puts the file
        // name in front.
        std::cerr << e.what() << '\n';
    } catch (const OrvaneError& e) {
        std::cerr << "Could not open " << *file << ": " << e.what() << '\n';
    }
    // Reached only after one of the handlers has printed its message, so callers need not print
    // another.
    return std::nullopt;
}

namespace {

// Display width of UTF-8 text: one column per code point.
std::size_t display_width(const std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 and they
    // are skipped. For a two-byte letter such as C3 A9, C3 is counted and A9 is not, giving width
    // 1 where size() would give 2. Padding by size() would shift the columns after such a cell.
    std::size_t width = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++width;
    return width;
}

// Columns padded to their widest cell, two blanks apart, no trailing blanks.
void print_table(std::ostream& out, const std::vector<std::string>& headers,
                 const std::vector<std::vector<std::string>>& rows) {
    // There is one width per header and the loops below index it by cell position, so a row may be
    // shorter than the headers but must not be longer. Callers that add an optional column have to
    // extend the headers and each row together.
    std::vector<std::size_t> widths(headers.size(), 0);
    for (std::size_t c = 0; c < headers.size(); ++c)
        widths[c] = display_width(headers[c]);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], display_width(row[c]));
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c)
                text += "  ";
            text += cells[c];
            // The subtraction is unsigned and cannot wrap, because widths[c] is already the
            // maximum over the header and all rows printed here. Measuring and printing must
            // therefore use the same display_width.
            if (c + 1 < cells.size())
                text.append(widths[c] - display_width(cells[c]), ' ');
        }
        out << text << '\n';
    };
    line(headers);
    for (const auto& row : rows)
        line(row);
}

// "heat_input_kW" -> "Heat Input [kW]", as the results panel labels summary rows.
std::string summary_label(const std::string& key) {
    std::string label;
    std::size_t start = 0;
    // Uses <= so that the piece after the last underscore is handled even when it is empty; substr
    // accepts a start equal to the size. The last pass sets end to key.size() and start to one
    // more, which ends the loop. For "heat_input_kW", 13 characters long, start takes the values
    // 0, 5, 11 and then 14.
    while (start <= key.size()) {
        std::size_t end = key.find('_', start);
        if (end == std::string::npos)
            end = key.size();
        std::string word = key.substr(start, end - start);
        // The blank goes before each word but the first. An empty word between two underscores
        // still adds its blank, so "a__b" becomes "A  B" with two blanks.
        if (!label.empty())
            label += ' ';
        // Matched with exact case before the general rule, which would otherwise turn the unit
        // into "Kw".
        if (word == "kW") {
            label += "[kW]";
        } else if (!word.empty()) {
            // Letters after the first are lowered, so capitals inside a key are not kept: "COP"
            // comes out as "Cop". The casts to unsigned char are needed because toupper and
            // tolower are undefined for negative char values.
            for (std::size_t i = 0; i < word.size(); ++i)
                label +=
                    static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(word[i]))
                                             : std::tolower(static_cast<unsigned char>(word[i])));
        }
        start = end + 1;
    }
    return label;
}

void print_summary(std::ostream& out, const std::string& title, const Summary& summary) {
    out << '\n' << title << '\n';
    if (summary.empty()) {
        out << "  No cycle-level metric was identified.\n";
        return;
    }
    for (const auto& [key, value] : summary.entries())
        out << "  " << summary_label(std::string(key)) << ": " << clean_number(value) << '\n';
}

// The exergy table: one row per component, then the loops and the plant with
// the balance, and the sentence of any loop without figures.
void print_exergy(std::ostream& out, const ExergyAnalysis& a) {
    out << "\nExergy (dead state " << clean_number(a.dead_state.T_C) << " deg C, "
        << clean_number(a.dead_state.P_kPa) << " kPa)\n";
    // The reason is printed whether or not figures follow; when the analysis is unavailable, it is
    // all that appears under the heading.
    if (!a.reason.empty())
        out << "  " << a.reason << '\n';
    if (!a.available)
        return;
    std::vector<std::vector<std::string>> rows;
    for (const ExergyComponent& c : a.components) {
        // A component without a usable balance shows "-" for destroyed and lost exergy, so that
        // these two numbers are not read as results. Fuel, product and efficiency are printed in
        // either case.
        auto figure = [&](double v) { return c.available ? clean_number(v) : std::string("-"); };
        rows.push_back({c.name, std::string(exergy_role_text(c.role)), clean_number(c.fuel_kW),
                        clean_number(c.product_kW), figure(c.destruction_kW), figure(c.loss_kW),
                        clean_number(c.efficiency), c.formula});
    }
    print_table(out,
                {"Component", "Role", "Fuel [kW]", "Product [kW]", "Destroyed [kW]", "Lost [kW]",
                 "Efficiency", "Formula"},
                rows);
    std::vector<std::vector<std::string>> totals;
    auto add = [&](const std::string& name, const ExergyTotals& t) {
        totals.push_back({name, clean_number(t.in_kW()), clean_number(t.out_kW()),
                          clean_number(t.destruction_kW), clean_number(t.loss_kW),
                          clean_number(t.efficiency), clean_number(t.balance_kW())});
    };
    // Loop rows appear only when the plant has several loops; with a single loop the table holds
    // just the Plant row. The count includes unavailable loops, so two loops of which one has no
    // figures give one loop row plus Plant.
    for (const ExergyLoop& l : a.loops)
        if (l.available && a.loops.size() > 1)
            add(l.name, l.totals);
    add("Plant", a.plant);
    out << '\n';
    print_table(out,
                {"Totals", "In [kW]", "Out [kW]", "Destroyed [kW]", "Lost [kW]", "Efficiency",
                 "Balance [kW]"},
                totals);
}

// Prints the readable form in sections, leaving out those that would be empty. It also serves
// failed solves: status, message, diagnosis and warnings come first, and whatever states or
// components the result holds still follow. Passing no exergy drops both its warnings and its
// tables.
void print_report(std::ostream& out, const SolveResult& r, const Project& project,
                  const ExergyAnalysis* exergy = nullptr) {
    out << "Status: " << status_text(r.status) << '\n';
    out << "Message: " << r.message << '\n';
    if (!r.diagnosis.empty()) {
        out << "Diagnosis:\n";
        for (const std::string& line : r.diagnosis)
            out << "- " << line << '\n';
    }
    if (!r.backend_name.empty())
        out << "Backend: " << r.backend_name << '\n';
    if (!r.backend_note.empty())
        out << "Note: " << r.backend_note << '\n';
    out << "Unknowns / equations: " << r.unknown_count << " / " << r.equation_count << '\n';
    out << "Jacobian rank: " << r.jacobian_rank << '\n';
    out << "Residual RMS: " << clean_number(r.residual_rms) << '\n';
    // Both sources share one heading, solver warnings first, in the same order as the "warnings"
    // array of result_json.
    if (!r.warnings.empty() || (exergy && !exergy->warnings.empty())) {
        out << "Warnings:\n";
        for (const SolveWarning& w : r.warnings)
            out << "- " << w.message << '\n';
        if (exergy)
            for (const SolveWarning& w : exergy->warnings)
                out << "- " << w.message << '\n';
    }

    // Counts the different loop names among the records. It is generic because states and
    // components are separate map types that both carry loop_name. The linear search compares each
    // record with the names found so far, which suits the few loops of a model.
    auto distinct_loops = [](const auto& map) {
        std::vector<std::string> names;
        for (const auto& [id, rec] : map)
            if (std::find(names.begin(), names.end(), rec.loop_name) == names.end())
                names.push_back(rec.loop_name);
        return names.size();
    };

    if (!r.states.empty()) {
        // The Loop column is added only when it would tell rows apart. The same flag guards the
        // header here and the cell in each row, which keeps both at equal length for print_table.
        const bool multi = distinct_loops(r.states) > 1;
        std::vector<std::string> headers = {"State",       "P [kPa]", "T [deg C]",    "h [kJ/kg]",
                                            "s [kJ/kg-K]", "x",       "m-dot [kg/s]", "Phase"};
        if (multi)
            headers.push_back("Loop");
        std::vector<std::vector<std::string>> rows;
        for (const auto& [id, s] : r.states) {
            std::vector<std::string> row = {s.name,
                                            clean_number(s.P_kPa),
                                            clean_number(s.T_C),
                                            clean_number(s.h_kJ_kg),
                                            clean_number(s.s_kJ_kgK),
                                            clean_number(s.x),
                                            clean_number(s.mdot_kg_s),
                                            s.phase};
            if (multi)
                row.push_back(s.loop_name);
            rows.push_back(std::move(row));
        }
        out << "\nStates\n";
        print_table(out, headers, rows);
    }

    if (!r.components.empty()) {
        const bool multi = distinct_loops(r.components) > 1;
        std::vector<std::string> headers = {
            "Component",   "Type", "Q [kW]", "W [kW]", "Delta P [kPa]",
            "V-out [m/s]", "Re",   "f",      "K"};
        if (multi)
            headers.push_back("Loop");
        std::vector<std::vector<std::string>> rows;
        // Walks the project's list and looks each result up by id, so rows follow the project's
        // order and can take name and kind from there. A component without a result is skipped.
        for (const Component& c : project.components) {
            const ComponentResult* cr = r.components.get(c.id);
            if (!cr)
                continue;
            std::vector<std::string> row = {c.name,
                                            c.kind,
                                            clean_number(cr->heat_kW),
                                            clean_number(cr->work_kW),
                                            clean_number(cr->pressure_drop_kPa),
                                            clean_number(cr->velocity_out_m_s),
                                            clean_number(cr->reynolds),
                                            clean_number(cr->friction_factor),
                                            clean_number(cr->minor_loss_K)};
            if (multi)
                row.push_back(cr->loop_name);
            rows.push_back(std::move(row));
        }
        out << "\nComponents\n";
        print_table(out, headers, rows);
    }

    // Exchangers between streams: duty, pinch and size.
    std::vector<std::vector<std::string>> exchangers;
    for (const Component& c : project.components) {
        const ComponentResult* cr = r.components.get(c.id);
        // Only results that carry exchanger figures get a row, so the section disappears when no
        // component has them.
        if (!cr || !cr->exchanger)
            continue;
        const ExchangerFigures& f = *cr->exchanger;
        exchangers.push_back({c.name, clean_number(f.duty_kW),
                              clean_number(f.cold_pressure_drop_kPa), clean_number(f.min_dT_K),
                              clean_number(f.min_dT_share), clean_number(f.UA_kW_K),
                              clean_number(f.LMTD_K), clean_number(f.effectiveness)});
    }
    if (!exchangers.empty()) {
        out << "\nExchangers\n";
        print_table(out,
                    {"Exchanger", "Duty [kW]", "Cold Delta P [kPa]", "dT min [K]", "At share",
                     "UA [kW/K]", "LMTD [K]", "Effectiveness"},
                    exchangers);
    }

    // With several loops each gets its own block, followed by the combined summary. Otherwise
    // r.summary alone is printed, titled with the project's fluid, and the entries of
    // loop_summaries are not shown separately.
    if (r.loop_summaries.size() > 1) {
        for (const auto& [name, summary] : r.loop_summaries)
            print_summary(out, name, summary);
        print_summary(out, project.title + " - combined", r.summary);
    } else {
        print_summary(out, project.title + " - " + project.fluid(), r.summary);
    }

    if (!r.issues.empty()) {
        out << "\nSolver notes\n";
        for (const std::string& issue : r.issues)
            out << "- " << issue << '\n';
    }
    // The exergy tables need a successful solve, although the analysis warnings above are printed
    // even after a failed one.
    if (exergy && r.success)
        print_exergy(out, *exergy);
}

// A number for the JSON form: null where it is not finite.
JsonValue json_number(double v) {
    return number_or_null(v);
}

// Works on its own copy of the row and replaces NaN and infinities by null, since JSON has no
// notation for them. The key stays in place, so a reader finds the same fields whether or not a
// figure could be computed. Strings, integers and other values pass through unchanged.
JsonObject finite_or_null(JsonObject row) {
    for (auto& [key, value] : row)
        if (value.is_double() && !std::isfinite(value.as_double()))
            value = nullptr;
    return row;
}

JsonObject summary_json(const Summary& summary) {
    JsonObject o;
    for (const auto& [key, value] : summary.entries())
        o.set(key, json_number(value));
    return o;
}

// Builds the object printed by solve --json. Each key is set on failure too, with empty arrays or
// objects where there is nothing to list, so a reader can test "success" without first checking
// which keys exist. Numbers that may be non-finite go through json_number or finite_or_null.
JsonValue result_json(const SolveResult& r, double solve_ms, const ExergyAnalysis& exergy) {
    JsonObject o;
    o.set("success", r.success);
    o.set("status", std::string(status_text(r.status)));
    o.set("message", r.message);
    o.set("backend_name", r.backend_name);
    o.set("backend_note", r.backend_note);
    o.set("unknown_count", r.unknown_count);
    o.set("equation_count", r.equation_count);
    o.set("jacobian_rank", r.jacobian_rank);
    o.set("residual_rms", json_number(r.residual_rms));
    JsonArray states;
    // Entries follow the order of the result's own map, unlike the component table of
    // print_report, which follows the project.
    for (const auto& [id, s] : r.states)
        states.emplace_back(finite_or_null(s.to_row()));
    o.set("states", std::move(states));
    JsonArray components;
    for (const auto& [id, c] : r.components)
        components.emplace_back(finite_or_null(c.to_row()));
    o.set("components", std::move(components));
    o.set("summary", summary_json(r.summary));
    JsonObject loops;
    for (const auto& [name, s] : r.loop_summaries)
        loops.set(name, summary_json(s));
    o.set("loop_summaries", std::move(loops));
    JsonArray issues;
    for (const std::string& issue : r.issues)
        issues.emplace_back(issue);
    o.set("issues", std::move(issues));
    o.set("residual_evaluations", r.residual_evaluations);
    o.set("jacobian_evaluations", r.jacobian_evaluations);
    o.set("solve_ms", json_number(solve_ms));
    JsonArray diagnosis;
    for (const std::string& line : r.diagnosis)
        diagnosis.emplace_back(line);
    o.set("diagnosis", std::move(diagnosis));
    JsonArray warnings;
    for (const SolveWarning& w : r.warnings)
        warnings.emplace_back(w.to_row());
    // Appended to the solver's warnings in one array; nothing marks which of the two a warning
    // came from.
    for (const SolveWarning& w : exergy.warnings)
        warnings.emplace_back(w.to_row());
    o.set("warnings", std::move(warnings));
    o.set("exergy", exergy_json(exergy));
    return o;
}

// The one project file or --example of a command; anything else that looks
// like an option is refused.
struct ProjectSource {
    // The command's name, used only to begin the error messages, as in "solve needs a project file
    // or --example ID."
    std::string command;
    // At most one of file and example_id is ever set by take, because one_only runs before either
    // assignment.
    std::optional<std::string> file;
    std::optional<std::string> example_id;

    // Reads args[i] (and the id after --example).
    void take(const Args& args, std::size_t& i) {
        // The caller's own options must be tested before calling this, as whatever begins with a
        // dash and is not --example is refused here.
        const std::string& a = args[i];
        if (a == "--example") {
            if (i + 1 >= args.size())
                throw UsageError{"--example needs an example id."};
            one_only();
            // Moves the caller's index onto the id, and the caller's loop then steps past it. With
            // --example at index 0, the id is read from index 1 and the loop goes on at 2.
            example_id = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"Unknown option '" + a + "'."};
        } else {
            one_only();
            file = a;
        }
    }
    // Call after all arguments have been taken. The check here is what makes the unchecked
    // dereference in load_project_or_example valid.
    std::optional<Project> load() const {
        if (!file && !example_id)
            throw UsageError{command + " needs a project file or --example ID."};
        return load_project_or_example(file, example_id);
    }

  private:
    void one_only() const {
        if (example_id || file)
            throw UsageError{command + " takes one project file or one --example."};
    }
};

// Reads the options, loads, solves, analyses and then writes exactly one kind of output. Wrong
// usage leaves as a UsageError, a project that fails to load gives EXIT_USAGE, and a failed solve
// or export gives EXIT_REFUSED.
int run_solve(const Args& args) {
    bool json = false;
    std::optional<std::string> csv_path;
    ProjectSource source{"solve"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--csv") {
            if (i + 1 >= args.size())
                throw UsageError{"--csv needs an output file."};
            csv_path = args[++i];
        } else {
            source.take(args, i);
        }
    }
    const std::optional<Project> project = source.load();
    if (!project)
        return EXIT_USAGE;

    // Only solve_project lies between the two clock readings, so solve_ms excludes loading and the
    // exergy analysis. The steady clock is not affected by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const SolveResult result = solve_project(*project);
    const double solve_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Runs even after a failed solve, because result_json and print_report both take the analysis
    // and its warnings.
    const ExergyAnalysis exergy = analyse_exergy(*project, result);

    // The export comes before the other forms and returns, so with --csv nothing is written to
    // stdout and --json has no effect. A failed solve is refused before any file is touched.
    if (csv_path) {
        if (!result.success) {
            std::cerr << "Solve the model successfully before exporting results.\n";
            return EXIT_REFUSED;
        }
        try {
            save_results_csv(*csv_path, *project, result, get_version(), &exergy);
        } catch (const OrvaneError& e) {
            std::cerr << "Could not export results: " << e.what() << '\n';
            return EXIT_REFUSED;
        }
        return EXIT_OK;
    }
    if (json)
        std::cout << write_json(result_json(result, solve_ms, exergy)) << '\n';
    else
        print_report(std::cout, result, *project, &exergy);
    // The report or JSON is printed for a failed solve as well; scripts can tell the difference by
    // the exit code.
    return result.success ? EXIT_OK : EXIT_REFUSED;
}

// Takes the same path as run_solve but outputs only the exergy part, with no timing and no CSV
// export.
int run_exergy(const Args& args) {
    bool json = false;
    ProjectSource source{"exergy"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json")
            json = true;
        else
            source.take(args, i);
    }
    const std::optional<Project> project = source.load();
    if (!project)
        return EXIT_USAGE;
    const SolveResult result = solve_project(*project);
    const ExergyAnalysis exergy = analyse_exergy(*project, result);
    if (json) {
        std::cout << write_json(exergy_json(exergy)) << '\n';
    } else {
        // print_exergy does not show the solver's status, so a failure is explained first. The
        // JSON form carries only the analysis, and there the exit code reports the failed solve.
        if (!result.success)
            std::cout << "Status: " << status_text(result.status) << '\n'
                      << "Message: " << result.message << '\n';
        for (const SolveWarning& w : exergy.warnings)
            std::cout << "Warning: " << w.message << '\n';
        print_exergy(std::cout, exergy);
    }
    return result.success ? EXIT_OK : EXIT_REFUSED;
}

}  // namespace

// Ties each command name to its usage line and handler. The handlers repeat the name in their
// ProjectSource for error messages and parse the options themselves, so a renamed command or a new
// option has to be changed in both places.
std::vector<Command> solver_commands() {
    return {
        {"solve", "orvane-cli solve (FILE | --example ID) [--json | --csv OUT]", run_solve},
        {"exergy", "orvane-cli exergy (FILE | --example ID) [--json]", run_exergy},
    };
}

}  // namespace orvane::cli
