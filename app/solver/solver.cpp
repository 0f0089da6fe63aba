/*
 * Solves the pressure, enthalpy and mass flow of the connections of a fluid network as one bounded
 * least-squares problem, then judges and reports the point found. solve_project builds a
 * NetworkSolver, which hands the work to a single LoopSolver or runs one for each block of loops
 * that exchangers couple and merges the results. A LoopSolver picks its components and
 * connections, guesses a start and minimises the residuals; rank, diagnosis, warnings and
 * summaries are then read at the end point. Connection i owns the unknowns 3i (P), 3i + 1 (h) and
 * 3i + 2 (mass flow). Row numbers come from layout_, so compile must run before residuals are
 * evaluated, and index_readers before evaluate_partial.
 */
#include "solver/solver.h"

#include <Eigen/Core>
#include <Eigen/QR>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "common/number_format.h"
#include "solver/diagnosis.h"
#include "solver/initial_guess.h"
#include "solver/least_squares.h"
#include "solver/loop_merge.h"
#include "solver/network_layout.h"
#include "solver/rank.h"

namespace orvane {
namespace {

// Gives the word that evaluate_unit puts before an error's text. The program's own errors name
// themselves; a failed allocation and everything else fall back to two fixed names.
const char* error_type_name(const std::exception& e) {
    if (const auto* oe = dynamic_cast<const OrvaneError*>(&e))
        return oe->type_name();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "MemoryError";
    return "RuntimeError";
}

// The diagnosis of a parameter the initial guess could not read.
std::string parameter_diagnosis(const ParameterError& e) {
    // The raw key stands in for the label when no component kind lists a field with that key.
    std::string field = e.key;
    for (const auto& [kind, spec] : COMPONENT_SPECS)
        for (const FieldSpec& f : spec.fields)
            if (f.key == e.key)
                field = f.label;
    return e.value_text.empty()
               ? e.component + ": " + field + " (" + e.key + ") is empty — enter a number."
               : e.component + ": " + field + " (" + e.key + ") is \"" + e.value_text +
                     "\", not a number — enter a number.";
}

}  // namespace

// Construction and solve both sit inside the try, so a failing backend factory or a bad parameter
// ends as a result and not as an exception. The null loop asks for the whole project. The
// ParameterError handler stands before the general one because handlers are tried in order, and it
// alone can add a diagnosis.
SolveResult solve_project(const Project& project, const BackendFactory& backend_factory) {
    try {
        NetworkSolver solver(project, nullptr, backend_factory);
        return solver.solve();
    } catch (const ParameterError& e) {
        SolveResult r = solver_error_result(e.what());
        // Without a component name the diagnosis line would have no subject, so only the message
        // and the issue are kept.
        if (!e.component.empty())
            r.diagnosis = {parameter_diagnosis(e)};
        return r;
    } catch (const std::exception& e) {
        return solver_error_result(e.what());
    }
}

SolveResult solve_project(const Project& project) {
    return solve_project(project, [](std::string_view fluid) { return get_backend(fluid); });
}

// ---------------------------------------------------------------------------
// Set-up

LoopSolver::LoopSolver(const Project& project, const Loop& loop)
    : LoopSolver(project, loop, [](std::string_view fluid) { return get_backend(fluid); }) {}

namespace {

// Guards the constructors that are given no loop. It runs while their arguments are evaluated, so
// a project with no loop or with several throws before any member is built.
const Loop& only_loop(const Project& project) {
    if (project.loops.size() != 1)
        throw ValueError("The project has " + std::to_string(project.loops.size()) +
                         " fluid loops; name the loop to solve.");
    return project.loops.front();
}

}  // namespace

LoopSolver::LoopSolver(const Project& project)
    : LoopSolver(project, [](std::string_view fluid) { return get_backend(fluid); }) {}

LoopSolver::LoopSolver(const Project& project, const BackendFactory& backend_factory)
    : LoopSolver(project, only_loop(project), backend_factory, true) {}

LoopSolver::LoopSolver(const Project& project, const Loop& loop,
                       const BackendFactory& backend_factory, bool whole_project)
    : project_(project), loops_{&loop} {
    // A single loop takes the components whose loop_id matches, and the connections with both ends
    // among them. With whole_project the loop ids are not looked at, and a connection with a
    // missing end stays in the list, so validate_topology can report it.
    if (!whole_project) {
        for (const Component& c : project_.components)
            if (c.loop_id == loop.id)
                components_.push_back(&c);
        auto in_scope = [&](const std::string& id) {
            return std::any_of(components_.begin(), components_.end(),
                               [&](const Component* c) { return c->id == id; });
        };
        for (const Connection& s : project_.connections)
            if (in_scope(s.from_component) && in_scope(s.to_component))
                connections_.push_back(&s);
    } else {
        for (const Component& c : project_.components)
            components_.push_back(&c);
        for (const Connection& s : project_.connections)
            connections_.push_back(&s);
    }
    set_up(backend_factory);
}

// Takes a block of coupled loops: the components of any loop in it, and the connections that run
// between those components. Unlike the single-loop form this keeps a stream from an exchanger's
// cold side to a component of the other loop, since both ends are in scope. The order of the block
// fixes the loop indices used in edge_loop_, unit_loop_ and backends_.
LoopSolver::LoopSolver(const Project& project, std::vector<const Loop*> block,
                       const BackendFactory& backend_factory)
    : project_(project), loops_(std::move(block)) {
    if (loops_.empty())
        throw ValueError("A block of loops needs at least one loop.");
    std::set<std::string_view> ids;
    for (const Loop* l : loops_)
        ids.insert(l->id);
    std::set<std::string_view> in_scope;
    for (const Component& c : project_.components)
        if (ids.contains(c.loop_id)) {
            components_.push_back(&c);
            in_scope.insert(c.id);
        }
    for (const Connection& s : project_.connections)
        if (in_scope.contains(s.from_component) && in_scope.contains(s.to_component))
            connections_.push_back(&s);
    set_up(backend_factory);
}

// Builds the lookup tables that the rest of the class shares. Decorative components go first,
// because unit_loop_, components_ and layout_->units are later read with the same index k;
// removing one afterwards would shift them against each other. In the same way backends_ runs
// parallel to loops_, and edge_loop_ to connections_.
void LoopSolver::set_up(const BackendFactory& backend_factory) {
    std::erase_if(components_, [](const Component* c) { return is_decorative(c->kind); });

    // One backend per loop, also when two loops name the same fluid, so a loop index is enough to
    // find the backend.
    for (const Loop* l : loops_)
        backends_.push_back(backend_factory(l->fluid));

    for (const Component* c : components_)
        comp_by_id_[c->id] = c;
    // Ports are keyed by component and port number, outlets and inlets apart. validate_topology
    // looks here for ports without a stream.
    for (const Connection* s : connections_) {
        outgoing_[{s->from_component, s->from_port}] = s;
        incoming_[{s->to_component, s->to_port}] = s;
    }

    auto loop_position = [&](std::string_view id) {
        for (std::size_t i = 0; i < loops_.size(); ++i)
            if (loops_[i]->id == id)
                return static_cast<int>(i);
        return 0;  // a project of one loop solved whole
    };
    // A stream belongs to the loop of the port it leaves, not to the loop of its source component:
    // an exchanger's outlet port 1 carries the cold side's fluid, which may be another loop's. A
    // stream whose source is missing gets index 0 as a placeholder, and validate_topology stops
    // the solve before it matters.
    for (const Connection* s : connections_) {
        const auto from = comp_by_id_.find(s->from_component);
        edge_loop_.push_back(from == comp_by_id_.end()
                                 ? 0
                                 : loop_position(port_loop_id(*from->second, s->from_port)));
    }
    for (const Component* c : components_)
        unit_loop_.push_back(loop_position(c->loop_id));

    layout_ = std::make_unique<NetworkLayout>(components_, connections_);

    // The loop mass-flow equation of each closed loop whose flow nothing else
    // sets: no open boundary, no mass-flow constraint, not left to the network.
    for (std::size_t l = 0; l < loops_.size(); ++l) {
        // The first connection of the loop carries the flow equation; -1 means the loop has no
        // connection, and then no equation is added.
        int first = -1;
        bool mass_flow_constrained = false;
        for (std::size_t e = 0; e < connections_.size(); ++e) {
            if (edge_loop_[e] != static_cast<int>(l))
                continue;
            if (first < 0)
                first = static_cast<int>(e);
            if (connections_[e]->constraints.contains(stream_constraint(ConstraintKey::mdot).name))
                mass_flow_constrained = true;
        }
        bool open_boundary = false;
        for (std::size_t k = 0; k < components_.size(); ++k) {
            const KindDescriptor* d = kind_descriptor(components_[k]->kind);
            if (unit_loop_[k] == static_cast<int>(l) && d && d->hints.open_boundary)
                open_boundary = true;
        }
        // Adding the equation where a boundary or a constraint already sets the flow would give a
        // redundant row, or a conflicting one when the two values differ. Leaving it out where
        // nothing sets the flow would leave the common level of the loop's flows free, and the
        // rank one short.
        if (first >= 0 && !open_boundary && !mass_flow_constrained && !loops_[l]->mass_flow_solved)
            loop_flows_.push_back({first, static_cast<int>(l), loops_[l]->mass_flow_kg_s, 0});
    }

    // Exchangers read the cold side's fluid and, for the guess, which of their
    // sides' flows the network sets and which outlets a constraint fixes.
    auto outlet_given = [&](int edge) {
        if (edge < 0)
            return false;
        // Temperature, enthalpy, entropy and quality count, since each one fixes the outlet's
        // enthalpy at a given pressure. A constraint on pressure or mass flow does not.
        const ConstraintMap& cons = connections_[static_cast<std::size_t>(edge)]->constraints;
        for (ConstraintKey k :
             {ConstraintKey::T, ConstraintKey::h, ConstraintKey::s, ConstraintKey::x})
            if (cons.contains(stream_constraint(k).name))
                return true;
        return false;
    };
    for (std::size_t k = 0; k < layout_->units.size(); ++k) {
        Unit& u = layout_->units[k];
        // The fields below are filled only for units with a cold side that can belong to another
        // loop; other units keep their defaults.
        if (!u.type->cold_side_loop)
            continue;
        const Component& c = *components_[k];
        const int cold = loop_position(port_loop_id(c, 1));
        // The cold backend is set only when the cold side runs in a different loop from the unit.
        // With both sides in one loop it is left as it was.
        if (cold != unit_loop_[k])
            u.cold_backend = backends_[static_cast<std::size_t>(cold)].get();
        u.hot_flow_free = loops_[static_cast<std::size_t>(unit_loop_[k])]->mass_flow_solved;
        u.cold_flow_free = loops_[static_cast<std::size_t>(cold)]->mass_flow_solved;
        u.hot_out_given = outlet_given(u.out[0]);
        u.cold_out_given = outlet_given(u.out[1]);
    }
}

LoopSolver::~LoopSolver() = default;

// Returns the faults that make a solve impossible, in plain words; an empty list lets solve go on.
// An empty network is answered at once, as the checks below would find nothing to say about it.
// Later steps rely on the result: fill_states, for one, looks up both ends of a connection with
// at(), which throws for a missing component.
std::vector<std::string> LoopSolver::validate_topology() const {
    if (components_.empty())
        return {"Add at least one component."};
    if (connections_.empty())
        return {"Add at least one state connection."};
    std::vector<std::string> issues;
    for (const Connection* s : connections_) {
        const auto from = comp_by_id_.find(s->from_component);
        const auto to = comp_by_id_.find(s->to_component);
        if (from == comp_by_id_.end() || to == comp_by_id_.end()) {
            issues.push_back(s->name + " references a missing component.");
            // Without both components there is no spec to compare the port numbers with.
            continue;
        }
        const ComponentSpec& from_spec = COMPONENT_SPECS.at(from->second->kind);
        const ComponentSpec& to_spec = COMPONENT_SPECS.at(to->second->kind);
        // Ports count from 0, so a component with two outlets accepts 0 and 1.
        if (s->from_port < 0 || s->from_port > from_spec.outputs - 1)
            issues.push_back(s->name + " uses an invalid outlet port.");
        if (s->to_port < 0 || s->to_port > to_spec.inputs - 1)
            issues.push_back(s->name + " uses an invalid inlet port.");
    }
    for (const Component* c : components_) {
        const ComponentSpec& spec = COMPONENT_SPECS.at(c->kind);
        // The messages number ports from 1: a free port 0 is reported as inlet 1.
        for (int port = 0; port < spec.inputs; ++port)
            if (!incoming_.contains({c->id, port}))
                issues.push_back(c->name + ": inlet " + std::to_string(port + 1) +
                                 " is not connected.");
        for (int port = 0; port < spec.outputs; ++port)
            if (!outgoing_.contains({c->id, port}))
                issues.push_back(c->name + ": outlet " + std::to_string(port + 1) +
                                 " is not connected.");
    }
    return issues;
}

// Assigns the row numbers that the evaluators write to and sets row_count. solve, residuals and
// jacobian_sparsity each call it before they use rows. Calling it again is expected, as a single
// solve does so several times with the same loop_flows_.
void LoopSolver::compile() {
    layout_->lay_out(loop_flows_);
}

// ---------------------------------------------------------------------------
// Residuals

void LoopSolver::evaluate_unit(std::size_t k, const States& states, double* r) {
    // Writes the unit's own slice of the residual vector, the u.rows entries from u.row on. A
    // model that throws, for instance on a trial state outside its fluid's range, does not end the
    // minimisation: its whole slice becomes PENALTY, which also overwrites rows the model had
    // already filled, and the error is noted under the unit's id.
    const Unit& u = layout_->units[k];
    double* rows = r + u.row;
    try {
        model_of(u).residuals(u, unit_backend(k), states, rows);
    } catch (const std::exception& e) {
        std::fill(rows, rows + u.rows, PENALTY);
        last_component_errors_.set(std::string(u.id),
                                   std::string(u.name) + " (" + u.type->spec.kind +
                                       "): " + error_type_name(e) + ": " + e.what());
    }
}

// Each constraint is one dimensionless row, the deviation divided by a scale taken from the
// target. Pressure, enthalpy and mass flow are unknowns and are compared directly. Temperature,
// entropy and quality are not, so the target is first turned into the enthalpy it means at the
// stream's current pressure, and the row compares enthalpies. The stream on edge 2 reads x[6],
// x[7] and x[8].
void LoopSolver::evaluate_constraint(const ConstraintRow& k, const double* x, double* r) const {
    const double P = x[3 * k.edge], h = x[3 * k.edge + 1], m = x[3 * k.edge + 2];
    const double t = k.value;
    double& out = r[k.row];
    const FluidBackend& backend = backend_of_connection(static_cast<std::size_t>(k.edge));
    try {
        switch (k.key) {
            case ConstraintKey::P:
                out = (P - t) / model_util::p_scale(t);
                break;
            case ConstraintKey::h:
                out = (h - t) / model_util::h_scale(t);
                break;
            case ConstraintKey::mdot:
                out = (m - t) / model_util::m_scale(t);
                break;
            case ConstraintKey::T: {
                const double ht = backend.h_pt(model_util::floored_p(P), t);
                out = (h - ht) / model_util::h_scale(ht);
                break;
            }
            case ConstraintKey::s: {
                const double ht = backend.h_ps(model_util::floored_p(P), t);
                out = (h - ht) / model_util::h_scale(ht);
                break;
            }
            case ConstraintKey::x: {
                const double ht = backend.h_px(model_util::floored_p(P), t);
                out = (h - ht) / model_util::h_scale(ht);
                break;
            }
        }
    } catch (const std::exception&) {
        // A target that the property model cannot evaluate at this pressure costs a penalty.
        // Unlike a failing unit it leaves no entry in last_component_errors_.
        out = PENALTY;
    }
}

namespace {

// In a closed loop the mass balances fix every flow relative to the others;
// this equation fixes their common level.
void evaluate_loop_row(const LoopFlowRow& l, const double* x, double* r) {
    const double L = l.mass_flow_kg_s;
    r[l.row] = (x[3 * l.edge + 2] - L) / model_util::m_scale(L);
}

}  // namespace

// Fills the whole residual vector at x, and is the one evaluator that clears
// last_component_errors_. After it the map holds the failures at this x alone, whereas
// evaluate_partial and the block solves only add to it.
void LoopSolver::evaluate(const double* x, double* r) {
    const NetworkLayout& c = *layout_;
    last_component_errors_.clear();
    const States states{x};
    for (std::size_t k = 0; k < c.units.size(); ++k)
        evaluate_unit(k, states, r);
    for (const LoopFlowRow& l : c.loop_rows)
        evaluate_loop_row(l, x, r);
    for (const ConstraintRow& k : c.constraints)
        evaluate_constraint(k, x, r);
}

// Builds the map from a connection to the equations that read it, packed in two arrays: the
// readers of edge e are readers_[reader_start_[e]] up to, but not including,
// readers_[reader_start_[e + 1]]. A unit is stored as its index k, an extra row as -1 - extra,
// where the loop rows are counted first and the constraints after them. With two loop rows the
// first constraint is extra 2 and is stored as -3. It must run again whenever the layout changes.
void LoopSolver::index_readers() {
    const NetworkLayout& c = *layout_;
    const std::size_t edges = connections_.size();
    std::vector<std::vector<int>> by_edge(edges);
    auto add = [&](int edge, int reader) {
        if (edge < 0)
            return;
        std::vector<int>& list = by_edge[static_cast<std::size_t>(edge)];
        // A unit fed by its own outlet names the same edge twice; it is listed once.
        if (std::find(list.begin(), list.end(), reader) == list.end())
            list.push_back(reader);
    };
    for (std::size_t k = 0; k < c.units.size(); ++k)
        for (int e : {c.units[k].in[0], c.units[k].in[1], c.units[k].out[0], c.units[k].out[1]})
            add(e, static_cast<int>(k));
    int extra = 0;
    for (const LoopFlowRow& l : c.loop_rows)
        add(l.edge, -1 - extra++);
    for (const ConstraintRow& k : c.constraints)
        add(k.edge, -1 - extra++);
    reader_start_.assign(edges + 1, 0);
    readers_.clear();
    for (std::size_t e = 0; e < edges; ++e) {
        readers_.insert(readers_.end(), by_edge[e].begin(), by_edge[e].end());
        reader_start_[e + 1] = readers_.size();
    }
    // One stamp for each unit and each extra row. Stamps start at 0 and evaluate_partial raises
    // stamp_ before comparing, so the first call finds nothing marked as done.
    reader_stamp_.assign(c.units.size() + static_cast<std::size_t>(extra), 0);
    stamp_ = 0;
}

// Updates only the rows that depend on the given columns and leaves the other entries of r as the
// caller passed them, so r must already hold the residuals of the point the columns moved from.
// The cost then follows the few equations around a stream, not the size of the network. It needs
// index_readers to have run for the current layout.
void LoopSolver::evaluate_partial(const double* x, std::span<const Eigen::Index> columns,
                                  double* r) {
    const NetworkLayout& c = *layout_;
    const States states{x};
    const std::size_t units = c.units.size();
    ++stamp_;
    for (const Eigen::Index column : columns) {
        // The three unknowns of a stream share its readers: columns 6, 7 and 8 all lead to edge 2.
        const auto edge = static_cast<std::size_t>(column / 3);
        for (std::size_t i = reader_start_[edge]; i < reader_start_[edge + 1]; ++i) {
            const int reader = readers_[i];
            // Undoes the packing of index_readers. With four units, reader -1 has slot 4 and
            // reader -3 has slot 6.
            const std::size_t slot = reader >= 0 ? static_cast<std::size_t>(reader)
                                                 : units + static_cast<std::size_t>(-1 - reader);
            // The equation was already evaluated in this call, through another column or another
            // stream. Raising stamp_ at each call saves clearing the whole array.
            if (reader_stamp_[slot] == stamp_)
                continue;
            reader_stamp_[slot] = stamp_;
            if (reader >= 0) {
                evaluate_unit(static_cast<std::size_t>(reader), states, r);
            } else {
                const auto extra = static_cast<std::size_t>(-1 - reader);
                if (extra < c.loop_rows.size())
                    evaluate_loop_row(c.loop_rows[extra], x, r);
                else
                    evaluate_constraint(c.constraints[extra - c.loop_rows.size()], x, r);
            }
        }
    }
}

// Evaluates the full system at a given point, compiling first so that the vector has one entry for
// each row. The length check protects the evaluators, which index x through a bare pointer. solve
// uses it once more at the solution.
std::vector<double> LoopSolver::residuals(const std::vector<double>& x) {
    compile();
    if (x.size() != 3 * connections_.size())
        throw ValueError("The unknown vector has " + std::to_string(x.size()) +
                         " entries; this network has " + std::to_string(3 * connections_.size()) +
                         ".");
    std::vector<double> r(static_cast<std::size_t>(layout_->row_count), 0.0);
    evaluate(x.data(), r.data());
    return r;
}

std::vector<double> LoopSolver::initial_guess() {
    // The simple start serves one loop with a prescribed flow and no exchanger that can have its
    // cold side in another loop: one fluid and one mass flow hold for all streams.
    if (loops_.size() == 1 && !loops_.front()->mass_flow_solved &&
        std::none_of(layout_->units.begin(), layout_->units.end(),
                     [](const Unit& u) { return u.type->cold_side_loop; }))
        return orvane::initial_guess(*layout_, connections_, backend(),
                                     loops_.front()->mass_flow_kg_s);
    // Otherwise each unit and each stream gets the backend of its own loop, and each stream the
    // mass flow set for its loop as a first value, also where the network is to find that flow
    // itself.
    GuessFluids f;
    for (std::size_t k = 0; k < layout_->units.size(); ++k)
        f.unit_backends.push_back(&unit_backend(k));
    for (std::size_t e = 0; e < connections_.size(); ++e) {
        f.edge_backends.push_back(&backend_of_connection(e));
        f.edge_mass_flows_kg_s.push_back(
            loops_[static_cast<std::size_t>(edge_loop_[e])]->mass_flow_kg_s);
    }
    f.constraints_every_pass = true;
    return orvane::initial_guess(*layout_, connections_, f);
}

// Lets each model check its unit's settings, in unit order. No state is passed in, so the warnings
// do not depend on the solution and are collected before the start is guessed.
std::vector<SolveWarning> LoopSolver::input_warnings() const {
    std::vector<SolveWarning> warnings;
    for (const Unit& u : layout_->units) {
        WarningSink sink(u, warnings);
        model_of(u).check_inputs(u, sink);
    }
    return warnings;
}

// ---------------------------------------------------------------------------
// Results

OrderedMap<ComponentResult> LoopSolver::component_results(const std::vector<double>& x) {
    // Each model computes its figures from the solved states. The loop name is set after the
    // report, so it holds whatever the model wrote to the record. Results are keyed by component
    // id and follow unit order.
    OrderedMap<ComponentResult> results;
    const States states{x.data()};
    for (std::size_t k = 0; k < layout_->units.size(); ++k) {
        const Unit& u = layout_->units[k];
        const std::string id(u.id);
        ComponentResult res;
        res.component_id = id;
        res.name = std::string(u.name);
        res.kind = u.type->spec.kind;
        model_of(u).report(u, unit_backend(k), states, res);
        res.loop_name = loops_[static_cast<std::size_t>(unit_loop_[k])]->name;
        results.set(id, std::move(res));
    }
    return results;
}

// Pressure, enthalpy and mass flow are copied from the solution; the other properties are
// evaluated from pressure and enthalpy by the backend of the stream's loop. Because a state can be
// missing here, later readers such as wet_expander_warnings must check for it.
void LoopSolver::fill_states(SolveResult& result, const std::vector<double>& x) const {
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& s = *connections_[i];
        ThermoState st;
        try {
            st = backend_of_connection(i).state_ph_without_viscosity(x[3 * i], x[3 * i + 1]);
        } catch (const std::exception&) {
            continue;  // a state the model cannot evaluate gets no row
        }
        StateResult sr;
        sr.connection_id = s.id;
        sr.name = s.name;
        sr.from_name = comp_by_id_.at(s.from_component)->name;
        sr.to_name = comp_by_id_.at(s.to_component)->name;
        sr.P_kPa = x[3 * i];
        sr.T_C = st.T_C;
        sr.h_kJ_kg = x[3 * i + 1];
        sr.s_kJ_kgK = st.s_kJ_kgK;
        sr.rho_kg_m3 = st.rho_kg_m3;
        sr.v_m3_kg = st.v_m3_kg;
        sr.x = st.x;
        sr.mdot_kg_s = x[3 * i + 2];
        sr.phase = std::string(st.phase);
        sr.loop_name = loops_[static_cast<std::size_t>(edge_loop_[i])]->name;
        result.states.set(s.id, std::move(sr));
    }
}

// ---------------------------------------------------------------------------
// Solve

std::optional<std::string> LoopSolver::check_start(const std::vector<double>& x0,
                                                   const std::vector<double>& lower,
                                                   const std::vector<double>& upper) const {
    // Finds the first unknown of the start that lies outside its bounds and names it in the user's
    // terms. The position gives both parts: j = 7 has 7 % 3 = 1, the enthalpy, and 7 / 3 = 2, the
    // third connection.
    static const char* QUANTITY[] = {"pressure", "enthalpy", "mass flow"};
    static const char* UNIT[] = {"kPa", "kJ/kg", "kg/s"};
    for (std::size_t j = 0; j < x0.size(); ++j) {
        // Written as an inside test, so that a NaN, for which both comparisons are false, is
        // reported too.
        if (x0[j] >= lower[j] && x0[j] <= upper[j])
            continue;
        const std::size_t q = j % 3;
        return "The starting " + std::string(QUANTITY[q]) + " of " + connections_[j / 3]->name +
               " (" + format_shortest(x0[j]) + " " + UNIT[q] +
               ") lies outside the range the fluid model covers (" + format_shortest(lower[j]) +
               " to " + format_shortest(upper[j]) + " " + UNIT[q] +
               "); check the component settings that set it.";
    }
    return std::nullopt;
}

// Pressure and enthalpy limits come from the fluid of each stream's loop, so two streams of a
// coupled block can have different ranges; the mass flow limits are the same for all streams. The
// vectors use the order of the unknowns.
std::pair<std::vector<double>, std::vector<double>> LoopSolver::bounds() const {
    const std::size_t n = 3 * connections_.size();
    std::vector<BoundsHint> hints;
    for (const auto& b : backends_)
        hints.push_back(b->bounds_hint());
    std::vector<double> lower(n), upper(n);
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const BoundsHint& bounds = hints[static_cast<std::size_t>(edge_loop_[i])];
        lower[3 * i] = bounds.P_kPa.first;
        upper[3 * i] = bounds.P_kPa.second;
        lower[3 * i + 1] = bounds.h_kJ_kg.first;
        upper[3 * i + 1] = bounds.h_kJ_kg.second;
        lower[3 * i + 2] = MASS_FLOW_LOWER_KG_S;
        upper[3 * i + 2] = MASS_FLOW_UPPER_KG_S;
    }
    return {lower, upper};
}

JacobianSparsity LoopSolver::jacobian_sparsity() {
    compile();
    return layout_->sparsity();
}

// Turns the rank and the residual into a status. Rank is tested first: a model with free unknowns
// is reported as underconstrained even if its equations also clash, since its end point is not
// unique. Only a full-rank model is then split by the residual limit into overconstrained and
// solved. It sets jacobian_rank, which solve reads afterwards for the diagnosis.
void LoopSolver::classify(SolveResult& result, const LeastSquaresResult& fit,
                          const SingularValueFloors& floors) const {
    const int n = result.unknown_count;
    int rank = 0;
    const bool finite = fit.sparse
                            ? Eigen::Map<const Eigen::VectorXd>(fit.sparse_jacobian.valuePtr(),
                                                                fit.sparse_jacobian.nonZeros())
                                  .allFinite()
                            : fit.jacobian.allFinite();
    // Singular values of a matrix with NaN or infinity would mean nothing, so no rank is given.
    // The error leaves solve, and solve_project reports it.
    if (!finite)
        throw ValueError("The Jacobian at the solution holds values that are not finite numbers.");
    if (fit.sparse)
        rank = fit.sparse_jacobian.size() > 0 ? numerical_rank(fit.sparse_jacobian) : 0;
    else if (fit.jacobian.size() > 0)
        rank = numerical_rank(fit.jacobian, floors.plain);
    result.jacobian_rank = rank;

    const int equations = result.equation_count;
    const bool conflict = result.residual_rms > RESIDUAL_RMS_LIMIT;
    // With 12 unknowns and rank 10 the message speaks of 2 degrees of freedom.
    if (rank < n) {
        result.status = SolveStatus::Underconstrained;
        result.message =
            "The model has " + std::to_string(n - rank) +
            " unresolved degree(s) of freedom. Add independent boundary or component constraints.";
    } else if (conflict) {
        result.status = SolveStatus::Overconstrained;
        result.message =
            "The equations are fully ranked but cannot be satisfied simultaneously. Remove or "
            "revise "
            "conflicting constraints.";
    } else {
        result.status = SolveStatus::FullyConstrained;
        result.success = true;
        // A solved model can have more equations than unknowns as long as they agree: 14 equations
        // for 12 unknowns are reported as 2 redundant constraints.
        result.message = equations > n ? "Solved with " + std::to_string(equations - n) +
                                             " consistent redundant constraint(s)."
                                       : "All thermodynamic states are uniquely determined.";
    }
}

// Runs one network from topology check to summaries. Faulty topology and errors in the
// minimisation come back as results with their own status; errors from the guess or the reports
// pass through to the caller. The order matters: the Jacobian is judged before the diagnosis, and
// states and components are filled before the warnings and summaries that read them.
SolveResult LoopSolver::solve() {
    SolveResult result;
    if (loops_.size() == 1) {
        result.backend_name = backend().name;
        result.backend_note = backend().accuracy_note;
    } else {
        for (std::size_t l = 0; l < loops_.size(); ++l) {
            result.backend_name += (l ? " | " : "") + loops_[l]->name + ": " + backends_[l]->name;
            const std::string& note = backends_[l]->accuracy_note;
            // A note is added once, even when several loops use backends with the same note.
            if (!note.empty() && result.backend_note.find(note) == std::string::npos)
                result.backend_note += (result.backend_note.empty() ? "" : " ") + note;
        }
    }

    // The steps below assume that each stream has both its ends and each port its stream, so a
    // topology fault ends the solve before any guess is made.
    std::vector<std::string> topology = validate_topology();
    if (!topology.empty()) {
        result.status = SolveStatus::IncompleteTopology;
        result.message = "Connect every required port before solving.";
        result.issues = std::move(topology);
        return result;
    }
    result.warnings = input_warnings();

    const int n = 3 * static_cast<int>(connections_.size());
    result.unknown_count = n;
    // Stands outside the try below on purpose: a ParameterError must reach solve_project with its
    // component and key, from which the diagnosis is written. Caught below, it would be reduced to
    // its text.
    const std::vector<double> x0 = initial_guess();

    const auto [lower, upper] = bounds();

    LeastSquaresResult fit;
    int block_evaluations = 0;
    std::optional<std::string> failed_block;
    try {
        // Checked ahead of the minimiser so that the user reads which stream and which quantity is
        // out of range.
        if (auto outside = check_start(x0, lower, upper))
            throw ValueError(*outside);
        compile();

        LeastSquaresProblem problem;
        problem.residual_count = layout_->row_count;
        problem.lower = Eigen::Map<const Eigen::VectorXd>(lower.data(), n);
        problem.upper = Eigen::Map<const Eigen::VectorXd>(upper.data(), n);
        problem.residuals = [this](const Eigen::VectorXd& x, Eigen::VectorXd& out) {
            evaluate(x.data(), out.data());
        };
        problem.sparsity = jacobian_sparsity();
        // Comes after jacobian_sparsity, which compiles the layout again, so the reader lists
        // match the rows the minimiser will see.
        index_readers();
        problem.partial_residuals =
            [this](const Eigen::VectorXd& x, std::span<const Eigen::Index> columns,
                   Eigen::VectorXd& out) { evaluate_partial(x.data(), columns, out.data()); };

        LeastSquaresOptions options;
        options.ftol = 1e-11;
        options.xtol = 1e-11;
        options.gtol = 1e-11;
        options.max_nfev = MAX_RESIDUAL_EVALUATIONS;
        Eigen::VectorXd start = Eigen::Map<const Eigen::VectorXd>(x0.data(), n);
        // A large network whose equations form a chain of blocks is solved
        // block by block; the whole network's minimisation then starts at the
        // point that meets every block, which only confirms it and estimates
        // the Jacobian the rank and the diagnosis read. When a block cannot
        // be met the whole network is solved from the propagated start.
        if (n >= options.sparse_from_unknowns) {
            const BlockDecomposition structure = decompose_blocks(*problem.sparsity);
            // With a single block the block solve would only repeat the minimisation of the whole
            // network.
            if (structure.regular && structure.blocks.size() > 1) {
                BlockSolve blocks =
                    solve_in_blocks(structure, *problem.sparsity, x0, lower, upper, options);
                // Counted whether or not the blocks succeed, so the work statistics include an
                // abandoned attempt.
                block_evaluations = blocks.residual_evaluations;
                if (blocks.x)
                    start = std::move(*blocks.x);
                else
                    failed_block = describe_block(structure.blocks[blocks.failed], blocks.failed,
                                                  structure.blocks.size());
            }
        }
        fit = minimise_least_squares(problem, start, options);
    } catch (const std::exception& e) {
        result.status = SolveStatus::SolverError;
        result.message = e.what();
        result.issues = {e.what()};
        return result;
    }
    result.residual_evaluations = block_evaluations + fit.summary.residual_evaluations;
    result.jacobian_evaluations = fit.summary.jacobian_evaluations;

    // The residuals are evaluated afresh at the solution. Besides the vector itself this clears
    // the errors gathered at trial points, so the component errors reported below belong to the
    // final state.
    const std::vector<double> x(fit.x.data(), fit.x.data() + fit.x.size());
    const std::vector<double> r = residuals(x);
    result.equation_count = static_cast<int>(r.size());
    double sum_sq = 0.0;
    for (double v : r)
        sum_sq += v * v;
    // The root of the mean square, which does not grow with the number of equations: rows of 0.3
    // and 0.4 give sqrt(0.25 / 2), about 0.354.
    result.residual_rms = r.empty() ? 0.0 : std::sqrt(sum_sq / static_cast<double>(r.size()));

    const Eigen::MatrixXd& J = fit.jacobian;
    // One QR factor serves the rank and the diagnosis of a dense Jacobian.
    const SingularValueFloors floors =
        !fit.sparse && J.allFinite() ? singular_value_floors(J) : SingularValueFloors{};
    // A dense Jacobian with values that are not finite gets no QR factor and default floors;
    // classify then throws for it, so those floors are never read for a rank.
    classify(result, fit, floors);

    {
        std::vector<std::string_view> loop_names;
        for (const Loop* l : loops_)
            loop_names.push_back(l->name);
        // The rows' descriptions are read only to name clashing settings or
        // settings a user could drop that repeat others: without a clash,
        // and with no more rows than independent ones or none droppable,
        // the solve skips writing them.
        const bool rows_read =
            result.residual_rms > RESIDUAL_RMS_LIMIT ||
            (static_cast<int>(r.size()) > result.jacobian_rank && layout_->has_droppable_rows());
        // When the texts are skipped, blank entries still keep one RowInfo for each residual, so
        // rows and residuals stay parallel.
        const std::vector<RowInfo> rows =
            rows_read ? layout_->describe_rows(loop_names) : std::vector<RowInfo>(r.size());
        const bool open_boundary =
            std::any_of(layout_->units.begin(), layout_->units.end(),
                        [](const Unit& u) { return u.type->hints.open_boundary; });
        // A dense fit hands over its matrix and the unit-column floor from the shared factor. A
        // sparse fit passes a pointer to its own matrix and no floor, as none was computed.
        result.diagnosis = diagnose(
            {.jacobian = J,
             .residuals = r,
             .rank = result.jacobian_rank,
             .conflict = result.residual_rms > RESIDUAL_RMS_LIMIT,
             .rows = rows,
             .connections = connections_,
             .layout = *layout_,
             .component_errors = last_component_errors_,
             .open_boundary = open_boundary,
             .sparse_jacobian = fit.sparse ? &fit.sparse_jacobian : nullptr,
             .unit_column_floor = fit.sparse ? std::nullopt : std::optional(floors.unit_columns)});
    }

    // A failed block is mentioned only if the whole network could not be solved either; a solve
    // that succeeded from the propagated start needs no such hint. The line goes first, and when
    // the list grows past its limit the last entries are dropped.
    if (failed_block && !result.success) {
        result.diagnosis.insert(result.diagnosis.begin(),
                                "Solved block by block, the equations first fail in " +
                                    *failed_block +
                                    ": they cannot be met once the blocks before it are solved.");
        if (result.diagnosis.size() > MAX_DIAGNOSIS_LINES)
            result.diagnosis.resize(MAX_DIAGNOSIS_LINES);
    }

    // The states come before wet_expander_warnings, which looks up inlet states in the result, and
    // the components before temperature_cross_warnings and summarise_loops, which read their
    // figures.
    fill_states(result, x);
    result.components = component_results(x);
    temperature_cross_warnings(result);
    if (result.success)
        wet_expander_warnings(result);
    if (!result.success)
        result.issues.push_back(result.message);
    for (const auto& [id, detail] : last_component_errors_)
        result.issues.push_back("Invalid trial state - " + detail);
    summarise_loops(result);
    return result;
}

// Warns where an expander's inlet holds liquid, which the equations accept without complaint. A
// two-phase inlet is judged by its quality; an inlet without one is judged by the word "liquid" in
// its phase text. solve calls it for successful results only, since the states of an unsolved
// model settle nothing.
void LoopSolver::wet_expander_warnings(SolveResult& result) const {
    for (const Unit& u : layout_->units) {
        if (u.type->exergy != ExergyRole::Expander || u.in[0] < 0)
            continue;
        const StateResult* in =
            result.states.get(connections_[static_cast<std::size_t>(u.in[0])]->id);
        // fill_states leaves out a state that the property model could not evaluate.
        if (!in)
            continue;
        const bool wet = in->x && *in->x < MIN_TURBINE_INLET_QUALITY;
        const bool liquid = !in->x && in->phase.find("liquid") != std::string::npos;
        if (!wet && !liquid)
            continue;
        SolveWarning w;
        w.component = std::string(u.name);
        w.field = "Inlet quality";
        w.key = "x";
        // Single-phase liquid has no quality, so 0 is recorded as the given value.
        w.given = in->x.value_or(0.0);
        w.unphysical_state = true;
        w.message = std::string(u.name) + ": liquid reaches the turbine - its inlet " + in->name +
                    " is " + phase_words(in->phase) +
                    (in->x ? " (x = " + clean_number(*in->x, 4) + ")" : std::string()) +
                    ". Raise the temperature ahead of it or lower its inlet pressure.";
        result.warnings.push_back(std::move(w));
    }
}

// Solves the blocks one after another, each as a small least-squares problem in its own columns,
// with all other unknowns held at their current values in x. A solved block writes its values into
// x, and later blocks read them there, so the blocks must be taken in the order of the structure.
// The first block that cannot be met ends the run: failed holds its index and x stays empty.
// index_readers must have run, because large blocks use evaluate_partial.
LoopSolver::BlockSolve LoopSolver::solve_in_blocks(const BlockDecomposition& structure,
                                                   const JacobianSparsity& sparsity,
                                                   const std::vector<double>& x0,
                                                   const std::vector<double>& lower,
                                                   const std::vector<double>& upper,
                                                   const LeastSquaresOptions& options) {
    using Eigen::Index;
    const NetworkLayout& c = *layout_;
    const std::size_t units = c.units.size();
    // The evaluator of every row: a unit, then the loop rows and the
    // constraints, numbered as index_readers numbers them.
    std::vector<std::size_t> owner(static_cast<std::size_t>(c.row_count));
    // With four units and one loop row, the first constraint has owner 4 + 1 + 0 = 5.
    for (std::size_t k = 0; k < units; ++k)
        for (int i = 0; i < c.units[k].rows; ++i)
            owner[static_cast<std::size_t>(c.units[k].row + i)] = k;
    for (std::size_t l = 0; l < c.loop_rows.size(); ++l)
        owner[static_cast<std::size_t>(c.loop_rows[l].row)] = units + l;
    for (std::size_t k = 0; k < c.constraints.size(); ++k)
        owner[static_cast<std::size_t>(c.constraints[k].row)] = units + c.loop_rows.size() + k;

    BlockSolve out;
    std::vector<double> x = x0;
    std::vector<double> r(static_cast<std::size_t>(c.row_count), 0.0);
    // Maps a column of the network to its place in the current block, with -1 for columns outside
    // it. The entries are set at the start of each block and taken back at its end.
    std::vector<Index> local(x0.size(), -1);
    std::vector<std::size_t> owners;
    std::vector<Index> columns;
    for (std::size_t b = 0; b < structure.blocks.size(); ++b) {
        const EquationBlock& block = structure.blocks[b];
        const auto size = static_cast<Index>(block.columns.size());
        owners.clear();
        for (const Index row : block.rows)
            owners.push_back(owner[static_cast<std::size_t>(row)]);
        // A unit usually owns several rows of a block; without removing duplicates it would be
        // evaluated once for each of them.
        std::sort(owners.begin(), owners.end());
        owners.erase(std::unique(owners.begin(), owners.end()), owners.end());

        LeastSquaresProblem sub;
        sub.residual_count = static_cast<Index>(block.rows.size());
        sub.lower.resize(size);
        sub.upper.resize(size);
        Eigen::VectorXd y(size);
        for (Index i = 0; i < size; ++i) {
            const auto j = static_cast<std::size_t>(block.columns[static_cast<std::size_t>(i)]);
            local[j] = i;
            sub.lower[i] = lower[j];
            sub.upper[i] = upper[j];
            y[i] = x[j];
        }
        JacobianSparsity pattern;
        pattern.columns = size;
        // Keeps only the columns being solved for. In a block of columns 4 and 9, a row that reads
        // 3, 4 and 9 gets the local columns 0 and 1; column 3 is a constant here.
        for (const Index row : block.rows) {
            std::vector<Index> reads;
            for (const Index j : sparsity.row_columns[static_cast<std::size_t>(row)])
                if (local[static_cast<std::size_t>(j)] >= 0)
                    reads.push_back(local[static_cast<std::size_t>(j)]);
            pattern.row_columns.push_back(std::move(reads));
        }
        sub.sparsity = std::move(pattern);
        // The evaluators read full-length vectors, so a trial point of the block is written into x
        // before each evaluation.
        auto place = [&](const Eigen::VectorXd& v) {
            for (Index i = 0; i < size; ++i)
                x[static_cast<std::size_t>(block.columns[static_cast<std::size_t>(i)])] = v[i];
        };
        // An evaluator can also write rows that belong to other blocks; only the rows of this
        // block are copied out of r.
        auto gather = [&](Eigen::VectorXd& f) {
            for (std::size_t i = 0; i < block.rows.size(); ++i)
                f[static_cast<Index>(i)] = r[static_cast<std::size_t>(block.rows[i])];
        };
        // These functions capture locals of this pass by reference. That holds because sub is used
        // and dropped within the same pass of the loop.
        sub.residuals = [&](const Eigen::VectorXd& v, Eigen::VectorXd& f) {
            place(v);
            const States states{x.data()};
            for (const std::size_t o : owners) {
                if (o < units)
                    evaluate_unit(o, states, r.data());
                else if (o - units < c.loop_rows.size())
                    evaluate_loop_row(c.loop_rows[o - units], x.data(), r.data());
                else
                    evaluate_constraint(c.constraints[o - units - c.loop_rows.size()], x.data(),
                                        r.data());
            }
            gather(f);
        };
        // Small blocks do without partial evaluation; the size limit is the one that selects the
        // sparse method.
        if (size >= options.sparse_from_unknowns)
            sub.partial_residuals = [&](const Eigen::VectorXd& v, std::span<const Index> moved,
                                        Eigen::VectorXd& f) {
                place(v);
                // The minimiser names moved columns by their place in the block, while
                // evaluate_partial expects columns of the whole network.
                columns.clear();
                for (const Index i : moved)
                    columns.push_back(block.columns[static_cast<std::size_t>(i)]);
                evaluate_partial(x.data(), columns, r.data());
                gather(f);
            };

        bool met = false;
        try {
            const LeastSquaresResult fit = minimise_least_squares(sub, y, options);
            out.residual_evaluations += fit.summary.residual_evaluations;
            // Fixes the block at the point found, which need not be the last trial point left in
            // x.
            place(fit.x);
            const double rms =
                std::sqrt(fit.residuals.squaredNorm() / static_cast<double>(block.rows.size()));
            // Both conditions are needed: the run must have ended by itself, not at the evaluation
            // limit, and the block's residual must meet the same limit that classify applies to
            // the whole network.
            met = fit.summary.termination != LeastSquaresTermination::EvaluationLimit &&
                  rms <= RESIDUAL_RMS_LIMIT;
        } catch (const std::exception&) {
            // An error inside one block is not fatal; the caller falls back to the whole network.
            met = false;
        }
        // Only the entries of this block are reset, which is cheaper than clearing the whole map
        // for each block.
        for (const Index j : block.columns)
            local[static_cast<std::size_t>(j)] = -1;
        if (!met) {
            // The partly solved x is dropped and the caller keeps its original start, but the
            // evaluations spent so far are returned.
            out.failed = b;
            return out;
        }
    }
    out.x = Eigen::Map<const Eigen::VectorXd>(x.data(), static_cast<Index>(x.size()));
    return out;
}

// Names a block by what its equations come from: the component for a component's rows, the row's
// own description for the others. Names are listed once, in row order, so a unit with several rows
// appears a single time.
std::string LoopSolver::describe_block(const EquationBlock& block, std::size_t position,
                                       std::size_t count) const {
    std::vector<std::string_view> loop_names;
    for (const Loop* l : loops_)
        loop_names.push_back(l->name);
    const std::vector<RowInfo> rows = layout_->describe_rows(loop_names);
    std::vector<std::string> names;
    for (const Eigen::Index row : block.rows) {
        const RowInfo& info = rows[static_cast<std::size_t>(row)];
        std::string name =
            info.source == RowInfo::Source::Component
                ? std::string(layout_->units[static_cast<std::size_t>(info.unit)].name)
                : info.description;
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    constexpr std::size_t SHOWN = 5;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < SHOWN; ++i)
        list += (i ? ", " : "") + names[i];
    // Seven names become the first five followed by "and 2 more".
    if (names.size() > SHOWN)
        list += " and " + std::to_string(names.size() - SHOWN) + " more";
    // The position counts from 0 and is shown from 1.
    return "block " + std::to_string(position + 1) + " of " + std::to_string(count) + " (" + list +
           ")";
}

// For one loop the project summary and the loop summary are the same figures. For a coupled block
// each loop gets its own summary and the block a joint one, both told which exchangers carry heat
// into another loop.
void LoopSolver::summarise_loops(SolveResult& result) const {
    if (loops_.size() == 1) {
        result.summary = summarise(result.components);
        result.loop_summaries.set(loops_.front()->name, result.summary);
        return;
    }
    std::vector<std::string> names;
    for (const Loop* l : loops_)
        names.push_back(l->name);
    const CrossLoopExchangers cross = cross_loop_exchangers(project_);
    result.loop_summaries = coupled_loop_summaries(result.components, names, cross);
    result.summary = coupled_project_summary(result.components, cross);
}

// Maps each exchanger whose cold side runs in another loop to the name of that loop. Exchangers
// with no cold loop set, or with both sides in one loop, are left out, and so is one whose cold
// loop id matches no loop of the project.
CrossLoopExchangers cross_loop_exchangers(const Project& project) {
    CrossLoopExchangers cross;
    for (const Component& c : project.components) {
        if (!has_cold_side_loop(c.kind) || c.cold_loop_id.empty() || c.cold_loop_id == c.loop_id)
            continue;
        for (const Loop& l : project.loops)
            if (l.id == c.cold_loop_id)
                cross.set(c.id, l.name);
    }
    return cross;
}

// Warns for each exchanger whose smallest hot-to-cold temperature difference is zero or negative.
// The warnings are gathered first and then put ahead of those already in the result in one step,
// which keeps them in component order.
void temperature_cross_warnings(SolveResult& result) {
    std::vector<SolveWarning> crossed;
    for (const auto& [id, r] : result.components) {
        // The negated test also passes over a NaN difference, which says nothing about a cross.
        if (!r.exchanger || !(r.exchanger->min_dT_K <= 0.0))
            continue;
        const ExchangerFigures& f = *r.exchanger;
        SolveWarning w;
        w.component = r.name;
        w.field = "Minimum temperature difference";
        w.key = "min_dT_K";
        w.given = f.min_dT_K;
        w.temperature_cross = true;
        // A difference of -3.2 K is shown as 3.2 K colder, and a share of 0.25 as 25 %.
        // Subtracting from 0.0 instead of negating avoids a negative zero when the difference is
        // exactly 0.
        w.message = r.name + ": temperature cross - the hot stream is " +
                    clean_number(0.0 - f.min_dT_K) + " K colder than the cold stream at " +
                    clean_number(100.0 * f.min_dT_share) +
                    " % of the duty from the cold end, which no real exchanger does. Lower the "
                    "duty it is set to (a larger minimum temperature difference, "
                    "a lower effectiveness, duty or UA) or change the inlet temperatures.";
        crossed.push_back(std::move(w));
    }
    result.warnings.insert(result.warnings.begin(), crossed.begin(), crossed.end());
}

// ---------------------------------------------------------------------------
// The project

NetworkSolver::NetworkSolver(const Project& project, const Loop* loop)
    : NetworkSolver(project, loop, [](std::string_view fluid) { return get_backend(fluid); }) {}

// Decides how the project will be solved. A named loop is solved together with the loops that
// exchangers couple to it, or alone if there are none. Without a named loop, a project of one loop
// is taken whole; in any other project loop_solver_ stays empty, which makes solve go through
// solve_loops.
NetworkSolver::NetworkSolver(const Project& project, const Loop* loop,
                             BackendFactory backend_factory)
    : project_(project), backend_factory_(std::move(backend_factory)) {
    if (loop) {
        for (std::vector<const Loop*>& block : coupled_blocks(project_)) {
            // Compares addresses, so the loop must be an element of this project's own list, not a
            // copy. A loop found in no block is solved alone.
            if (std::find(block.begin(), block.end(), loop) == block.end())
                continue;
            if (block.size() > 1)
                loop_solver_ =
                    std::make_unique<LoopSolver>(project_, std::move(block), backend_factory_);
            break;
        }
        if (!loop_solver_)
            loop_solver_ = std::make_unique<LoopSolver>(project_, *loop, backend_factory_);
    } else if (project_.loops.size() == 1)
        loop_solver_ =
            std::make_unique<LoopSolver>(project_, project_.loops.front(), backend_factory_, true);
}

NetworkSolver::~NetworkSolver() = default;

SolveResult NetworkSolver::solve() {
    return loop_solver_ ? loop_solver_->solve() : solve_loops();
}

// Solves a project without a single chosen loop: checks all connections across the project, solves
// each coupled block on its own, and merges the results. The first block whose solver cannot be
// built ends the run with an error result, and the blocks solved before it are discarded.
SolveResult NetworkSolver::solve_loops() {
    SolveResult result;
    std::vector<const Loop*> populated;
    for (const Loop& l : project_.loops) {
        // A loop that holds only decorative components, or none, has nothing to solve.
        const bool has_physics = std::any_of(
            project_.components.begin(), project_.components.end(),
            [&](const Component& c) { return c.loop_id == l.id && !is_decorative(c.kind); });
        if (has_physics)
            populated.push_back(&l);
    }
    if (populated.empty()) {
        result.status = SolveStatus::IncompleteTopology;
        result.message = "Connect every required port before solving.";
        result.issues = {"Add at least one component."};
        return result;
    }

    std::map<std::string, const Component*, std::less<>> all_components;
    for (const Component& c : project_.components)
        all_components[c.id] = &c;
    std::vector<std::string> connection_issues;
    // These faults must be caught here: a LoopSolver takes only connections with both ends in its
    // scope, so a stream that crosses between separately solved loops would drop out of its list.
    // The loops compared are those of the ports, not of the components, because an exchanger's
    // second side can belong to another loop than the exchanger itself.
    for (const Connection& s : project_.connections) {
        const auto from = all_components.find(s.from_component);
        const auto to = all_components.find(s.to_component);
        if (from == all_components.end() || to == all_components.end())
            connection_issues.push_back(s.name + " references a missing component.");
        else if (port_loop_id(*from->second, s.from_port) != port_loop_id(*to->second, s.to_port))
            connection_issues.push_back(
                s.name + " crosses fluid-loop boundaries - a stream keeps one working fluid.");
    }
    if (!connection_issues.empty()) {
        result.status = SolveStatus::IncompleteTopology;
        result.message = "Fix the listed connection problems before solving.";
        result.issues = std::move(connection_issues);
        return result;
    }

    std::vector<BlockResult> loop_results;
    bool coupled = false;
    for (std::vector<const Loop*>& block : coupled_blocks(project_)) {
        // One populated loop is enough to keep a block. A loop that is only an exchanger's cold
        // side may have no component of its own, yet it must be solved with its partner.
        if (std::none_of(block.begin(), block.end(), [&](const Loop* l) {
                return std::find(populated.begin(), populated.end(), l) != populated.end();
            }))
            continue;
        std::string name;
        for (const Loop* l : block)
            name += (name.empty() ? "" : " + ") + l->name;
        std::unique_ptr<LoopSolver> solver;
        try {
            // Only the construction is guarded here. What solve throws travels on to
            // solve_project, where a ParameterError still has its details.
            solver = block.size() == 1
                         ? std::make_unique<LoopSolver>(project_, *block.front(), backend_factory_)
                         : std::make_unique<LoopSolver>(project_, block, backend_factory_);
        } catch (const std::exception& e) {
            const std::string prefixed = name + ": " + e.what();
            SolveResult failed;
            failed.status = SolveStatus::SolverError;
            // The loop names are needed in the message only if several loops have components; the
            // issue carries them in either case.
            failed.message = populated.size() > 1 ? prefixed : std::string(e.what());
            failed.issues = {prefixed};
            return failed;
        }
        coupled = coupled || block.size() > 1;
        loop_results.push_back({block, solver->solve()});
    }
    // One separate loop needs no merging, and its result is returned as it is. A coupled block
    // goes on even when it is the only one, because its project summary is formed below.
    if (loop_results.size() == 1 && !coupled)
        return std::move(loop_results.front().result);
    SolveResult merged = merge_loop_results(loop_results);
    const bool has_exchanger =
        std::any_of(project_.components.begin(), project_.components.end(),
                    [](const Component& c) { return has_cold_side_loop(c.kind); });
    if (has_exchanger) {
        // Loops in project order, then the plant's summary over all of them.
        OrderedMap<Summary> ordered;
        // Blocks can take loops out of project order: with A and C coupled, the blocks are A + C
        // and then B. Names without a merged summary are skipped.
        for (const Loop& l : project_.loops)
            if (const Summary* s = merged.loop_summaries.get(l.name))
                ordered.set(l.name, *s);
        merged.loop_summaries = std::move(ordered);
        merged.summary =
            coupled_project_summary(merged.components, cross_loop_exchangers(project_));
    }
    return merged;
}

// Groups the loops that must be solved together, using a union-find over loop positions. For loops
// 0 to 3 with exchangers joining 2 to 3 and then 0 to 2, parent[3] becomes 2 and parent[2] becomes
// 0, which gives the blocks {0, 2, 3} and {1}. Each loop lands in exactly one block, alone if
// nothing joins it. The pointers refer into project.loops and are valid only as long as that list
// is unchanged.
std::vector<std::vector<const Loop*>> coupled_blocks(const Project& project) {
    std::vector<const Loop*> loops;
    for (const Loop& l : project.loops)
        loops.push_back(&l);
    // Union of the loops each cross-loop exchanger joins.
    std::vector<std::size_t> parent(loops.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    auto find = [&](std::size_t i) {
        // Points each visited entry at its grandparent on the way up, which keeps later searches
        // short.
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    auto position = [&](std::string_view id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < loops.size(); ++i)
            if (loops[i]->id == id)
                return i;
        return std::nullopt;
    };
    for (const Component& c : project.components) {
        // An exchanger without a cold loop set joins nothing, and neither does one whose ids are
        // not found below.
        if (!has_cold_side_loop(c.kind) || c.cold_loop_id.empty())
            continue;
        const auto a = position(c.loop_id), b = position(c.cold_loop_id);
        if (a && b) {
            const std::size_t ra = find(*a), rb = find(*b);
            // The smaller position becomes the root, so a block's root is its first loop in
            // project order. If both sides already share a root, this assigns the root to itself
            // and changes nothing.
            parent[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    std::vector<std::vector<const Loop*>> blocks;
    std::vector<int> block_of(loops.size(), -1);
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const std::size_t root = find(i);
        // A block is opened when its first loop is met, so blocks follow the project order of
        // their first loops, and the loops inside a block keep project order too.
        if (block_of[root] < 0) {
            block_of[root] = static_cast<int>(blocks.size());
            blocks.emplace_back();
        }
        blocks[static_cast<std::size_t>(block_of[root])].push_back(loops[i]);
    }
    return blocks;
}

}  // namespace orvane
