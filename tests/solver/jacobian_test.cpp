// The grouped finite-difference Jacobian over the solver's known residual
// structure gives the numbers of the plain column-by-column estimate.

#include <gtest/gtest.h>

#include <cstring>

#include "domain/examples.h"
#include "networks.h"

namespace orvane {
namespace {

using namespace testing_networks;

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
    int checked = 0;
    int grouped_total = 0, dense_total = 0;
    for (const auto* spec : all) {
        const Project p = spec->build();
        for (const Loop& loop : p.loops) {
            std::unique_ptr<NetworkSolver> solver;
            try {
                solver = std::make_unique<NetworkSolver>(p, &loop, builtin_only());
            } catch (const ValueError&) {
                continue;  // a fluid only CoolProp serves
            }
            if (!solver->validate_topology().empty())
                continue;
            const std::vector<double> x0 = solver->_initial_guess();
            const auto [lower, upper] = solver->_bounds();
            const JacobianSparsity sparsity = solver->_jacobian_sparsity();
            const Eigen::Index m = static_cast<Eigen::Index>(sparsity.row_columns.size());
            const Eigen::Index n = static_cast<Eigen::Index>(x0.size());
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
                if (point == 1)
                    for (Eigen::Index j = 0; j < n; ++j)
                        x(j) = std::clamp(x(j) * (1.0 + 0.01 * ((j % 5) - 2)), lo(j), hi(j));
                Eigen::VectorXd f0(m);
                f(x, f0);
                ForwardDifferenceJacobian dense(m, n, 1.4901161193847656e-08, std::nullopt);
                ForwardDifferenceJacobian grouped(m, n, 1.4901161193847656e-08, sparsity);
                Eigen::MatrixXd jd(m, n), jg(m, n);
                dense.estimate(f, x, f0, lo, hi, jd);
                grouped.estimate(f, x, f0, lo, hi, jg);
                EXPECT_TRUE(bitwise_equal(jd, jg))
                    << spec->example_id << " " << loop.name << " point " << point;
                EXPECT_LE(grouped.evaluations_per_estimate(), dense.evaluations_per_estimate())
                    << spec->example_id;
                if (point == 0) {
                    grouped_total += grouped.evaluations_per_estimate();
                    dense_total += dense.evaluations_per_estimate();
                }
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 13);
    EXPECT_LT(2 * grouped_total, dense_total);
}

}  // namespace
}  // namespace orvane
