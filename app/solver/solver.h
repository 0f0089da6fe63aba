#pragma once

// The network solver: turns the connections of a fluid loop into unknowns
// (pressure, enthalpy and mass flow per connection), writes the balance
// equations of every component as scaled residuals, solves them by bounded
// least squares from a propagated start, and diagnoses the outcome. Callers
// that only solve include solver/solve.h.

#include <Eigen/Core>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ordered_map.h"
#include "domain/model.h"
#include "properties/properties.h"
#include "solver/blocks.h"
#include "solver/least_squares.h"
#include "solver/loop_merge.h"
#include "solver/network_layout.h"
#include "solver/rank.h"
#include "solver/solve.h"

namespace orvane {

// Residual that stands in for an equation that cannot be evaluated. Constant,
// so a penalised row adds nothing to the Jacobian.
inline constexpr double PENALTY = 10000.0;
// Residual RMS above which a full-rank solution is called inconsistent.
inline constexpr double RESIDUAL_RMS_LIMIT = 2e-05;
// Search box of the mass-flow unknowns, kg/s: flow runs in the drawn direction.
inline constexpr double MASS_FLOW_LOWER_KG_S = 1e-09;
inline constexpr double MASS_FLOW_UPPER_KG_S = 1000000.0;
// A turbine fed wetter than this (more than 12 % moisture, beyond what any
// stage's blading is designed for) is warned of; a wet low-pressure stage
// behind an extraction stays quiet.
inline constexpr double MIN_TURBINE_INLET_QUALITY = 0.88;
// Residual evaluations the minimiser may spend on one loop.
inline constexpr int MAX_RESIDUAL_EVALUATIONS = 4000;

// One loop's equations over its own property backend, or a block of loops
// joined by exchangers whose sides lie in different loops, each stream over
// its own loop's backend: set-up, residuals, initial guess, minimisation,
// diagnosis and results.
class LoopSolver {
  public:
    // A block of loops (project loop order) solved as one problem: their
    // components and the connections between them.
    LoopSolver(const Project& project, std::vector<const Loop*> block,
               const BackendFactory& backend_factory);
    // The loop's components and the connections between them; with
    // whole_project, every component and connection of the project (a project
    // of one loop). Throws get_backend's ValueError when the loop's fluid has
    // no backend. The project must outlive the solver and is never modified.
    LoopSolver(const Project& project, const Loop& loop, const BackendFactory& backend_factory,
               bool whole_project = false);
    LoopSolver(const Project& project, const Loop& loop);
    // The loop of a project of one loop, over the whole project; ValueError for
    // a project of several loops.
    explicit LoopSolver(const Project& project);
    LoopSolver(const Project& project, const BackendFactory& backend_factory);
    ~LoopSolver();
    LoopSolver(const LoopSolver&) = delete;
    LoopSolver& operator=(const LoopSolver&) = delete;

    SolveResult solve();

    // Topology issues in check order; empty when every port is connected.
    std::vector<std::string> validate_topology() const;
    // Residual vector for an unknown vector (three unknowns per connection in
    // connection order); refreshes component_errors().
    std::vector<double> residuals(const std::vector<double>& x);
    // The start vector of the minimiser.
    std::vector<double> initial_guess();
    // Search box of the unknowns from the backend's bounds_hint: (lower, upper).
    std::pair<std::vector<double>, std::vector<double>> bounds() const;
    // Which unknowns each residual row depends on: a component's rows on the
    // connections at its ports, a constraint on its own connection, the loop
    // equation on the first connection.
    JacobianSparsity jacobian_sparsity();

    // The connections in unknown order and the components in equation order.
    const std::vector<const Connection*>& connections() const { return connections_; }
    const std::vector<const Component*>& components() const { return components_; }
    // Whether a loop mass-flow equation fixes the level of a closed loop.
    bool applies_loop_mass_flow() const { return !loop_flows_.empty(); }
    // The loops solved together, in project order.
    const std::vector<const Loop*>& loops() const { return loops_; }
    // component id -> "{name} ({kind}): {error_type}: {error_text}" from the
    // latest residual evaluation, in component order.
    const OrderedMap<std::string>& component_errors() const { return last_component_errors_; }
    // The first loop's backend; backend_of_connection for a block.
    const FluidBackend& backend() const { return *backends_.front(); }
    const FluidBackend& backend_of_connection(std::size_t i) const {
        return *backends_[static_cast<std::size_t>(edge_loop_[i])];
    }

  private:
    void set_up(const BackendFactory& backend_factory);
    // The loop summaries and, for a block, the block's summary.
    void summarise_loops(SolveResult& result) const;
    const FluidBackend& unit_backend(std::size_t k) const {
        return *backends_[static_cast<std::size_t>(unit_loop_[k])];
    }
    // Lays out the residual rows once per solve; throws what the equation
    // counts cannot be read from.
    void compile();
    void evaluate(const double* x, double* r);
    // The rows that read the given unknowns (units at their connections,
    // constraints and loop rows on them); other rows keep their values.
    void evaluate_partial(const double* x, std::span<const Eigen::Index> columns, double* r);
    void evaluate_unit(std::size_t k, const States& states, double* r);
    void evaluate_constraint(const ConstraintRow& k, const double* x, double* r) const;
    // Which units, constraints and loop rows read each connection.
    void index_readers();
    // A structurally regular network of several blocks solved one block after
    // another from x0, each block's unknowns by the same bounded least
    // squares with the earlier blocks' unknowns held. The point when every
    // block meets its equations; otherwise the position of the first block
    // that does not.
    struct BlockSolve {
        std::optional<Eigen::VectorXd> x;
        std::size_t failed = 0;
        int residual_evaluations = 0;
    };
    BlockSolve solve_in_blocks(const BlockDecomposition& structure,
                               const JacobianSparsity& sparsity, const std::vector<double>& x0,
                               const std::vector<double>& lower, const std::vector<double>& upper,
                               const LeastSquaresOptions& options);
    // "block k of B (names)": the components and settings whose rows the block holds.
    std::string describe_block(const EquationBlock& block, std::size_t position,
                               std::size_t count) const;
    // Warns of every turbine whose inlet holds liquid: a liquid state, or a
    // mixture wetter than MIN_TURBINE_INLET_QUALITY, entering an expander.
    void wet_expander_warnings(SolveResult& result) const;
    // Inputs the equations clamp, floor or ignore, in component order.
    std::vector<SolveWarning> input_warnings() const;
    std::optional<std::string> check_start(const std::vector<double>& x0,
                                           const std::vector<double>& lower,
                                           const std::vector<double>& upper) const;
    // Rank, status and message of a finished minimisation.
    void classify(SolveResult& result, const LeastSquaresResult& fit,
                  const SingularValueFloors& floors) const;
    void fill_states(SolveResult& result, const std::vector<double>& x) const;
    OrderedMap<ComponentResult> component_results(const std::vector<double>& x);

    const Project& project_;
    std::vector<const Loop*> loops_;
    std::vector<const Component*> components_;
    std::vector<const Connection*> connections_;
    std::vector<std::unique_ptr<FluidBackend>> backends_;  // one per loop
    std::vector<int> edge_loop_;                           // loop position of each connection
    std::vector<int> unit_loop_;                           // loop position of each unit
    std::vector<LoopFlowRow> loop_flows_;                  // laid out by compile
    std::map<std::string, const Component*, std::less<>> comp_by_id_;
    std::map<std::pair<std::string, int>, const Connection*> incoming_;
    std::map<std::pair<std::string, int>, const Connection*> outgoing_;
    OrderedMap<std::string> last_component_errors_;
    std::unique_ptr<NetworkLayout> layout_;
    // Readers of each connection, flat: those of connection e lie in
    // [reader_start_[e], reader_start_[e + 1]); a reader r >= 0 is unit r,
    // r < 0 is row -1 - r of the constraints and loop rows.
    std::vector<std::size_t> reader_start_;
    std::vector<int> readers_;
    std::vector<unsigned> reader_stamp_;  // per unit, then per extra row
    unsigned stamp_ = 0;
};

// The whole project: a project of one loop is that loop's solve; with several,
// the streams between loops are checked and every populated loop is solved by
// its own LoopSolver and the results merged.
class NetworkSolver {
  public:
    // Whole project when loop is null, else only that loop. Throws
    // get_backend's ValueError when a solved-at-once loop's fluid has no
    // backend.
    explicit NetworkSolver(const Project& project, const Loop* loop = nullptr);
    NetworkSolver(const Project& project, const Loop* loop, BackendFactory backend_factory);
    ~NetworkSolver();
    NetworkSolver(const NetworkSolver&) = delete;
    NetworkSolver& operator=(const NetworkSolver&) = delete;

    SolveResult solve();

    // The solver of the one loop in scope (a chosen loop or a one-loop
    // project); null for a project of several loops.
    LoopSolver* loop_solver() { return loop_solver_.get(); }

  private:
    SolveResult solve_loops();

    const Project& project_;
    BackendFactory backend_factory_;
    std::unique_ptr<LoopSolver> loop_solver_;
};

// The loops solved with each loop of the project: a loop joined to others by
// exchangers whose sides lie in different loops is solved with all of them
// (transitively), in project loop order; every other loop alone.
std::vector<std::vector<const Loop*>> coupled_blocks(const Project& project);

// Exchangers of the project whose cold side lies in another loop.
CrossLoopExchangers cross_loop_exchangers(const Project& project);

// Warns, first, of every exchanger whose profile crosses (its smallest
// temperature difference not positive).
void temperature_cross_warnings(SolveResult& result);

}  // namespace orvane
