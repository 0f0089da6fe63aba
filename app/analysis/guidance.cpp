/*
 * Judges how far a project is from a usable solve and turns that into a headline, a checklist and
 * next steps. assess_setup looks at the layout first, counting unjoined ports and known values,
 * and only reads the last solver result when the layout is complete. _translate_solver_verdict
 * then maps the solver's status to advice and lets warnings lower a successful result. Only a
 * result that is still ready afterwards gets a tip from the exergy analysis, naming the component
 * that destroys the most.
 */
#include "analysis/guidance.h"

#include "analysis/exergy.h"
#include "common/number_format.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <variant>

namespace orvane {
namespace {

// Limits the list to five so that a badly broken project does not flood the user. Without any
// issues the fallback is returned, so the caller always has at least one step to show.
std::vector<std::string> first_issues(const SolveResult& result, const char* fallback) {
    if (result.issues.empty())
        return {fallback};
    const auto n = std::min<std::size_t>(5, result.issues.size());
    return {result.issues.begin(), result.issues.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace

// Runs a full exergy analysis and returns an empty string whenever there is nothing useful to say;
// callers test for that before showing it.
std::string largest_destruction_step(const Project& project, const SolveResult& result) {
    const ExergyAnalysis exergy = analyse_exergy(project, result);
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // totals, which protects the division below.
    if (!exergy.available || !(exergy.plant.destruction_kW > 0.0))
        return {};
    const ExergyComponent* largest = nullptr;
    // Unavailable components are passed over because their zero is only a default. On a tie the
    // earlier component stays, so the answer does not change between runs.
    for (const ExergyComponent& c : exergy.components)
        if (c.available && (!largest || c.destruction_kW > largest->destruction_kW))
            largest = &c;
    if (!largest || !(largest->destruction_kW > 0.0))
        return {};
    // A component destroying 300 kW of a plant total of 1200 kW gives 25 %. Both figures are
    // rounded to whole numbers in the text.
    const double share = 100.0 * largest->destruction_kW / exergy.plant.destruction_kW;
    return "The " + largest->name + " destroys the most exergy (" +
           clean_number(std::round(largest->destruction_kW)) + " kW, " +
           clean_number(std::round(share)) +
           " % of the total) - look there first to improve the cycle.";
}

// Returns pointers into project.components, so the list is valid only while the project exists and
// its components are not added to or removed.
std::vector<const Component*> _physical_components(const Project& project) {
    std::vector<const Component*> out;
    for (const auto& c : project.components)
        if (!is_decorative(c.kind))
            out.push_back(&c);
    return out;
}

// A port of a component, hashed for the sets below (projects may hold
// hundreds of thousands of streams).
struct PortHash {
    // Hashes the view's characters, so equal ids match wherever they are stored. Ports of the same
    // component get different values through the added port number.
    std::size_t operator()(const std::pair<std::string_view, int>& p) const {
        return std::hash<std::string_view>{}(p.first) * 31u + static_cast<std::size_t>(p.second);
    }
};

int _open_ports(const Project& project, const std::vector<const Component*>& components) {
    // The sets hold views of the ids inside the connections, which is fine because they do not
    // outlive this call. Building them once lets each port be looked up directly instead of
    // searching all the streams again.
    std::unordered_set<std::pair<std::string_view, int>, PortHash> entered, left;
    entered.reserve(project.connections.size());
    left.reserve(project.connections.size());
    for (const auto& s : project.connections) {
        entered.emplace(s.to_component, s.to_port);
        left.emplace(s.from_component, s.from_port);
    }
    int open = 0;
    for (const Component* c : components) {
        const ComponentSpec* spec = COMPONENT_SPECS.find(c->kind);
        // A kind without a specification has no known port count, so it adds nothing to the open
        // ports.
        if (!spec)
            continue;
        // Port numbers start at zero, and inlets and outlets are numbered separately. With two
        // inlets and one outlet, of which inlet 0 and outlet 0 are joined, one port is open. Two
        // streams on the same port count as one joined port.
        for (int port = 0; port < spec->inputs; ++port)
            open += entered.contains({c->id, port}) ? 0 : 1;
        for (int port = 0; port < spec->outputs; ++port)
            open += left.contains({c->id, port}) ? 0 : 1;
    }
    return open;
}

// A rough count of places where the user has supplied information, not a count of degrees of
// freedom. assess_setup only asks whether it is zero, so counting one component more than once
// does no harm there.
int _boundary_supply(const Project& project, const std::vector<const Component*>& components) {
    int knowns = 0;
    // Accepts only values stored as numbers; text gives an absent value even if it spells a
    // number.
    auto number = [](const Component& c, const char* key) -> std::optional<double> {
        const PropertyValue* v = c.properties.get(key);
        const double* d = v ? std::get_if<double>(v) : nullptr;
        return d ? std::optional<double>(*d) : std::nullopt;
    };
    for (const Component* c : components) {
        const ComponentSpec* spec = COMPONENT_SPECS.find(c->kind);
        // A component with outlets but no inlets feeds the system and counts as one known,
        // whatever its properties hold.
        if (spec && spec->inputs == 0 && spec->outputs > 0)
            ++knowns;
        // What a component fixes itself: a machine's or valve's outlet
        // pressure, an exchanger's outlet temperature or quality.
        if (const auto P = number(*c, "P_out_kPa"); P && *P > 0.0)
            ++knowns;
        // get_if gives null for a value that is not text, so other types are passed over without
        // an exception.
        if (const PropertyValue* mode = c->properties.get("outlet_mode"))
            if (const std::string* text = std::get_if<std::string>(mode);
                text && (*text == "Temperature" || *text == "Quality"))
                ++knowns;
    }
    // A closed loop's mass flow, unless the network is left to find it.
    for (const Loop& loop : project.loops)
        if (!loop.mass_flow_solved && loop.mass_flow_kg_s > 0.0 &&
            std::any_of(components.begin(), components.end(), [&](const Component* c) {
                // With a single loop in the project, any component is taken to belong to it, so
                // the loop ids need not match.
                return c->loop_id == loop.id || project.loops.size() == 1;
            }))
            ++knowns;
    // Counts one per stream however many constraints it has: a stream with three of them adds one.
    for (const auto& s : project.connections)
        if (!s.constraints.empty())
            ++knowns;
    return knowns;
}

// Works in two passes: the solver's status picks the level and texts, then the warnings may
// replace them. The override must come second, since it turns a successful result from ready into
// one that needs attention.
SetupGuidance _translate_solver_verdict(const SolveResult& result,
                                        std::vector<ChecklistItem> checklist, int knowns) {
    (void)knowns;
    SetupGuidance g;
    g.checklist = std::move(checklist);
    if (result.success) {
        g.level = LEVEL_READY;
        g.headline = "Your setup is complete";
        g.detail =
            "Every value is defined and the model solves. Open the Results tab for states, "
            "component "
            "performance, and cycle summaries.";
        g.next_steps = {"Open the Results tab, or run a parametric sweep to explore a variable."};
    } else if (result.status == SolveStatus::Underconstrained) {
        // The number of unknowns beyond the Jacobian's rank estimates how many values are missing:
        // 12 unknowns at rank 9 give 3. The minimum of 1 stops the text from asking for zero
        // values when the counts show no gap.
        const std::string d =
            std::to_string(std::max(1, result.unknown_count - result.jacobian_rank));
        g.level = LEVEL_NEEDS_INFO;
        g.headline = "The solver needs about " + d + " more known value(s)";
        g.detail = "You have built a valid model, but it still has " + d +
                   " thing(s) it cannot pin down on its own. Define " + d +
                   " more value(s) you know and it can solve for the rest.";
        g.next_steps = {
            "Click a stream and set a value you know \u2014 a temperature, a pressure, or a mass "
            "flow rate.",
            "Give a device a defining setting \u2014 e.g. a pump's outlet pressure or a turbine's "
            "outlet "
            "pressure and efficiency.",
            "Make sure a Source has its inlet temperature, pressure, and flow set."};
        // What the solver found comes first: it names the states and settings.
        g.next_steps.insert(g.next_steps.begin(), result.diagnosis.begin(), result.diagnosis.end());
    } else if (result.status == SolveStatus::Overconstrained) {
        g.level = LEVEL_CONFLICT;
        g.headline = "Two of your settings disagree";
        g.detail =
            "The model has enough information, but some of it conflicts, so no single answer "
            "satisfies everything at once.";
        g.next_steps = {
            "Review your stream constraints and remove or correct one that over-specifies a state.",
            "A state usually needs only two independent properties (e.g. pressure and temperature) "
            "\u2014 a third can conflict."};
        // Placed at the front, so that the solver's specific findings are read before the general
        // advice.
        g.next_steps.insert(g.next_steps.begin(), result.diagnosis.begin(), result.diagnosis.end());
    } else if (result.status == SolveStatus::IncompleteTopology) {
        g.level = LEVEL_BUILDING;
        g.headline = "Finish the layout first";
        g.detail = "The model is not yet a complete flow path.";
        g.next_steps = first_issues(result, "Finish connecting every component before solving.");
    } else {
        // Takes every status not handled above, so a new status still gets a text. An empty solver
        // message is replaced to keep the detail from being blank.
        g.level = LEVEL_NEEDS_INFO;
        g.headline = "The solve did not complete";
        g.detail = result.message.empty() ? "The solve did not complete." : result.message;
        g.next_steps = first_issues(result, "Review the Results tab for details.");
    }
    // Two passes put the temperature crossings ahead of all other warnings. Code that reads the
    // list can therefore split it at temperature_crosses.
    for (const SolveWarning& w : result.warnings)
        if (w.temperature_cross)
            g.warnings.push_back(w.message);
    // Must be taken between the two loops, while the list holds only crossings. With two crossings
    // and three others, the size is 2 here and 5 at the end, which leaves 3 others.
    g.temperature_crosses = g.warnings.size();
    for (const SolveWarning& w : result.warnings)
        if (!w.temperature_cross)
            g.warnings.push_back(w.message);
    const std::size_t other_warnings = g.warnings.size() - g.temperature_crosses;
    // Applies only without crossings, so at most one of the two overrides runs and a crossing
    // takes precedence. A failed solve keeps its own headline, and its warnings are only listed.
    if (result.success && g.temperature_crosses == 0 && other_warnings > 0) {
        // The numbers hold, but not for what was typed or not for a real
        // plant: say so rather than call the setup complete.
        g.level = LEVEL_NEEDS_INFO;
        g.headline = "Solved, with " + std::to_string(other_warnings) + " warning(s)";
        g.detail =
            "The model solves, but the warnings above name inputs the equations could not use "
            "as typed or states no real plant would run with. Correct what they name so that "
            "the results mean what you intend.";
        g.next_steps = {
            "Correct what each warning above names, then click \u201cCheck my "
            "setup\u201d again."};
    }
    if (result.success && g.temperature_crosses > 0) {
        // The equations hold, but not the way heat flows: not done yet.
        g.level = LEVEL_NEEDS_INFO;
        g.headline = "Solved, but an exchanger's temperatures cross";
        g.detail =
            "The equations balance, yet somewhere in the exchanger heat would have to flow from "
            "the colder stream to the hotter one. Ask it for less heat or change the inlet "
            "temperatures.";
        g.next_steps = {
            "Change what the warning above names, then click \u201cCheck my "
            "setup\u201d again."};
    }
    return g;
}

// Tests the stages in the order a user builds a model and answers for the first one not finished.
// last_result may be null, meaning that no check has been run yet.
SetupGuidance assess_setup(const Project& project, const SolveResult* last_result) {
    const auto components = _physical_components(project);
    const int open = _open_ports(project, components);
    const int knowns = _boundary_supply(project, components);
    const bool has_stream = !project.connections.empty();

    // Built before the stage is chosen, because each outcome shows it. The port item also requires
    // components, since an empty project has no open ports and would otherwise be ticked.
    std::vector<ChecklistItem> checklist = {
        {"Add your equipment", !components.empty(),
         "Double-click items in the Component Library on the left (start with a Source for an open "
         "system, or a pump/boiler for a loop)."},
        {"Connect every port", !components.empty() && open == 0,
         "Switch to Connect mode and join each inlet to an outlet so the fluid has a complete "
         "path."},
        // A model that solves knows enough, whatever the count says.
        {"Tell it what you know", knowns > 0 || (last_result && last_result->success),
         "Click a stream and set a temperature, pressure, or flow rate you know \u2014 or add a "
         "Source "
         "with its conditions."},
        {"Solves cleanly", last_result != nullptr && last_result->success,
         "Click \u201cCheck my setup\u201d to test whether everything is defined."},
    };

    SetupGuidance g;
    if (components.empty()) {
        g.level = LEVEL_EMPTY;
        g.headline = "Start by adding your equipment";
        g.detail =
            "A model is a set of components joined by streams. Add the equipment you want to "
            "analyze, "
            "connect it up, then tell the solver the few things you already know.";
        g.next_steps = {
            "Open an example (File \u203a Open Example) to see a finished model you can change the "
            "numbers in.",
            "Or add a Source, then your equipment, from the Component Library."};
    } else if (open > 0) {
        // Comes before any look at last_result, so an earlier result, even a successful one, is
        // not reported while ports are open.
        g.level = LEVEL_BUILDING;
        g.headline = "Connect the " + std::to_string(open) + " open port(s)";
        g.detail =
            "Every inlet and outlet has to join a stream so the fluid has a complete path. Finish "
            "the "
            "connections before defining values.";
        g.next_steps = {"Use Connect mode: click an outlet, then the inlet it flows into.",
                        "Cap an unused boundary with a Source (supply) or Sink (discharge)."};
    } else if (!has_stream) {
        // Reached only when no port counts as open and yet there are no streams, as with
        // components whose kinds have no specification.
        g.level = LEVEL_BUILDING;
        g.headline = "Connect your components with streams";
        g.detail = "The components are placed but nothing flows between them yet.";
        g.next_steps = {"Switch to Connect mode and join the components in flow order."};
    } else if (!last_result) {
        g.level = LEVEL_BUILDING;
        g.headline = "Ready to check \u2014 tell it what you know";
        g.detail =
            "The layout is complete. Now define the handful of values you know so the solver can "
            "find "
            "the rest.";
        // Added only when nothing at all is known; otherwise the user is sent straight to the
        // check, which gives a more exact answer than the count.
        if (knowns == 0)
            g.next_steps.push_back(
                "Give the solver at least one known: click a stream and set a temperature and "
                "pressure, or open a Source's properties.");
        g.next_steps.push_back(
            "Click \u201cCheck my setup\u201d to see exactly what is still needed.");
    } else {
        // Hands the checklist over for good, so this branch returns by itself and must not reach
        // the shared ending, which moves the same list.
        SetupGuidance verdict =
            _translate_solver_verdict(*last_result, std::move(checklist), knowns);
        // The exergy analysis is run only for a result still marked ready. Advice on improving the
        // cycle would mislead while warnings put the figures in doubt.
        if (verdict.level == LEVEL_READY)
            if (std::string step = largest_destruction_step(project, *last_result); !step.empty())
                verdict.next_steps.push_back(std::move(step));
        return verdict;
    }
    g.checklist = std::move(checklist);
    return g;
}

}  // namespace orvane
