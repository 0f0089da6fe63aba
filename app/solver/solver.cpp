#include "solver/solver.h"

#include <Eigen/Core>
#include <Eigen/QR>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/number_format.h"
#include "solver/least_squares.h"

namespace orvane {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double MACHINE_EPSILON = 2.220446049250313e-16;

// Component kinds as the equations tell them apart.
enum class Kind : std::uint8_t {
    Source,
    Sink,
    Boiler,
    Evaporator,
    Heater,
    Condenser,
    Cooler,
    Recuperator,
    HeatExchanger,
    Turbine,
    Pump,
    Compressor,
    Throttle,
    Pipe,
    Bend,
    Nozzle,
    Diffuser,
    Mixer,
    Splitter,
    Unknown,
};

Kind kind_of(std::string_view kind) {
    static const std::pair<std::string_view, Kind> KINDS[] = {
        {"Source", Kind::Source},
        {"Sink", Kind::Sink},
        {"Boiler", Kind::Boiler},
        {"Evaporator", Kind::Evaporator},
        {"Heater", Kind::Heater},
        {"Condenser", Kind::Condenser},
        {"Cooler", Kind::Cooler},
        {"Recuperator", Kind::Recuperator},
        {"Heat Exchanger", Kind::HeatExchanger},
        {"Turbine", Kind::Turbine},
        {"Pump", Kind::Pump},
        {"Compressor", Kind::Compressor},
        {"Throttle", Kind::Throttle},
        {"Pipe", Kind::Pipe},
        {"Bend", Kind::Bend},
        {"Nozzle", Kind::Nozzle},
        {"Diffuser", Kind::Diffuser},
        {"Mixer", Kind::Mixer},
        {"Splitter", Kind::Splitter},
    };
    for (const auto& [name, k] : KINDS)
        if (name == kind)
            return k;
    return Kind::Unknown;
}

double clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}
double floored_p(double P) {
    return std::max(P, P_FLOOR_KPA);
}

const char* error_type_name(const std::exception& e) {
    if (const auto* oe = dynamic_cast<const OrvaneError*>(&e))
        return oe->type_name();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "MemoryError";
    return "RuntimeError";
}

// Heater-type components carry an optional fixed mass flow, which adds a fourth
// equation; empty text counts as "not fixed".
double fixed_mass_flow(const ComponentParams& params) {
    return params.num_or_zero(ParamKey::mass_flow_kg_s, 0.0);
}

// Numerical rank: the number of singular values above
// max(rows, cols) · eps · σ₁ · 100.
//
// A full-rank Jacobian is the usual case, and it can be proved much more
// cheaply than by a Jacobi SVD: with J = QR, the smallest singular value is at
// least 1 / ‖R⁻¹‖_F, and σ₁ is at most ‖J‖_F. When that lower bound clears
// twice the largest possible tolerance plus the rounding of the
// factorisation, every singular value the SVD would compute lies above the
// tolerance, so the count is the column count. Otherwise the singular values
// are counted.
}  // namespace

int numerical_rank(const Eigen::MatrixXd& J) {
    const Eigen::Index m = J.rows(), n = J.cols();
    const double size = static_cast<double>(std::max(m, n));
    if (m >= n) {
        const double norm_f = J.norm();
        const Eigen::HouseholderQR<Eigen::MatrixXd> qr(J);
        const auto R = qr.matrixQR().topLeftCorner(n, n).triangularView<Eigen::Upper>();
        bool invertible = norm_f > 0.0;
        for (Eigen::Index i = 0; i < n && invertible; ++i)
            invertible = qr.matrixQR()(i, i) != 0.0;
        if (invertible) {
            const Eigen::MatrixXd inverse = R.solve(Eigen::MatrixXd::Identity(n, n));
            const double inverse_norm = inverse.norm();
            const double lower_bound = std::isfinite(inverse_norm) ? 1.0 / inverse_norm : 0.0;
            const double tol_bound = size * MACHINE_EPSILON * norm_f * 100.0;
            const double rounding = static_cast<double>(m * n) * MACHINE_EPSILON * norm_f;
            if (lower_bound > 2.0 * tol_bound + 2.0 * rounding)
                return static_cast<int>(n);
        }
    }
    const Eigen::VectorXd sigma = Eigen::JacobiSVD<Eigen::MatrixXd>(J).singularValues();
    const double largest = sigma.size() > 0 ? sigma(0) : 1.0;
    const double tol = size * MACHINE_EPSILON * largest * 100.0;
    int rank = 0;
    for (Eigen::Index k = 0; k < sigma.size(); ++k)
        if (sigma(k) > tol)
            ++rank;
    return rank;
}

// Per-solve data: each component with its kind, parameters read once and
// connection positions per port, and the layout of the residual rows.
struct NetworkSolver::Compiled {
    struct Unit {
        const Component* component = nullptr;
        Kind kind = Kind::Unknown;
        ComponentParams params;
        std::array<int, 2> in{-1, -1};   // connection positions of inlet ports 0 and 1
        std::array<int, 2> out{-1, -1};  // connection positions of outlet ports 0 and 1
        int row = 0;
        int rows = 0;
    };
    enum class ConstraintKey : std::uint8_t { P, h, T, s, x, mdot };
    struct Constraint {
        int edge = 0;
        ConstraintKey key = ConstraintKey::P;
        double value = 0.0;
        int row = 0;
    };

    std::vector<Unit> units;
    std::vector<Constraint> constraints;
    int loop_row = -1;  // row of the loop mass-flow equation, or -1
    int row_count = 0;
    bool laid_out = false;
    std::vector<double> x_buffer;
    std::vector<double> r_buffer;
    std::vector<unsigned char> failed;  // per unit, in the latest evaluation
};

// ---------------------------------------------------------------------------
// Records

JsonObject StateResult::to_row() const {
    JsonObject row;
    row.set("connection_id", connection_id);
    row.set("name", name);
    row.set("from_name", from_name);
    row.set("to_name", to_name);
    row.set("P_kPa", P_kPa);
    row.set("T_C", T_C);
    row.set("h_kJ_kg", h_kJ_kg);
    row.set("s_kJ_kgK", s_kJ_kgK);
    row.set("rho_kg_m3", rho_kg_m3);
    row.set("v_m3_kg", v_m3_kg);
    row.set("x", x ? JsonValue(*x) : JsonValue(nullptr));
    row.set("mdot_kg_s", mdot_kg_s);
    row.set("phase", phase);
    row.set("loop_name", loop_name);
    return row;
}

JsonObject ComponentResult::to_row() const {
    auto opt = [](const std::optional<double>& v) {
        return v ? JsonValue(*v) : JsonValue(nullptr);
    };
    JsonObject row;
    row.set("component_id", component_id);
    row.set("name", name);
    row.set("kind", kind);
    row.set("heat_kW", heat_kW);
    row.set("work_kW", work_kW);
    row.set("pressure_drop_kPa", pressure_drop_kPa);
    row.set("velocity_out_m_s", opt(velocity_out_m_s));
    row.set("reynolds", opt(reynolds));
    row.set("friction_factor", opt(friction_factor));
    row.set("minor_loss_K", opt(minor_loss_K));
    row.set("loop_name", loop_name);
    return row;
}

SolveResult solver_error_result(const std::string& text) {
    SolveResult r;
    r.success = false;
    r.status = std::string(STATUS_SOLVER_ERROR);
    r.message = text;
    r.issues = {text};
    return r;
}

SolveResult solve_project(const Project& project, const BackendFactory& backend_factory) {
    try {
        NetworkSolver solver(project, nullptr, backend_factory);
        return solver.solve();
    } catch (const std::exception& e) {
        return solver_error_result(e.what());
    }
}

SolveResult solve_project(const Project& project) {
    return solve_project(project, [](std::string_view fluid) { return get_backend(fluid); });
}

// ---------------------------------------------------------------------------
// Set-up

double NetworkSolver::_p_scale(double v) {
    return std::max(std::abs(v), 1000.0);
}
double NetworkSolver::_h_scale(double v) {
    return std::max(std::abs(v), 1000.0);
}
double NetworkSolver::_m_scale(double v) {
    return std::max(std::abs(v), 1.0);
}

NetworkSolver::NetworkSolver(const Project& project_, const Loop* loop_)
    : NetworkSolver(project_, loop_, [](std::string_view fluid) { return get_backend(fluid); }) {}

NetworkSolver::NetworkSolver(const Project& project_, const Loop* loop_,
                             BackendFactory backend_factory)
    : project(project_), loop(loop_), backend_factory_(std::move(backend_factory)) {
    const bool whole_project = loop == nullptr;
    if (whole_project && project.loops.size() == 1)
        loop = &project.loops.front();

    if (!whole_project) {
        for (const Component& c : project.components)
            if (c.loop_id == loop->id)
                components.push_back(&c);
        auto in_scope = [&](const std::string& id) {
            return std::any_of(components.begin(), components.end(),
                               [&](const Component* c) { return c->id == id; });
        };
        for (const Connection& s : project.connections)
            if (in_scope(s.from_component) && in_scope(s.to_component))
                connections.push_back(&s);
    } else {
        for (const Component& c : project.components)
            components.push_back(&c);
        for (const Connection& s : project.connections)
            connections.push_back(&s);
    }
    std::erase_if(components,
                  [](const Component* c) { return DECORATIVE_KINDS.contains(c->kind); });

    if (loop)
        backend = backend_factory_(loop->fluid);

    for (std::size_t i = 0; i < connections.size(); ++i)
        edge_index[connections[i]->id] = static_cast<int>(i);
    for (const Component* c : components)
        comp_by_id[c->id] = c;
    for (const Connection* s : connections) {
        outgoing[{s->from_component, s->from_port}] = s;
        incoming[{s->to_component, s->to_port}] = s;
    }

    const bool open_boundary =
        std::any_of(components.begin(), components.end(),
                    [](const Component* c) { return c->kind == "Source" || c->kind == "Sink"; });
    const bool mass_flow_constrained =
        std::any_of(connections.begin(), connections.end(),
                    [](const Connection* s) { return s->constraints.contains("mdot_kg_s"); });
    _apply_loop_mass_flow =
        loop && !connections.empty() && !open_boundary && !mass_flow_constrained;

    compiled_ = std::make_unique<Compiled>();
    compiled_->units.reserve(components.size());
    for (const Component* c : components) {
        Compiled::Unit u;
        u.component = c;
        u.kind = kind_of(c->kind);
        u.params = ComponentParams(c->properties);
        for (int port = 0; port < 2; ++port) {
            if (auto it = incoming.find({c->id, port}); it != incoming.end())
                u.in[port] = edge_index.at(it->second->id);
            if (auto it = outgoing.find({c->id, port}); it != outgoing.end())
                u.out[port] = edge_index.at(it->second->id);
        }
        compiled_->units.push_back(std::move(u));
    }
}

NetworkSolver::~NetworkSolver() = default;

std::vector<std::string> NetworkSolver::validate_topology() const {
    if (components.empty())
        return {"Add at least one component."};
    if (connections.empty())
        return {"Add at least one state connection."};
    std::vector<std::string> issues;
    for (const Connection* s : connections) {
        const auto from = comp_by_id.find(s->from_component);
        const auto to = comp_by_id.find(s->to_component);
        if (from == comp_by_id.end() || to == comp_by_id.end()) {
            issues.push_back(s->name + " references a missing component.");
            continue;
        }
        const ComponentSpec& from_spec = COMPONENT_SPECS.at(from->second->kind);
        const ComponentSpec& to_spec = COMPONENT_SPECS.at(to->second->kind);
        if (s->from_port < 0 || s->from_port > from_spec.outputs - 1)
            issues.push_back(s->name + " uses an invalid outlet port.");
        if (s->to_port < 0 || s->to_port > to_spec.inputs - 1)
            issues.push_back(s->name + " uses an invalid inlet port.");
    }
    for (const Component* c : components) {
        const ComponentSpec& spec = COMPONENT_SPECS.at(c->kind);
        for (int port = 0; port < spec.inputs; ++port)
            if (!incoming.contains({c->id, port}))
                issues.push_back(c->name + ": inlet " + std::to_string(port + 1) +
                                 " is not connected.");
        for (int port = 0; port < spec.outputs; ++port)
            if (!outgoing.contains({c->id, port}))
                issues.push_back(c->name + ": outlet " + std::to_string(port + 1) +
                                 " is not connected.");
    }
    return issues;
}

std::array<double, 3> NetworkSolver::_edge_values(const std::vector<double>& x,
                                                  const Connection& connection) const {
    const std::size_t i = static_cast<std::size_t>(edge_index.at(connection.id));
    return {x.at(3 * i), x.at(3 * i + 1), x.at(3 * i + 2)};
}

std::pair<std::vector<const Connection*>, std::vector<const Connection*>>
NetworkSolver::_component_edges(const Component& component) const {
    const ComponentSpec& spec = COMPONENT_SPECS.at(component.kind);
    std::pair<std::vector<const Connection*>, std::vector<const Connection*>> edges;
    for (int port = 0; port < spec.inputs; ++port)
        edges.first.push_back(incoming.at({component.id, port}));
    for (int port = 0; port < spec.outputs; ++port)
        edges.second.push_back(outgoing.at({component.id, port}));
    return edges;
}

int NetworkSolver::_expected_component_equations(const Component& component) const {
    const Kind k = kind_of(component.kind);
    switch (k) {
        case Kind::Source:
            return 3;
        case Kind::Sink:
            return 0;
        case Kind::Mixer:
            return 3;
        case Kind::Splitter:
        case Kind::Recuperator:
            return 6;
        case Kind::Boiler:
        case Kind::Heater:
        case Kind::Evaporator:
            return fixed_mass_flow(ComponentParams(component.properties)) > 0.0 ? 4 : 3;
        default:
            return 3;
    }
}

void NetworkSolver::_compile() {
    Compiled& c = *compiled_;
    if (c.laid_out)
        return;
    int row = 0;
    for (Compiled::Unit& u : c.units) {
        u.row = row;
        switch (u.kind) {
            case Kind::Source:
                u.rows = 3;
                break;
            case Kind::Sink:
                u.rows = 0;
                break;
            case Kind::Mixer:
                u.rows = 3;
                break;
            case Kind::Splitter:
            case Kind::Recuperator:
                u.rows = 6;
                break;
            case Kind::Boiler:
            case Kind::Heater:
            case Kind::Evaporator:
                u.rows = fixed_mass_flow(u.params) > 0.0 ? 4 : 3;
                break;
            default:
                u.rows = 3;
                break;
        }
        row += u.rows;
    }
    if (_apply_loop_mass_flow)
        c.loop_row = row++;
    for (std::size_t e = 0; e < connections.size(); ++e) {
        for (const auto& [key, value] : connections[e]->constraints) {
            Compiled::ConstraintKey k;
            if (key == "P_kPa")
                k = Compiled::ConstraintKey::P;
            else if (key == "h_kJ_kg")
                k = Compiled::ConstraintKey::h;
            else if (key == "T_C")
                k = Compiled::ConstraintKey::T;
            else if (key == "s_kJ_kgK")
                k = Compiled::ConstraintKey::s;
            else if (key == "x")
                k = Compiled::ConstraintKey::x;
            else if (key == "mdot_kg_s")
                k = Compiled::ConstraintKey::mdot;
            else
                continue;  // an unrecognised key adds no equation
            c.constraints.push_back({static_cast<int>(e), k, value, row++});
        }
    }
    c.row_count = row;
    c.x_buffer.assign(3 * connections.size(), 0.0);
    c.r_buffer.assign(static_cast<std::size_t>(row), 0.0);
    c.failed.assign(c.units.size(), 0);
    c.laid_out = true;
}

// ---------------------------------------------------------------------------
// Residuals

namespace {

// Residual rows of one component at the unknown vector x, written to r.
// Throws where a parameter or a property call fails; the caller penalises.
void component_equations(const FluidBackend& backend, Kind kind, const ComponentParams& p,
                         const std::array<int, 2>& in, const std::array<int, 2>& out,
                         const double* x, double* r) {
    using S = NetworkSolver;
    auto P = [&](int e) { return x[3 * e]; };
    auto H = [&](int e) { return x[3 * e + 1]; };
    auto M = [&](int e) { return x[3 * e + 2]; };

    switch (kind) {
        case Kind::Sink:
            return;
        case Kind::Source: {
            const int o = out[0];
            const double Pset = p.num(ParamKey::P_out_kPa, 100.0);
            const double Tset = p.num(ParamKey::T_out_C, 25.0);
            const double mset = std::max(p.num(ParamKey::mass_flow_kg_s, 1.0), 1e-12);
            const double hset = backend.h_pt(Pset, Tset);
            r[0] = (P(o) - Pset) / S::_p_scale(Pset);
            r[1] = (H(o) - hset) / S::_h_scale(hset);
            r[2] = (M(o) - mset) / S::_m_scale(mset);
            return;
        }
        case Kind::Recuperator: {
            const int hi = in[0], ci = in[1], ho = out[0], co = out[1];
            const double dph = std::max(0.0, p.num(ParamKey::hot_pressure_drop_kPa, 0.0));
            const double dpc = std::max(0.0, p.num(ParamKey::cold_pressure_drop_kPa, 0.0));
            const InletState hot(backend, P(hi), H(hi));
            const InletState cold(backend, P(ci), H(ci));
            const double q =
                recuperator_duty(hot, P(hi), H(hi), M(hi), cold, P(ci), H(ci), M(ci), p);
            const double hht = H(hi) - q / std::max(std::abs(M(hi)), 1e-08);
            const double hct = H(ci) + q / std::max(std::abs(M(ci)), 1e-08);
            r[0] = (M(ho) - M(hi)) / S::_m_scale(M(hi));
            r[1] = (M(co) - M(ci)) / S::_m_scale(M(ci));
            r[2] = (P(ho) - (P(hi) - dph)) / S::_p_scale(P(hi));
            r[3] = (P(co) - (P(ci) - dpc)) / S::_p_scale(P(ci));
            r[4] = (H(ho) - hht) / S::_h_scale(hht);
            r[5] = (H(co) - hct) / S::_h_scale(hct);
            return;
        }
        case Kind::Mixer: {
            const int a = in[0], b = in[1], o = out[0];
            const double dp = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
            const double Pt = std::min(P(a), P(b)) - dp;
            r[0] = (M(o) - M(a) - M(b)) / S::_m_scale(M(o));
            r[1] = (P(o) - Pt) / S::_p_scale(Pt);
            // Energy-flow balance in kW.
            r[2] =
                (H(o) * M(o) - H(a) * M(a) - H(b) * M(b)) / std::max(std::abs(H(o) * M(o)), 1000.0);
            return;
        }
        case Kind::Splitter: {
            const int i = in[0], a = out[0], b = out[1];
            const double f = clamp(p.num(ParamKey::split_fraction, 0.5), 0.0, 1.0);
            const double dp = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
            r[0] = (M(a) - f * M(i)) / S::_m_scale(M(i));
            r[1] = (M(b) - (1.0 - f) * M(i)) / S::_m_scale(M(i));
            r[2] = (P(a) - (P(i) - dp)) / S::_p_scale(P(i));
            r[3] = (P(b) - (P(i) - dp)) / S::_p_scale(P(i));
            r[4] = (H(a) - H(i)) / S::_h_scale(H(i));
            r[5] = (H(b) - H(i)) / S::_h_scale(H(i));
            return;
        }
        default:
            break;
    }

    // Single-stream kinds: the inlet state is evaluated first, whatever the kind.
    const int i = in[0], o = out[0];
    const double Pi = P(i), hi = H(i), mi = M(i), Po = P(o), ho = H(o), mo = M(o);
    const InletState inlet(backend, Pi, hi);
    const ThermoState& st_in = inlet.get();
    const double mass_row = (mo - mi) / S::_m_scale(mi);

    switch (kind) {
        case Kind::Boiler:
        case Kind::Heater:
        case Kind::Evaporator: {
            const double dp = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
            const double eta = std::max(p.num(ParamKey::efficiency, 1.0), 1e-06);
            const double Q = p.num(ParamKey::duty_kW, 0.0);
            const double quality = p.num(ParamKey::outlet_quality, 1.0);
            const double T_out = p.num(ParamKey::T_out_C, 300.0);
            const double mset = fixed_mass_flow(p);
            double ht;
            if (p.outlet_mode == OutletMode::Duty)
                ht = hi + eta * Q /
                              std::max(std::abs(mi),
                                       1e-08);  // the stream receives eta times the heat input
            else if (p.outlet_mode == OutletMode::Quality)
                ht = backend.h_px(floored_p(Po), quality);
            else
                ht = backend.h_pt(floored_p(Po), T_out);
            r[0] = mass_row;
            r[1] = (Po - (Pi - dp)) / S::_p_scale(Pi);
            r[2] = (ho - ht) / S::_h_scale(ht);
            if (mset > 0.0)
                r[3] = (mi - mset) / S::_m_scale(mset);
            return;
        }
        case Kind::Cooler:
        case Kind::Condenser: {
            const double dp = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
            const double Q = p.num(ParamKey::duty_kW, 0.0);
            const double quality = p.num(ParamKey::outlet_quality, 0.0);
            const double T_out = p.num(ParamKey::T_out_C, 30.0);
            double ht;
            if (p.outlet_mode == OutletMode::Duty)
                ht = hi - Q / std::max(std::abs(mi), 1e-08);  // a positive duty removes heat
            else if (p.outlet_mode == OutletMode::Quality)
                ht = backend.h_px(floored_p(Po), quality);
            else
                ht = backend.h_pt(floored_p(Po), T_out);
            r[0] = mass_row;
            r[1] = (Po - (Pi - dp)) / S::_p_scale(Pi);
            r[2] = (ho - ht) / S::_h_scale(ht);
            return;
        }
        case Kind::HeatExchanger: {
            const double dp = std::max(0.0, p.num(ParamKey::pressure_drop_kPa, 0.0));
            const double Q = p.num(ParamKey::duty_kW, 0.0);
            const double T_out = p.num(ParamKey::T_out_C, 200.0);
            const double ht = p.outlet_mode == OutletMode::Duty
                                  ? hi + Q / std::max(std::abs(mi), 1e-08)
                                  : backend.h_pt(floored_p(Po), T_out);
            r[0] = mass_row;
            r[1] = (Po - (Pi - dp)) / S::_p_scale(Pi);
            r[2] = (ho - ht) / S::_h_scale(ht);
            return;
        }
        case Kind::Turbine:
        case Kind::Nozzle: {
            const bool turbine = kind == Kind::Turbine;
            const double Pset =
                std::max(p.num(ParamKey::P_out_kPa, turbine ? 10.0 : 100.0), P_FLOOR_KPA);
            const double eta =
                clamp(p.num(ParamKey::eta_isentropic, turbine ? 0.88 : 0.9), 0.0001, 1.0);
            const double hs = backend.h_ps(Pset, st_in.s_kJ_kgK);
            const double ht = hi - eta * (hi - hs);
            r[0] = mass_row;
            r[1] = (Po - Pset) / S::_p_scale(Pset);
            r[2] = (ho - ht) / S::_h_scale(ht);
            return;
        }
        case Kind::Pump:
        case Kind::Compressor:
        case Kind::Diffuser: {
            const bool diffuser = kind == Kind::Diffuser;
            const double Pset =
                std::max(p.num(ParamKey::P_out_kPa, diffuser ? 300.0 : 1000.0), P_FLOOR_KPA);
            const double eta =
                clamp(p.num(ParamKey::eta_isentropic, diffuser ? 0.9 : 0.82), 0.0001, 1.0);
            const double hs = backend.h_ps(Pset, st_in.s_kJ_kgK);
            const double ht = hi + (hs - hi) / eta;
            r[0] = mass_row;
            r[1] = (Po - Pset) / S::_p_scale(Pset);
            r[2] = (ho - ht) / S::_h_scale(ht);
            return;
        }
        case Kind::Throttle: {
            const double Pset = std::max(p.num(ParamKey::P_out_kPa, 100.0), P_FLOOR_KPA);
            r[0] = mass_row;
            r[1] = (Po - Pset) / S::_p_scale(Pset);
            r[2] = (ho - hi) / S::_h_scale(hi);
            return;
        }
        case Kind::Pipe: {
            const double dp = pipe_drop(inlet, mi, p).dp_kPa;
            const double qloss = std::max(0.0, p.num(ParamKey::heat_loss_kW, 0.0));
            const double dz = p.num_or_zero(ParamKey::elevation_change_m, 0.0);
            // Potential energy in kJ/kg: a riser lowers the outlet enthalpy.
            const double ht = hi - qloss / std::max(std::abs(mi), 1e-08) - G_M_S2 * dz / 1000.0;
            r[0] = mass_row;
            r[1] = (Po - (Pi - dp)) / S::_p_scale(Pi);
            r[2] = (ho - ht) / S::_h_scale(ht);
            return;
        }
        case Kind::Bend: {
            const double dp = bend_drop(inlet, mi, p);
            r[0] = mass_row;
            r[1] = (Po - (Pi - dp)) / S::_p_scale(Pi);
            r[2] = (ho - hi) / S::_h_scale(hi);
            return;
        }
        default:
            // A kind the catalogue does not know never reaches the equations:
            // the topology check fails on it first.
            throw KeyError("", "Unknown component kind.");
    }
}

}  // namespace

void NetworkSolver::_evaluate(const double* x, double* r) {
    Compiled& c = *compiled_;
    _last_component_errors.clear();
    for (std::size_t k = 0; k < c.units.size(); ++k) {
        const Compiled::Unit& u = c.units[k];
        double* rows = r + u.row;
        try {
            component_equations(*backend, u.kind, u.params, u.in, u.out, x, rows);
        } catch (const std::exception& e) {
            std::fill(rows, rows + u.rows, PENALTY);
            const Component& comp = *u.component;
            _last_component_errors.set(comp.id, comp.name + " (" + comp.kind +
                                                    "): " + error_type_name(e) + ": " + e.what());
        }
    }
    if (c.loop_row >= 0) {
        // In a closed loop the mass balances fix every flow relative to the
        // others; this equation fixes their common level.
        const double L = loop->mass_flow_kg_s;
        r[c.loop_row] = (x[2] - L) / _m_scale(L);
    }
    for (const Compiled::Constraint& k : c.constraints) {
        const double P = x[3 * k.edge], h = x[3 * k.edge + 1], m = x[3 * k.edge + 2];
        const double t = k.value;
        double& out = r[k.row];
        try {
            switch (k.key) {
                case Compiled::ConstraintKey::P:
                    out = (P - t) / _p_scale(t);
                    break;
                case Compiled::ConstraintKey::h:
                    out = (h - t) / _h_scale(t);
                    break;
                case Compiled::ConstraintKey::mdot:
                    out = (m - t) / _m_scale(t);
                    break;
                case Compiled::ConstraintKey::T: {
                    const double ht = backend->h_pt(floored_p(P), t);
                    out = (h - ht) / _h_scale(ht);
                    break;
                }
                case Compiled::ConstraintKey::s: {
                    const double ht = backend->h_ps(floored_p(P), t);
                    out = (h - ht) / _h_scale(ht);
                    break;
                }
                case Compiled::ConstraintKey::x: {
                    const double ht = backend->h_px(floored_p(P), t);
                    out = (h - ht) / _h_scale(ht);
                    break;
                }
            }
        } catch (const std::exception&) {
            out = PENALTY;
        }
    }
}

std::vector<double> NetworkSolver::residuals(const std::vector<double>& x) {
    _compile();
    if (x.size() != 3 * connections.size())
        throw ValueError("The unknown vector has " + std::to_string(x.size()) +
                         " entries; this network has " + std::to_string(3 * connections.size()) +
                         ".");
    std::vector<double> r(static_cast<std::size_t>(compiled_->row_count), 0.0);
    _evaluate(x.data(), r.data());
    return r;
}

// ---------------------------------------------------------------------------
// Initial guess

std::vector<double> NetworkSolver::_initial_guess() {
    const std::size_t n = connections.size();
    std::vector<double> x(3 * n, 0.0);
    double h_default = 500.0;
    try {
        h_default = backend->h_pt(100.0, 50.0);
    } catch (const std::exception&) {
    }
    const double m_default = std::max(loop ? loop->mass_flow_kg_s : 1.0, 1e-08);
    for (std::size_t i = 0; i < n; ++i) {
        x[3 * i] = 100.0;
        x[3 * i + 1] = h_default;
        x[3 * i + 2] = m_default;
    }

    // Writes the given finite values of a connection's guess.
    auto set_edge = [&](int e, std::optional<double> P, std::optional<double> h,
                        std::optional<double> m) {
        if (e < 0)
            return;
        const std::size_t i = static_cast<std::size_t>(e);
        if (P && std::isfinite(*P))
            x[3 * i] = std::max(*P, P_FLOOR_KPA);
        if (h && std::isfinite(*h))
            x[3 * i + 1] = *h;
        if (m && std::isfinite(*m))
            x[3 * i + 2] = std::max(*m, 1e-08);
    };
    auto P = [&](int e) { return x[3 * static_cast<std::size_t>(e)]; };
    auto H = [&](int e) { return x[3 * static_cast<std::size_t>(e) + 1]; };
    auto M = [&](int e) { return x[3 * static_cast<std::size_t>(e) + 2]; };
    const FluidBackend& b = *backend;

    // Seeding: what boundaries and pressure-setting machines fix outright.
    for (const Compiled::Unit& u : compiled_->units) {
        const ComponentParams& p = u.params;
        switch (u.kind) {
            case Kind::Source: {
                const double Ps = p.num(ParamKey::P_out_kPa, 100.0);
                const double Ts = p.num(ParamKey::T_out_C, 25.0);
                const double ms = p.num(ParamKey::mass_flow_kg_s, 1.0);
                double hs = h_default;
                try {
                    hs = b.h_pt(Ps, Ts);
                } catch (const std::exception&) {
                }
                set_edge(u.out[0], Ps, hs, ms);
                break;
            }
            case Kind::Pump:
            case Kind::Compressor:
            case Kind::Turbine:
            case Kind::Nozzle:
            case Kind::Diffuser:
            case Kind::Throttle:
                set_edge(u.out[0], p.num(ParamKey::P_out_kPa, 100.0), {}, {});
                break;
            default:
                break;
        }
    }

    // Propagation: forward passes in project order that imitate each balance.
    // A pass is a pure function of the vector it starts from, so once a pass
    // leaves every entry unchanged the remaining passes would too: stopping
    // there gives exactly the vector of all twelve passes.
    std::vector<double> before(x.size());
    for (int pass = 0; pass < GUESS_PASSES; ++pass) {
        std::copy(x.begin(), x.end(), before.begin());
        for (const Compiled::Unit& u : compiled_->units) {
            const ComponentParams& p = u.params;
            switch (u.kind) {
                case Kind::Source:
                case Kind::Sink:
                case Kind::Unknown:
                    continue;
                case Kind::Recuperator: {
                    const int hi = u.in[0], ci = u.in[1];
                    double q;
                    try {
                        const InletState hot(b, P(hi), H(hi));
                        const InletState cold(b, P(ci), H(ci));
                        q = recuperator_duty(hot, P(hi), H(hi), M(hi), cold, P(ci), H(ci), M(ci),
                                             p);
                    } catch (const ParameterError&) {
                        throw;
                    } catch (const std::exception&) {
                        const double eps = clamp(p.num(ParamKey::effectiveness, 0.8), 0.0, 1.0);
                        q = eps * std::max(0.0, std::min(std::abs(M(hi)), std::abs(M(ci))) *
                                                    (H(hi) - H(ci)));
                    }
                    const double Phi = P(hi), hhi = H(hi), mhi = M(hi);
                    const double Pci = P(ci), hci = H(ci), mci = M(ci);
                    const double dph = p.num(ParamKey::hot_pressure_drop_kPa, 0.0);
                    const double dpc = p.num(ParamKey::cold_pressure_drop_kPa, 0.0);
                    set_edge(u.out[0], Phi - dph, hhi - q / std::max(std::abs(mhi), 1e-08), mhi);
                    set_edge(u.out[1], Pci - dpc, hci + q / std::max(std::abs(mci), 1e-08), mci);
                    continue;
                }
                case Kind::Mixer: {
                    const int a = u.in[0], c = u.in[1];
                    const double m = M(a) + M(c);
                    const double Pm =
                        std::min(P(a), P(c)) - p.num(ParamKey::pressure_drop_kPa, 0.0);
                    const double hm = (H(a) * M(a) + H(c) * M(c)) / std::max(m, 1e-08);
                    set_edge(u.out[0], Pm, hm, m);
                    continue;
                }
                case Kind::Splitter: {
                    const int i = u.in[0];
                    const double f = p.num(ParamKey::split_fraction, 0.5);
                    const double dp = p.num(ParamKey::pressure_drop_kPa, 0.0);
                    const double Pi = P(i), hi = H(i), mi = M(i);
                    set_edge(u.out[0], Pi - dp, hi, f * mi);
                    set_edge(u.out[1], Pi - dp, hi, (1.0 - f) * mi);
                    continue;
                }
                default:
                    break;
            }

            // Single-stream kinds. A property failure leaves this outlet's
            // guess as it was for the pass; a bad parameter ends the solve.
            const int i = u.in[0], o = u.out[0];
            const double Pi = P(i), hi = H(i);
            double mi = M(i);
            double Po = P(o);
            try {
                const InletState inlet(b, Pi, hi);
                switch (u.kind) {
                    case Kind::Pipe:
                        Po = std::max(
                            P_FLOOR_KPA,
                            Pi - (p.darcy_weisbach ? pipe_drop(inlet, mi, p).dp_kPa
                                                   : p.num(ParamKey::pressure_drop_kPa, 0.0)));
                        break;
                    case Kind::Bend:
                        Po = std::max(P_FLOOR_KPA, Pi - bend_drop(inlet, mi, p));
                        break;
                    case Kind::Boiler:
                    case Kind::Heater:
                    case Kind::Evaporator:
                    case Kind::Cooler:
                    case Kind::Condenser:
                    case Kind::HeatExchanger:
                        Po = std::max(P_FLOOR_KPA, Pi - p.num(ParamKey::pressure_drop_kPa, 0.0));
                        break;
                    default:
                        break;
                }
                double ho = hi;
                switch (u.kind) {
                    case Kind::Boiler:
                    case Kind::Heater:
                    case Kind::Evaporator: {
                        if (p.outlet_mode == OutletMode::Temperature)
                            ho = b.h_pt(Po, p.num(ParamKey::T_out_C, 300.0));
                        else if (p.outlet_mode == OutletMode::Quality)
                            ho = b.h_px(Po, p.num(ParamKey::outlet_quality, 1.0));
                        else
                            ho = hi + p.num(ParamKey::efficiency, 1.0) *
                                          p.num(ParamKey::duty_kW, 0.0) / std::max(mi, 1e-08);
                        const double mset = fixed_mass_flow(p);
                        if (mset > 0.0) {
                            mi = mset;
                            set_edge(i, {}, {}, mset);
                        }
                        break;
                    }
                    case Kind::Cooler:
                    case Kind::Condenser:
                        if (p.outlet_mode == OutletMode::Temperature)
                            ho = b.h_pt(Po, p.num(ParamKey::T_out_C, 30.0));
                        else if (p.outlet_mode == OutletMode::Quality)
                            ho = b.h_px(Po, p.num(ParamKey::outlet_quality, 0.0));
                        else
                            ho = hi - p.num(ParamKey::duty_kW, 0.0) / std::max(mi, 1e-08);
                        break;
                    case Kind::HeatExchanger:
                        ho = p.outlet_mode == OutletMode::Duty
                                 ? hi + p.num(ParamKey::duty_kW, 0.0) / std::max(mi, 1e-08)
                                 : b.h_pt(Po, p.num(ParamKey::T_out_C, 200.0));
                        break;
                    case Kind::Turbine:
                    case Kind::Nozzle: {
                        const double eta =
                            p.num(ParamKey::eta_isentropic, u.kind == Kind::Turbine ? 0.88 : 0.9);
                        const double hs = b.h_ps(Po, b.state_ph_without_viscosity(Pi, hi).s_kJ_kgK);
                        ho = hi - eta * (hi - hs);
                        break;
                    }
                    case Kind::Pump:
                    case Kind::Compressor:
                    case Kind::Diffuser: {
                        const double eta = std::max(0.0001, p.num(ParamKey::eta_isentropic, 0.82));
                        const double hs = b.h_ps(Po, b.state_ph_without_viscosity(Pi, hi).s_kJ_kgK);
                        ho = hi + (hs - hi) / eta;
                        break;
                    }
                    default:
                        break;  // pipe, bend and throttle keep the enthalpy
                }
                set_edge(o, Po, ho, mi);
            } catch (const ParameterError&) {
                throw;
            } catch (const std::exception&) {
            }
        }
        if (std::memcmp(x.data(), before.data(), x.size() * sizeof(double)) == 0)
            break;
    }

    // State constraints override the propagated guess.
    for (std::size_t e = 0; e < n; ++e) {
        const ConstraintMap& cons = connections[e]->constraints;
        if (cons.empty())
            continue;
        const int edge = static_cast<int>(e);
        const double Pc = cons.contains("P_kPa") ? *cons.get("P_kPa") : P(edge);
        const double mc = cons.contains("mdot_kg_s") ? *cons.get("mdot_kg_s") : M(edge);
        double hc = H(edge);
        try {
            if (const double* v = cons.get("h_kJ_kg"))
                hc = *v;
            else if (const double* t = cons.get("T_C"))
                hc = b.h_pt(Pc, *t);
            else if (const double* s = cons.get("s_kJ_kgK"))
                hc = b.h_ps(Pc, *s);
            else if (const double* q = cons.get("x"))
                hc = b.h_px(Pc, *q);
        } catch (const std::exception&) {
        }
        set_edge(edge, Pc, hc, mc);
    }
    return x;
}

// ---------------------------------------------------------------------------
// Hydraulics through this solver's backend

PipeDrop NetworkSolver::_pipe_drop(double P_in, double h_in, double mdot,
                                   const PropertyMap& props) const {
    return pipe_drop(InletState(*backend, P_in, h_in), mdot, ComponentParams(props));
}

BendCoefficient NetworkSolver::_bend_K(double P_in, double h_in, double mdot,
                                       const PropertyMap& props) const {
    return bend_K(InletState(*backend, P_in, h_in), mdot, ComponentParams(props));
}

double NetworkSolver::_bend_drop(double P_in, double h_in, double mdot,
                                 const PropertyMap& props) const {
    return bend_drop(InletState(*backend, P_in, h_in), mdot, ComponentParams(props));
}

double NetworkSolver::_recuperator_duty(double P_hi, double h_hi, double m_hi, double P_ci,
                                        double h_ci, double m_ci, const PropertyMap& props) const {
    return recuperator_duty(InletState(*backend, P_hi, h_hi), P_hi, h_hi, m_hi,
                            InletState(*backend, P_ci, h_ci), P_ci, h_ci, m_ci,
                            ComponentParams(props));
}

// ---------------------------------------------------------------------------
// Results

OrderedMap<ComponentResult> NetworkSolver::_component_results(const std::vector<double>& x) {
    OrderedMap<ComponentResult> results;
    auto P = [&](int e) { return x[3 * static_cast<std::size_t>(e)]; };
    auto H = [&](int e) { return x[3 * static_cast<std::size_t>(e) + 1]; };
    auto M = [&](int e) { return x[3 * static_cast<std::size_t>(e) + 2]; };
    auto present = [](double v) { return std::isnan(v) ? std::nullopt : std::optional<double>(v); };

    for (const Compiled::Unit& u : compiled_->units) {
        const Component& c = *u.component;
        const ComponentParams& p = u.params;
        ComponentResult res;
        res.component_id = c.id;
        res.name = c.name;
        res.kind = c.kind;
        const int i = u.in[0], o = u.out[0];
        switch (u.kind) {
            case Kind::Recuperator:
                // Hot side only; the cold side carries the same duty.
                res.heat_kW = M(i) * (H(o) - H(i));
                res.pressure_drop_kPa = P(i) - P(o);
                break;
            case Kind::Boiler:
            case Kind::Heater:
            case Kind::Evaporator:
            case Kind::HeatExchanger:
            case Kind::Cooler:
            case Kind::Condenser:
                res.pressure_drop_kPa = P(i) - P(o);
                res.heat_kW = M(i) * (H(o) - H(i));
                break;
            case Kind::Turbine:
                res.pressure_drop_kPa = P(i) - P(o);
                res.work_kW = M(i) * (H(i) - H(o));
                break;
            case Kind::Pump:
            case Kind::Compressor:
                res.pressure_drop_kPa = P(i) - P(o);
                res.work_kW = -M(i) * (H(o) - H(i));
                break;
            case Kind::Throttle:
                res.pressure_drop_kPa = P(i) - P(o);
                break;
            case Kind::Splitter:
                res.pressure_drop_kPa = P(i) - P(o);
                break;
            case Kind::Pipe: {
                res.pressure_drop_kPa = P(i) - P(o);
                // Not caught: the residuals have already reported an inlet state
                // that cannot be evaluated, and the solve ends with the error.
                const PipeDrop drop = pipe_drop(InletState(*backend, P(i), H(i)), M(i), p);
                res.reynolds = present(drop.reynolds);
                res.friction_factor = present(drop.friction_factor);
                const double K = p.num_or_zero(ParamKey::minor_loss_K, 0.0);
                if (K > 0.0)
                    res.minor_loss_K = K;
                const double qloss = std::max(0.0, p.num(ParamKey::heat_loss_kW, 0.0));
                if (qloss > 0.0)
                    res.heat_kW = -qloss;
                break;
            }
            case Kind::Bend: {
                res.pressure_drop_kPa = P(i) - P(o);
                try {
                    const BendCoefficient k = bend_K(InletState(*backend, P(i), H(i)), M(i), p);
                    res.minor_loss_K = present(k.K);
                    res.reynolds = present(k.reynolds);
                    res.friction_factor = present(k.friction_factor);
                } catch (const std::exception&) {
                }
                break;
            }
            case Kind::Nozzle:
            case Kind::Diffuser: {
                res.pressure_drop_kPa = P(i) - P(o);
                const double vin = p.num(ParamKey::inlet_velocity_m_s, 0.0);
                // Enthalpy drop to kinetic energy: kJ/kg to J/kg, times 2.
                res.velocity_out_m_s = std::sqrt(std::max(0.0, vin * vin + 2000.0 * (H(i) - H(o))));
                break;
            }
            default:
                break;  // source, sink, mixer: nothing to report
        }
        res.loop_name = loop ? loop->name : std::string();
        results.set(c.id, std::move(res));
    }
    return results;
}

Summary NetworkSolver::_summary(const OrderedMap<ComponentResult>& results) {
    double heat_in = 0.0, rejected = 0.0, gross = 0.0, parasitic = 0.0, evaporator = 0.0;
    for (const auto& [id, r] : results) {
        // Recuperators move heat inside the cycle: neither input nor rejection.
        if (r.kind != "Recuperator") {
            heat_in += std::max(0.0, r.heat_kW);
            rejected += std::min(0.0, r.heat_kW);
        }
        gross += std::max(0.0, r.work_kW);
        parasitic += std::min(0.0, r.work_kW);
        if (r.kind == "Evaporator")
            evaporator += std::max(0.0, r.heat_kW);
    }
    // Magnitudes, written so that nothing qualifying gives +0.0, never -0.0.
    rejected = 0.0 - rejected;
    parasitic = 0.0 - parasitic;
    const double net = gross - parasitic;
    Summary s;
    s.set("heat_input_kW", heat_in);
    s.set("heat_rejected_kW", rejected);
    s.set("gross_work_kW", gross);
    s.set("parasitic_work_kW", parasitic);
    s.set("net_work_kW", net);
    s.set("thermal_efficiency", heat_in > 1e-12 ? net / heat_in : NaN);
    if (net < 0.0 && parasitic > 1e-09 && evaporator > 1e-09)
        s.set("refrigeration_COP", evaporator / parasitic);
    return s;
}

Summary NetworkSolver::_combined_summary(const OrderedMap<Summary>& loop_summaries) {
    Summary combined;
    if (loop_summaries.empty())
        return combined;
    for (const char* key : {"heat_input_kW", "heat_rejected_kW", "gross_work_kW",
                            "parasitic_work_kW", "net_work_kW"}) {
        double total = 0.0;
        for (const auto& [name, s] : loop_summaries)
            if (const double* v = s.get(key))
                total += *v;
        combined.set(key, total);
    }
    const double heat_in = *combined.get("heat_input_kW");
    const double net = *combined.get("net_work_kW");
    combined.set("thermal_efficiency", heat_in > 1e-12 ? net / heat_in : NaN);
    return combined;
}

// ---------------------------------------------------------------------------
// Solve

SolveResult NetworkSolver::solve() {
    return loop ? _solve_loop() : _solve_project();
}

std::optional<std::string> NetworkSolver::_check_start(const std::vector<double>& x0,
                                                       const std::vector<double>& lower,
                                                       const std::vector<double>& upper) const {
    static const char* QUANTITY[] = {"pressure", "enthalpy", "mass flow"};
    static const char* UNIT[] = {"kPa", "kJ/kg", "kg/s"};
    for (std::size_t j = 0; j < x0.size(); ++j) {
        if (x0[j] >= lower[j] && x0[j] <= upper[j])
            continue;
        const std::size_t q = j % 3;
        return "The starting " + std::string(QUANTITY[q]) + " of " + connections[j / 3]->name +
               " (" + format_shortest(x0[j]) + " " + UNIT[q] +
               ") lies outside the range the fluid model covers (" + format_shortest(lower[j]) +
               " to " + format_shortest(upper[j]) + " " + UNIT[q] +
               "); check the component settings that set it.";
    }
    return std::nullopt;
}

std::pair<std::vector<double>, std::vector<double>> NetworkSolver::_bounds() const {
    const std::size_t n = 3 * connections.size();
    const BoundsHint bounds = backend->bounds_hint();
    std::vector<double> lower(n), upper(n);
    for (std::size_t i = 0; i < connections.size(); ++i) {
        lower[3 * i] = bounds.P_kPa.first;
        upper[3 * i] = bounds.P_kPa.second;
        lower[3 * i + 1] = bounds.h_kJ_kg.first;
        upper[3 * i + 1] = bounds.h_kJ_kg.second;
        lower[3 * i + 2] = MASS_FLOW_LOWER_KG_S;
        upper[3 * i + 2] = MASS_FLOW_UPPER_KG_S;
    }
    return {lower, upper};
}

JacobianSparsity NetworkSolver::_jacobian_sparsity() {
    _compile();
    const Compiled& c = *compiled_;
    JacobianSparsity sparsity;
    sparsity.columns = static_cast<Eigen::Index>(3 * connections.size());
    sparsity.row_columns.assign(static_cast<std::size_t>(c.row_count), {});
    auto depend = [&](int row, int edge) {
        if (edge < 0)
            return;
        for (int k = 0; k < 3; ++k)
            sparsity.row_columns[static_cast<std::size_t>(row)].push_back(3 * edge + k);
    };
    for (const Compiled::Unit& u : c.units)
        for (int row = u.row; row < u.row + u.rows; ++row)
            for (int e : {u.in[0], u.in[1], u.out[0], u.out[1]})
                depend(row, e);
    if (c.loop_row >= 0)
        depend(c.loop_row, 0);
    for (const Compiled::Constraint& k : c.constraints)
        depend(k.row, k.edge);
    for (auto& cols : sparsity.row_columns) {
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    }
    return sparsity;
}

SolveResult NetworkSolver::_solve_loop() {
    SolveResult result;
    result.backend_name = backend->name;
    result.backend_note = backend->accuracy_note;

    std::vector<std::string> topology = validate_topology();
    if (!topology.empty()) {
        result.status = std::string(STATUS_INCOMPLETE_TOPOLOGY);
        result.message = "Connect every required port before solving.";
        result.issues = std::move(topology);
        return result;
    }

    const int n = 3 * static_cast<int>(connections.size());
    result.unknown_count = n;
    const std::vector<double> x0 = _initial_guess();

    const auto [lower, upper] = _bounds();

    LeastSquaresResult fit;
    try {
        if (auto outside = _check_start(x0, lower, upper))
            throw ValueError(*outside);
        _compile();
        Compiled& c = *compiled_;

        LeastSquaresProblem problem;
        problem.residual_count = c.row_count;
        problem.lower = Eigen::Map<const Eigen::VectorXd>(lower.data(), n);
        problem.upper = Eigen::Map<const Eigen::VectorXd>(upper.data(), n);
        problem.residuals = [this](const Eigen::VectorXd& x, Eigen::VectorXd& out) {
            _evaluate(x.data(), out.data());
        };
        problem.sparsity = _jacobian_sparsity();

        LeastSquaresOptions options;
        options.ftol = 1e-11;
        options.xtol = 1e-11;
        options.gtol = 1e-11;
        options.max_nfev = MAX_RESIDUAL_EVALUATIONS;
        fit = minimise_least_squares(problem, Eigen::Map<const Eigen::VectorXd>(x0.data(), n),
                                     options);
    } catch (const std::exception& e) {
        result.status = std::string(STATUS_SOLVER_ERROR);
        result.message = e.what();
        result.issues = {e.what()};
        return result;
    }
    result.residual_evaluations = fit.summary.residual_evaluations;
    result.jacobian_evaluations = fit.summary.jacobian_evaluations;

    const std::vector<double> x(fit.x.data(), fit.x.data() + fit.x.size());
    const std::vector<double> r = residuals(x);
    result.equation_count = static_cast<int>(r.size());
    double sum_sq = 0.0;
    for (double v : r)
        sum_sq += v * v;
    result.residual_rms = r.empty() ? 0.0 : std::sqrt(sum_sq / static_cast<double>(r.size()));

    const Eigen::MatrixXd& J = fit.jacobian;
    int rank = 0;
    if (J.size() > 0) {
        if (!J.allFinite())
            throw ValueError(
                "The Jacobian at the solution holds values that are not finite numbers.");
        rank = numerical_rank(J);
    }
    result.jacobian_rank = rank;

    const int equations = result.equation_count;
    if (rank < n) {
        result.status = std::string(STATUS_UNDERCONSTRAINED);
        result.message =
            "The model has " + std::to_string(n - rank) +
            " unresolved degree(s) of freedom. Add independent boundary or component constraints.";
    } else if (result.residual_rms > RESIDUAL_RMS_LIMIT) {
        result.status = std::string(STATUS_OVERCONSTRAINED);
        result.message =
            "The equations are fully ranked but cannot be satisfied simultaneously. Remove or "
            "revise "
            "conflicting constraints.";
    } else {
        result.success = true;
        result.status = std::string(STATUS_FULLY_CONSTRAINED);
        result.message = equations > n ? "Solved with " + std::to_string(equations - n) +
                                             " consistent redundant constraint(s)."
                                       : "All thermodynamic states are uniquely determined.";
    }

    for (std::size_t i = 0; i < connections.size(); ++i) {
        const Connection& s = *connections[i];
        ThermoState st;
        try {
            st = backend->state_ph_without_viscosity(x[3 * i], x[3 * i + 1]);
        } catch (const std::exception&) {
            continue;  // a state the model cannot evaluate gets no row
        }
        StateResult sr;
        sr.connection_id = s.id;
        sr.name = s.name;
        sr.from_name = comp_by_id.at(s.from_component)->name;
        sr.to_name = comp_by_id.at(s.to_component)->name;
        sr.P_kPa = x[3 * i];
        sr.T_C = st.T_C;
        sr.h_kJ_kg = x[3 * i + 1];
        sr.s_kJ_kgK = st.s_kJ_kgK;
        sr.rho_kg_m3 = st.rho_kg_m3;
        sr.v_m3_kg = st.v_m3_kg;
        sr.x = st.x;
        sr.mdot_kg_s = x[3 * i + 2];
        sr.phase = std::string(st.phase);
        sr.loop_name = loop->name;
        result.states.set(s.id, std::move(sr));
    }

    result.components = _component_results(x);
    result.summary = _summary(result.components);
    if (!result.success)
        result.issues.push_back(result.message);
    for (const auto& [id, detail] : _last_component_errors)
        result.issues.push_back("Invalid trial state - " + detail);
    result.loop_summaries.set(loop->name, result.summary);
    return result;
}

SolveResult NetworkSolver::_solve_project() {
    SolveResult result;
    std::vector<const Loop*> populated;
    for (const Loop& l : project.loops) {
        const bool has_physics = std::any_of(
            project.components.begin(), project.components.end(), [&](const Component& c) {
                return c.loop_id == l.id && !DECORATIVE_KINDS.contains(c.kind);
            });
        if (has_physics)
            populated.push_back(&l);
    }
    if (populated.empty()) {
        result.status = std::string(STATUS_INCOMPLETE_TOPOLOGY);
        result.message = "Connect every required port before solving.";
        result.issues = {"Add at least one component."};
        return result;
    }

    std::map<std::string, const Component*, std::less<>> all_components;
    for (const Component& c : project.components)
        all_components[c.id] = &c;
    std::vector<std::string> connection_issues;
    for (const Connection& s : project.connections) {
        const auto from = all_components.find(s.from_component);
        const auto to = all_components.find(s.to_component);
        if (from == all_components.end() || to == all_components.end())
            connection_issues.push_back(s.name + " references a missing component.");
        else if (from->second->loop_id != to->second->loop_id)
            connection_issues.push_back(
                s.name + " crosses fluid-loop boundaries - a stream keeps one working fluid.");
    }
    if (!connection_issues.empty()) {
        result.status = std::string(STATUS_INCOMPLETE_TOPOLOGY);
        result.message = "Fix the listed connection problems before solving.";
        result.issues = std::move(connection_issues);
        return result;
    }

    std::vector<std::pair<const Loop*, SolveResult>> loop_results;
    for (const Loop* l : populated) {
        std::unique_ptr<NetworkSolver> per_loop;
        try {
            per_loop = std::make_unique<NetworkSolver>(project, l, backend_factory_);
        } catch (const std::exception& e) {
            const std::string prefixed = l->name + ": " + e.what();
            SolveResult failed;
            failed.status = std::string(STATUS_SOLVER_ERROR);
            failed.message = populated.size() > 1 ? prefixed : std::string(e.what());
            failed.issues = {prefixed};
            return failed;
        }
        loop_results.emplace_back(l, per_loop->solve());
    }
    if (loop_results.size() == 1)
        return std::move(loop_results.front().second);

    result.residual_rms = 0.0;
    bool any_finite_rms = false;
    std::vector<std::string> notes;
    const std::pair<const Loop*, SolveResult>* first_failure = nullptr;
    for (const auto& entry : loop_results) {
        const Loop& l = *entry.first;
        const SolveResult& r = entry.second;
        for (const auto& [id, st] : r.states)
            result.states.set(id, st);
        for (const auto& [id, cr] : r.components)
            result.components.set(id, cr);
        if (!r.summary.empty())
            result.loop_summaries.set(l.name, r.summary);
        for (const std::string& issue : r.issues)
            result.issues.push_back(l.name + ": " + issue);
        result.unknown_count += r.unknown_count;
        result.equation_count += r.equation_count;
        result.jacobian_rank += r.jacobian_rank;
        result.residual_evaluations += r.residual_evaluations;
        result.jacobian_evaluations += r.jacobian_evaluations;
        if (std::isfinite(r.residual_rms)) {
            result.residual_rms =
                any_finite_rms ? std::max(result.residual_rms, r.residual_rms) : r.residual_rms;
            any_finite_rms = true;
        }
        if (!result.backend_name.empty())
            result.backend_name += " | ";
        result.backend_name += l.name + ": " + r.backend_name;
        if (!r.backend_note.empty() &&
            std::find(notes.begin(), notes.end(), r.backend_note) == notes.end())
            notes.push_back(r.backend_note);
        if (!r.success && !first_failure)
            first_failure = &entry;
    }
    for (std::size_t k = 0; k < notes.size(); ++k)
        result.backend_note += (k ? " " : "") + notes[k];
    if (!first_failure) {
        result.success = true;
        result.status = std::string(STATUS_FULLY_CONSTRAINED);
        result.message = "All " + std::to_string(loop_results.size()) + " fluid loops solved.";
    } else {
        result.success = false;
        result.status = first_failure->second.status;
        result.message = first_failure->first->name + ": " + first_failure->second.message;
    }
    result.summary = _combined_summary(result.loop_summaries);
    return result;
}

}  // namespace orvane
