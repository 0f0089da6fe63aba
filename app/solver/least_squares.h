#pragma once

// Bounded nonlinear least squares by the trust-region reflective method.
//
//   minimise F(x) = 0.5 * sum_i f_i(x)^2   subject to   lower <= x <= upper
//
// The iteration follows Branch, Coleman and Li, "A subspace, interior, and
// conjugate gradient method for large-scale bound-constrained minimization
// problems", SIAM J. Sci. Comput. 21(1), 1999: the bounds enter through the
// Coleman-Li scaling of the variables, every iterate stays strictly inside the
// box, and a step that leaves the box is replaced by the best of its reflection
// at the first bound hit, the step cut back to the bound, and the bounded
// Cauchy step along the scaled anti-gradient. Each trust-region subproblem is
// solved exactly from one SVD of the scaled Jacobian with More's iteration on
// the Levenberg-Marquardt parameter (More, "The Levenberg-Marquardt algorithm:
// implementation and theory", Lecture Notes in Mathematics 630, 1978). The
// variables are scaled by the inverse norms of the Jacobian's columns, which
// only ever grow. The Jacobian is estimated by forward differences whose steps
// stay inside the box; a known sparsity pattern lets columns that share no
// residual be perturbed together without changing a single number.
//
// Large sparse problems keep the same iteration but never form a dense matrix:
// the Jacobian is stored sparse and each trust-region subproblem is solved by
// the same More iteration over sparse Cholesky factorisations of the normal
// matrix J^T J + C + alpha I, one per trial alpha.

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Writes the m residuals at x into out. out arrives sized m and must leave sized
// m; reusing it lets the function run without allocating. An error it throws
// ends the minimisation and reaches the caller unchanged.
using ResidualFunction = std::function<void(const Eigen::VectorXd& x, Eigen::VectorXd& out)>;

// Writes at least the residuals that depend on the given columns of x (the
// unknowns a finite-difference group moved); the other entries of out may be
// left as they were. It must give those residuals bit for bit as the full
// function would.
using PartialResidualFunction = std::function<void(
    const Eigen::VectorXd& x, std::span<const Eigen::Index> columns, Eigen::VectorXd& out)>;

// Which unknowns each residual depends on. A missing entry promises that the
// residual's value does not change, to the last bit, when that unknown changes.
struct JacobianSparsity {
    Eigen::Index columns = 0;
    // row_columns[i] lists the columns (0 .. columns-1) residual i depends on.
    std::vector<std::vector<Eigen::Index>> row_columns;

    // Pattern of a boolean m x n matrix (true where a residual depends on an unknown).
    static JacobianSparsity from_mask(
        const Eigen::Matrix<bool, Eigen::Dynamic, Eigen::Dynamic>& mask);
    // Every residual depends on every unknown.
    static JacobianSparsity dense(Eigen::Index rows, Eigen::Index columns);
};

// Greedy colouring: columns taken in order, each joining the first group whose
// columns share no residual with it. Returns the group of every column (0, 1, ...).
std::vector<int> group_columns(const JacobianSparsity& sparsity);

struct LeastSquaresOptions {
    // Stop when the sum of squares fell by less than ftol times its value over a
    // step whose actual reduction was more than a quarter of the predicted one:
    // dF < ftol * F. Zero disables the test.
    double ftol = 1e-11;
    // Stop when the step is small relative to the point:
    // ||dx|| < xtol * (xtol + ||x||). Zero disables the test.
    double xtol = 1e-11;
    // Stop when the infinity norm of the Coleman-Li scaled gradient v * J^T f
    // falls below gtol (v: distance to the bound the anti-gradient points at,
    // 1 where that bound is infinite). Zero disables the test.
    double gtol = 1e-11;
    // Upper limit on calls of the residual function, those of the finite
    // differences included. The minimiser reserves the evaluations a step and
    // the Jacobian at an accepted point need, so the limit is never passed.
    int max_nfev = 4000;
    // Relative forward-difference step: unknown j moves by
    // diff_step * max(1, |x_j|), towards +inf when x_j >= 0 and towards -inf
    // otherwise; the other way when that would leave the box, and to the
    // farther bound when the box is narrower than the step. The default
    // sqrt(machine epsilon) balances truncation against rounding error.
    double diff_step = 1.4901161193847656e-08;
    // A problem with a sparsity pattern and at least this many unknowns is
    // solved with sparse matrices. Networks pass even with 36 unknowns; below
    // 60 the dense SVD keeps every worked example's numbers to the bit. Zero
    // never goes sparse.
    Eigen::Index sparse_from_unknowns = 60;

    // A readable sentence for the first invalid setting, or nothing when all are valid.
    std::optional<std::string> validate() const;
};

enum class LeastSquaresTermination {
    EvaluationLimit,       // max_nfev left no room for another step
    GradientTolerance,     // gtol test
    CostTolerance,         // ftol test
    StepTolerance,         // xtol test
    CostAndStepTolerance,  // ftol and xtol tests on the same step
};

// A short sentence describing why the minimiser stopped.
const char* termination_message(LeastSquaresTermination termination);

struct LeastSquaresSummary {
    double initial_cost = 0.0;  // 0.5 * sum of squares at the (strictly feasible) start
    double final_cost = 0.0;    // 0.5 * sum of squares at the final vector
    // Infinity norm of the Coleman-Li scaled gradient at the final vector.
    double optimality = 0.0;
    int residual_evaluations = 0;  // every call of the residual function
    int jacobian_evaluations = 0;  // finite-difference Jacobian estimates
    int jacobian_groups = 0;       // residual evaluations one Jacobian estimate costs
    int iterations = 0;            // trust-region iterations (outer loop passes)
    LeastSquaresTermination termination = LeastSquaresTermination::EvaluationLimit;
    std::string message;
};

struct LeastSquaresProblem {
    Eigen::Index residual_count = 0;  // m, fixed for the whole solve
    ResidualFunction residuals;
    // Box; an empty vector means no bound on that side, +-infinity entries are allowed.
    Eigen::VectorXd lower;
    Eigen::VectorXd upper;
    // Known structure of the Jacobian (residual_count rows); nothing means dense.
    std::optional<JacobianSparsity> sparsity;
    // With a sparsity pattern: evaluates only what a perturbed group of columns
    // reaches. Each call counts as one residual evaluation.
    PartialResidualFunction partial_residuals;
};

struct LeastSquaresResult {
    Eigen::VectorXd x;          // final vector, inside the box
    Eigen::VectorXd residuals;  // residuals at x
    Eigen::MatrixXd jacobian;   // forward-difference Jacobian at x (m x n); empty when sparse
    // The same Jacobian when the problem was solved sparse (m x n), else empty.
    Eigen::SparseMatrix<double> sparse_jacobian;
    bool sparse = false;
    LeastSquaresSummary summary;
};

// Forward-difference Jacobian with steps kept inside the box. Holds its scratch
// vectors so that repeated estimates do not allocate.
class ForwardDifferenceJacobian {
  public:
    // sparsity: nothing for one residual evaluation per column; otherwise the
    // columns are grouped and one evaluation serves a whole group.
    ForwardDifferenceJacobian(Eigen::Index rows, Eigen::Index columns, double relative_step,
                              const std::optional<JacobianSparsity>& sparsity);

    // Residual evaluations one estimate costs.
    int evaluations_per_estimate() const { return static_cast<int>(group_start_.size()) - 1; }

    // Fills jac (rows x columns) at x, where f0 holds the residuals. Every entry
    // equals (f(x + dx_j e_j)_i - f0_i) / dx_j bit for bit, with dx_j recomputed
    // as the representable difference of the perturbed and the original x_j.
    void estimate(const ResidualFunction& residuals, const Eigen::VectorXd& x,
                  const Eigen::VectorXd& f0, const Eigen::VectorXd& lower,
                  const Eigen::VectorXd& upper, Eigen::MatrixXd& jac);

    // With a sparsity pattern only: jac shaped to the pattern (every
    // structural entry, compressed), for the sparse estimate below.
    void shape(Eigen::SparseMatrix<double>& jac);
    // The structural entries of the same estimate, written into a matrix
    // shaped by shape(). partial, when given, stands in for residuals.
    void estimate(const ResidualFunction& residuals, const PartialResidualFunction& partial,
                  const Eigen::VectorXd& x, const Eigen::VectorXd& f0, const Eigen::VectorXd& lower,
                  const Eigen::VectorXd& upper, Eigen::SparseMatrix<double>& jac);

  private:
    void compute_steps(const Eigen::VectorXd& x, const Eigen::VectorXd& lower,
                       const Eigen::VectorXd& upper);

    struct Entry {
        Eigen::Index row;
        Eigen::Index column;
    };

    Eigen::Index rows_;
    Eigen::Index columns_;
    double relative_step_;
    bool dense_;
    // Group g perturbs group_columns_[group_start_[g] .. group_start_[g + 1]) and
    // fills entries_[entry_start_[g] .. entry_start_[g + 1]) (no entries when
    // dense: the whole column is filled). Flat arrays keep set-up to a few
    // allocations.
    std::vector<std::size_t> group_start_;
    std::vector<Eigen::Index> group_columns_;
    std::vector<std::size_t> entry_start_;
    std::vector<Entry> entries_;
    // Position of each entry in the values of the shaped sparse matrix.
    std::vector<Eigen::Index> entry_value_;
    Eigen::VectorXd step_;
    Eigen::VectorXd dx_;
    Eigen::VectorXd x_work_;
    Eigen::VectorXd f_work_;
};

// Minimises 0.5 * |f(x)|^2 over the box from x0 (which may lie on a bound; it is
// moved a relative 1e-10 inside first). Messages name unknowns by their index
// in x, counted from 0. Throws ValueError with a readable
// sentence when x0 lies outside the box, when the inputs or options are
// inconsistent, when the residuals at the start are not finite, or when a
// Jacobian cannot be estimated because the residuals next to a point are not
// finite. Errors thrown by the residual function pass through unchanged.
LeastSquaresResult minimise_least_squares(const LeastSquaresProblem& problem,
                                          const Eigen::VectorXd& x0,
                                          const LeastSquaresOptions& options = {});

}  // namespace orvane
