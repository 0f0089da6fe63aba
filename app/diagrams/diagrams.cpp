#include "diagrams/diagrams.h"

#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <numbers>
#include <set>
#include <unordered_map>

#include "properties/coolprop_backend.h"

namespace orvane {
namespace {

ProcessPath path_of(std::string_view kind) {
    const KindDescriptor* k = kind_descriptor(kind);
    return k ? k->path : ProcessPath::None;
}

// Pressures along a process never go below the solver's lowest pressure bound.
constexpr double MIN_PROCESS_PRESSURE_KPA = 0.05;

// The components with a port in the loop: their own loop, or the loop of an
// exchanger's cold side, which carries the other loop's stream through it.
std::vector<const Component*> loop_members(const Project& project, std::string_view loop_id) {
    std::vector<const Component*> members;
    for (const Component& c : project.components)
        if (c.loop_id == loop_id || port_loop_id(c, 1) == loop_id)
            members.push_back(&c);
    return members;
}

// The streams of a loop: both ends at ports of that loop.
std::vector<const Connection*> connections_within(const Project& project,
                                                  const std::vector<const Component*>& members,
                                                  std::string_view loop_id) {
    std::unordered_map<std::string_view, const Component*> by_id;
    for (const Component* c : members)
        by_id.emplace(c->id, c);
    std::vector<const Connection*> inside;
    for (const Connection& s : project.connections) {
        const auto from = by_id.find(s.from_component);
        const auto to = by_id.find(s.to_component);
        if (from != by_id.end() && to != by_id.end() &&
            port_loop_id(*from->second, s.from_port) == loop_id &&
            port_loop_id(*to->second, s.to_port) == loop_id)
            inside.push_back(&s);
    }
    return inside;
}

// One CoolProp call for the dome; nullopt on failure, with the library's
// process-wide error slot cleared so no stale reason outlives the call.
std::optional<double> dome_props(const CoolPropLibrary& lib, const char* output, const char* name1,
                                 double prop1, const char* name2, double prop2,
                                 const std::string& fluid) {
    const double value = lib.PropsSI(output, name1, prop1, name2, prop2, fluid.c_str());
    if (std::isfinite(value))
        return value;
    lib.take_error();
    return std::nullopt;
}

// The enthalpy at which the backend's state at pressure P has entropy s:
// h_ps, then Newton steps on state_ph with dh/ds = T at constant pressure, so
// that the drawn point's entropy is s even where a backend's h_ps is not the
// exact inverse of its state_ph (the built-in compressed-liquid water).
double enthalpy_at_entropy(const FluidBackend& backend, double P, double s) {
    double h = backend.h_ps(P, s);
    for (int step = 0; step < 8; ++step) {
        const ThermoState state = backend.state_ph(P, h);
        const double miss = s - state.s_kJ_kgK;
        if (!std::isfinite(miss))
            throw ValueError("No state at this entropy.");
        if (std::abs(miss) <= 1e-10 * std::max(1.0, std::abs(s)))
            break;
        h += miss * std::max(state.T_C + 273.15, 1.0);
    }
    return h;
}

}  // namespace

std::string_view plot_type_name(PlotType type) {
    switch (type) {
        case PlotType::Ts:
            return "Ts";
        case PlotType::Pv:
            return "Pv";
        case PlotType::Ph:
            return "Ph";
        case PlotType::Hs:
            return "Hs";
    }
    return "Ph";
}

std::optional<PlotType> parse_plot_type(std::string_view name) {
    for (const PlotType type : {PlotType::Ts, PlotType::Pv, PlotType::Ph, PlotType::Hs})
        if (name == plot_type_name(type))
            return type;
    return std::nullopt;
}

AxisDefinition axis_definition(PlotType plot_type) {
    switch (plot_type) {
        case PlotType::Ts:
            return {"T-s Diagram", "Entropy, s [kJ/(kg-K)]", "Temperature, T [deg C]", false,
                    false};
        case PlotType::Pv:
            return {"P-v Diagram", "Specific volume, v [m^3/kg]", "Pressure, P [kPa]", true, true};
        case PlotType::Hs:
            return {"h-s (Mollier) Diagram", "Entropy, s [kJ/(kg-K)]", "Enthalpy, h [kJ/kg]", false,
                    false};
        case PlotType::Ph:
            break;
    }
    return {"P-h Diagram", "Enthalpy, h [kJ/kg]", "Pressure, P [kPa]", false, true};
}

bool is_isobaric_kind(std::string_view kind) {
    return path_of(kind) == ProcessPath::Isobaric;
}
bool is_machine_kind(std::string_view kind) {
    return path_of(kind) == ProcessPath::Machine;
}
bool is_boundary_kind(std::string_view kind) {
    const KindDescriptor* k = kind_descriptor(kind);
    return k && k->hints.open_boundary;
}

std::vector<const Connection*> _ordered_subset(const std::vector<const Component*>& components,
                                               const std::vector<const Connection*>& connections) {
    if (connections.empty())
        return {};
    std::unordered_map<std::string_view, std::vector<const Connection*>> outgoing;
    std::set<std::string_view> entered;
    for (const Connection* c : connections) {
        outgoing[c->from_component].push_back(c);
        entered.insert(c->to_component);
    }

    std::string_view start;
    for (const Component* c : components)
        if (const KindDescriptor* k = kind_descriptor(c->kind); k && k->hints.source) {
            start = c->id;
            break;
        }
    if (start.empty())
        for (const Component* c : components)
            if (!entered.contains(c->id)) {
                start = c->id;
                break;
            }
    if (start.empty())
        start = connections.front()->from_component;

    // Through an exchanger whose sides may lie in two loops the walk stays on
    // the side it entered: the other side is another stream.
    std::set<std::string_view> two_sided;
    for (const Component* c : components)
        if (has_cold_side_loop(c->kind))
            two_sided.insert(c->id);

    std::vector<const Connection*> ordered;
    std::set<const Connection*> taken;
    std::string_view current = start;
    std::optional<int> entered_port;
    for (;;) {
        const Connection* next = nullptr;
        if (auto it = outgoing.find(current); it != outgoing.end()) {
            const bool same_side = entered_port && two_sided.contains(current);
            for (const Connection* c : it->second)
                if (!taken.contains(c) && (!same_side || c->from_port == *entered_port)) {
                    next = c;
                    break;
                }
        }
        if (!next)
            break;
        ordered.push_back(next);
        taken.insert(next);
        current = next->to_component;
        entered_port = next->to_port;
        if (current == start)
            break;
    }
    // Branches the walk passed by (a splitter's later outlets) and anything unreachable.
    for (const Connection* c : connections)
        if (!taken.contains(c))
            ordered.push_back(c);
    return ordered;
}

std::vector<const Connection*> ordered_connections(const Project& project) {
    std::vector<const Connection*> ordered;
    std::set<const Connection*> placed;
    for (const Loop& loop : project.loops) {
        const std::vector<const Component*> members = loop_members(project, loop.id);
        for (const Connection* c :
             _ordered_subset(members, connections_within(project, members, loop.id))) {
            ordered.push_back(c);
            placed.insert(c);
        }
    }
    for (const Connection& c : project.connections)
        if (!placed.contains(&c))
            ordered.push_back(&c);
    return ordered;
}

std::vector<XY> _process_interior_points(const FluidBackend& backend, std::string_view kind,
                                         const StateResult& state_a, const StateResult& state_b,
                                         PlotType plot_type, int samples) {
    const double Pa = state_a.P_kPa, Pb = state_b.P_kPa;
    const double ha = state_a.h_kJ_kg, hb = state_b.h_kJ_kg;
    const double sa = state_a.s_kJ_kgK, sb = state_b.s_kJ_kgK;
    if (!(Pa > 0.0) || !(Pb > 0.0))
        return {};
    const ProcessPath path = path_of(kind);
    const bool isobaric = path == ProcessPath::Isobaric;
    const bool machine = path == ProcessPath::Machine;
    const bool throttle = path == ProcessPath::Isenthalpic;
    if (!isobaric && !machine && !throttle)
        return {};

    std::vector<XY> points;
    points.reserve(static_cast<std::size_t>(std::max(samples - 1, 0)));
    try {
        if (machine && !throttle) {
            // A machine's path runs between its two end states: where either one
            // cannot be evaluated there is no path to draw.
            backend.state_ph_without_viscosity(Pa, ha);
            backend.state_ph_without_viscosity(Pb, hb);
        }
        for (int i = 1; i < samples; ++i) {
            const double f = static_cast<double>(i) / samples;
            double P = 0.0, h = 0.0;
            if (isobaric) {
                P = Pa + (Pb - Pa) * f;
                h = ha + (hb - ha) * f;
            } else {
                // Expansion and compression span pressure ratios: sample evenly in log P.
                P = std::max(Pa * std::pow(Pb / Pa, f), MIN_PROCESS_PRESSURE_KPA);
                if (throttle) {
                    h = ha;
                } else {
                    // A real machine's entropy moves one way from inlet to outlet (it
                    // only rises, by the irreversibility, in an adiabatic machine), so
                    // the path runs linearly in entropy; enthalpy linear in the
                    // fraction would overshoot the outlet's entropy on a curved
                    // isobar and draw part of the process backwards.
                    h = enthalpy_at_entropy(backend, P, sa + (sb - sa) * f);
                }
            }
            const XY point = state_xy(
                backend.state_ph_without_viscosity(std::max(P, MIN_PROCESS_PRESSURE_KPA), h),
                plot_type);
            if (!std::isfinite(point.x) || !std::isfinite(point.y))
                return {};
            points.push_back(point);
        }
    } catch (const std::exception&) {
        return {};  // drawn as a chord
    }
    return points;
}

std::string _cp_fluid_name(std::string_view fluid) {
    if (fluid == "Carbon Dioxide" || fluid == "CarbonDioxide")
        return "CO2";
    return std::string(fluid);
}

std::vector<XY> saturation_dome(PlotType plot_type, std::string_view fluid, int sample_count) {
    const CoolPropLibrary* lib = nullptr;
    try {
        lib = &coolprop_library();
    } catch (const CoolPropUnavailableError&) {
        return {};
    }
    const std::string f = _cp_fluid_name(fluid);
    const auto t_min = dome_props(*lib, "Ttriple", "", 0.0, "", 0.0, f);
    const auto t_crit = dome_props(*lib, "Tcrit", "", 0.0, "", 0.0, f);
    if (!t_min || !t_crit || !(*t_crit > *t_min))
        return {};

    // Stay clear of the triple point and of the critical point, where the
    // saturation solvers lose accuracy.
    const double lo = *t_min + std::max(0.02, 2e-5 * *t_crit);
    const double hi = 0.999998 * *t_crit;
    const int n = std::max(sample_count, 40);
    const bool unbounded = plot_type == PlotType::Ts || plot_type == PlotType::Hs;

    std::vector<XY> liquid, vapour;
    liquid.reserve(static_cast<std::size_t>(n));
    vapour.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / (n - 1);
        // Cosine clustering crowds the samples towards the triple and critical ends.
        const double T = lo + (hi - lo) * (0.5 - 0.5 * std::cos(std::numbers::pi * u));
        std::array<XY, 2> branch{};
        bool ok = true;
        for (int q = 0; q < 2 && ok; ++q) {
            const double Q = q;
            const auto P = dome_props(*lib, "P", "T", T, "Q", Q, f);
            const auto s = P ? dome_props(*lib, "Smass", "T", T, "Q", Q, f) : std::nullopt;
            const auto rho = s ? dome_props(*lib, "Dmass", "T", T, "Q", Q, f) : std::nullopt;
            const auto h = rho ? dome_props(*lib, "Hmass", "T", T, "Q", Q, f) : std::nullopt;
            if (!h) {
                ok = false;
                break;
            }
            XY point;
            switch (plot_type) {
                case PlotType::Ts:
                    point = {*s / 1000.0, T - 273.15};
                    break;
                case PlotType::Pv:
                    point = {1.0 / *rho, *P / 1000.0};
                    break;
                case PlotType::Hs:
                    point = {*s / 1000.0, *h / 1000.0};
                    break;
                case PlotType::Ph:
                    point = {*h / 1000.0, *P / 1000.0};
                    break;
            }
            const bool finite = std::isfinite(point.x) && std::isfinite(point.y);
            ok = unbounded ? finite : finite && point.x > 0.0 && point.y > 0.0;
            branch[static_cast<std::size_t>(q)] = point;
        }
        if (!ok)
            continue;  // this temperature is dropped for both branches
        liquid.push_back(branch[0]);
        vapour.push_back(branch[1]);
    }
    if (liquid.size() < 4)
        return {};

    const XY apex = {(liquid.back().x + vapour.back().x) / 2.0,
                     (liquid.back().y + vapour.back().y) / 2.0};
    liquid.back() = apex;
    std::vector<XY> dome = std::move(liquid);
    dome.insert(dome.end(), vapour.rbegin() + 1, vapour.rend());
    return dome;
}

std::vector<Curve> build_curves(const Project& project, const SolveResult& result,
                                PlotType plot_type) {
    std::vector<Curve> curves;
    for (const Loop& loop : project.loops) {
        const std::vector<const Component*> members = loop_members(project, loop.id);
        if (members.empty())
            continue;
        const std::vector<const Connection*> edges =
            _ordered_subset(members, connections_within(project, members, loop.id));

        struct Pair {
            const Connection* connection;
            const StateResult* state;
        };
        std::vector<Pair> pairs;
        for (const Connection* c : edges)
            if (const StateResult* state = result.states.get(c->id))
                pairs.push_back({c, state});
        if (pairs.empty())
            continue;

        const bool closed = pairs.size() > 2 &&
                            std::none_of(members.begin(), members.end(), [](const Component* c) {
                                return is_boundary_kind(c->kind);
                            });
        std::unique_ptr<FluidBackend> backend;
        try {
            backend = get_backend(loop.fluid);
        } catch (const std::exception&) {
            // Without a backend every process is drawn as a chord.
        }

        std::vector<Pair> sequence = pairs;
        if (closed)
            sequence.push_back(pairs.front());

        Curve curve;
        curve.name = loop.name + " - " + loop.fluid;
        curve.cycle.push_back(state_xy(*sequence.front().state, plot_type));
        for (std::size_t i = 1; i < sequence.size(); ++i) {
            const Pair& a = sequence[i - 1];
            const Pair& b = sequence[i];
            if (backend && a.connection->to_component == b.connection->from_component) {
                const Component& through = project.component(a.connection->to_component);
                // Hot inlet to cold outlet of one exchanger is no process of one stream.
                if (has_cold_side_loop(through.kind) &&
                    a.connection->to_port != b.connection->from_port) {
                    curve.cycle.push_back(state_xy(*b.state, plot_type));
                    continue;
                }
                const std::vector<XY> interior =
                    _process_interior_points(*backend, through.kind, *a.state, *b.state, plot_type);
                curve.cycle.insert(curve.cycle.end(), interior.begin(), interior.end());
            }
            curve.cycle.push_back(state_xy(*b.state, plot_type));
        }
        curve.states.emplace();
        for (const Pair& p : pairs) {
            curve.states->push_back(state_xy(*p.state, plot_type));
            curve.labels.push_back(p.state->name);
        }
        curve.closed = closed;
        curve.saturation = saturation_dome(plot_type, loop.fluid);
        curves.push_back(std::move(curve));
    }
    return curves;
}

}  // namespace orvane
