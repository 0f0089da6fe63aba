// Large networks: the sparse minimiser agrees with the dense one, the sparse
// finite-difference estimate (with only the touched rows re-evaluated) gives
// the dense estimate's numbers, the rank from the small end of the spectrum
// is the dense rule's, the block structure orders a chain of blocks, and
// pipe runs and compression rings of thousands of components solve to the
// figures one stage of them gives, with diagnoses that still name the place.

#include <gtest/gtest.h>

#include <Eigen/SVD>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>

#include "domain/examples.h"
#include "networks.h"
#include "solver/blocks.h"
#include "solver/least_squares.h"
#include "solver/rank.h"
#include "solver/solve.h"
#include "solver/solver.h"

namespace orvane {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// A chain of coupled nonlinear equations with a bound on every unknown:
// r_0 = x_0 - 1, r_i = x_i - x_{i-1}^2 / (1 + x_{i-1}) - 0.5 + 0.1 sin(x_i).
struct Chain {
    Index n;

    void residuals(const VectorXd& x, VectorXd& out) const {
        for (Index i = 0; i < n; ++i)
            out[i] = row(x, i);
    }
    double row(const VectorXd& x, Index i) const {
        if (i == 0)
            return x[0] - 1.0;
        const double p = x[i - 1];
        return x[i] - p * p / (1.0 + p) - 0.5 + 0.1 * std::sin(x[i]);
    }
    JacobianSparsity sparsity() const {
        JacobianSparsity s;
        s.columns = n;
        for (Index i = 0; i < n; ++i)
            s.row_columns.push_back(i == 0 ? std::vector<Index>{0} : std::vector<Index>{i - 1, i});
        return s;
    }
};

TEST(SparseMinimiser, ReachesTheDenseAnswerOnABoundedChain) {
    const Chain chain{120};
    int partial_calls = 0;
    LeastSquaresProblem problem{
        .residual_count = chain.n,
        .residuals = [&](const VectorXd& x, VectorXd& out) { chain.residuals(x, out); },
        .lower = VectorXd::Constant(chain.n, 0.0),
        .upper = VectorXd::Constant(chain.n, 50.0),
        .sparsity = chain.sparsity()};
    const VectorXd x0 = VectorXd::Constant(chain.n, 3.0);

    LeastSquaresOptions dense_options;
    dense_options.sparse_from_unknowns = 0;
    const LeastSquaresResult dense = minimise_least_squares(problem, x0, dense_options);
    EXPECT_FALSE(dense.sparse);

    problem.partial_residuals = [&](const VectorXd& x, std::span<const Index> columns,
                                    VectorXd& out) {
        ++partial_calls;
        // Only the rows that read a moved column: i and i + 1.
        for (const Index j : columns)
            for (Index i = j; i <= std::min(j + 1, chain.n - 1); ++i)
                out[i] = chain.row(x, i);
    };
    LeastSquaresOptions sparse_options;
    sparse_options.sparse_from_unknowns = 1;
    const LeastSquaresResult sparse = minimise_least_squares(problem, x0, sparse_options);
    ASSERT_TRUE(sparse.sparse);
    EXPECT_EQ(sparse.jacobian.size(), 0);
    EXPECT_EQ(sparse.sparse_jacobian.rows(), chain.n);
    EXPECT_LT(sparse.summary.final_cost, 1e-20);
    EXPECT_LT((sparse.x - dense.x).cwiseAbs().maxCoeff(), 1e-10);
    // Two groups of columns: every Jacobian costs two partial evaluations.
    EXPECT_EQ(sparse.summary.jacobian_groups, 2);
    EXPECT_EQ(partial_calls, 2 * sparse.summary.jacobian_evaluations);

    // The Jacobian at the answer is the dense estimate's, entry for entry.
    ForwardDifferenceJacobian fd(chain.n, chain.n, LeastSquaresOptions{}.diff_step,
                                 chain.sparsity());
    MatrixXd expected;
    fd.estimate(problem.residuals, sparse.x, sparse.residuals, problem.lower, problem.upper,
                expected);
    EXPECT_TRUE(MatrixXd(sparse.sparse_jacobian) == expected);
}

TEST(SparseMinimiser, SparseEstimateMatchesTheDenseOneBitForBit) {
    const Chain chain{50};
    const auto f = [&](const VectorXd& x, VectorXd& out) { chain.residuals(x, out); };
    // Bounds that flip some steps and clip others.
    VectorXd lower = VectorXd::Constant(chain.n, -1.0), upper = VectorXd::Constant(chain.n, 4.0);
    VectorXd x(chain.n);
    for (Index i = 0; i < chain.n; ++i)
        x[i] = i % 3 == 0 ? 4.0 - 1e-12 : 0.37 * static_cast<double>(i % 7) - 0.9;
    VectorXd f0(chain.n);
    f(x, f0);
    ForwardDifferenceJacobian fd(chain.n, chain.n, 1.4901161193847656e-08, chain.sparsity());
    MatrixXd dense;
    fd.estimate(f, x, f0, lower, upper, dense);
    Eigen::SparseMatrix<double> sparse;
    fd.shape(sparse);
    fd.estimate(f, {}, x, f0, lower, upper, sparse);
    EXPECT_TRUE(MatrixXd(sparse) == dense);
    EXPECT_EQ(sparse.nonZeros(), 2 * chain.n - 1);
}

// Matrices with known rank: full, short by one or two, wide, and a column of zeros.
struct RankCase {
    const char* name;
    Index rows, cols;
    int dependent;  // columns made copies of combinations of others
};

SparseJacobian banded(Index rows, Index cols, int dependent) {
    MatrixXd a = MatrixXd::Zero(rows, cols);
    for (Index i = 0; i < rows; ++i)
        for (Index j = std::max<Index>(0, i - 2); j <= std::min(cols - 1, i + 2); ++j)
            a(i, j) = 1.0 + 0.3 * std::sin(static_cast<double>(7 * i + 3 * j)) + (i == j ? 3.0 : 0);
    for (int d = 0; d < dependent; ++d)
        a.col(cols - 1 - d) = a.col(d) * 2.0 - a.col(d + 1) * 0.5;
    return a.sparseView();
}

TEST(SparseRank, CountsAsTheDenseRuleDoes) {
    const RankCase cases[] = {{"square full", 120, 120, 0},  {"short by one", 120, 120, 1},
                              {"short by two", 150, 120, 2}, {"tall full", 200, 120, 0},
                              {"wide", 80, 120, 0},          {"wide and short", 80, 120, 3}};
    for (const RankCase& c : cases) {
        const SparseJacobian a = banded(c.rows, c.cols, c.dependent);
        const MatrixXd dense(a);
        EXPECT_EQ(numerical_rank(a), numerical_rank(dense)) << c.name;
        // The smallest values are the dense SVD's.
        const VectorXd sigma = Eigen::JacobiSVD<MatrixXd>(dense).singularValues();
        const SmallSingularValues small = smallest_singular_values(a, 3);
        const Index structural = std::max<Index>(0, c.cols - c.rows);
        for (Index j = 0; j < 3; ++j) {
            const double expected =
                j < structural ? 0.0 : sigma[sigma.size() - 1 - (j - structural)];
            // The values the rank rests on, those at the rounding level, are
            // the dense SVD's; the others are the bounds from above that a
            // subspace gives.
            if (expected < 1e-6 * sigma[0])
                EXPECT_NEAR(small.values[j], expected, 1e-9 * sigma[0]) << c.name << " " << j;
            else
                EXPECT_GE(small.values[j], expected * (1.0 - 1e-12)) << c.name << " " << j;
            // Each vector is a unit right singular vector: |A v| is its value.
            EXPECT_NEAR(small.vectors.col(j).norm(), 1.0, 1e-12);
            EXPECT_NEAR((a * small.vectors.col(j)).norm(), small.values[j], 1e-9 * sigma[0]);
        }
    }
}

// Solves with the built-in models (the reference figures below come from
// one stage of each network, solved the same way).
SolveResult solve_builtin(const Project& p) {
    return solve_project(p, testing_networks::builtin_only());
}

double state(const SolveResult& r, const std::string& name, double StateResult::*field) {
    for (const auto& [id, s] : r.states)
        if (s.name == name)
            return s.*field;
    ADD_FAILURE() << "no state " << name;
    return std::nan("");
}

std::string last_state_name(const Project& p) {
    return p.connections.back().name;
}

JacobianSparsity pattern(Index columns, std::vector<std::vector<Index>> rows) {
    JacobianSparsity s;
    s.columns = columns;
    s.row_columns = std::move(rows);
    return s;
}

TEST(BlockDecomposition, OrdersBlocksSoThatEachReadsOnlyEarlierOnes) {
    struct Case {
        const char* name;
        JacobianSparsity sparsity;
        bool regular;
        Index structural_rank;
        // Rows of each block in solving order.
        std::vector<std::vector<Index>> blocks;
    };
    const std::vector<Case> cases = {
        // Rows listed out of order: the row that fixes x0 comes last.
        {"chain", pattern(3, {{1, 2}, {0, 1}, {0}}), true, 3, {{2}, {1}, {0}}},
        {"ring", pattern(3, {{0, 2}, {0, 1}, {1, 2}}), true, 3, {{0, 1, 2}}},
        // x0 first, then x1 and x2 together, then x3 reading x2.
        {"cycle inside a chain",
         pattern(4, {{0}, {0, 1, 2}, {1, 2}, {2, 3}}),
         true,
         4,
         {{0}, {1, 2}, {3}}},
        // The greedy pass takes x0 for row 0; only an augmenting path matches all.
        {"needs an augmenting path", pattern(3, {{0, 1}, {0}, {1, 2}}), true, 3, {{1}, {0}, {2}}},
        {"more rows than unknowns", pattern(2, {{0}, {0, 1}, {1}}), false, 2, {}},
        {"two rows for one unknown", pattern(3, {{0}, {0}, {1, 2}}), false, 2, {}},
        {"an unknown nothing reads", pattern(3, {{0, 1}, {1}, {0, 1}}), false, 2, {}},
    };
    for (const Case& c : cases) {
        const BlockDecomposition d = decompose_blocks(c.sparsity);
        EXPECT_EQ(d.regular, c.regular) << c.name;
        EXPECT_EQ(d.structural_rank, c.structural_rank) << c.name;
        ASSERT_EQ(d.blocks.size(), c.blocks.size()) << c.name;
        for (std::size_t b = 0; b < d.blocks.size(); ++b) {
            EXPECT_EQ(d.blocks[b].rows, c.blocks[b]) << c.name << " block " << b;
            EXPECT_EQ(d.blocks[b].columns.size(), d.blocks[b].rows.size()) << c.name;
        }
    }
}

TEST(BlockDecomposition, AChainOfThousandsOfBlocksNeedsNoDeepRecursion) {
    // Row i reads x_{i-1} and x_i, listed last to first: the longest search paths.
    const Index n = 200000;
    std::vector<std::vector<Index>> rows(static_cast<std::size_t>(n));
    for (Index i = 0; i < n; ++i)
        rows[static_cast<std::size_t>(n - 1 - i)] =
            i == 0 ? std::vector<Index>{0} : std::vector<Index>{i - 1, i};
    const BlockDecomposition d = decompose_blocks(pattern(n, std::move(rows)));
    ASSERT_TRUE(d.regular);
    ASSERT_EQ(d.blocks.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(d.blocks.front().columns, std::vector<Index>{0});
    EXPECT_EQ(d.blocks.back().columns, std::vector<Index>{n - 1});
}

TEST(LargeNetworks, PipeRunsOfTenToTwoThousandFiveHundredPipesAreFullyConstrained) {
    // One pipe's pressure drop: every pipe of the run carries the same water.
    const Project one = examples::make_pipe_run(1);
    const SolveResult single = solve_builtin(one);
    ASSERT_TRUE(single.success) << single.message;
    const double drop = 5000.0 - state(single, last_state_name(one), &StateResult::P_kPa);
    ASSERT_GT(drop, 0.1);

    for (const int pipes : {10, 40, 160, 640, 2560}) {
        const Project p = examples::make_pipe_run(pipes);
        const SolveResult r = solve_builtin(p);
        ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << pipes << ": " << r.message;
        EXPECT_EQ(r.jacobian_rank, r.unknown_count) << pipes;
        EXPECT_TRUE(r.diagnosis.empty()) << pipes;
        const double delivered = state(r, last_state_name(p), &StateResult::P_kPa);
        EXPECT_NEAR(5000.0 - delivered, pipes * drop, 1e-7 * pipes * drop) << pipes;
    }
}

TEST(LargeNetworks, ACompressionRingOfSixHundredFortyComponentsAddsUpItsStages) {
    const SolveResult one = solve_builtin(examples::make_compression_ring(1));
    ASSERT_TRUE(one.success) << one.message;
    for (const int stages : {10, 160}) {
        const SolveResult r = solve_builtin(examples::make_compression_ring(stages));
        ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << stages << ": " << r.message;
        EXPECT_NEAR(r.summary.net_work_kW, stages * one.summary.net_work_kW,
                    1e-7 * std::abs(stages * one.summary.net_work_kW))
            << stages;
        EXPECT_NEAR(r.summary.heat_input_kW, stages * one.summary.heat_input_kW,
                    1e-7 * stages * one.summary.heat_input_kW)
            << stages;
    }
}

TEST(LargeNetworks, AnOpenFlowLevelInALargeRingIsNamedAsInASmallOne) {
    // Nothing fixes the flow of a ring left to the network. The finite
    // differences leave its singular value a little above the rank's
    // tolerance; the diagnosis names it all the same, at any size.
    std::optional<SolveStatus> small_status;
    for (const int stages : {2, 160}) {
        Project p = examples::make_compression_ring(stages);
        p.loops.front().mass_flow_solved = true;
        const SolveResult r = solve_builtin(p);
        if (!small_status)
            small_status = r.status;
        EXPECT_EQ(r.status, *small_status) << stages;
        ASSERT_FALSE(r.diagnosis.empty()) << stages;
        EXPECT_NE(r.diagnosis.front().find("mass flow is not fixed (they move together) — set ṁ "
                                           "at State 1"),
                  std::string::npos)
            << stages << ": " << r.diagnosis.front();
    }
}

TEST(LargeNetworks, AClashingPressureInALongRunIsNamed) {
    for (const int pipes : {20, 400}) {
        Project p = examples::make_pipe_run(pipes);
        Connection& middle = *std::next(p.connections.begin(), pipes / 2);
        middle.constraints.set("P_kPa", 5000.0);  // the run has lost pressure by then
        const SolveResult r = solve_builtin(p);
        EXPECT_EQ(r.status, SolveStatus::Overconstrained) << pipes;
        ASSERT_FALSE(r.diagnosis.empty()) << pipes;
        EXPECT_NE(r.diagnosis.front().find("constraint on " + middle.name), std::string::npos)
            << pipes << ": " << r.diagnosis.front();
    }
}

TEST(LargeNetworks, ARunThatCannotDeliverNamesTheBlockWhereItFails) {
    // Pipe 120 of 200 is far too long: the supply pressure runs out in it, so
    // its outlet cannot be met whatever comes after.
    Project p = examples::make_pipe_run(200);
    for (Component& c : p.components)
        if (c.name == "Pipe 120")
            c.properties.set("length_m", 2.0e7);
    const SolveResult r = solve_builtin(p);
    EXPECT_FALSE(r.success);
    ASSERT_FALSE(r.diagnosis.empty()) << r.message;
    EXPECT_EQ(r.diagnosis.front(),
              "Solved block by block, the equations first fail in block 121 of 201 (Pipe 120): "
              "they cannot be met once the blocks before it are solved.");
}

}  // namespace
}  // namespace orvane
