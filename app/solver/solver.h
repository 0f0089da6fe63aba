#pragma once

// The network solver: turns the connections of a fluid loop into unknowns
// (pressure, enthalpy and mass flow per connection), writes the balance
// equations of every component as scaled residuals, solves them by bounded
// least squares from a propagated start, and diagnoses the outcome.

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "common/ordered_map.h"
#include "domain/model.h"
#include "properties/properties.h"
#include "solver/component_params.h"
#include "solver/hydraulics.h"
#include "solver/initial_guess.h"
#include "solver/least_squares.h"
#include "solver/network_layout.h"
#include "solver/results.h"

namespace orvane {

// Residual that stands in for an equation that cannot be evaluated. Constant,
// so a penalised row adds nothing to the Jacobian.
inline constexpr double PENALTY = 10000.0;
// Residual RMS above which a full-rank solution is called inconsistent.
inline constexpr double RESIDUAL_RMS_LIMIT = 2e-05;
// Search box of the mass-flow unknowns, kg/s: flow runs in the drawn direction.
inline constexpr double MASS_FLOW_LOWER_KG_S = 1e-09;
inline constexpr double MASS_FLOW_UPPER_KG_S = 1000000.0;
// Residual evaluations the minimiser may spend on one loop.
inline constexpr int MAX_RESIDUAL_EVALUATIONS = 4000;
// Builds a property backend for a fluid name; get_backend unless a test
// supplies its own models.
using BackendFactory = std::function<std::unique_ptr<FluidBackend>(std::string_view fluid)>;

class NetworkSolver {
  public:
    // Whole project when loop is null (a single-loop project then takes its
    // loop), else only that loop. Throws get_backend's ValueError when the
    // loop's fluid has no backend. The project must outlive the solver and is
    // never modified.
    explicit NetworkSolver(const Project& project, const Loop* loop = nullptr);
    NetworkSolver(const Project& project, const Loop* loop, BackendFactory backend_factory);
    ~NetworkSolver();
    NetworkSolver(const NetworkSolver&) = delete;
    NetworkSolver& operator=(const NetworkSolver&) = delete;

    SolveResult solve();

    // Topology issues in check order; empty when every port is connected.
    std::vector<std::string> validate_topology() const;

    // Residual vector for an unknown vector; refreshes _last_component_errors.
    std::vector<double> residuals(const std::vector<double>& x);

    // (P kPa, h kJ/kg, mdot kg/s) of a connection in an unknown vector.
    std::array<double, 3> _edge_values(const std::vector<double>& x,
                                       const Connection& connection) const;
    // (inlet connections in port order, outlet connections in port order).
    std::pair<std::vector<const Connection*>, std::vector<const Connection*>> _component_edges(
        const Component& component) const;
    int _expected_component_equations(const Component& component) const;

    std::vector<double> _initial_guess();
    OrderedMap<ComponentResult> _component_results(const std::vector<double>& x);
    static Summary _summary(const OrderedMap<ComponentResult>& results);
    static Summary _combined_summary(const OrderedMap<Summary>& loop_summaries);

    // Hydraulics at an inlet state through this solver's backend.
    PipeDrop _pipe_drop(double P_in, double h_in, double mdot, const PropertyMap& props) const;
    BendCoefficient _bend_K(double P_in, double h_in, double mdot, const PropertyMap& props) const;
    double _bend_drop(double P_in, double h_in, double mdot, const PropertyMap& props) const;
    double _recuperator_duty(double P_hi, double h_hi, double m_hi, double P_ci, double h_ci,
                             double m_ci, const PropertyMap& props) const;

    // Search box of the unknowns from the backend's bounds_hint: (lower, upper).
    std::pair<std::vector<double>, std::vector<double>> _bounds() const;
    // Which unknowns each residual row depends on: a component's rows on the
    // connections at its ports, a constraint on its own connection, the loop
    // equation on the first connection.
    JacobianSparsity _jacobian_sparsity();

    // Residual scales: the larger of |v| and 1000 kPa, 1000 kJ/kg, 1 kg/s.
    static double _p_scale(double v = 0.0);
    static double _h_scale(double v = 0.0);
    static double _m_scale(double v = 0.0);

    const Project& project;
    const Loop* loop = nullptr;  // absent for a multi-loop project as a whole
    std::vector<const Component*> components;
    std::vector<const Connection*> connections;
    std::unique_ptr<FluidBackend> backend;  // absent without a loop
    std::map<std::string, int, std::less<>> edge_index;
    std::map<std::string, const Component*, std::less<>> comp_by_id;
    std::map<std::pair<std::string, int>, const Connection*> incoming;
    std::map<std::pair<std::string, int>, const Connection*> outgoing;
    bool _apply_loop_mass_flow = false;
    // component id -> "{name} ({kind}): {error_type}: {error_text}" from the
    // latest residual evaluation, in component order.
    OrderedMap<std::string> _last_component_errors;

  private:
    SolveResult _solve_loop();
    SolveResult _solve_project();
    // Lays out the residual rows once per solve; throws what the equation
    // counts cannot be read from.
    void _compile();
    void _evaluate(const double* x, double* r);
    // Inputs the equations clamp, floor or ignore, in component order.
    std::vector<SolveWarning> _input_warnings() const;
    std::optional<std::string> _check_start(const std::vector<double>& x0,
                                            const std::vector<double>& lower,
                                            const std::vector<double>& upper) const;

    BackendFactory backend_factory_;
    std::unique_ptr<NetworkLayout> layout_;
};

// Builds a solver over the whole project and solves it. An error escaping
// construction or the solve becomes a "Solver error" result with the error's
// text as message and only issue and an empty backend name and note; the
// Workbench, the sweep engine and the command line all solve through this.
SolveResult solve_project(const Project& project);
SolveResult solve_project(const Project& project, const BackendFactory& backend_factory);

// Numerical rank of a Jacobian: the number of its singular values above
// max(rows, cols) · machine epsilon · largest singular value · 100.
int numerical_rank(const Eigen::MatrixXd& J);

}  // namespace orvane
