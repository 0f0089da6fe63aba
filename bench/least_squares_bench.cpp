// Wall time of the bounded least-squares minimiser on classic problems
// (Moré, Garbow and Hillstrom 1981) and on banded problems of the size of a
// network solve, with the dense and the grouped finite-difference Jacobian.
// Counters: residual evaluations, Jacobian estimates and iterations per solve.

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <vector>

#include "solver/least_squares.h"

namespace {

using Eigen::Index;
using Eigen::VectorXd;
using orvane::JacobianSparsity;
using orvane::LeastSquaresProblem;
using orvane::LeastSquaresResult;

// Each benchmark pairs a residual function, which fills f from the unknowns x, with a start point
// and optional bounds in a LeastSquaresProblem. The problem is built once, outside the timed loop,
// and run then repeats the whole minimisation and publishes the counters. The residual functions
// write their entries without consulting f.size(), so residual_count has to match what each one
// writes.
constexpr double INF = std::numeric_limits<double>::infinity();

void rosenbrock(const VectorXd& x, VectorXd& f) {
    f[0] = 10.0 * (x[1] - x[0] * x[0]);
    f[1] = 1.0 - x[0];
}

void bard(const VectorXd& x, VectorXd& f) {
    static const double y[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                                 0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
    // The index is one-based because u, v and w derive from it: w climbs to 8 at i = 8 and falls
    // back to 1 at i = 15, while v stays at least 1.
    for (int i = 1; i <= 15; ++i) {
        const double u = i;
        const double v = 16 - i;
        const double w = std::min(u, v);
        f[i - 1] = y[i - 1] - (x[0] + u / (v * x[1] + w * x[2]));
    }
}

void meyer(const VectorXd& x, VectorXd& f) {
    static const double y[16] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                                 8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
    for (int i = 1; i <= 16; ++i) {
        // The unknowns differ by orders of magnitude. From the start (0.02, 4000, 250), i = 1
        // gives 0.02 * exp(4000 / 300), about 12,350 against the 34,780 measured.
        f[i - 1] = x[0] * std::exp(x[1] / (45.0 + 5.0 * i + x[2])) - y[i - 1];
    }
}

// Broyden tridiagonal: each residual couples three neighbouring unknowns, like
// a chain of components coupling neighbouring streams.
void broyden_tridiagonal(const VectorXd& x, VectorXd& f) {
    const Index n = x.size();
    for (Index i = 0; i < n; ++i) {
        // A missing neighbour at either end counts as zero. With every unknown at -1, an inner
        // residual is -5 + 1 + 2 + 1 = -1, the first is -2 and the last -3.
        const double left = i > 0 ? x[i - 1] : 0.0;
        const double right = i + 1 < n ? x[i + 1] : 0.0;
        f[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
    }
}

JacobianSparsity tridiagonal(Index n) {
    JacobianSparsity s{.columns = n, .row_columns = {}};
    for (Index i = 0; i < n; ++i) {
        std::vector<Index> cols;
        // Must list every unknown that residual i of broyden_tridiagonal reads, clipped at the
        // ends: for n = 12, row 0 holds {0, 1} and row 11 holds {10, 11}. Columns three apart
        // share no row, so three groups can cover the matrix whatever n is.
        for (Index j = std::max<Index>(0, i - 1); j <= std::min(n - 1, i + 1); ++j) {
            cols.push_back(j);
        }
        s.row_columns.push_back(cols);
    }
    return s;
}

void run(benchmark::State& state, const LeastSquaresProblem& problem, const VectorXd& x0) {
    // Declared outside the loop so that the last solve's summary survives it; the counters are
    // that solve's figures, not sums over the iterations.
    LeastSquaresResult result;
    for (auto _ : state) {
        result = orvane::minimise_least_squares(problem, x0);
        benchmark::DoNotOptimize(result.x.data());
    }
    state.counters["residual_evals"] = result.summary.residual_evaluations;
    state.counters["jacobians"] = result.summary.jacobian_evaluations;
    state.counters["iterations"] = result.summary.iterations;
}

void BM_Rosenbrock(benchmark::State& state) {
    LeastSquaresProblem problem{.residual_count = 2, .residuals = rosenbrock};
    run(state, problem, VectorXd{{-1.2, 1.0}});
}
BENCHMARK(BM_Rosenbrock);

void BM_RosenbrockBounded(benchmark::State& state) {
    // The upper bound of 0.5 on x[0] shuts out the free minimum at (1, 1). The best point left is
    // (0.5, 0.25), with residuals 0 and 0.5, so the bound is active at the solution.
    LeastSquaresProblem problem{.residual_count = 2,
                                .residuals = rosenbrock,
                                .lower = VectorXd{{-INF, -INF}},
                                .upper = VectorXd{{0.5, INF}}};
    run(state, problem, VectorXd{{-1.2, 1.0}});
}
BENCHMARK(BM_RosenbrockBounded);

void BM_Bard(benchmark::State& state) {
    LeastSquaresProblem problem{.residual_count = 15, .residuals = bard};
    run(state, problem, VectorXd{{1.0, 1.0, 1.0}});
}
BENCHMARK(BM_Bard);

void BM_Meyer(benchmark::State& state) {
    LeastSquaresProblem problem{.residual_count = 16, .residuals = meyer};
    run(state, problem, VectorXd{{0.02, 4000.0, 250.0}});
}
BENCHMARK(BM_Meyer);

// Argument: number of unknowns; second argument 1 for the grouped Jacobian.
// Bounded like a network solve (every unknown boxed).
void BM_BroydenTridiagonal(benchmark::State& state) {
    const Index n = state.range(0);
    LeastSquaresProblem problem{.residual_count = n,
                                .residuals = broyden_tridiagonal,
                                .lower = VectorXd::Constant(n, -10.0),
                                .upper = VectorXd::Constant(n, 10.0)};
    // Only the sparsity differs between the two variants of a size, so their times compare the
    // Jacobian estimates alone.
    if (state.range(1) != 0)
        problem.sparsity = tridiagonal(n);
    run(state, problem, VectorXd::Constant(n, -1.0));
}
BENCHMARK(BM_BroydenTridiagonal)
    ->ArgNames({"n", "grouped"})
    ->Args({12, 0})
    ->Args({12, 1})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Args({100, 0})
    ->Args({100, 1});

}  // namespace

BENCHMARK_MAIN();
