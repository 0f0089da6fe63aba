/*
 * Tests a bounded nonlinear least-squares minimiser, its forward-difference Jacobian estimator and
 * the column grouping that saves evaluations on sparse Jacobians. Residual functions write into a
 * vector the caller has sized, and case tables pair them with starts, boxes and expected results
 * for the parameterised suites. A typical test wraps the residuals in a counting lambda, runs the
 * minimiser, then recomputes residuals and Jacobian at the returned point and demands exact
 * equality. Other tests pin error texts, the evaluation cap, the reason for stopping and the group
 * numbers. Because many checks compare bits, a reordered sum in the estimator can fail them even
 * when the result is as accurate as before.
 */
#include "solver/least_squares.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "common/errors.h"

namespace orvane {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// Marks a missing bound. Comparisons of a finite number with it come out as for an unbounded
// unknown, so bound checks need no special case.
constexpr double INF = std::numeric_limits<double>::infinity();

// Returns an owning copy, so the mapped view never outlives the list it reads. An empty list gives
// a vector of size 0, which the problems below use to mean that no bounds were given.
VectorXd vec(const std::vector<double>& values) {
    return Eigen::Map<const VectorXd>(values.data(), static_cast<Index>(values.size()));
}

// ---------------------------------------------------------------------------
// Test problems of Moré, Garbow and Hillstrom, "Testing unconstrained
// optimization software", ACM TOMS 7(1), 1981 (numbers in brackets are theirs).

// [1] Rosenbrock
void rosenbrock(const VectorXd& x, VectorXd& f) {
    // At the usual start (-1.2, 1) this is 10 * (1 - 1.44) = -4.4 and the second residual is 2.2,
    // so the sum of squares starts at 24.2.
    f[0] = 10.0 * (x[1] - x[0] * x[0]);
    f[1] = 1.0 - x[0];
}

// [2] Freudenstein and Roth
void freudenstein_roth(const VectorXd& x, VectorXd& f) {
    // Nested form of a cubic in x[1]. At (16.25, -0.5) it gives 3.25 + (-4.75) * (-0.5) = 5.625
    // and the second residual gives -5.625, the two equal halves behind the bounded reference
    // value 63.28125.
    f[0] = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
    f[1] = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
}

// [5] Beale
void beale(const VectorXd& x, VectorXd& f) {
    const double y[3] = {1.5, 2.25, 2.625};
    // The exponent runs 1, 2, 3 while the index runs 0, 1, 2. At (3, 0.5) the terms are 3 * 0.5, 3
    // * 0.75 and 3 * 0.875, which match y exactly.
    for (int i = 0; i < 3; ++i)
        f[i] = y[i] - x[0] * (1.0 - std::pow(x[1], i + 1));
}

// [7] Helical valley
void helical_valley(const VectorXd& x, VectorXd& f) {
    // Angle in turns. The arctangent of the quotient covers only (-0.25, 0.25), so the half turn
    // added for negative x[0] is what tells opposite directions apart. At the start (-1, 0, 0)
    // theta is 0.5 and the first residual is -50.
    double theta = std::atan(x[1] / x[0]) / (2.0 * std::numbers::pi);
    if (x[0] < 0.0)
        theta += 0.5;
    f[0] = 10.0 * (x[2] - 10.0 * theta);
    f[1] = 10.0 * (std::hypot(x[0], x[1]) - 1.0);
    f[2] = x[2];
}

// [8] Bard
void bard(const VectorXd& x, VectorXd& f) {
    const double y[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                          0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
    // The index is one-based because u, v and w are defined from it; the array accesses subtract
    // one again.
    for (int i = 1; i <= 15; ++i) {
        const double u = i;
        const double v = 16 - i;
        // Rises to 8 at i = 8 and falls back to 1 at i = 15. At the start (1, 1, 1) the first
        // residual is 0.14 - (1 + 1 / (15 + 1)) = -0.9225.
        const double w = std::min(u, v);
        f[i - 1] = y[i - 1] - (x[0] + u / (v * x[1] + w * x[2]));
    }
}

// [10] Meyer
void meyer(const VectorXd& x, VectorXd& f) {
    const double y[16] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                          8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
    for (int i = 1; i <= 16; ++i) {
        // Runs from 50 to 125 in steps of 5. The start (0.02, 4000, 250) gives 0.02 * exp(4000 /
        // 300), about 12349, against the datum 34780, so the run begins with residuals in the tens
        // of thousands.
        const double t = 45.0 + 5.0 * i;
        f[i - 1] = x[0] * std::exp(x[1] / (t + x[2])) - y[i - 1];
    }
}

// [12] Box three-dimensional, m = 10
void box_3d(const VectorXd& x, VectorXd& f) {
    for (int i = 1; i <= 10; ++i) {
        // Runs from 0.1 to 1.0. With x = (1, 10, 1) the first two exponentials equal the bracket
        // term by term, so the residuals cancel at that point.
        const double t = 0.1 * i;
        f[i - 1] =
            std::exp(-t * x[0]) - std::exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10.0 * t));
    }
}

// [13] Powell singular
void powell_singular(const VectorXd& x, VectorXd& f) {
    f[0] = x[0] + 10.0 * x[1];
    f[1] = std::sqrt(5.0) * (x[2] - x[3]);
    // This residual and the next are squares of linear terms, so their Jacobian rows vanish
    // wherever those terms are zero. At the origin only the two linear rows remain, hence rank 2
    // for four unknowns.
    f[2] = (x[1] - 2.0 * x[2]) * (x[1] - 2.0 * x[2]);
    f[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
}

// Two equal and opposite equations leave the common level of x0 and x1 free,
// as a closed loop of loss-free pipes leaves its pressure level free.
void level_left_free(const VectorXd& x, VectorXd& f) {
    f[0] = x[0] - x[1];
    f[1] = x[1] - x[0];
    // With d = x[2] - 1 this is d * (d / 2 + 1), zero at x[2] = 1 and at x[2] = -1. The box used
    // with it starts at 0, which leaves 1 as the only root the run may reach.
    f[2] = 0.5 * (x[2] - 1.0) * (x[2] - 1.0) + (x[2] - 1.0);
}

// Residuals x - (2, -3): on the unit box the minimum sits on two bounds at once.
void shifted_identity(const VectorXd& x, VectorXd& f) {
    f[0] = x[0] - 2.0;
    f[1] = x[1] + 3.0;
}

using Residuals = void (*)(const VectorXd&, VectorXd&);

// Test names of parameterised cases: the case's own name.
struct NameOfCase {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& p) const {
        // GoogleTest accepts only letters, digits and underscores here and wants names unique
        // within a suite, which is why a bound of 0.5 is spelled 0_5 in the case names.
        return p.param.name;
    }
};

// One row of the reference table: a problem, its box and the result to reach. The number of
// unknowns is not stored but taken from the length of x0, so bounds and x_star must have that
// length unless they are empty.
struct ReferenceCase {
    const char* name;
    Residuals residuals;
    Index m;
    std::vector<double> x0;
    std::vector<double> lower;  // empty: unbounded
    std::vector<double> upper;
    // The full sum, whereas the minimiser reports half of it as its cost; the test doubles the
    // cost before comparing.
    double sum_of_squares;       // reference minimum of sum f_i^2
    double sum_tolerance;        // absolute tolerance on the sum of squares
    std::vector<double> x_star;  // empty where the minimiser is not unique
    double x_tolerance;          // on each component, relative to max(1, |x*|)
    const char* source;
    // Evaluations outside the Jacobian (the start and every trial step) and
    // Jacobian estimates, where the standard trust-region reflective algorithm
    // (a mainstream implementation with LAPACK's SVD, same settings) takes the
    // same path; 0 where rounding in the last iterations makes the count differ.
    int point_evaluations = 0;
    // A positive value switches on both exact count checks, so it has to be filled in together
    // with point_evaluations.
    int jacobians = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ReferenceCase& c, std::ostream* os) {
    *os << c.name;
}

// 400 x^3 - 598 x - 2 = 0: Rosenbrock with x2 held at 1.5, the positive root by Newton.
double rosenbrock_on_x2_bound() {
    // The cubic is the derivative of 100 (1.5 - x^2)^2 + (1 - x)^2 set to zero. From 1.2 the first
    // step is 28.4 / 1130, giving about 1.225, already close to the root. The fixed count of 50
    // replaces a stopping test, since passes after convergence move the value by no more than
    // rounding.
    double x = 1.2;
    for (int i = 0; i < 50; ++i)
        x -= (400 * x * x * x - 598 * x - 2) / (1200 * x * x - 598);
    return x;
}

// clang-format off
const std::vector<ReferenceCase>& reference_cases() {
    // Must come before the table, whose entries for the x2 >= 1.5 case use it for both the sum of
    // squares and the minimiser.
    static const double x1_on_bound = rosenbrock_on_x2_bound();
    static const std::vector<ReferenceCase> cases = {
        // name, residuals, m, x0, lower, upper,
        //     sum of squares, its tolerance, x*, its relative tolerance, source, counts
        {"Rosenbrock", rosenbrock, 2, {-1.2, 1.0}, {}, {},
            0.0, 1e-20, {1.0, 1.0}, 1e-9,
            "MGH [1]: f = 0 at (1, 1)", 13, 11},
        {"FreudensteinRoth", freudenstein_roth, 2, {0.5, -2.0}, {}, {},
            48.9842, 1e-4, {11.41, -0.8968}, 1e-3,
            "MGH [2]: local minimum f = 48.9842 at (11.41..., -0.8968...), reached from the "
            "standard start"},
        {"Beale", beale, 3, {1.0, 1.0}, {}, {},
            0.0, 1e-20, {3.0, 0.5}, 1e-9,
            "MGH [5]: f = 0 at (3, 0.5)"},
        {"HelicalValley", helical_valley, 3, {-1.0, 0.0, 0.0}, {}, {},
            0.0, 1e-20, {1.0, 0.0, 0.0}, 1e-9,
            "MGH [7]: f = 0 at (1, 0, 0)", 14, 12},
        {"Bard", bard, 15, {1.0, 1.0, 1.0}, {}, {},
            8.21487e-3, 1e-8, {0.0824, 1.133, 2.344}, 1e-3,
            "MGH [8]: f = 8.21487e-3", 7, 7},
        {"Meyer", meyer, 16, {0.02, 4000.0, 250.0}, {}, {},
            87.9458, 1e-3, {0.0056096, 6181.35, 345.224}, 1e-4,
            "MGH [10]: f = 87.9458 (x from the same minimum, six figures)"},
        {"Box3d", box_3d, 10, {0.0, 10.0, 20.0}, {}, {},
            0.0, 1e-20, {1.0, 10.0, 1.0}, 1e-7,
            "MGH [12]: f = 0 at (1, 10, 1)", 7, 7},
        {"PowellSingular", powell_singular, 4, {3.0, -1.0, 0.0, 1.0}, {}, {},
            0.0, 1e-12, {0.0, 0.0, 0.0, 0.0}, 1e-3,
            "MGH [13]: f = 0 at the origin, where the Jacobian is singular, so convergence is "
            "linear and stops on the gradient test", 16, 16},
        // Bounded cases: the reference follows from the structure of the problem.
        {"RosenbrockX1AtMost0_5", rosenbrock, 2, {-1.2, 1.0}, {-INF, -INF}, {0.5, INF},
            0.25, 1e-12, {0.5, 0.25}, 1e-9,
            "MGH [1] with x1 <= 0.5: x2 = x1^2 zeroes f1 and (1 - x1)^2 is least at the bound",
            21, 19},
        {"RosenbrockStartOnActiveBound", rosenbrock, 2, {0.5, 1.0}, {-INF, -INF}, {0.5, INF},
            0.25, 1e-12, {0.5, 0.25}, 1e-9,
            "as above, started exactly on the bound that is active at the minimum", 3, 3},
        {"RosenbrockX2AtLeast1_5", rosenbrock, 2, {2.0, 2.0}, {-INF, 1.5}, {INF, INF},
            100.0 * std::pow(1.5 - x1_on_bound * x1_on_bound, 2) + std::pow(1.0 - x1_on_bound, 2),
            1e-12, {x1_on_bound, 1.5}, 1e-8,
            "MGH [1] with x2 >= 1.5: x1 is the root of 400 x^3 - 598 x - 2 = 0", 10, 10},
        {"RosenbrockStartOnLowerBound", rosenbrock, 2, {-1.2, 1.0}, {-1.2, -INF}, {INF, INF},
            0.0, 1e-20, {1.0, 1.0}, 1e-9,
            "MGH [1] started exactly on x1 >= -1.2, minimum (1, 1) inside", 24, 20},
        {"HelicalValleyX3AtLeast0_1", helical_valley, 3, {-1.0, 0.0, 0.2}, {-INF, -INF, 0.1},
            {INF, INF, INF},
            0.01, 1e-12, {std::cos(0.02 * std::numbers::pi), std::sin(0.02 * std::numbers::pi), 0.1},
            1e-9,
            "MGH [7] with x3 >= 0.1: f1 = f2 = 0 on the unit circle at angle 2 pi x3 / 10, "
            "f3 = x3 is least at the bound", 20, 17},
        {"FreudensteinRothX2AtLeastMinus0_5", freudenstein_roth, 2, {0.5, -0.4}, {-INF, -0.5},
            {INF, INF},
            63.28125, 1e-9, {16.25, -0.5}, 1e-9,
            "MGH [2] with x2 >= -0.5: local minimum on the bound, f = x1 - 10.625 and "
            "x1 - 21.875 give x1 = 16.25, f = 2 * 5.625^2, and dF/dx2 > 0 there", 7, 7},
        {"RankDeficientLevelLeftFree", level_left_free, 3, {1.0, 3.0, 5.0}, {0.0, 0.0, 0.0},
            {10.0, 10.0, 10.0},
            0.0, 1e-20, {}, 0.0,
            "rank-deficient Jacobian (rank 2 of 3): f = 0 wherever x0 = x1 and x2 = 1", 10, 10},
        {"ShiftedIdentityOnUnitBox", shifted_identity, 2, {0.5, 0.5}, {0.0, 0.0}, {1.0, 1.0},
            10.0, 1e-12, {1.0, 0.0}, 1e-9,
            "x - (2, -3) on [0, 1]^2: the nearest corner (1, 0), f = 1 + 9", 6, 6},
        {"Box3dInBox", box_3d, 10, {0.0, 10.0, 20.0}, {0.0, 0.0, -INF}, {2.0, INF, INF},
            0.0, 1e-20, {1.0, 10.0, 1.0}, 1e-7,
            "MGH [12] with 0 <= x1 <= 2, x2 >= 0; start on x1's lower bound, minimum inside",
            11, 10},
    };
    return cases;
}
// clang-format on

class ReferenceProblems : public ::testing::TestWithParam<ReferenceCase> {};

// Runs one table row through the minimiser with default options, then checks the minimum, the box,
// the counters and the consistency of the returned residuals and Jacobian.
TEST_P(ReferenceProblems, ReachesTheReferenceMinimumInsideTheBox) {
    const ReferenceCase& c = GetParam();
    // Adds the origin of the reference values to any failure below, so a mismatch can be traced
    // without opening the table.
    SCOPED_TRACE(c.source);
    const Index n = static_cast<Index>(c.x0.size());
    // The test's own full-length bounds, with infinities filled in for absent ones. The problem
    // itself receives the possibly empty lists, so the run also covers how the minimiser treats
    // missing bounds.
    const VectorXd lower = c.lower.empty() ? VectorXd::Constant(n, -INF) : vec(c.lower);
    const VectorXd upper = c.upper.empty() ? VectorXd::Constant(n, INF) : vec(c.upper);

    // Every point the residuals are asked for, finite-difference points included.
    int calls = 0;
    int outside = 0;
    LeastSquaresProblem problem;
    problem.residual_count = c.m;
    problem.lower = vec(c.lower);
    problem.upper = vec(c.upper);
    // Captures by reference, so the counters seen after the run include the calls made for trial
    // points and for Jacobian columns alike.
    problem.residuals = [&](const VectorXd& x, VectorXd& f) {
        ++calls;
        // Negating the inside test makes a NaN coordinate count as outside, because comparisons
        // with NaN are false.
        if (!((x.array() >= lower.array()).all() && (x.array() <= upper.array()).all())) {
            ++outside;
        }
        c.residuals(x, f);
    };

    const LeastSquaresResult result = minimise_least_squares(problem, vec(c.x0));
    const LeastSquaresSummary& s = result.summary;

    // Reaching the cap could still leave a point near the minimum, so it is ruled out separately:
    // the run has to end through one of its own convergence tests.
    EXPECT_NE(s.termination, LeastSquaresTermination::EvaluationLimit) << s.message;
    EXPECT_NEAR(2.0 * s.final_cost, c.sum_of_squares, c.sum_tolerance);
    if (!c.x_star.empty()) {
        for (Index j = 0; j < n; ++j) {
            const double x_star = c.x_star[static_cast<std::size_t>(j)];
            // The tolerance is absolute for small components and relative for large ones. For
            // Meyer, 1e-4 allows about 0.62 around 6181.35 but 1e-4 itself around 0.0056.
            EXPECT_NEAR(result.x[j], x_star, c.x_tolerance * std::max(1.0, std::abs(x_star)))
                << "x[" << j << "]";
        }
    }
    EXPECT_EQ(outside, 0);
    // Checks the returned point as well, since it need not be assumed to be one of those passed to
    // the residual function.
    EXPECT_TRUE((result.x.array() >= lower.array()).all() &&
                (result.x.array() <= upper.array()).all());
    // The summary must account for the real number of calls, not only for those made at trial
    // points.
    EXPECT_EQ(calls, s.residual_evaluations);
    EXPECT_LE(s.residual_evaluations, 4000);
    // No sparsity pattern was given, so each column needs its own evaluation and the group count
    // equals the number of unknowns.
    EXPECT_EQ(s.jacobian_groups, n);
    if (c.jacobians > 0) {
        // Removing n calls per Jacobian leaves the start and the trial points. The plain
        // Rosenbrock row expects 13 points and 11 Jacobians of two columns, that is 35 calls
        // altogether.
        EXPECT_EQ(s.residual_evaluations - s.jacobian_evaluations * static_cast<int>(n),
                  c.point_evaluations);
        EXPECT_EQ(s.jacobian_evaluations, c.jacobians);
    }
    // Every evaluation is the start, a trial step or part of a Jacobian estimate.
    EXPECT_LE(s.jacobian_evaluations * n + 1, s.residual_evaluations);

    // The answer: residuals and the Jacobian at the final vector.
    VectorXd f(c.m);
    c.residuals(result.x, f);
    // Exact equality is justified because the same function runs on the same bits. It fails if the
    // result pairs the final x with residuals from another point, such as a rejected trial.
    EXPECT_EQ(f, result.residuals);
    EXPECT_DOUBLE_EQ(s.final_cost, 0.5 * f.squaredNorm());
    // Uses the default step and no pattern, as the run above did. Another step size would change
    // the rounding of the differences and break the exact comparison.
    ForwardDifferenceJacobian fd(c.m, n, LeastSquaresOptions{}.diff_step, std::nullopt);
    MatrixXd jac;
    // The bounds are passed too because they decide the direction of the difference step; with a
    // different box, columns near a bound could come out differently.
    fd.estimate([&](const VectorXd& x, VectorXd& out) { c.residuals(x, out); }, result.x, f, lower,
                upper, jac);
    // Holds only if the minimiser refreshed its Jacobian after the last accepted step, and not
    // merely at the point before it.
    EXPECT_EQ(jac, result.jacobian);
}

INSTANTIATE_TEST_SUITE_P(MoreGarbowHillstrom, ReferenceProblems,
                         ::testing::ValuesIn(reference_cases()), NameOfCase{});

TEST(LeastSquares, StartOnABoundIsMovedJustInsideBeforeTheFirstEvaluation) {
    std::vector<VectorXd> seen;
    LeastSquaresProblem problem{.residual_count = 2,
                                .residuals =
                                    [&](const VectorXd& x, VectorXd& f) {
                                        // Stores a copy, so later changes to the minimiser's
                                        // vector cannot alter the recorded history.
                                        seen.push_back(x);
                                        rosenbrock(x, f);
                                    },
                                .lower = vec({-1.2, -INF}),
                                .upper = vec({INF, 1.0})};
    minimise_least_squares(problem, vec({-1.2, 1.0}));
    ASSERT_FALSE(seen.empty());
    // The shift scales with the size of the bound: 1.2e-10 inward from -1.2 and 1e-10 inward from
    // 1.0. Both are compared exactly, so writing the shift in another arithmetic form may fail
    // here.
    EXPECT_EQ(seen[0][0], -1.2 + 1e-10 * 1.2);
    EXPECT_EQ(seen[0][1], 1.0 - 1e-10);
    // The first Jacobian steps away from both bounds.
    EXPECT_GT(seen[1][0], seen[0][0]);
    // Index 0 is the start, and indices 1 and 2 are the difference points for the first and second
    // unknown. The upper bound on the second one forces a backward step.
    EXPECT_LT(seen[2][1], seen[0][1]);
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
    const char* name;
    std::vector<double> x0;
    // Empty bound lists mean that no bounds are given, so such a case isolates errors in the start
    // or the options.
    std::vector<double> lower;
    std::vector<double> upper;
    // Empty braces keep the defaults; a designated initialiser changes just the named setting.
    LeastSquaresOptions options;
    // Compared as a whole, so wording, number format and the zero-based index of the unknown are
    // all part of what is tested.
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class LeastSquaresErrors : public ::testing::TestWithParam<ErrorCase> {};

// Feeds one bad input at a time and expects a ValueError with the exact text, raised before the
// residual function is called.
TEST_P(LeastSquaresErrors, RaiseValueErrorWithoutEvaluating) {
    const ErrorCase& c = GetParam();
    int calls = 0;
    LeastSquaresProblem problem{.residual_count = 2,
                                .residuals =
                                    [&](const VectorXd& x, VectorXd& f) {
                                        ++calls;
                                        rosenbrock(x, f);
                                    },
                                .lower = vec(c.lower),
                                .upper = vec(c.upper)};
    try {
        minimise_least_squares(problem, vec(c.x0), c.options);
        // Records a failure and returns when nothing was thrown. An exception of another type is
        // not caught below and reaches GoogleTest as a failure of its own.
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Proves that the checks on bounds, start and options come before the first evaluation, which
    // may be costly or undefined for bad input.
    EXPECT_EQ(calls, 0);
}

// The inputs are chosen to hit one check each. In EmptyBox the start sits on both equal bounds, so
// the box has to be rejected and not the start; in the cap case, one evaluation for the start plus
// two columns makes the 3 in the message.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LeastSquaresErrors,
    ::testing::Values(
        ErrorCase{"StartBelowLowerBound",
                  {-1.5, 1.0},
                  {-1.2, 0.0},
                  {2.0, 2.0},
                  {},
                  "The starting point lies outside the bounds: unknown 0 is -1.5, allowed -1.2 "
                  "to 2.0."},
        ErrorCase{"StartAboveUpperBound",
                  {1.0, 2.5},
                  {0.0, 0.0},
                  {2.0, 2.0},
                  {},
                  "The starting point lies outside the bounds: unknown 1 is 2.5, allowed 0.0 to "
                  "2.0."},
        ErrorCase{"StartNotANumber",
                  {std::nan(""), 1.0},
                  {},
                  {},
                  {},
                  "The starting value of unknown 0 is not a finite number."},
        ErrorCase{"EmptyBox",
                  {1.0, 1.0},
                  {0.0, 1.0},
                  {2.0, 1.0},
                  {},
                  "The lower bound of unknown 1 must lie below its upper bound."},
        ErrorCase{"BoundsOfWrongLength",
                  {1.0, 1.0},
                  {0.0},
                  {},
                  {},
                  "The lower bounds have 1 entries for 2 unknowns."},
        ErrorCase{"NegativeTolerance",
                  {1.0, 1.0},
                  {},
                  {},
                  {.xtol = -1.0},
                  "The tolerance xtol must be a non-negative number."},
        ErrorCase{"AllTolerancesOff",
                  {1.0, 1.0},
                  {},
                  {},
                  {.ftol = 0.0, .xtol = 0.0, .gtol = 0.0},
                  "At least one of the tolerances ftol, xtol and gtol must exceed machine "
                  "precision."},
        ErrorCase{"CapBelowOneJacobian",
                  {1.0, 1.0},
                  {},
                  {},
                  {.max_nfev = 2},
                  "The evaluation limit of 2 is too small: the start and its Jacobian need 3 "
                  "residual evaluations."},
        ErrorCase{"ZeroDiffStep",
                  {1.0, 1.0},
                  {},
                  {},
                  {.diff_step = 0.0},
                  "The finite-difference step diff_step must be a positive number."}),
    NameOfCase{});

// The logarithm of -1 is NaN. At the start there is no earlier point to fall back to, so this must
// raise an error, whereas a trial point with NaN is merely rejected.
TEST(LeastSquares, NonFiniteResidualsAtTheStartAreAnError) {
    LeastSquaresProblem problem{
        .residual_count = 1,
        .residuals = [](const VectorXd& x, VectorXd& f) { f[0] = std::log(x[0]); }};
    EXPECT_THROW(
        {
            try {
                minimise_least_squares(problem, vec({-1.0}));
            } catch (const ValueError& e) {
                EXPECT_STREQ(e.what(), "The residuals are not finite at the starting point.");
                // Passes the exception on to the enclosing assertion, which checks the type.
                // Without it the inner handler would swallow the error and the outer check would
                // see nothing thrown.
                throw;
            }
        },
        ValueError);
}

TEST(LeastSquares, ResidualFunctionMustKeepItsLength) {
    LeastSquaresProblem problem{.residual_count = 2,
                                .residuals = [](const VectorXd& x, VectorXd& f) {
                                    // The vector arrives by mutable reference, so a residual
                                    // function is able to change its length. The minimiser has to
                                    // notice 3 entries where 2 were declared before using them.
                                    f.resize(3);
                                    f.setConstant(x[0]);
                                }};
    try {
        minimise_least_squares(problem, vec({1.0}));
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "The residual function returned 3 values instead of 2.");
    }
}

TEST(LeastSquares, ErrorsOfTheResidualFunctionPassThrough) {
    // Has no base class, so it passes through only if the minimiser neither swallows nor rewraps
    // foreign exceptions.
    struct Custom {};
    LeastSquaresProblem problem{.residual_count = 1,
                                .residuals = [](const VectorXd&, VectorXd&) { throw Custom{}; }};
    EXPECT_THROW(minimise_least_squares(problem, vec({1.0})), Custom);
}

// A trial point with non-finite residuals shrinks the trust region instead of
// being accepted: from x = 4 the Gauss-Newton step for sqrt(x) = 0.1 lands at
// x = -3.6, where the square root is undefined.
TEST(LeastSquares, NonFiniteTrialPointsShrinkTheStep) {
    LeastSquaresProblem problem{
        .residual_count = 1,
        .residuals = [](const VectorXd& x, VectorXd& f) { f[0] = std::sqrt(x[0]) - 0.1; }};
    const LeastSquaresResult r = minimise_least_squares(problem, vec({4.0}));
    // The root of sqrt(x) = 0.1. Reaching it shows that the run carried on with shorter steps
    // after the undefined trial point.
    EXPECT_NEAR(r.x[0], 0.01, 1e-9);
    EXPECT_NE(r.summary.termination, LeastSquaresTermination::EvaluationLimit);
}

// sqrt(1e-9 - x) is finite at the start x = 0 but not one forward step away.
TEST(LeastSquares, JacobianThatCannotBeEstimatedIsAnError) {
    // The start passes the finiteness check with a value just above -1. No bounds are given that
    // could turn the step around, so the failure belongs to the first Jacobian and must carry its
    // own message.
    LeastSquaresProblem problem{
        .residual_count = 1,
        .residuals = [](const VectorXd& x, VectorXd& f) { f[0] = std::sqrt(1e-9 - x[0]) - 1.0; }};
    try {
        minimise_least_squares(problem, vec({0.0}));
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "The Jacobian cannot be estimated: the residuals are not finite next to the "
                     "current point.");
    }
}

// No residuals, or no unknowns: nothing to minimise, but the answer still has
// the residuals and the (empty) Jacobian at the start.
TEST(LeastSquares, EmptyProblemsReturnTheStart) {
    LeastSquaresProblem no_residuals{.residual_count = 0,
                                     .residuals = [](const VectorXd&, VectorXd&) {}};
    const LeastSquaresResult a = minimise_least_squares(no_residuals, vec({1.0, -2.0, 3.0}));
    EXPECT_EQ(a.x, vec({1.0, -2.0, 3.0}));
    EXPECT_EQ(a.jacobian.rows(), 0);
    EXPECT_EQ(a.jacobian.cols(), 3);
    // One evaluation for the start and one for each of the three columns: a Jacobian without rows
    // is still estimated column by column.
    EXPECT_EQ(a.summary.residual_evaluations, 4);
    EXPECT_EQ(a.summary.final_cost, 0.0);
    // With no residuals the gradient is zero, so the gradient test ends the run at the start.
    EXPECT_EQ(a.summary.termination, LeastSquaresTermination::GradientTolerance);

    LeastSquaresProblem no_unknowns{
        .residual_count = 2, .residuals = [](const VectorXd&, VectorXd& f) { f << 3.0, 4.0; }};
    const LeastSquaresResult b = minimise_least_squares(no_unknowns, VectorXd());
    EXPECT_EQ(b.x.size(), 0);
    EXPECT_EQ(b.residuals, vec({3.0, 4.0}));
    EXPECT_EQ(b.jacobian.rows(), 2);
    EXPECT_EQ(b.jacobian.cols(), 0);
    // No unknowns means no columns to difference, which leaves only the evaluation at the start.
    EXPECT_EQ(b.summary.residual_evaluations, 1);
    // Half the sum of squares, 0.5 * (9 + 16).
    EXPECT_EQ(b.summary.final_cost, 12.5);
}

// ---------------------------------------------------------------------------
// Evaluation cap

struct CapCase {
    const char* name;
    // Counts calls of the residual function, those for Jacobian columns included, and not
    // iterations.
    int max_nfev;
    // Supplies a full pattern, so the grouped path runs although no two columns can share an
    // evaluation.
    bool grouped;
};

class EvaluationCap : public ::testing::TestWithParam<CapCase> {};

// Meyer's problem needs about a hundred iterations; every cap here stops it
// early, and no call of the residual function is ever made past the cap.
TEST_P(EvaluationCap, StopsWithinTheLimitWithAJacobianAtTheLastPoint) {
    const CapCase& c = GetParam();
    int calls = 0;
    LeastSquaresProblem problem{.residual_count = 16,
                                .residuals = [&](const VectorXd& x, VectorXd& f) {
                                    ++calls;
                                    meyer(x, f);
                                }};
    // In a dense pattern the three columns meet in every row and form three groups. An estimate
    // still costs 3 calls, so the arithmetic below holds with and without a pattern.
    if (c.grouped)
        problem.sparsity = JacobianSparsity::dense(16, 3);
    const LeastSquaresResult r =
        minimise_least_squares(problem, vec({0.02, 4000.0, 250.0}), {.max_nfev = c.max_nfev});
    EXPECT_EQ(r.summary.termination, LeastSquaresTermination::EvaluationLimit);
    EXPECT_EQ(r.summary.message, "The limit on residual evaluations was reached.");
    EXPECT_EQ(calls, r.summary.residual_evaluations);
    // Together with the next check this confines the count to the cap or at most 3 below it. With
    // a cap of 37 the run must stop after 34 to 37 calls, as one more trial point and its Jacobian
    // would need 4.
    EXPECT_LE(calls, c.max_nfev);
    // No room was left for one more trial point and its Jacobian.
    EXPECT_GT(calls + 1 + 3, c.max_nfev);

    VectorXd f(16);
    meyer(r.x, f);
    EXPECT_EQ(f, r.residuals);
    // Has no pattern even for the grouped case, so the comparison there also shows that grouping
    // leaves the Jacobian unchanged. Stopping early must not return a Jacobian from an earlier
    // point.
    ForwardDifferenceJacobian fd(16, 3, LeastSquaresOptions{}.diff_step, std::nullopt);
    MatrixXd jac;
    fd.estimate([](const VectorXd& x, VectorXd& out) { meyer(x, out); }, r.x, f,
                VectorXd::Constant(3, -INF), VectorXd::Constant(3, INF), jac);
    EXPECT_EQ(jac, r.jacobian);
}

INSTANTIATE_TEST_SUITE_P(Limits, EvaluationCap,
                         ::testing::Values(CapCase{"JustTheStart", 4, false},
                                           CapCase{"ShortRun", 37, false},
                                           CapCase{"LongerRun", 200, false},
                                           CapCase{"GroupedDensePattern", 101, true}),
                         NameOfCase{});

// ---------------------------------------------------------------------------
// Stopping tests

struct StopCase {
    const char* name;
    // A tolerance of 0 turns its test off, which is how a case singles out the test that should
    // end the run.
    LeastSquaresOptions options;
    LeastSquaresTermination termination;
    // Steps taken from the start; 0 means that the run ends at the start once its Jacobian is
    // known.
    int iterations;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StoppingTests : public ::testing::TestWithParam<StopCase> {};

// Residuals (x, x - 2) from x = 1 + 1e-5: the minimum x = 1 leaves the cost at
// 1, so one Gauss-Newton step lowers it by only 1e-10 relative, moves x by 1e-5
// and leaves a gradient of rounding size. Each tolerance setting lets a
// different test end the run.
TEST_P(StoppingTests, EndTheRunWithTheirOwnReasonAndMessage) {
    const StopCase& c = GetParam();
    // With x = 1 + d the cost is 1 + d^2 and its gradient 2d. At the start d = 1e-5, so the
    // gradient is 2e-5: below a gtol of 1e-3, which stops at once, and above 1e-8, which needs a
    // step first.
    LeastSquaresProblem problem{.residual_count = 2,
                                .residuals = [](const VectorXd& x, VectorXd& f) {
                                    f[0] = x[0];
                                    f[1] = x[0] - 2.0;
                                }};
    const LeastSquaresResult r = minimise_least_squares(problem, vec({1.0 + 1e-5}), c.options);
    const LeastSquaresSummary& s = r.summary;
    EXPECT_EQ(s.termination, c.termination) << s.message;
    // Ties the text in the summary to the termination code, so the two cannot drift apart.
    EXPECT_EQ(s.message, termination_message(c.termination));
    EXPECT_EQ(s.iterations, c.iterations);
    // The start and its Jacobian, then one trial point and one Jacobian per step.
    EXPECT_EQ(s.residual_evaluations, 2 + 2 * c.iterations);
    // Without a step x is still 1 + 1e-5. After one step it must be 1 to within rounding, because
    // the residuals are linear and the Gauss-Newton model is therefore exact.
    if (c.iterations > 0) {
        EXPECT_NEAR(r.x[0], 1.0, 1e-15);
    }
}

using LST = LeastSquaresTermination;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Limits, StoppingTests, ::testing::Values(
    StopCase{"CostTolerance", {.ftol = 1e-8, .xtol = 0.0, .gtol = 0.0}, LST::CostTolerance, 1},
    StopCase{"StepTolerance", {.ftol = 0.0, .xtol = 1e-4, .gtol = 0.0}, LST::StepTolerance, 1},
    StopCase{"CostAndStepOnOneStep", {.ftol = 1e-8, .xtol = 1e-4, .gtol = 0.0},
             LST::CostAndStepTolerance, 1},
    StopCase{"GradientAfterTheStep", {.ftol = 0.0, .xtol = 0.0, .gtol = 1e-8},
             LST::GradientTolerance, 1},
    // At the point a converged step reached, the gradient test has the last word.
    StopCase{"GradientOverCostAndStep", {.ftol = 1e-8, .xtol = 1e-4, .gtol = 1e-8},
             LST::GradientTolerance, 1},
    StopCase{"GradientAtTheStart", {.ftol = 1e-8, .xtol = 1e-4, .gtol = 1e-3},
             LST::GradientTolerance, 0},
    // No room for a trial point and its Jacobian after the start's.
    StopCase{"EvaluationLimit", {.ftol = 0.0, .xtol = 0.0, .gtol = 1e-8, .max_nfev = 3},
             LST::EvaluationLimit, 0}),
    NameOfCase{});
// clang-format on

// ---------------------------------------------------------------------------
// Grouped (sparse) Jacobian

// [30] Broyden tridiagonal: residual i depends on x_{i-1}, x_i, x_{i+1}.
void broyden_tridiagonal(const VectorXd& x, VectorXd& f) {
    const Index n = x.size();
    for (Index i = 0; i < n; ++i) {
        // Neighbours beyond either end count as zero, so the first and last residuals depend on
        // two unknowns instead of three.
        const double left = i > 0 ? x[i - 1] : 0.0;
        const double right = i + 1 < n ? x[i + 1] : 0.0;
        f[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
    }
}

// Lists for each residual the unknowns it reads, which must agree with broyden_tridiagonal. A
// missing column could be perturbed together with another one of that row and spoil the
// difference.
JacobianSparsity tridiagonal_pattern(Index n) {
    JacobianSparsity s{.columns = n, .row_columns = {}};
    for (Index i = 0; i < n; ++i) {
        std::vector<Index> cols;
        // Clips the band at the edges: for n = 12, row 0 holds {0, 1}, row 5 holds {4, 5, 6} and
        // row 11 holds {10, 11}.
        for (Index j = std::max<Index>(0, i - 1); j <= std::min(n - 1, i + 1); ++j)
            cols.push_back(j);
        s.row_columns.push_back(cols);
    }
    return s;
}

// [21] Extended Rosenbrock: pairs of residuals on pairs of unknowns.
void extended_rosenbrock(const VectorXd& x, VectorXd& f) {
    // Advances by whole pairs; the condition on k + 1 keeps an unpaired last unknown from being
    // read past the end.
    for (Index k = 0; k + 1 < x.size(); k += 2) {
        f[k] = 10.0 * (x[k + 1] - x[k] * x[k]);
        f[k + 1] = 1.0 - x[k];
    }
}

// Rows alternate between {k, k + 1} and {k}. Different pairs share no row, so two groups suffice
// however large n is: the even columns and the odd ones.
JacobianSparsity extended_rosenbrock_pattern(Index n) {
    JacobianSparsity s{.columns = n, .row_columns = {}};
    for (Index k = 0; k + 1 < n; k += 2) {
        s.row_columns.push_back({k, k + 1});
        s.row_columns.push_back({k});
    }
    return s;
}

// A network-like layout: a few "component" residuals over the three unknowns of
// two neighbouring streams, a residual on one stream only, a residual that
// depends on nothing (a constant penalty) and an unknown nothing depends on.
void network_like(const VectorXd& x, VectorXd& f) {
    // Streams k = 0..3 own unknowns 3k, 3k+1, 3k+2; unknown 12 is unused.
    for (Index k = 0; k < 3; ++k) {
        const Index a = 3 * k;
        const Index b = 3 * (k + 1);
        // Three residuals per link between stream k and the next. The quadratic and exponential
        // terms make some Jacobian entries depend on x, so the pattern is tested on more than
        // constant differences.
        f[3 * k] = x[b] - x[a] + 0.1 * x[a + 2] * x[a + 2];
        f[3 * k + 1] = x[b + 1] - x[a + 1] * std::exp(-0.01 * x[a]);
        f[3 * k + 2] = x[b + 2] - x[a + 2];
    }
    f[9] = x[0] - 100.0;
    // Does not react to x, so its Jacobian row has to come out as zeros.
    f[10] = 10000.0;
    f[11] = std::sin(x[10]) * x[11];
}

// Rows follow the order in which network_like fills f, and column 12 appears in none of them.
// Greedy grouping needs four groups: column 4 shares rows with columns 0, 1 and 3, which already
// occupy groups 0, 1 and 2.
JacobianSparsity network_like_pattern() {
    JacobianSparsity s{.columns = 13, .row_columns = {}};
    for (Index k = 0; k < 3; ++k) {
        const Index a = 3 * k;
        const Index b = 3 * (k + 1);
        // The columns are not in ascending order here, for example {0, 3, 2} for k = 0, so code
        // that reads a pattern may not rely on sorted rows.
        s.row_columns.push_back({a, b, a + 2});
        s.row_columns.push_back({a, a + 1, b + 1});
        s.row_columns.push_back({a + 2, b + 2});
    }
    s.row_columns.push_back({0});
    // The constant residual needs an empty row of its own. Leaving it out would shift the last row
    // to the wrong residual.
    s.row_columns.push_back({});
    s.row_columns.push_back({10, 11});
    return s;
}

// Stricter than comparing with ==: it tells 0.0 from -0.0 and accepts two NaNs with the same bits.
// Matrices of different shape are unequal.
bool bitwise_equal(const MatrixXd& a, const MatrixXd& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return false;
    // Walks the storage linearly, which works because both matrices are contiguous and have the
    // same layout.
    for (Index k = 0; k < a.size(); ++k) {
        if (std::bit_cast<std::uint64_t>(a.data()[k]) !=
            std::bit_cast<std::uint64_t>(b.data()[k])) {
            return false;
        }
    }
    return true;
}

// A residual function with its sparsity pattern and a point to difference at. The number of
// residuals is the number of pattern rows, so a pattern needs a row even for a residual that
// depends on nothing.
struct SparseCase {
    const char* name;
    Residuals residuals;
    JacobianSparsity pattern;
    std::vector<double> x;
    std::vector<double> lower;  // some unknowns sit close to a bound: their steps flip
    std::vector<double> upper;
    int groups;  // residual evaluations per grouped Jacobian
};

void PrintTo(const SparseCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<SparseCase>& sparse_cases() {
    static const std::vector<SparseCase> cases = [] {
        std::vector<SparseCase> list;
        std::vector<double> x(12);
        // Runs from -1.0 to 3.07 and mixes signs, so steps in both directions occur within a
        // single estimate.
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = -1.0 + 0.37 * static_cast<double>(i);
        std::vector<double> lower(12, -INF);
        std::vector<double> upper(12, INF);
        upper[3] = x[3] + 1e-9;  // forward step would leave: flips backwards
        lower[7] = x[7] - 1e-12;
        upper[7] = x[7] + 1e-12;  // box narrower than the step: steps to the far bound
        // Only the tridiagonal case takes these bounds; the next one uses the same x without a
        // box.
        list.push_back({"BroydenTridiagonal", broyden_tridiagonal, tridiagonal_pattern(12), x,
                        lower, upper, 3});
        list.push_back({"ExtendedRosenbrock",
                        extended_rosenbrock,
                        extended_rosenbrock_pattern(12),
                        x,
                        {},
                        {},
                        2});
        // Positive values throughout, unlike the unbounded network case, since the lower bounds
        // below are just above zero.
        std::vector<double> xn = {150.0,  3000.0, 1.5,   140.0,  2800.0, 1.5, 130.0,
                                  2500.0, 1.5,    120.0, 2300.0, 1.5,    0.3};
        std::vector<double> ln(13, 1e-9);
        std::vector<double> un(13, 1e6);
        // The gap of 1e-9 is far above the spacing of doubles near 2800, so it survives the
        // addition and leaves the start strictly inside.
        un[4] = 2800.0 + 1e-9;  // forward step would leave: flips backwards
        // Negative unknowns step towards -infinity.
        list.push_back(
            {"NetworkLike",
             network_like,
             network_like_pattern(),
             {-0.5, 3000.0, -1.5, 140.0, 2800.0, 1.5, 130.0, 2500.0, 1.5, 120.0, 2300.0, 1.5, 0.3},
             {},
             {},
             4});
        list.push_back({"NetworkLikeBounded", network_like, network_like_pattern(), xn, ln, un, 4});
        return list;
    }();
    return cases;
}

class GroupedJacobian : public ::testing::TestWithParam<SparseCase> {};

// Estimates the same Jacobian with and without the pattern, from the same point, base residuals
// and bounds, and compares the results bit by bit along with the number of calls.
TEST_P(GroupedJacobian, EqualsTheColumnByColumnEstimateBitForBit) {
    const SparseCase& c = GetParam();
    const Index n = static_cast<Index>(c.x.size());
    const Index m = static_cast<Index>(c.pattern.row_columns.size());
    const VectorXd x = vec(c.x);
    const VectorXd lower = c.lower.empty() ? VectorXd::Constant(n, -INF) : vec(c.lower);
    const VectorXd upper = c.upper.empty() ? VectorXd::Constant(n, INF) : vec(c.upper);
    // Base residuals shared by both estimators. They are computed before counting starts, so the
    // counters below hold only the difference evaluations.
    VectorXd f0(m);
    c.residuals(x, f0);

    int dense_calls = 0;
    int grouped_calls = 0;
    ForwardDifferenceJacobian dense(m, n, LeastSquaresOptions{}.diff_step, std::nullopt);
    ForwardDifferenceJacobian grouped(m, n, LeastSquaresOptions{}.diff_step, c.pattern);
    MatrixXd jd;
    MatrixXd jg = MatrixXd::Constant(m, n, 7.0);  // stale numbers must not survive
    // The comma expression counts the call and then forwards it to the residual function of the
    // case.
    dense.estimate([&](const VectorXd& xx, VectorXd& f) { ++dense_calls, c.residuals(xx, f); }, x,
                   f0, lower, upper, jd);
    grouped.estimate([&](const VectorXd& xx, VectorXd& f) { ++grouped_calls, c.residuals(xx, f); },
                     x, f0, lower, upper, jg);

    EXPECT_TRUE(bitwise_equal(jd, jg)) << "dense\n" << jd << "\ngrouped\n" << jg;
    // One call per unknown without a pattern against one per group with it: 12 against 3 for the
    // tridiagonal case.
    EXPECT_EQ(dense_calls, n);
    EXPECT_EQ(grouped_calls, c.groups);
    EXPECT_EQ(grouped.evaluations_per_estimate(), c.groups);
    // The pattern is not trivially empty: most structural entries are non-zero.
    EXPECT_GT((jd.array() != 0.0).count(), m);
}

// The whole minimisation is unchanged by grouping: same iterates, same answer.
TEST_P(GroupedJacobian, MinimiserGivesTheSameAnswerWithFewerEvaluations) {
    const SparseCase& c = GetParam();
    const Index n = static_cast<Index>(c.x.size());
    const Index m = static_cast<Index>(c.pattern.row_columns.size());
    LeastSquaresProblem problem{.residual_count = m,
                                .residuals = c.residuals,
                                .lower = vec(c.lower),
                                .upper = vec(c.upper)};
    const LeastSquaresResult dense = minimise_least_squares(problem, vec(c.x));
    // The same problem object is run again with only the pattern added, so a difference between
    // the two results can come only from grouping.
    problem.sparsity = c.pattern;
    const LeastSquaresResult grouped = minimise_least_squares(problem, vec(c.x));

    // Equal bits in the final x are a strong test of the whole path, because one deviating
    // Jacobian entry would normally shift later iterates.
    EXPECT_TRUE(bitwise_equal(dense.x, grouped.x));
    EXPECT_TRUE(bitwise_equal(dense.jacobian, grouped.jacobian));
    EXPECT_EQ(dense.summary.iterations, grouped.summary.iterations);
    EXPECT_EQ(dense.summary.jacobian_evaluations, grouped.summary.jacobian_evaluations);
    EXPECT_EQ(dense.summary.termination, grouped.summary.termination);
    EXPECT_EQ(grouped.summary.jacobian_groups, c.groups);
    // What remains of the dense count after the start and n calls per Jacobian: the trial points.
    // The grouped run must try the same number, and only the price of a Jacobian may change.
    const int steps = dense.summary.residual_evaluations - 1 -
                      dense.summary.jacobian_evaluations * static_cast<int>(n);
    EXPECT_EQ(grouped.summary.residual_evaluations,
              1 + steps + grouped.summary.jacobian_evaluations * c.groups);
}

INSTANTIATE_TEST_SUITE_P(Structured, GroupedJacobian, ::testing::ValuesIn(sparse_cases()),
                         NameOfCase{});

struct GroupingCase {
    const char* name;
    JacobianSparsity pattern;
    // Entry j is the group of column j, numbered from 0.
    std::vector<int> groups;
};

void PrintTo(const GroupingCase& c, std::ostream* os) {
    *os << c.name;
}

class ColumnGrouping : public ::testing::TestWithParam<GroupingCase> {};

// A column joins the lowest group in which no member shares a row with it, or opens a new one. In
// the tridiagonal case columns 0, 1 and 2 all meet in row 1 and take groups 0, 1 and 2; column 3
// no longer meets column 0 and returns to group 0.
TEST_P(ColumnGrouping, GreedyInColumnOrder) {
    EXPECT_EQ(group_columns(GetParam().pattern), GetParam().groups);
}

// The arrowhead shows the limit of grouping: one full row keeps all four columns apart although
// the other rows are sparse. With no columns the result is empty, even if rows exist.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ColumnGrouping,
    ::testing::Values(
        GroupingCase{"Dense", JacobianSparsity::dense(3, 3), {0, 1, 2}},
        GroupingCase{"Diagonal", JacobianSparsity{3, {{0}, {1}, {2}}}, {0, 0, 0}},
        GroupingCase{"Tridiagonal", tridiagonal_pattern(7), {0, 1, 2, 0, 1, 2, 0}},
        // Column 3 touches no residual and joins the first group.
        GroupingCase{"EmptyColumn", JacobianSparsity{4, {{0, 1}, {1, 2}}}, {0, 1, 0, 0}},
        GroupingCase{
            "Arrowhead", JacobianSparsity{4, {{0, 1, 2, 3}, {0, 1}, {0, 2}, {0, 3}}}, {0, 1, 2, 3}},
        GroupingCase{"NoColumns", JacobianSparsity{0, {{}, {}}}, {}}),
    NameOfCase{});

TEST(JacobianSparsity, FromMaskListsTheColumnsOfEachRow) {
    Eigen::Matrix<bool, Eigen::Dynamic, Eigen::Dynamic> mask(3, 4);
    mask << true, false, false, true,  //
        false, false, false, false,    //
        false, true, true, false;
    const JacobianSparsity s = JacobianSparsity::from_mask(mask);
    EXPECT_EQ(s.columns, 4);
    // The middle row stays as an empty list, so the position in the list still equals the residual
    // index.
    EXPECT_THAT(s.row_columns,
                ::testing::ElementsAre(std::vector<Index>{0, 3}, std::vector<Index>{},
                                       std::vector<Index>{1, 2}));
    // Columns 0 and 1 never meet and share group 0. Column 2 meets column 1 in the last row,
    // column 3 meets column 0 in the first, so both move to group 1.
    EXPECT_EQ(group_columns(s), (std::vector<int>{0, 0, 1, 1}));
}

TEST(JacobianSparsity, PatternOfTheWrongShapeIsAnError) {
    LeastSquaresProblem problem{
        .residual_count = 2, .residuals = rosenbrock, .sparsity = JacobianSparsity{3, {{0}, {1}}}};
    try {
        minimise_least_squares(problem, vec({1.0, 1.0}));
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "The Jacobian sparsity pattern is 2 x 3 but the problem has 2 residuals and "
                     "2 unknowns.");
    }
    // Here the shape is right, two rows and two columns, but an entry names column 5 where only 0
    // and 1 exist. The error type is checked and the wording left open.
    problem.sparsity = JacobianSparsity{2, {{0}, {5}}};
    EXPECT_THROW(minimise_least_squares(problem, vec({1.0, 1.0})), ValueError);
}

}  // namespace
}  // namespace orvane
