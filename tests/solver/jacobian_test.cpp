// The grouped finite-difference Jacobian over the solver's known residual
// structure gives the numbers of the plain column-by-column estimate.

#include <gtest/gtest.h>

#include <Eigen/QR>
#include <Eigen/SVD>
#include <cstring>
#include <random>

#include "domain/examples.h"
#include "networks.h"

namespace orvane {
namespace {

using namespace testing_networks;

// Stricter than ==, since 0.0 and -0.0 differ here. The shapes are compared first, so memcmp never
// reads past the smaller matrix.
bool bitwise_equal(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<std::size_t>(a.size())) ==
               0;
}

TEST(GroupedJacobian, SameNumbersAsColumnByColumnOnEveryExample) {
    std::vector<const examples::ExampleSpec*> all;
    for (const auto& e : examples::EXAMPLES)
        all.push_back(&e);
    for (const auto& e : examples::SAMPLES)
        all.push_back(&e);
    // Counts the loops that got as far as a comparison, since the loop below skips some.
    int checked = 0;
    int grouped_total = 0, dense_total = 0;
    for (const auto* spec : all) {
        const Project p = spec->build();
        for (const Loop& loop : p.loops) {
            std::unique_ptr<LoopSolver> solver;
            try {
                solver = std::make_unique<LoopSolver>(p, loop, builtin_only());
            } catch (const ValueError&) {
                continue;  // a fluid only CoolProp serves
            }
            // A loop with topology errors has no residuals worth comparing.
            if (!solver->validate_topology().empty())
                continue;
            const std::vector<double> x0 = solver->initial_guess();
            const auto [lower, upper] = solver->bounds();
            const JacobianSparsity sparsity = solver->jacobian_sparsity();
            const Eigen::Index m = static_cast<Eigen::Index>(sparsity.row_columns.size());
            const Eigen::Index n = static_cast<Eigen::Index>(x0.size());
            // Adapts the solver's std::vector interface to Eigen. The assignment copies r, which
            // is gone when the lambda returns.
            const ResidualFunction f = [&](const Eigen::VectorXd& x, Eigen::VectorXd& out) {
                const std::vector<double> r =
                    solver->residuals(std::vector<double>(x.data(), x.data() + x.size()));
                out = Eigen::Map<const Eigen::VectorXd>(r.data(), m);
            };
            const Eigen::VectorXd lo = Eigen::Map<const Eigen::VectorXd>(lower.data(), n);
            const Eigen::VectorXd hi = Eigen::Map<const Eigen::VectorXd>(upper.data(), n);
            // At the start and at a point away from it, where every row is live.
            Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(x0.data(), n);
            for (int point = 0; point < 2; ++point) {
                // Moves each unknown by -2 to +2 percent in a pattern that repeats every five
                // columns, so x0 is scaled by 0.98 and x2 stays put. The clamp keeps the point
                // within the bounds.
                if (point == 1)
                    for (Eigen::Index j = 0; j < n; ++j)
                        x(j) = std::clamp(x(j) * (1.0 + 0.01 * ((j % 5) - 2)), lo(j), hi(j));
                Eigen::VectorXd f0(m);
                f(x, f0);
                // The step is the square root of double's machine epsilon. Passing nullopt means
                // no structure is known, so each column is estimated alone; both estimators need
                // the same step for their numbers to match.
                ForwardDifferenceJacobian dense(m, n, 1.4901161193847656e-08, std::nullopt);
                ForwardDifferenceJacobian grouped(m, n, 1.4901161193847656e-08, sparsity);
                Eigen::MatrixXd jd(m, n), jg(m, n);
                dense.estimate(f, x, f0, lo, hi, jd);
                grouped.estimate(f, x, f0, lo, hi, jg);
                // Exact equality is a fair demand: columns in one group share no row, so each
                // residual sees a single moved unknown, just as in the plain estimate.
                EXPECT_TRUE(bitwise_equal(jd, jg))
                    << spec->example_id << " " << loop.name << " point " << point;
                EXPECT_LE(grouped.evaluations_per_estimate(), dense.evaluations_per_estimate())
                    << spec->example_id;
                // The groups depend on the structure and not on the point, so each loop counts
                // once.
                if (point == 0) {
                    grouped_total += grouped.evaluations_per_estimate();
                    dense_total += dense.evaluations_per_estimate();
                }
            }
            ++checked;
        }
    }
    // Guards against passing because nearly every loop was skipped.
    EXPECT_GE(checked, 13);
    // Over all loops together, grouping has to save more than half of the evaluations.
    EXPECT_LT(2 * grouped_total, dense_total);
}

// The rank used for the diagnosis equals the count of singular values above
// the tolerance, also when a cheap full-rank proof is taken, for matrices whose
// smallest singular values straddle the tolerance.
TEST(NumericalRank, AgreesWithTheSingularValueCount) {
    std::mt19937 rng(11);
    std::normal_distribution<double> normal;
    // The Q factor of a matrix of normal random numbers is orthogonal. Multiplying by the identity
    // turns Eigen's stored reflectors into a plain k by k matrix.
    auto random_orthogonal = [&](Eigen::Index k) {
        Eigen::MatrixXd a(k, k);
        for (Eigen::Index i = 0; i < a.size(); ++i)
            a.data()[i] = normal(rng);
        return Eigen::HouseholderQR<Eigen::MatrixXd>(a).householderQ() *
               Eigen::MatrixXd::Identity(k, k);
    };
    const double eps = 2.220446049250313e-16;
    for (int trial = 0; trial < 400; ++trial) {
        const Eigen::Index n = 2 + trial % 25;
        // Gives square, tall and wide shapes, from one row fewer than the columns to two more.
        // Trial 0 is the extreme case: 1 by 2 with its only singular value set to 0.
        const Eigen::Index m = n + (trial % 3) - (trial % 7 == 0 ? 1 : 0);
        const Eigen::Index k = std::min(m, n);
        // The values fall from 1 towards 1e-3, far above the tolerance, so only the last one,
        // replaced below, decides the rank. For k = 4 they start 1, 0.178, 0.0316.
        Eigen::VectorXd sigma(k);
        for (Eigen::Index i = 0; i < k; ++i)
            sigma(i) = std::pow(10.0, -3.0 * static_cast<double>(i) / static_cast<double>(k));
        // The smallest one near the tolerance, on either side, or far below it.
        const double tol = static_cast<double>(std::max(m, n)) * eps * 100.0;
        // Multiples of the tolerance: the first three should lose a rank and the others keep it.
        // For a larger side of 10 the tolerance is about 2.2e-13.
        const double factors[] = {0.0, 0.3, 0.9, 1.1, 3.0, 10.0, 1e3, 1e6};
        sigma(k - 1) = tol * factors[trial % 8];
        Eigen::MatrixXd S = Eigen::MatrixXd::Zero(m, n);
        S.topLeftCorner(k, k) = sigma.asDiagonal();
        // Orthogonal factors on both sides leave the singular values as set, up to rounding, while
        // filling the whole matrix.
        const Eigen::MatrixXd J = random_orthogonal(m) * S * random_orthogonal(n).transpose();
        // The expected count comes from the SVD of J as formed, so it includes the rounding of the
        // products. Eigen sorts the values in descending order, which makes sv(0) the largest.
        const Eigen::VectorXd sv = Eigen::JacobiSVD<Eigen::MatrixXd>(J).singularValues();
        const double t = static_cast<double>(std::max(m, n)) * eps * sv(0) * 100.0;
        int expected = 0;
        for (Eigen::Index i = 0; i < sv.size(); ++i)
            expected += sv(i) > t ? 1 : 0;
        EXPECT_EQ(numerical_rank(J), expected) << "trial " << trial << " m " << m << " n " << n;
    }
    // With a largest value of 0 the tolerance is 0 as well, so only a strict comparison gives rank
    // 0.
    EXPECT_EQ(numerical_rank(Eigen::MatrixXd::Zero(4, 3)), 0);
    EXPECT_EQ(numerical_rank(Eigen::MatrixXd::Identity(5, 5)), 5);
}

}  // namespace
}  // namespace orvane
