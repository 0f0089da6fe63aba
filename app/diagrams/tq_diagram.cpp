/*
 * Turns the solved states around one two-stream exchanger into a temperature-against-heat picture
 * and its JSON form. build_tq_diagram finds the component, collects its four port states, lets
 * exchanger_profile work out the points between them and shapes those into a hot, a cold and a
 * pinch curve; tq_diagram_to_json writes out the record it returns. The project and the result are
 * read and not changed, and they have to belong together, since streams are matched to states by
 * id.
 */
#include "diagrams/tq_diagram.h"

#include <array>
#include <exception>
#include <memory>

#include "common/number_format.h"
#include "diagrams/curve_json.h"
#include "families/family.h"
#include "families/model.h"

namespace orvane {
namespace {

// Two passes, so that a name found late in the list still wins over an id found early. Among equal
// names the first component is taken, and the pointer aims into the project's own list.
const Component* find_component(const Project& project, std::string_view name) {
    for (const Component& c : project.components)
        if (c.name == name)
            return &c;
    for (const Component& c : project.components)
        if (c.id == name)
            return &c;
    return nullptr;
}

std::string in_quotes(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// The solved state of the stream at a port, or null.
struct PortState {
    const Connection* connection = nullptr;
    const StateResult* state = nullptr;
};

// The first connection at the port decides. Its state is still null when the result holds nothing
// for that stream, and an unconnected port gives two nulls, so callers test state alone.
PortState port_state(const Project& project, const SolveResult& result, const Component& c,
                     bool outlet, int port) {
    for (const Connection& s : project.connections) {
        const bool here = outlet ? s.from_component == c.id && s.from_port == port
                                 : s.to_component == c.id && s.to_port == port;
        if (here)
            return {&s, result.states.get(s.id)};
    }
    return {};
}

int sections_of(const Component& c) {
    // build_tq_diagram has turned away every kind but two before it calls this, so the fixed count
    // is in effect the Recuperator's.
    if (kind_of(c.kind) != Kind::CounterflowHeatExchanger)
        return RECUPERATOR_PROFILE_SECTIONS;
    // Read as the exchanger's equations read it, fallback included.
    const Unit unit = make_unit(c.id, c.name, c.kind, c.properties);
    return profile_sections(unit.num(ParamKey::sections));
}

JsonObject side_json(const TqSide& side) {
    JsonObject o;
    o.set("loop", side.loop);
    o.set("fluid", side.fluid);
    o.set("inlet", side.inlet);
    o.set("outlet", side.outlet);
    o.set("T_in_C", side.T_in_C);
    o.set("T_out_C", side.T_out_C);
    return o;
}

}  // namespace

bool has_tq_diagram(std::string_view kind) {
    const Kind k = kind_of(kind);
    return k == Kind::CounterflowHeatExchanger || k == Kind::Recuperator;
}

AxisDefinition tq_axis_definition() {
    return {"T-Q Diagram", "Heat transferred, Q [kW]", "Temperature, T [deg C]", false, false};
}

std::string pinch_label(double min_dT_K) {
    return "\u0394T min " + clean_number(min_dT_K, 3) + " K";
}

TqDiagram build_tq_diagram(const Project& project, const SolveResult& result,
                           std::string_view component) {
    const Component* c = find_component(project, component);
    if (!c)
        throw TqDiagramError("There is no component named " + in_quotes(component) +
                             " in this project.");
    if (!has_tq_diagram(c->kind))
        throw TqDiagramError(in_quotes(c->name) + " is a " + c->kind +
                             ": only a Counterflow Heat Exchanger or a Recuperator has a T-Q "
                             "diagram.");

    // Inlet and outlet of the hot side (port 0), then of the cold side (port 1).
    std::array<PortState, 4> ports;
    // Starting from the overall success keeps the states of a failed solve from being drawn, even
    // if all four are there.
    bool solved = result.success;
    for (int i = 0; i < 4; ++i) {
        // The index packs side and end: i / 2 is the port and an odd i means outlet, so i = 3
        // reads outlet 1, the cold outlet. The four references below count on this order.
        ports[static_cast<std::size_t>(i)] = port_state(project, result, *c, i % 2 == 1, i / 2);
        solved = solved && ports[static_cast<std::size_t>(i)].state;
    }
    if (!solved)
        throw TqDiagramError(in_quotes(c->name) +
                             " has no solved states at its four ports: solve the model "
                             "successfully before opening its T-Q diagram.");
    const StateResult& hot_in = *ports[0].state;
    const StateResult& hot_out = *ports[1].state;
    const StateResult& cold_in = *ports[2].state;
    const StateResult& cold_out = *ports[3].state;

    TqDiagram d;
    d.component_id = c->id;
    d.component = c->name;
    d.kind = c->kind;
    d.title = c->name + " - " + tq_axis_definition().title;
    // Set inside the try block and read after it. Each failure in between leaves by an exception,
    // so neither is null further down.
    const Loop* hot_loop = nullptr;
    const Loop* cold_loop = nullptr;
    try {
        d.sections = sections_of(*c);
        hot_loop = &project.loop(port_loop_id(*c, 0));
        cold_loop = &project.loop(port_loop_id(*c, 1));
        // The duty as the exchanger's equations count it: the hot inlet's
        // flow times its enthalpy drop.
        const double duty_kW = hot_in.mdot_kg_s * (hot_in.h_kJ_kg - hot_out.h_kJ_kg);
        const std::unique_ptr<FluidBackend> hot_fluid = get_backend(hot_loop->fluid);
        const std::unique_ptr<FluidBackend> cold_fluid = get_backend(cold_loop->fluid);
        d.profile = exchanger_profile(
            *hot_fluid, {hot_in.P_kPa, hot_in.h_kJ_kg, hot_out.P_kPa, hot_out.h_kJ_kg}, *cold_fluid,
            {cold_in.P_kPa, cold_in.h_kJ_kg, cold_out.P_kPa, cold_out.h_kJ_kg}, duty_kW,
            d.sections);
    } catch (const std::exception& e) {
        throw TqDiagramError("The temperature profile of " + in_quotes(c->name) +
                             " cannot be evaluated: " + e.what());
    }
    d.hot = {hot_loop->name, hot_loop->fluid, hot_in.name, hot_out.name, hot_in.T_C, hot_out.T_C};
    d.cold = {cold_loop->name, cold_loop->fluid, cold_in.name,
              cold_out.name,   cold_in.T_C,      cold_out.T_C};

    const std::vector<ProfilePoint>& points = d.profile.points;
    // Each curve runs the way its stream flows, so that the arrows show
    // the counterflow: the hot one from the hot end down to the cold end.
    Curve hot;
    hot.name = "Hot: " + hot_loop->name + " - " + hot_loop->fluid;
    // Duty counts from the cold end, so points at 0, 50 and 100 kW are pushed as 100, 50, 0.
    for (auto p = points.rbegin(); p != points.rend(); ++p)
        hot.cycle.push_back({p->duty_kW, p->T_hot_C});
    // front() and back() rely on a profile with at least one point. After the reversal they are
    // the inlet and the outlet, the order in which the labels follow.
    hot.states = std::vector<XY>{hot.cycle.front(), hot.cycle.back()};
    hot.labels = {hot_in.name, hot_out.name};

    Curve cold;
    cold.name = "Cold: " + cold_loop->name + " - " + cold_loop->fluid;
    for (const ProfilePoint& p : points)
        cold.cycle.push_back({p.duty_kW, p.T_cold_C});
    cold.states = std::vector<XY>{cold.cycle.front(), cold.cycle.back()};
    cold.labels = {cold_in.name, cold_out.name};

    const ProfilePoint& pinch = points[static_cast<std::size_t>(d.profile.min_dT_point)];
    Curve pinch_curve;
    pinch_curve.name = "Pinch: " + pinch_label(d.profile.min_dT_K);
    // Both ends share one duty, which makes the segment vertical and its length the difference
    // itself: 90 over 80 degC at 40 kW stands 10 K tall.
    pinch_curve.cycle = {{pinch.duty_kW, pinch.T_hot_C}, {pinch.duty_kW, pinch.T_cold_C}};
    // A marker on each curve; the label, short enough for a marker's, on the hot one.
    pinch_curve.states = pinch_curve.cycle;
    // The empty second label keeps one label for each marker.
    pinch_curve.labels = {"\u0394T " + clean_number(d.profile.min_dT_K, 3) + " K", ""};

    d.curves = {std::move(hot), std::move(cold), std::move(pinch_curve)};
    return d;
}

JsonValue tq_diagram_to_json(const TqDiagram& d) {
    JsonObject o = diagram_to_json(TQ_PLOT_TYPE_NAME, d.title, tq_axis_definition(), d.curves);
    o.set("component", d.component);
    o.set("kind", d.kind);
    o.set("hot", side_json(d.hot));
    o.set("cold", side_json(d.cold));
    o.set("sections", d.sections);
    o.set("duty_kW", d.profile.duty_kW);
    o.set("min_dT_K", d.profile.min_dT_K);
    o.set("min_dT_share", d.profile.min_dT_share);
    o.set("min_dT_duty_kW",
          d.profile.points[static_cast<std::size_t>(d.profile.min_dT_point)].duty_kW);
    // Without a UA value the key is still written, as null, so a reader finds the same keys in
    // each diagram.
    o.set("UA_kW_K", d.profile.UA_kW_K ? JsonValue(*d.profile.UA_kW_K) : JsonValue(nullptr));
    JsonArray profile;
    for (const ProfilePoint& p : d.profile.points) {
        JsonObject row;
        row.set("share", p.share);
        row.set("duty_kW", p.duty_kW);
        row.set("T_hot_C", p.T_hot_C);
        row.set("T_cold_C", p.T_cold_C);
        profile.push_back(std::move(row));
    }
    o.set("profile", std::move(profile));
    return o;
}

}  // namespace orvane
