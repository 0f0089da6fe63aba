/*
 * Works out an exergy account from the solver's states and writes it as JSON and CSV.
 * analyse_exergy runs in fixed stages: dead-state enthalpy and entropy for each loop's fluid, then
 * flow exergy per connection, then each component's figures from sums over its ports, and last the
 * loop and plant totals. Each stage reads what the one before it stored, and the loop list must
 * stay unchanged once states point into it. A loop whose fluid gives no dead state is marked
 * unavailable, and so is a component joined to one of its streams, while the rest carries on. The
 * writers take the finished analysis and show missing figures as null or as empty cells.
 */
#include "analysis/exergy.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <variant>

#include "common/number_format.h"
#include "families/hydraulics.h"
#include "properties/properties.h"

namespace orvane {
namespace {

// Property temperatures are in °C, while the ratios T0/Tb and Q/Tb need absolute temperatures, so
// this is added before dividing.
constexpr double KELVIN = 273.15;
// A destruction below -ROUNDING times the component's scale is reported.
constexpr double ROUNDING = 1e-9;

// Reads a property stored either as a number or as typed text. A missing key or a non-finite
// number gives an absent value, which callers treat as not set. A value that is not a double must
// hold a string, since std::get throws on another alternative.
std::optional<double> number_property(const Component& c, const char* key) {
    const PropertyValue* v = c.properties.get(key);
    if (!v)
        return std::nullopt;
    if (const double* d = std::get_if<double>(v))
        return std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
    return parse_number(std::get<std::string>(*v));
}

// Needs the exact, case-sensitive text "Product"; a missing property or a value that is not text
// means the heat is not marked as a product.
bool heat_is_product(const Component& c) {
    const PropertyValue* v = c.properties.get("heat_use");
    const std::string* text = v ? std::get_if<std::string>(v) : nullptr;
    return text && *text == "Product";
}

struct Port {
    const StateResult* state = nullptr;
    const ExergyLoop* loop = nullptr;
    int port = 0;
};

// Running sums for one side of a component. Outlets add and inlets subtract, so a side that gives
// up enthalpy ends with a negative mh.
struct Side {
    double mh = 0.0, ms = 0.0, me = 0.0;  // Σ out − Σ in
};

// Counts only exergy entering with heat as supply. Negative heat exergy has already been turned
// into a positive heat product or loss by the component stage, so adding it here too would count
// it twice.
void add_heat(ExergyTotals& t, const ExergyComponent& c) {
    if (c.heat_exergy_kW > 0.0)
        t.heat_supplied_kW += c.heat_exergy_kW;
    t.heat_product_kW += c.heat_product_kW;
}

// Net work and mechanical energy go in or out by their sign.
void settle(ExergyTotals& t, double work, double mechanical) {
    (work >= 0.0 ? t.net_work_kW : t.work_input_kW) += std::abs(work);
    (mechanical >= 0.0 ? t.mechanical_output_kW : t.mechanical_input_kW) += std::abs(mechanical);
    // Read only after the work and mechanical terms are stored, because both feed fuel_kW. Without
    // positive fuel the efficiency stays absent instead of dividing by zero.
    const double fuel = t.fuel_kW();
    if (fuel > 0.0)
        t.efficiency = t.products_kW() / fuel;
}

std::string negative_destruction_message(const std::string& name, double destruction) {
    return name + ": the exergy destruction is " + clean_number(destruction) +
           " kW, below zero; its boundary temperature lets heat flow against the temperature "
           "difference, or the solved states break the second law.";
}

}  // namespace

// Uses the full source flow, unlike fuel_kW, because the balance must see the whole stream that
// enters, including what a sink later carries away.
double ExergyTotals::in_kW() const {
    return heat_supplied_kW + source_flow_kW + work_input_kW + mechanical_input_kW + transfer_in_kW;
}
double ExergyTotals::out_kW() const {
    return net_work_kW + heat_product_kW + sink_flow_kW + mechanical_output_kW + transfer_out_kW;
}
// The flow exergy an open loop gives up counts as fuel; what its sinks carry
// away is no product, since nothing in the plant uses it.
double ExergyTotals::fuel_kW() const {
    // With sources bringing 500 kW and sinks taking 120 kW, 380 kW counts as fuel. If the sinks
    // carry more than the sources bring, the term stops at zero, so it cannot cancel heat or work
    // that was supplied.
    return heat_supplied_kW + work_input_kW + mechanical_input_kW + transfer_in_kW +
           std::max(0.0, source_flow_kW - sink_flow_kW);
}
double ExergyTotals::products_kW() const {
    return net_work_kW + heat_product_kW + mechanical_output_kW + transfer_out_kW;
}
// Should come out near zero when the component figures are consistent. For example, 1000 in, 700
// out, 250 destroyed and 40 lost leave a residual of 10 kW.
double ExergyTotals::balance_kW() const {
    return in_kW() - out_kW() - destruction_kW - loss_kW;
}
double ExergyTotals::balance_relative() const {
    // Taking the larger of the two magnitudes keeps the ratio usable when one side is near zero;
    // with both at zero the result is 0. A residual of 10 kW on 1000 kW in and 700 kW out gives
    // 0.01.
    const double scale = std::max(std::abs(in_kW()), std::abs(out_kW()));
    return scale > 0.0 ? balance_kW() / scale : 0.0;
}

std::string_view exergy_role_text(ExergyRole role) {
    // There is no default label, so compilers that check enum switches can point out a role added
    // without a text. Dissipative leaves the switch and shares the final return.
    switch (role) {
        case ExergyRole::Source:
            return "source";
        case ExergyRole::Sink:
            return "sink";
        case ExergyRole::Expander:
            return "expander";
        case ExergyRole::Nozzle:
            return "nozzle";
        case ExergyRole::Compressor:
            return "compressor";
        case ExergyRole::Diffuser:
            return "diffuser";
        case ExergyRole::Heating:
            return "heating";
        case ExergyRole::TwoStream:
            return "two-stream";
        case ExergyRole::Dissipative:
            break;
    }
    return "dissipative";
}

// Gives back an analysis in every handled case instead of failing: an unsolved project yields
// available = false with a reason, and a fluid without a dead state only removes its own loop.
// Lookups of loop ids use at(), which throws if a port belongs to a loop the project does not
// list.
ExergyAnalysis analyse_exergy(const Project& project, const SolveResult& result) {
    ExergyAnalysis a;
    a.dead_state = project.dead_state.value_or(DeadState{});
    const double T0 = a.dead_state.T_C + KELVIN;
    const double P0 = a.dead_state.P_kPa;
    if (!result.success || result.states.empty()) {
        a.reason = "The exergy analysis needs a solved project.";
        return a;
    }
    // Set before the dead states are tried, so it says that a solve exists, not that each loop has
    // figures. Loops that fail add their sentence to the reason while this stays true.
    a.available = true;

    // The dead state of every loop's fluid.
    std::unordered_map<std::string, std::size_t> loop_index;
    for (const Loop& l : project.loops) {
        ExergyLoop x;
        x.loop_id = l.id;
        x.name = l.name;
        x.fluid = l.fluid;
        try {
            const auto backend = get_backend(l.fluid);
            // Enthalpy comes from pressure and temperature, then entropy from that same pressure
            // and enthalpy, so both reference values describe one state.
            x.h0_kJ_kg = backend->h_pt(P0, a.dead_state.T_C);
            x.s0_kJ_kgK = backend->state_ph(P0, x.h0_kJ_kg).s_kJ_kgK;
            if (!std::isfinite(x.h0_kJ_kg) || !std::isfinite(x.s0_kJ_kgK))
                throw std::runtime_error("the property model returns no finite value there");
        } catch (const std::exception& e) {
            // Catches a failing property model as well as the non-finite check above, so one
            // unsuitable fluid does not stop the other loops.
            x.available = false;
            x.reason = "The property model of " + l.fluid + " in " + l.name +
                       " cannot give the dead state at " + clean_number(a.dead_state.T_C) +
                       " °C and " + clean_number(P0) + " kPa (" + e.what() +
                       "), so that loop has no exergy figures.";
            if (!a.reason.empty())
                a.reason += " ";
            a.reason += x.reason;
        }
        // The size before push_back is the index this loop is about to get, so the two lines must
        // keep this order.
        loop_index.emplace(l.id, a.loops.size());
        a.loops.push_back(std::move(x));
    }
    // Leaves out kinetic and potential energy, which the component stage handles as mechanical
    // energy. With h − h0 = 2800 kJ/kg, s − s0 = 6 kJ/kgK and T0 = 300 K, the result is 2800 −
    // 1800 = 1000 kJ/kg.
    auto e_of = [&](const StateResult& s, const ExergyLoop& l) {
        return (s.h_kJ_kg - l.h0_kJ_kg) - T0 * (s.s_kJ_kgK - l.s0_kJ_kgK);
    };

    // The flow exergy of each state, in the loop of the port it leaves.
    std::unordered_map<std::string, const ExergyLoop*> state_loop;
    for (const Connection& s : project.connections) {
        const StateResult* st = result.states.get(s.id);
        // A connection the solver gave no state gets no row and no entry in state_loop, so the
        // port sums below pass over it.
        if (!st)
            continue;
        const ExergyLoop& l =
            a.loops[loop_index.at(port_loop_id(project.component(s.from_component), s.from_port))];
        // Stores a pointer into a.loops. That is valid because the vector is already complete;
        // growing it after this point could leave these pointers dangling.
        state_loop.emplace(s.id, &l);
        // The row is kept even when its loop has no dead state, with both exergy figures absent.
        ExergyState x{s.id, st->name, st->loop_name, std::nullopt, std::nullopt};
        if (l.available) {
            x.e_kJ_kg = e_of(*st, l);
            x.flow_kW = st->mdot_kg_s * *x.e_kJ_kg;
        }
        a.states.push_back(std::move(x));
    }

    for (const Component& comp : project.components) {
        const ComponentResult* r = result.components.get(comp.id);
        if (!r)
            continue;
        // May be null for an unknown kind. The role then falls back to Dissipative, and the pipe
        // check further down tests the pointer again.
        const KindDescriptor* kind = kind_descriptor(comp.kind);
        ExergyComponent c;
        c.component_id = comp.id;
        c.name = comp.name;
        c.kind = comp.kind;
        c.loop_name = r->loop_name;
        c.role = kind ? kind->exergy : ExergyRole::Dissipative;

        // Σ out − Σ in of ṁh, ṁs and ṁe per port side (0: the first inlet and
        // outlet, 1: the second).
        Side sides[2];
        Side total;
        double inlet_flow = 0.0;
        // Adds one stream end to the sums, with sign −1 for an inlet and +1 for an outlet. It also
        // gathers the inlet flow and the scale, so a single pass over the connections supplies
        // everything that follows.
        auto account = [&](const Connection& s, int port, double sign) {
            const StateResult* st = result.states.get(s.id);
            const auto found = state_loop.find(s.id);
            if (!st || found == state_loop.end())
                return;
            const ExergyLoop& l = *found->second;
            // One stream in a loop without a dead state makes the whole component unavailable,
            // since a balance over only some of its ports would be wrong.
            if (!l.available) {
                c.available = false;
                return;
            }
            Side& side = sides[port == 1 ? 1 : 0];
            const double m = st->mdot_kg_s;
            if (sign < 0.0)
                inlet_flow += m;
            for (Side* t : {&side, &total}) {
                t->mh += sign * m * st->h_kJ_kg;
                t->ms += sign * m * st->s_kJ_kgK;
                t->me += sign * m * e_of(*st, l);
            }
            // Adds magnitudes, not signed terms. Large flows that nearly cancel leave a small
            // difference with a relatively large rounding error, and the scale must reflect the
            // size of the flows.
            c.scale_kW += std::abs(m * st->h_kJ_kg) + T0 * std::abs(m * st->s_kJ_kgK);
        };
        // The two tests are independent, so a stream that leaves a component and returns to it is
        // counted at both ends.
        for (const Connection& s : project.connections) {
            if (s.to_component == comp.id)
                account(s, s.to_port, -1.0);
            if (s.from_component == comp.id)
                account(s, s.from_port, +1.0);
        }
        // The entry is still listed, with its name and role, but its figures keep their defaults.
        // The writers and the totals must check available before using them.
        if (!c.available) {
            a.components.push_back(std::move(c));
            continue;
        }

        const bool two_stream = c.role == ExergyRole::TwoStream;
        // In a two-stream component the heat passes from one side to the other and does not cross
        // the outer boundary. Counting it here would add it to the supplied heat of the totals.
        c.heat_kW = two_stream ? 0.0 : r->heat_kW;
        c.work_kW = r->work_kW;
        c.boundary_T_C = number_property(comp, "boundary_T_C");
        // A nozzle passing 2 kg/s with a 50 kJ/kg enthalpy fall delivers 100 kW, and a diffuser
        // comes out negative. For a pipe, lifting 10 kg/s by 20 m is about 1.96 kW, the division
        // by 1000 turning W into kW; a missing elevation counts as level.
        if (c.role == ExergyRole::Nozzle || c.role == ExergyRole::Diffuser)
            c.mechanical_kW = -total.mh;  // the enthalpy turned into kinetic energy
        else if (kind && kind->kind == Kind::Pipe)
            c.mechanical_kW = inlet_flow * G_M_S2 *
                              number_property(comp, "elevation_change_m").value_or(0.0) / 1000.0;
        c.flow_exergy_rise_kW = total.me;
        c.scale_kW += std::abs(c.heat_kW) + std::abs(c.work_kW) + std::abs(c.mechanical_kW);

        // Heat crossing at Tb: without one, added heat is fuel (Tb → ∞) and
        // removed heat reaches the surroundings (Tb = T0).
        const double Q = c.heat_kW;
        double q_over_tb = 0.0;
        // At T0 = 300 K, removing 100 kW at Tb = 400 K gives Q/Tb = −0.25 kW/K and a heat exergy
        // of −25 kW. Without a Tb, removed heat leaves heat_exergy_kW at zero and added heat
        // leaves q_over_tb at zero, so those defaults are part of the result.
        if (c.boundary_T_C) {
            const double Tb = *c.boundary_T_C + KELVIN;
            q_over_tb = Q / Tb;
            c.heat_exergy_kW = Q * (1.0 - T0 / Tb);
        } else if (Q < 0.0) {
            q_over_tb = Q / T0;
        } else {
            c.heat_exergy_kW = Q;
        }
        const bool marked_product = heat_is_product(comp);
        // Negative heat exergy means exergy leaves with the heat. Heat added below T0 is
        // refrigeration and always a product: 50 kW at Tb = 250 K with T0 = 300 K gives −10 kW, so
        // 10 kW of product. Heat removed above T0 is a product only if marked so, otherwise a
        // loss.
        if (c.heat_exergy_kW < 0.0) {
            if (Q > 0.0 || marked_product)
                c.heat_product_kW = -c.heat_exergy_kW;
            else
                c.loss_kW = -c.heat_exergy_kW;
        }
        // With T0 = 300 K, an entropy rise of 0.1 kW/K and Q/Tb = −0.25 kW/K, this gives 300 ×
        // 0.35 = 105 kW.
        c.destruction_kW = T0 * (total.ms - q_over_tb);

        // Fuel and product by role.
        const double drop = -total.me;
        // Fuel and product start absent and stay so for roles that have no useful output, which
        // also leaves their efficiency absent.
        switch (c.role) {
            case ExergyRole::Expander:
                c.fuel_kW = drop;
                c.product_kW = c.work_kW;
                c.formula = "E_F = ṁ(e_in − e_out); E_P = W";
                break;
            case ExergyRole::Nozzle:
                c.fuel_kW = drop;
                c.product_kW = c.mechanical_kW;
                c.formula = "E_F = ṁ(e_in − e_out); E_P = ṁ(V_out² − V_in²)/2";
                break;
            case ExergyRole::Compressor:
                // Work is positive when the stream delivers it, so a compressor's is negative and
                // the sign is turned. Work of −120 kW and an exergy rise of 90 kW give an
                // efficiency of 0.75.
                c.fuel_kW = -c.work_kW;
                c.product_kW = total.me;
                c.formula = "E_F = −W; E_P = ṁ(e_out − e_in)";
                break;
            case ExergyRole::Diffuser:
                c.fuel_kW = -c.mechanical_kW;
                c.product_kW = total.me;
                c.formula = "E_F = ṁ(V_in² − V_out²)/2; E_P = ṁ(e_out − e_in)";
                break;
            case ExergyRole::TwoStream: {
                // The hot side is the one that gives up enthalpy.
                const int hot = sides[0].mh <= 0.0 ? 0 : 1;
                c.fuel_kW = -sides[hot].me;
                c.product_kW = sides[1 - hot].me;
                c.formula = "E_F = ṁ_hot(e_in − e_out); E_P = ṁ_cold(e_out − e_in)";
                break;
            }
            case ExergyRole::Heating:
                // Applies only to heat that is added and brings exergy. Heat removed, or added at
                // a boundary below T0, goes on to the default branch, where it may count as a
                // product.
                if (Q >= 0.0 && c.heat_exergy_kW >= 0.0) {
                    c.fuel_kW = c.heat_exergy_kW;
                    c.product_kW = total.me;
                    c.formula = c.boundary_T_C ? "E_F = Q(1 − T0/Tb); E_P = ṁ(e_out − e_in)"
                                               : "E_F = Q; E_P = ṁ(e_out − e_in)";
                    break;
                }
                [[fallthrough]];
            default:
                // Tested before the source and sink case, so a component that delivers heat exergy
                // is judged by that delivery, with the stream's exergy drop as its fuel.
                if (c.heat_product_kW > 0.0) {
                    // Cold delivered below T0, or heat delivered at Tb.
                    c.fuel_kW = drop;
                    c.product_kW = c.heat_product_kW;
                    c.formula = "E_F = ṁ(e_in − e_out); E_P = |Q(1 − T0/Tb)|";
                } else if (c.role == ExergyRole::Source || c.role == ExergyRole::Sink) {
                    c.formula = c.role == ExergyRole::Source ? "E_in = ṁe" : "E_out = ṁe";
                    // A source or sink has streams on one side only, so the entropy sum is the
                    // flow's own entropy and not entropy generated. Left in place, it would look
                    // like a large destruction.
                    c.destruction_kW = 0.0;
                } else {
                    c.formula = "dissipative: E_D = T0·S_gen";
                }
                break;
        }
        // The ratio is not limited to the range 0 to 1, so unusual figures remain visible.
        if (c.fuel_kW && c.product_kW && *c.fuel_kW > 0.0)
            c.efficiency = *c.product_kW / *c.fuel_kW;
        // For a scale of 50,000 kW the limit is −0.00005 kW; the floor of 1 kW stops tiny
        // components from raising warnings over rounding. The negative value itself is kept, so
        // the balance still adds up.
        if (c.destruction_kW < -ROUNDING * std::max(c.scale_kW, 1.0)) {
            SolveWarning w;
            w.component = c.name;
            w.field = "Exergy destruction";
            w.key = "exergy_destruction_kW";
            w.given = c.destruction_kW;
            w.message = negative_destruction_message(c.name, c.destruction_kW);
            a.warnings.push_back(std::move(w));
        }
        // Moves c away, so it has to come after the warning, which reads its name and destruction.
        a.components.push_back(std::move(c));
    }

    // Loop and plant totals.
    std::vector<double> loop_work(a.loops.size(), 0.0), loop_mech(a.loops.size(), 0.0);
    // Work and mechanical energy are summed with their signs and split only at the end, so
    // internal use nets out. A turbine at 500 kW and a pump at −20 kW give 480 kW of net work. The
    // plant has its own sum, which also nets work between loops.
    double plant_work = 0.0, plant_mech = 0.0;
    for (const ExergyComponent& c : a.components) {
        if (!c.available)
            continue;
        const Component& comp = project.component(c.component_id);
        // The loop at port 0 owns the component and takes all its heat, work, loss and
        // destruction, even if its other side runs in a second loop.
        const std::size_t own = loop_index.at(port_loop_id(comp, 0));
        ExergyTotals& t = a.loops[own].totals;
        // Sources and sinks add only their flow exergy and skip the rest. A sink has inlets only,
        // so its rise is negative and subtracting it gives a positive outflow.
        if (c.role == ExergyRole::Source) {
            t.source_flow_kW += c.flow_exergy_rise_kW;
            a.plant.source_flow_kW += c.flow_exergy_rise_kW;
            continue;
        }
        if (c.role == ExergyRole::Sink) {
            t.sink_flow_kW -= c.flow_exergy_rise_kW;
            a.plant.sink_flow_kW -= c.flow_exergy_rise_kW;
            continue;
        }
        for (ExergyTotals* x : {&t, &a.plant}) {
            add_heat(*x, c);
            x->destruction_kW += c.destruction_kW;
            x->loss_kW += c.loss_kW;
        }
        loop_work[own] += c.work_kW;
        loop_mech[own] += c.mechanical_kW;
        plant_work += c.work_kW;
        plant_mech += c.mechanical_kW;
        // Evaluated for single-stream components too, so port_loop_id must give a known loop for
        // port 1 even there.
        const std::size_t cold = loop_index.at(port_loop_id(comp, 1));
        if (c.role == ExergyRole::TwoStream && cold != own && c.product_kW) {
            // The exergy the cold side takes leaves the component's loop.
            double cold_rise = 0.0;
            // Summed again from the states because the per-side sums of the component stage are
            // not kept. The exergy of side 1 is measured against the dead state of its own loop.
            for (const Connection& s : project.connections) {
                const auto* st = result.states.get(s.id);
                const ExergyLoop& l = a.loops[cold];
                if (!st)
                    continue;
                if (s.to_component == comp.id && s.to_port == 1)
                    cold_rise -= st->mdot_kg_s * e_of(*st, l);
                if (s.from_component == comp.id && s.from_port == 1)
                    cold_rise += st->mdot_kg_s * e_of(*st, l);
            }
            // The same amount is booked out of one loop and into the other, so both balances
            // close. The plant gets no entry, because the transfer stays inside it. If side 1
            // gives up exergy, both entries turn negative together.
            t.transfer_out_kW += cold_rise;
            a.loops[cold].totals.transfer_in_kW += cold_rise;
        }
    }
    // Must run last, since the efficiency needs the finished heat, source, sink and transfer sums.
    for (std::size_t i = 0; i < a.loops.size(); ++i)
        settle(a.loops[i].totals, loop_work[i], loop_mech[i]);
    settle(a.plant, plant_work, plant_mech);
    return a;
}

namespace {

// Writes stored sums together with values derived from them on the spot, so settle must already
// have run for the work terms and the efficiency to be filled in.
JsonObject totals_json(const ExergyTotals& t) {
    JsonObject o;
    o.set("heat_supplied_kW", number_or_null(t.heat_supplied_kW));
    o.set("source_flow_kW", number_or_null(t.source_flow_kW));
    o.set("work_input_kW", number_or_null(t.work_input_kW));
    o.set("mechanical_input_kW", number_or_null(t.mechanical_input_kW));
    o.set("transfer_in_kW", number_or_null(t.transfer_in_kW));
    o.set("net_work_kW", number_or_null(t.net_work_kW));
    o.set("heat_product_kW", number_or_null(t.heat_product_kW));
    o.set("sink_flow_kW", number_or_null(t.sink_flow_kW));
    o.set("mechanical_output_kW", number_or_null(t.mechanical_output_kW));
    o.set("transfer_out_kW", number_or_null(t.transfer_out_kW));
    o.set("destruction_kW", number_or_null(t.destruction_kW));
    o.set("loss_kW", number_or_null(t.loss_kW));
    o.set("fuel_kW", number_or_null(t.fuel_kW()));
    o.set("products_kW", number_or_null(t.products_kW()));
    o.set("efficiency", number_or_null(t.efficiency));
    o.set("in_kW", number_or_null(t.in_kW()));
    o.set("out_kW", number_or_null(t.out_kW()));
    o.set("balance_kW", number_or_null(t.balance_kW()));
    o.set("balance_relative", number_or_null(t.balance_relative()));
    return o;
}

// An empty cell keeps a figure that does not exist apart from a real zero.
std::string cell(std::optional<double> v) {
    return v ? csv_number(*v) : std::string();
}

}  // namespace

// Can also be given an unavailable analysis: the same keys are written, with the reason, empty
// lists and plant totals at zero, so readers need no second format.
JsonObject exergy_json(const ExergyAnalysis& a) {
    JsonObject o;
    o.set("available", a.available);
    o.set("reason", a.reason);
    o.set("dead_state", JsonObject{{"T_C", JsonValue(a.dead_state.T_C)},
                                   {"P_kPa", JsonValue(a.dead_state.P_kPa)}});
    JsonArray states;
    for (const ExergyState& s : a.states) {
        JsonObject row;
        row.set("connection_id", s.connection_id);
        row.set("name", s.name);
        row.set("loop_name", s.loop_name);
        row.set("e_kJ_kg", number_or_null(s.e_kJ_kg));
        row.set("flow_kW", number_or_null(s.flow_kW));
        states.emplace_back(std::move(row));
    }
    o.set("states", std::move(states));
    JsonArray components;
    for (const ExergyComponent& c : a.components) {
        // An unavailable component still holds default zeros, which must not appear as calculated
        // results. Fuel, product and efficiency need no such guard, being optional themselves.
        auto figure = [&](double v) {
            return c.available ? number_or_null(v) : JsonValue(nullptr);
        };
        JsonObject row;
        row.set("component_id", c.component_id);
        row.set("name", c.name);
        row.set("kind", c.kind);
        row.set("loop_name", c.loop_name);
        row.set("role", std::string(exergy_role_text(c.role)));
        row.set("available", c.available);
        row.set("boundary_T_C", number_or_null(c.boundary_T_C));
        row.set("heat_kW", figure(c.heat_kW));
        row.set("heat_exergy_kW", figure(c.heat_exergy_kW));
        row.set("work_kW", figure(c.work_kW));
        row.set("mechanical_kW", figure(c.mechanical_kW));
        row.set("flow_exergy_rise_kW", figure(c.flow_exergy_rise_kW));
        row.set("fuel_kW", number_or_null(c.fuel_kW));
        row.set("product_kW", number_or_null(c.product_kW));
        row.set("destruction_kW", figure(c.destruction_kW));
        row.set("loss_kW", figure(c.loss_kW));
        row.set("efficiency", number_or_null(c.efficiency));
        row.set("formula", c.formula);
        components.emplace_back(std::move(row));
    }
    o.set("components", std::move(components));
    JsonArray loops;
    for (const ExergyLoop& l : a.loops) {
        JsonObject row;
        row.set("name", l.name);
        row.set("fluid", l.fluid);
        row.set("available", l.available);
        row.set("reason", l.reason);
        // Guarded by the flag because the dead-state step can fail after h0 was already set,
        // leaving a value that must not be shown.
        row.set("h0_kJ_kg", l.available ? number_or_null(l.h0_kJ_kg) : JsonValue(nullptr));
        row.set("s0_kJ_kgK", l.available ? number_or_null(l.s0_kJ_kgK) : JsonValue(nullptr));
        row.set("totals", totals_json(l.totals));
        loops.emplace_back(std::move(row));
    }
    o.set("loops", std::move(loops));
    o.set("plant", totals_json(a.plant));
    // Repeats plant figures under shorter names, so a reader can check in − out − destruction −
    // loss = residual without going through the full totals.
    o.set("balance", JsonObject{{"in_kW", number_or_null(a.plant.in_kW())},
                                {"out_kW", number_or_null(a.plant.out_kW())},
                                {"destruction_kW", number_or_null(a.plant.destruction_kW)},
                                {"loss_kW", number_or_null(a.plant.loss_kW)},
                                {"residual_kW", number_or_null(a.plant.balance_kW())},
                                {"relative", number_or_null(a.plant.balance_relative())}});
    JsonArray warnings;
    for (const SolveWarning& w : a.warnings)
        warnings.emplace_back(w.to_row());
    o.set("warnings", std::move(warnings));
    return o;
}

void add_exergy_rows(CsvWriter& csv, const ExergyAnalysis& a) {
    csv.add_row({});
    csv.add_row({"EXERGY"});
    csv.add_row({"Dead state", csv_number(a.dead_state.T_C) + " C",
                 csv_number(a.dead_state.P_kPa) + " kPa"});
    // Written before the early return, so a project without a solve still explains itself, and
    // also when only some loops failed.
    if (!a.reason.empty())
        csv.add_row({"Note", a.reason});
    if (!a.available)
        return;
    csv.add_row({"Component", "Loop", "Role", "Tb [C]", "Fuel [kW]", "Product [kW]",
                 "Destruction [kW]", "Loss [kW]", "Efficiency", "Formula"});
    for (const ExergyComponent& c : a.components) {
        auto figure = [&](double v) { return c.available ? csv_number(v) : std::string(); };
        // The order of the cells must match the header row above, since nothing else ties a value
        // to its column.
        csv.add_row({c.name, c.loop_name, std::string(exergy_role_text(c.role)),
                     cell(c.boundary_T_C), cell(c.fuel_kW), cell(c.product_kW),
                     figure(c.destruction_kW), figure(c.loss_kW), cell(c.efficiency), c.formula});
    }
    csv.add_row({"Totals", "In [kW]", "Out [kW]", "Destruction [kW]", "Loss [kW]", "Fuel [kW]",
                 "Products [kW]", "Efficiency", "Balance [kW]"});
    // Shared by the loop rows and the plant row, so both follow the one header above.
    auto totals = [&](const std::string& name, const ExergyTotals& t) {
        csv.add_row({name, csv_number(t.in_kW()), csv_number(t.out_kW()),
                     csv_number(t.destruction_kW), csv_number(t.loss_kW), csv_number(t.fuel_kW()),
                     csv_number(t.products_kW()), cell(t.efficiency), csv_number(t.balance_kW())});
    };
    // A loop without figures gets no row here, since its numbers would read as real; the note
    // above already explains why it is absent.
    for (const ExergyLoop& l : a.loops)
        if (l.available)
            totals(l.name, l.totals);
    totals("Plant", a.plant);
}

}  // namespace orvane
