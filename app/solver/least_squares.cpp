#include "solver/least_squares.h"

#include <Eigen/SVD>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "common/errors.h"
#include "common/number_format.h"

namespace orvane {

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double EPS = std::numeric_limits<double>::epsilon();
constexpr double INF = std::numeric_limits<double>::infinity();

// The start is moved at least this relative distance inside the box: the
// Coleman-Li scaling vanishes on a bound, so iterates must stay strictly inside.
constexpr double START_RELATIVE_STEP = 1e-10;

std::string unknown_text(Index j) {
    return "unknown " + std::to_string(j);
}

// ---------------------------------------------------------------------------
// Bounds

bool in_bounds(const VectorXd& x, const VectorXd& lb, const VectorXd& ub) {
    return ((x.array() >= lb.array()) && (x.array() <= ub.array())).all();
}

// Each component at least rstep * max(1, |bound|) from a bound it sat on or
// within that distance of; rstep = 0 moves to the next representable number.
void make_strictly_feasible(VectorXd& x, const VectorXd& lb, const VectorXd& ub, double rstep) {
    for (Index i = 0; i < x.size(); ++i) {
        const double xi = x[i];
        int active = 0;
        if (rstep == 0.0) {
            if (xi <= lb[i])
                active = -1;
            if (xi >= ub[i])
                active = 1;
        } else {
            const double lower_dist = xi - lb[i];
            const double upper_dist = ub[i] - xi;
            const double lower_threshold = rstep * std::max(1.0, std::abs(lb[i]));
            const double upper_threshold = rstep * std::max(1.0, std::abs(ub[i]));
            if (std::isfinite(lb[i]) && lower_dist <= std::min(upper_dist, lower_threshold)) {
                active = -1;
            }
            if (std::isfinite(ub[i]) && upper_dist <= std::min(lower_dist, upper_threshold)) {
                active = 1;
            }
        }
        double moved = xi;
        if (active == -1) {
            moved = rstep == 0.0 ? std::nextafter(lb[i], ub[i])
                                 : lb[i] + rstep * std::max(1.0, std::abs(lb[i]));
        } else if (active == 1) {
            moved = rstep == 0.0 ? std::nextafter(ub[i], lb[i])
                                 : ub[i] - rstep * std::max(1.0, std::abs(ub[i]));
        }
        // A box narrower than the shift: take its middle.
        if (moved < lb[i] || moved > ub[i])
            moved = 0.5 * (lb[i] + ub[i]);
        x[i] = moved;
    }
}

// Smallest t >= 0 with x + t s on a bound; hits[i] is -1 / +1 for the
// components that reach their lower / upper bound at that t, 0 otherwise.
double step_size_to_bound(const VectorXd& x, const VectorXd& s, const VectorXd& lb,
                          const VectorXd& ub, Eigen::VectorXi* hits = nullptr) {
    const Index n = x.size();
    double min_step = INF;
    for (Index i = 0; i < n; ++i) {
        if (s[i] == 0.0)
            continue;
        const double step = std::max((lb[i] - x[i]) / s[i], (ub[i] - x[i]) / s[i]);
        min_step = std::min(min_step, step);
    }
    if (hits != nullptr) {
        hits->setZero(n);
        for (Index i = 0; i < n; ++i) {
            if (s[i] == 0.0) {
                continue;
            }
            const double step = std::max((lb[i] - x[i]) / s[i], (ub[i] - x[i]) / s[i]);
            if (step == min_step)
                (*hits)[i] = s[i] > 0.0 ? 1 : -1;
        }
    }
    return min_step;
}

// Coleman-Li scaling: v_i is the distance to the bound the anti-gradient points
// at (1 when that bound is infinite), dv_i its derivative with respect to x_i.
void coleman_li_scaling(const VectorXd& x, const VectorXd& g, const VectorXd& lb,
                        const VectorXd& ub, VectorXd& v, VectorXd& dv) {
    const Index n = x.size();
    v.setOnes(n);
    dv.setZero(n);
    for (Index i = 0; i < n; ++i) {
        if (g[i] < 0.0 && std::isfinite(ub[i])) {
            v[i] = ub[i] - x[i];
            dv[i] = -1.0;
        }
        if (g[i] > 0.0 && std::isfinite(lb[i])) {
            v[i] = x[i] - lb[i];
            dv[i] = 1.0;
        }
    }
}

// ---------------------------------------------------------------------------
// Quadratic model  q(s) = 0.5 s^T (J^T J + diag) s + g^T s

template <typename JacobianBlock>
double evaluate_quadratic(const JacobianBlock& jh, const VectorXd& g, const VectorXd& s,
                          const VectorXd& diag) {
    const VectorXd js = jh * s;
    const double q = js.squaredNorm() + (s.array() * diag.array()).matrix().dot(s);
    return 0.5 * q + s.dot(g);
}

struct Quadratic1d {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

// q(s0 + t s) = a t^2 + b t + c.
template <typename JacobianBlock>
Quadratic1d build_quadratic_1d(const JacobianBlock& jh, const VectorXd& g, const VectorXd& s,
                               const VectorXd& diag, const VectorXd* s0) {
    const VectorXd v = jh * s;
    Quadratic1d quad;
    quad.a = 0.5 * (v.squaredNorm() + (s.array() * diag.array()).matrix().dot(s));
    quad.b = g.dot(s);
    if (s0 != nullptr) {
        const VectorXd u = jh * *s0;
        quad.b += u.dot(v);
        quad.c = 0.5 * u.squaredNorm() + g.dot(*s0);
        quad.b += (s0->array() * diag.array()).matrix().dot(s);
        quad.c += 0.5 * (s0->array() * diag.array()).matrix().dot(*s0);
    }
    return quad;
}

// Minimum of a t^2 + b t + c over [lb, ub] (finite bounds): (t, value).
std::pair<double, double> minimize_quadratic_1d(const Quadratic1d& q, double lb, double ub) {
    double candidates[3] = {lb, ub, 0.0};
    int count = 2;
    if (q.a != 0.0) {
        const double extremum = -0.5 * q.b / q.a;
        if (lb < extremum && extremum < ub)
            candidates[count++] = extremum;
    }
    double best_t = candidates[0];
    double best_y = candidates[0] * (q.a * candidates[0] + q.b) + q.c;
    for (int k = 1; k < count; ++k) {
        const double t = candidates[k];
        const double y = t * (q.a * t + q.b) + q.c;
        if (y < best_y) {
            best_t = t;
            best_y = y;
        }
    }
    return {best_t, best_y};
}

// Positive root t of |x + t s| = Delta for x inside the trust region.
double trust_region_exit(const VectorXd& x, const VectorXd& s, double delta) {
    const double a = s.squaredNorm();
    if (a == 0.0)
        return INF;
    const double b = x.dot(s);
    // x lies inside up to rounding; treat a hair outside as on the boundary.
    const double c = std::min(0.0, x.squaredNorm() - delta * delta);
    const double d = std::sqrt(b * b - a * c);
    // Avoid cancellation: the two roots are q/a and c/q.
    const double q = -(b + std::copysign(d, b));
    if (q == 0.0)
        return 0.0;
    return std::max(q / a, c / q);
}

// ---------------------------------------------------------------------------
// More's Newton iteration on the Levenberg-Marquardt parameter alpha: seeks
// |p(alpha)| within 1 % of Delta, from the bounds [alpha_lower, alpha_upper]
// and a start (0 asks for one when the problem is rank deficient).
// phi_at(alpha, phi, phi_prime) writes |p(alpha)| - Delta and its derivative,
// or returns false when it cannot at that alpha (a larger one is tried).
// Returns the last alpha evaluated.
template <typename Phi>
double more_iteration(double alpha, double alpha_lower, double alpha_upper, double delta,
                      bool full_rank, Phi&& phi_at) {
    constexpr double rtol = 0.01;  // accept |p| within 1 % of Delta
    constexpr int max_iter = 10;
    auto fallback = [&] {
        return std::max(0.001 * alpha_upper, std::sqrt(alpha_lower * alpha_upper));
    };
    if (!full_rank && alpha == 0.0)
        alpha = fallback();
    for (int it = 0; it < max_iter; ++it) {
        if (alpha < alpha_lower || alpha > alpha_upper || alpha == 0.0)
            alpha = fallback();
        double phi = 0.0;
        double phi_prime = 0.0;
        if (!phi_at(alpha, phi, phi_prime)) {
            alpha_lower = alpha;
            alpha = 10.0 * alpha;
            continue;
        }
        if (std::abs(phi) < rtol * delta || it == max_iter - 1)
            break;
        if (phi < 0.0)
            alpha_upper = alpha;
        const double ratio = phi / phi_prime;
        alpha_lower = std::max(alpha_lower, alpha - ratio);
        alpha = std::max(alpha_lower, alpha - (phi + delta) * ratio / delta);
    }
    return alpha;
}

// ---------------------------------------------------------------------------
// Trust-region subproblem  min |J p + f|^2  subject to |p| <= Delta, solved
// from the SVD J = U diag(s) V^T by More's Newton iteration on the
// Levenberg-Marquardt parameter alpha: |p(alpha)| = Delta with
// p(alpha) = -V diag(s / (s^2 + alpha)) U^T f. Returns alpha; p is written.
double solve_trust_region_svd(Index n, Index m, const VectorXd& uf, const VectorXd& s,
                              const MatrixXd& v, double delta, double initial_alpha, VectorXd& p,
                              VectorXd& work) {
    const Index k = s.size();

    // Gauss-Newton step, dropping zero singular values.
    work.resize(k);
    for (Index i = 0; i < k; ++i)
        work[i] = s[i] > 0.0 ? uf[i] / s[i] : 0.0;
    p.noalias() = -(v * work);
    if (p.norm() <= delta)
        return 0.0;

    const VectorXd suf = s.cwiseProduct(uf);
    auto phi_and_derivative = [&](double alpha, double& phi, double& phi_prime) {
        double sum_sq = 0.0;
        double sum_deriv = 0.0;
        for (Index i = 0; i < k; ++i) {
            const double denom = s[i] * s[i] + alpha;
            const double t = suf[i] / denom;
            sum_sq += t * t;
            sum_deriv += suf[i] * suf[i] / (denom * denom * denom);
        }
        const double p_norm = std::sqrt(sum_sq);
        phi = p_norm - delta;
        phi_prime = -sum_deriv / p_norm;
    };

    const bool full_rank = m >= n && k > 0 && s[k - 1] > EPS * static_cast<double>(m) * s[0];
    double alpha_upper = suf.norm() / delta;
    double alpha_lower = 0.0;
    if (full_rank) {
        double phi = 0.0;
        double phi_prime = 0.0;
        phi_and_derivative(0.0, phi, phi_prime);
        alpha_lower = std::max(0.0, -phi / phi_prime);
    }
    const double alpha = more_iteration(initial_alpha, alpha_lower, alpha_upper, delta, full_rank,
                                        [&](double a, double& phi, double& phi_prime) {
                                            phi_and_derivative(a, phi, phi_prime);
                                            return true;
                                        });

    for (Index i = 0; i < k; ++i)
        work[i] = suf[i] / (s[i] * s[i] + alpha);
    p.noalias() = -(v * work);
    const double p_norm = p.norm();
    if (p_norm > delta)
        p *= delta / p_norm;
    return alpha;
}

// The same subproblem for a sparse J_h, from H = J_h^T J_h + C and g = J_h^T f:
// p(alpha) = -(H + alpha I)^-1 g, one sparse Cholesky factorisation per trial
// alpha, and phi'(alpha) = -|L^-1 p|^2 / |p| from the factor. H is taken as
// rank deficient when it cannot be factorised or when its pivots spread
// further than the SVD's full-rank test allows; then, as there, the
// Gauss-Newton step is not tried.
class SparseTrustRegionStep {
  public:
    using Sparse = Eigen::SparseMatrix<double>;

    // A new normal matrix (same pattern for every alpha of one model).
    void set(const Sparse& hessian, const VectorXd& g) {
        shifted_ = hessian;
        // Every diagonal entry stored, then their places taken once the
        // pattern can no longer move.
        for (Index j = 0; j < hessian.cols(); ++j)
            shifted_.coeffRef(j, j);
        shifted_.makeCompressed();
        diagonal_.resize(static_cast<std::size_t>(hessian.cols()));
        for (Index j = 0; j < hessian.cols(); ++j)
            diagonal_[static_cast<std::size_t>(j)] = &shifted_.coeffRef(j, j);
        base_.resize(hessian.cols());
        for (Index j = 0; j < hessian.cols(); ++j)
            base_[j] = *diagonal_[static_cast<std::size_t>(j)];
        g_ = &g;
        llt_.analyzePattern(shifted_);
    }

    double solve(Index n, Index m, double delta, double initial_alpha, VectorXd& p) {
        const VectorXd& g = *g_;

        const bool factorised = factorise(0.0);
        bool full_rank = m >= n && n > 0 && factorised;
        if (full_rank) {
            const VectorXd pivots = llt_.matrixL().nestedExpression().diagonal();
            full_rank = pivots.minCoeff() > EPS * static_cast<double>(m) * pivots.maxCoeff();
        }
        double phi = 0.0;
        double phi_prime = 0.0;
        if (full_rank) {
            step(p, phi, phi_prime, delta);
            if (p.norm() <= delta)
                return 0.0;
        }

        const double alpha_upper = g.norm() / delta;
        const double alpha_lower = full_rank ? std::max(0.0, -phi / phi_prime) : 0.0;
        // A factorisation that fails is not positive definite in floating
        // point; the iteration then tries a larger alpha.
        const double alpha =
            more_iteration(initial_alpha, alpha_lower, alpha_upper, delta, full_rank,
                           [&](double a, double& phi_a, double& phi_prime_a) {
                               if (!factorise(a))
                                   return false;
                               step(p, phi_a, phi_prime_a, delta);
                               return true;
                           });
        if (llt_.info() != Eigen::Success) {
            // Every factorisation failed: the scaled anti-gradient, cut to the region.
            p = -g;
        }
        const double p_norm = p.norm();
        if (p_norm > delta)
            p *= delta / p_norm;
        return alpha;
    }

  private:
    bool factorise(double alpha) {
        for (std::size_t j = 0; j < diagonal_.size(); ++j)
            *diagonal_[j] = base_[static_cast<Index>(j)] + alpha;
        llt_.factorize(shifted_);
        return llt_.info() == Eigen::Success;
    }

    void step(VectorXd& p, double& phi, double& phi_prime, double delta) {
        p = -llt_.solve(*g_);
        const double p_norm = p.norm();
        const VectorXd q = llt_.matrixL().solve(llt_.permutationP() * p);
        phi = p_norm - delta;
        phi_prime = p_norm > 0.0 ? -q.squaredNorm() / p_norm : 0.0;
    }

    Sparse shifted_;
    std::vector<double*> diagonal_;
    VectorXd base_;
    const VectorXd* g_ = nullptr;
    Eigen::SimplicialLLT<Sparse, Eigen::Lower, Eigen::AMDOrdering<int>> llt_;
};

// Column norms of J as inverse variable scales; they never shrink, so a
// variable once seen to matter keeps a tight trust region.
template <typename Jacobian>
void update_jacobian_scale(const Jacobian& jac, VectorXd& scale_inv, bool first) {
    const Index n = jac.cols();
    for (Index j = 0; j < n; ++j) {
        const double norm = jac.col(j).norm();
        if (first) {
            scale_inv[j] = norm == 0.0 ? 1.0 : norm;
        } else {
            scale_inv[j] = std::max(norm, scale_inv[j]);
        }
    }
}

// ---------------------------------------------------------------------------
// The minimiser

template <typename Jacobian>
class TrustRegionReflective {
    static constexpr bool SPARSE = std::is_same_v<Jacobian, Eigen::SparseMatrix<double>>;

  public:
    TrustRegionReflective(const LeastSquaresProblem& problem, const LeastSquaresOptions& options,
                          VectorXd lb, VectorXd ub)
        : problem_(problem),
          options_(options),
          m_(problem.residual_count),
          lb_(std::move(lb)),
          ub_(std::move(ub)),
          n_(lb_.size()),
          jacobian_(m_, n_, options.diff_step, problem.sparsity) {
        // Counts every call and holds the function to its promised length.
        counted_ = [this](const VectorXd& x, VectorXd& out) {
            ++nfev_;
            problem_.residuals(x, out);
            if (out.size() != m_) {
                throw ValueError("The residual function returned " + std::to_string(out.size()) +
                                 " values instead of " + std::to_string(m_) + ".");
            }
        };
        if (problem_.partial_residuals) {
            counted_partial_ = [this](const VectorXd& x, std::span<const Index> columns,
                                      VectorXd& out) {
                ++nfev_;
                problem_.partial_residuals(x, columns, out);
            };
        }
        // Sized once; the iterations then reuse them.
        f_.resize(m_);
        if constexpr (SPARSE)
            jacobian_.shape(jac_);
        else
            jac_.resize(m_, n_);
        scale_inv_.resize(n_);
        for (VectorXd* w : {&d_, &diag_h_, &g_h_, &p_h_, &p_, &x_new_, &step_, &step_h_})
            w->resize(n_);
        f_new_.resize(m_);
    }

    TrustRegionReflective(const TrustRegionReflective&) = delete;
    TrustRegionReflective& operator=(const TrustRegionReflective&) = delete;

    int jacobian_cost() const { return jacobian_.evaluations_per_estimate(); }

    LeastSquaresResult run(VectorXd x0) {
        first_iteration(std::move(x0));
        if (!nothing_to_minimise()) {
            initial_trust_region();
            while (can_continue()) {
                build_scaled_model();
                // One model serves every trial step until one lowers the cost.
                reduction_ = -1.0;
                while (reduction_ <= 0.0 && !evaluation_budget_spent()) {
                    compute_step();
                    if (!evaluate_trial_point()) {
                        retreat_from_undefined_residuals();
                        continue;
                    }
                    const double ratio = reduction_ratio();
                    const bool cost_converged = function_tolerance_reached(ratio);
                    const bool step_converged = step_tolerance_reached();
                    if (cost_converged || step_converged)
                        break;
                    update_radius(ratio);
                }
                accept_or_reject_step();
                ++iteration_;
            }
        }
        return finish();
    }

  private:
    // The start is moved strictly inside the box before anything is evaluated:
    // the Coleman-Li scaling vanishes on a bound.
    void first_iteration(VectorXd x0) {
        summary_.jacobian_groups = jacobian_cost();
        x_ = std::move(x0);
        make_strictly_feasible(x_, lb_, ub_, START_RELATIVE_STEP);
        counted_(x_, f_);
        if (!f_.allFinite()) {
            throw ValueError("The residuals are not finite at the starting point.");
        }
        estimate_jacobian(x_, f_, jac_);
        njev_ = 1;

        cost_ = 0.5 * f_.squaredNorm();
        summary_.initial_cost = cost_;
        g_ = jac_.transpose() * f_;
        update_jacobian_scale(jac_, scale_inv_, true);
    }

    // The radius starts as the length of x in the scaled variables, or 1 when
    // that length is no guide.
    void initial_trust_region() {
        coleman_li_scaling(x_, g_, lb_, ub_, v_, dv_);
        for (Index i = 0; i < n_; ++i) {
            if (dv_[i] != 0.0)
                v_[i] *= scale_inv_[i];
        }
        delta_ = (x_.array() * scale_inv_.array() / v_.array().sqrt()).matrix().norm();
        if (delta_ == 0.0 || !std::isfinite(delta_))
            delta_ = 1.0;
        alpha_ = 0.0;
        bounded_ = !(lb_.array() == -INF).all() || !(ub_.array() == INF).all();
    }

    // The gradient test comes first: it has the last word at a point that a
    // step meeting the cost or step tolerance led to.
    bool can_continue() {
        measure_optimality();
        if (gradient_tolerance_reached())
            return false;
        // A tolerance the last step met, or an evaluation budget it used up.
        if (stopped_)
            return false;
        return !evaluation_budget_spent();
    }

    // v and dv for the scaling of the coming iteration, and the first-order
    // optimality of the current point.
    void measure_optimality() {
        coleman_li_scaling(x_, g_, lb_, ub_, v_, dv_);
        g_norm_ = (g_.array() * v_.array()).abs().maxCoeff();
    }

    void stop(LeastSquaresTermination termination) {
        stopped_ = true;
        summary_.termination = termination;
        summary_.message = termination_message(termination);
    }

    // No residuals or no unknowns: the gradient is identically zero.
    bool nothing_to_minimise() {
        const bool empty = m_ == 0 || n_ == 0;
        if (empty)
            stop(LeastSquaresTermination::GradientTolerance);
        return empty;
    }

    bool gradient_tolerance_reached() {
        const bool reached = g_norm_ < options_.gtol;
        if (reached)
            stop(LeastSquaresTermination::GradientTolerance);
        return reached;
    }

    // A trial point may be evaluated only if its Jacobian can follow when it is
    // accepted, so the last point always comes with its Jacobian.
    bool evaluation_budget_spent() {
        const bool spent = nfev_ + 1 + jacobian_cost() > options_.max_nfev;
        if (spent)
            stop(LeastSquaresTermination::EvaluationLimit);
        return spent;
    }

    // A small decrease means convergence only when the model predicted it well;
    // a poor step decreases the cost little too.
    bool function_tolerance_reached(double ratio) {
        const bool reached = reduction_ < options_.ftol * cost_ && ratio > 0.25;
        if (reached)
            stop(LeastSquaresTermination::CostTolerance);
        return reached;
    }

    // Relative to the size of x, absolute where x is near 0.
    bool step_tolerance_reached() {
        const bool reached = step_.norm() < options_.xtol * (options_.xtol + x_.norm());
        if (reached) {
            // The cost test of the same step ran just before.
            const bool cost_too =
                stopped_ && summary_.termination == LeastSquaresTermination::CostTolerance;
            stop(cost_too ? LeastSquaresTermination::CostAndStepTolerance
                          : LeastSquaresTermination::StepTolerance);
        }
        return reached;
    }

    // Scaled ("hat") variables x = D x_h with D = diag(sqrt(v) / scale_inv): the
    // Jacobian scale first, then the Coleman-Li scaling of the scaled variables.
    void build_scaled_model() {
        bool augment = false;
        for (Index i = 0; i < n_; ++i) {
            if (dv_[i] != 0.0)
                v_[i] *= scale_inv_[i];
            d_[i] = std::sqrt(v_[i]) / scale_inv_[i];
            diag_h_[i] = g_[i] * dv_[i] / scale_inv_[i];
            g_h_[i] = d_[i] * g_[i];
            augment = augment || diag_h_[i] != 0.0;
        }
        if constexpr (SPARSE) {
            // The normal matrix J_h^T J_h + C, with its whole diagonal stored.
            j_h_ = jac_ * d_.asDiagonal();
            Eigen::SparseMatrix<double> c(n_, n_);
            c.reserve(Eigen::VectorXi::Constant(n_, 1));
            for (Index i = 0; i < n_; ++i)
                c.insert(i, i) = diag_h_[i];
            hessian_ = Eigen::SparseMatrix<double>(j_h_.transpose() * j_h_) + c;
            sparse_step_.set(hessian_, g_h_);
            theta_ = std::max(0.995, 1.0 - g_norm_);
            return;
        }
        (void)augment;
        // With C = diag(diag_h) >= 0 the model Hessian is J_h^T J_h + C, the
        // Gram matrix of J_h with sqrt(C) stacked below it.
        const Index rows = augment ? m_ + n_ : m_;
        j_aug_.resize(rows, n_);
        j_aug_.topRows(m_) = jac_ * d_.asDiagonal();
        f_aug_.setZero(rows);
        f_aug_.head(m_) = f_;
        if (augment) {
            j_aug_.bottomRows(n_).setZero();
            j_aug_.bottomRows(n_).diagonal() = diag_h_.cwiseSqrt();
        }
        svd_.compute(j_aug_, Eigen::ComputeThinU | Eigen::ComputeThinV);
        uf_.noalias() = svd_.matrixU().transpose() * f_aug_;

        // Step back from the boundary: less near a stationary point.
        theta_ = std::max(0.995, 1.0 - g_norm_);
    }

    // The subproblem's Levenberg-Marquardt parameter starts from the last one,
    // which the radius updates keep in proportion.
    void compute_step() {
        if constexpr (SPARSE) {
            alpha_ = sparse_step_.solve(n_, m_, delta_, alpha_, p_h_);
            p_ = d_.cwiseProduct(p_h_);
            choose_step(j_h_);
        } else {
            alpha_ = solve_trust_region_svd(n_, m_, uf_, svd_.singularValues(), svd_.matrixV(),
                                            delta_, alpha_, p_h_, svd_work_);
            p_ = d_.cwiseProduct(p_h_);
            choose_step(j_aug_.topRows(m_));
        }
    }

    template <typename JacobianBlock>
    void choose_step(const JacobianBlock& jh) {
        if (bounded_) {
            predicted_ =
                select_step(x_, jh, diag_h_, g_h_, p_, p_h_, d_, delta_, theta_, step_, step_h_);
        } else {
            step_ = p_;
            step_h_ = p_h_;
            predicted_ = -evaluate_quadratic(jh, g_h_, p_h_, diag_h_);
        }
    }

    // False when the residuals at the trial point are not finite. Rounding may
    // put x + step on a bound; it is nudged to the next number inside.
    bool evaluate_trial_point() {
        x_new_ = x_ + step_;
        make_strictly_feasible(x_new_, lb_, ub_, 0.0);
        counted_(x_new_, f_new_);
        step_h_norm_ = step_h_.norm();
        if (!f_new_.allFinite())
            return false;
        cost_new_ = 0.5 * f_new_.squaredNorm();
        reduction_ = cost_ - cost_new_;
        return true;
    }

    // Nothing is known about the cost there: retry well short of that point.
    void retreat_from_undefined_residuals() { delta_ = 0.25 * step_h_norm_; }

    // Actual over predicted reduction; a model predicting no change is right
    // when none occurs.
    double reduction_ratio() const {
        double ratio = 0.0;
        if (predicted_ > 0.0) {
            ratio = reduction_ / predicted_;
        } else if (predicted_ == 0.0 && reduction_ == 0.0) {
            ratio = 1.0;
        }
        return ratio;
    }

    // A poorly predicted step shrinks the region to a quarter of its length; a
    // well predicted one that the region held back doubles it. The
    // Levenberg-Marquardt parameter varies roughly as 1 / radius.
    void update_radius(double ratio) {
        double delta_new = delta_;
        if (ratio < 0.25) {
            delta_new = 0.25 * step_h_norm_;
        } else if (ratio > 0.75 && step_h_norm_ > 0.95 * delta_) {
            delta_new *= 2.0;
        }
        alpha_ *= delta_ / delta_new;
        delta_ = delta_new;
    }

    // Only a decrease is accepted; the Jacobian, gradient and variable scales
    // follow the point.
    void accept_or_reject_step() {
        if (reduction_ > 0.0) {
            x_.swap(x_new_);
            f_.swap(f_new_);
            cost_ = cost_new_;
            estimate_jacobian(x_, f_, jac_);
            ++njev_;
            g_.noalias() = jac_.transpose() * f_;
            update_jacobian_scale(jac_, scale_inv_, false);
        }
    }

    LeastSquaresResult finish() {
        LeastSquaresResult result;
        result.summary = std::move(summary_);
        result.summary.final_cost = cost_;
        result.summary.optimality = g_norm_;
        result.summary.residual_evaluations = nfev_;
        result.summary.jacobian_evaluations = njev_;
        result.summary.iterations = iteration_;
        result.x = std::move(x_);
        result.residuals = std::move(f_);
        if constexpr (SPARSE) {
            result.sparse_jacobian = std::move(jac_);
            result.jacobian.resize(0, n_);
            result.sparse = true;
        } else {
            result.jacobian = std::move(jac_);
        }
        return result;
    }

    void estimate_jacobian(const VectorXd& x, const VectorXd& f, Jacobian& jac) {
        bool finite = true;
        if constexpr (SPARSE) {
            jacobian_.estimate(counted_, counted_partial_, x, f, lb_, ub_, jac);
            finite = Eigen::Map<const VectorXd>(jac.valuePtr(), jac.nonZeros()).allFinite();
        } else {
            jacobian_.estimate(counted_, x, f, lb_, ub_, jac);
            finite = jac.allFinite();
        }
        if (!finite) {
            throw ValueError(
                "The Jacobian cannot be estimated: the residuals are not finite next to the "
                "current point.");
        }
    }

    // Best of three candidates when the trust-region step p leaves the box: its
    // reflection at the first bound hit, the step stopped short of that bound,
    // and the Cauchy step along the scaled anti-gradient kept inside the box.
    // Writes the chosen step in both spaces and returns its predicted reduction.
    template <typename JacobianBlock>
    double select_step(const VectorXd& x, const JacobianBlock& jh, const VectorXd& diag_h,
                       const VectorXd& g_h, VectorXd& p, VectorXd& p_h, const VectorXd& d,
                       double delta, double theta, VectorXd& step, VectorXd& step_h) const {
        if (in_bounds(x + p, lb_, ub_)) {
            step = p;
            step_h = p_h;
            return -evaluate_quadratic(jh, g_h, p_h, diag_h);
        }

        Eigen::VectorXi hits;
        const double p_stride = step_size_to_bound(x, p, lb_, ub_, &hits);

        // Reflected direction: the components that hit a bound change sign.
        VectorXd r_h = p_h;
        for (Index i = 0; i < n_; ++i) {
            if (hits[i] != 0)
                r_h[i] = -r_h[i];
        }
        VectorXd r = d.cwiseProduct(r_h);

        p *= p_stride;
        p_h *= p_stride;
        const VectorXd x_on_bound = x + p;

        // The reflected direction leaves either the box or the trust region first.
        const double to_tr = trust_region_exit(p_h, r_h, delta);
        const double to_bound = step_size_to_bound(x_on_bound, r, lb_, ub_);
        double r_stride = std::min(to_bound, to_tr);
        double r_stride_l = 0.0;
        double r_stride_u = -1.0;
        if (r_stride > 0.0) {
            r_stride_l = (1.0 - theta) * p_stride / r_stride;
            r_stride_u = r_stride == to_bound ? theta * to_bound : to_tr;
        }
        double r_value = INF;
        if (r_stride_l <= r_stride_u) {
            const Quadratic1d quad = build_quadratic_1d(jh, g_h, r_h, diag_h, &p_h);
            const auto [t, value] = minimize_quadratic_1d(quad, r_stride_l, r_stride_u);
            r_stride = t;
            r_value = value;
            r_h = r_h * r_stride + p_h;
            r = r_h.cwiseProduct(d);
        }

        // Keep the constrained step strictly inside.
        p *= theta;
        p_h *= theta;
        const double p_value = evaluate_quadratic(jh, g_h, p_h, diag_h);

        VectorXd ag_h = -g_h;
        VectorXd ag = d.cwiseProduct(ag_h);
        double ag_value = 0.0;
        const double ag_h_norm = ag_h.norm();
        if (ag_h_norm > 0.0) {
            const double ag_to_tr = delta / ag_h_norm;
            const double ag_to_bound = step_size_to_bound(x, ag, lb_, ub_);
            const double ag_limit = ag_to_bound < ag_to_tr ? theta * ag_to_bound : ag_to_tr;
            const Quadratic1d quad = build_quadratic_1d(jh, g_h, ag_h, diag_h, nullptr);
            const auto [t, value] = minimize_quadratic_1d(quad, 0.0, ag_limit);
            ag_value = value;
            ag_h *= t;
            ag *= t;
        } else {
            ag_h.setZero();
            ag.setZero();
        }

        if (p_value < r_value && p_value < ag_value) {
            step = p;
            step_h = p_h;
            return -p_value;
        }
        if (r_value < p_value && r_value < ag_value) {
            step = r;
            step_h = r_h;
            return -r_value;
        }
        step = ag;
        step_h = ag_h;
        return -ag_value;
    }

    const LeastSquaresProblem& problem_;
    const LeastSquaresOptions& options_;
    const Index m_;
    const VectorXd lb_;
    const VectorXd ub_;
    const Index n_;
    ForwardDifferenceJacobian jacobian_;
    ResidualFunction counted_;
    PartialResidualFunction counted_partial_;
    int nfev_ = 0;
    int njev_ = 0;
    int iteration_ = 0;
    bool stopped_ = false;
    LeastSquaresSummary summary_;

    // The current point.
    VectorXd x_;
    VectorXd f_;
    Jacobian jac_;
    double cost_ = 0.0;
    VectorXd g_;          // J^T f
    VectorXd scale_inv_;  // inverse variable scales
    VectorXd v_;          // Coleman-Li scaling
    VectorXd dv_;
    double g_norm_ = 0.0;  // infinity norm of v * g

    // The trust region.
    double delta_ = 1.0;
    double alpha_ = 0.0;  // Levenberg-Marquardt parameter
    bool bounded_ = false;

    // The scaled model of the current iteration.
    VectorXd d_;
    VectorXd diag_h_;
    VectorXd g_h_;
    MatrixXd j_aug_;
    VectorXd f_aug_;
    Eigen::JacobiSVD<MatrixXd> svd_;
    VectorXd uf_;  // U^T f_aug
    // Sparse problems: J_h, the normal matrix and its factorisations.
    Eigen::SparseMatrix<double> j_h_;
    Eigen::SparseMatrix<double> hessian_;
    SparseTrustRegionStep sparse_step_;
    double theta_ = 0.995;

    // The trial step.
    VectorXd p_h_;
    VectorXd p_;
    VectorXd svd_work_;
    VectorXd step_;
    VectorXd step_h_;
    double step_h_norm_ = 0.0;
    double predicted_ = 0.0;
    VectorXd x_new_;
    VectorXd f_new_;
    double cost_new_ = 0.0;
    double reduction_ = -1.0;
};

VectorXd bound_vector(const VectorXd& given, Index n, double fill, const char* side) {
    if (given.size() == 0)
        return VectorXd::Constant(n, fill);
    if (given.size() != n) {
        throw ValueError(std::string("The ") + side + " bounds have " +
                         std::to_string(given.size()) + " entries for " + std::to_string(n) +
                         " unknowns.");
    }
    return given;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sparsity and column groups

JacobianSparsity JacobianSparsity::from_mask(
    const Eigen::Matrix<bool, Eigen::Dynamic, Eigen::Dynamic>& mask) {
    JacobianSparsity sparsity;
    sparsity.columns = mask.cols();
    sparsity.row_columns.resize(static_cast<std::size_t>(mask.rows()));
    for (Index i = 0; i < mask.rows(); ++i) {
        for (Index j = 0; j < mask.cols(); ++j) {
            if (mask(i, j))
                sparsity.row_columns[static_cast<std::size_t>(i)].push_back(j);
        }
    }
    return sparsity;
}

JacobianSparsity JacobianSparsity::dense(Index rows, Index columns) {
    JacobianSparsity sparsity;
    sparsity.columns = columns;
    std::vector<Index> all(static_cast<std::size_t>(columns));
    for (Index j = 0; j < columns; ++j)
        all[static_cast<std::size_t>(j)] = j;
    sparsity.row_columns.assign(static_cast<std::size_t>(rows), all);
    return sparsity;
}

std::vector<int> group_columns(const JacobianSparsity& sparsity) {
    const auto n = static_cast<std::size_t>(std::max<Index>(0, sparsity.columns));
    const std::size_t m = sparsity.row_columns.size();
    // Rows of every column (the transposed pattern), stored flat: the rows of
    // column j are column_rows[column_start[j] .. column_start[j + 1]).
    std::vector<std::size_t> column_start(n + 1, 0);
    for (const auto& columns : sparsity.row_columns) {
        for (Index j : columns) {
            if (j < 0 || static_cast<std::size_t>(j) >= n) {
                throw ValueError("The Jacobian sparsity pattern names column " + std::to_string(j) +
                                 " of " + std::to_string(n) + ".");
            }
            ++column_start[static_cast<std::size_t>(j) + 1];
        }
    }
    for (std::size_t j = 0; j < n; ++j)
        column_start[j + 1] += column_start[j];
    std::vector<std::size_t> column_rows(column_start[n]);
    std::vector<std::size_t> next(column_start.begin(), column_start.end() - 1);
    for (std::size_t i = 0; i < m; ++i) {
        for (Index j : sparsity.row_columns[i])
            column_rows[next[static_cast<std::size_t>(j)]++] = i;
    }

    std::vector<int> groups(n, -1);
    std::vector<char> used(m, 0);
    int current = 0;
    for (std::size_t first = 0; first < n; ++first) {
        if (groups[first] >= 0)
            continue;
        std::fill(used.begin(), used.end(), 0);
        for (std::size_t j = first; j < n; ++j) {
            if (groups[j] >= 0)
                continue;
            const auto rows_begin =
                column_rows.begin() + static_cast<std::ptrdiff_t>(column_start[j]);
            const auto rows_end =
                column_rows.begin() + static_cast<std::ptrdiff_t>(column_start[j + 1]);
            if (std::any_of(rows_begin, rows_end, [&](std::size_t r) { return used[r] != 0; })) {
                continue;
            }
            std::for_each(rows_begin, rows_end, [&](std::size_t r) { used[r] = 1; });
            groups[j] = current;
        }
        ++current;
    }
    return groups;
}

// ---------------------------------------------------------------------------
// Forward differences

ForwardDifferenceJacobian::ForwardDifferenceJacobian(
    Index rows, Index columns, double relative_step,
    const std::optional<JacobianSparsity>& sparsity)
    : rows_(rows),
      columns_(columns),
      relative_step_(relative_step),
      dense_(!sparsity.has_value()),
      step_(columns),
      dx_(columns),
      x_work_(columns),
      f_work_(rows) {
    const auto n = static_cast<std::size_t>(columns);
    if (dense_) {
        // One group per column, filled as a whole column.
        group_start_.resize(n + 1);
        group_columns_.resize(n);
        for (std::size_t j = 0; j <= n; ++j)
            group_start_[j] = j;
        for (std::size_t j = 0; j < n; ++j)
            group_columns_[j] = static_cast<Index>(j);
        entry_start_.assign(n + 1, 0);
        return;
    }
    if (sparsity->columns != columns || static_cast<Index>(sparsity->row_columns.size()) != rows) {
        throw ValueError(
            "The Jacobian sparsity pattern is " + std::to_string(sparsity->row_columns.size()) +
            " x " + std::to_string(sparsity->columns) + " but the problem has " +
            std::to_string(rows) + " residuals and " + std::to_string(columns) + " unknowns.");
    }
    const std::vector<int> group_of = group_columns(*sparsity);
    const std::size_t group_count =
        group_of.empty()
            ? 0
            : static_cast<std::size_t>(*std::max_element(group_of.begin(), group_of.end())) + 1;
    auto group = [&](Index j) {
        return static_cast<std::size_t>(group_of[static_cast<std::size_t>(j)]);
    };

    // Columns by group, in column order.
    group_start_.assign(group_count + 1, 0);
    for (std::size_t j = 0; j < n; ++j)
        ++group_start_[group(static_cast<Index>(j)) + 1];
    for (std::size_t g = 0; g < group_count; ++g)
        group_start_[g + 1] += group_start_[g];
    group_columns_.resize(n);
    std::vector<std::size_t> next(group_start_.begin(), group_start_.end() - 1);
    for (std::size_t j = 0; j < n; ++j) {
        group_columns_[next[group(static_cast<Index>(j))]++] = static_cast<Index>(j);
    }

    // Structural entries by group; a column named twice in a row counts once.
    std::vector<Index> last_row(n, -1);
    entry_start_.assign(group_count + 1, 0);
    for (Index i = 0; i < rows; ++i) {
        for (Index j : sparsity->row_columns[static_cast<std::size_t>(i)]) {
            if (last_row[static_cast<std::size_t>(j)] == i)
                continue;
            last_row[static_cast<std::size_t>(j)] = i;
            ++entry_start_[group(j) + 1];
        }
    }
    for (std::size_t g = 0; g < group_count; ++g)
        entry_start_[g + 1] += entry_start_[g];
    entries_.resize(entry_start_[group_count]);
    next.assign(entry_start_.begin(), entry_start_.end() - 1);
    std::fill(last_row.begin(), last_row.end(), -1);
    for (Index i = 0; i < rows; ++i) {
        for (Index j : sparsity->row_columns[static_cast<std::size_t>(i)]) {
            if (last_row[static_cast<std::size_t>(j)] == i)
                continue;
            last_row[static_cast<std::size_t>(j)] = i;
            entries_[next[group(j)]++] = {i, j};
        }
    }
}

void ForwardDifferenceJacobian::compute_steps(const VectorXd& x, const VectorXd& lower,
                                              const VectorXd& upper) {
    for (Index j = 0; j < columns_; ++j) {
        const double xj = x[j];
        const double sign = xj >= 0.0 ? 1.0 : -1.0;
        double h = relative_step_ * sign * std::max(1.0, std::abs(xj));
        // Keep x + h inside the box: flip the step when the other side has room,
        // otherwise step to the farther bound.
        const double lower_dist = xj - lower[j];
        const double upper_dist = upper[j] - xj;
        const double trial = xj + h;
        const bool violated = trial < lower[j] || trial > upper[j];
        const bool fitting = std::abs(h) <= std::max(lower_dist, upper_dist);
        if (violated && fitting) {
            h = -h;
        } else if (!fitting) {
            h = upper_dist >= lower_dist ? upper_dist : -lower_dist;
        }
        step_[j] = h;
        // The step actually taken, exactly representable.
        dx_[j] = (xj + h) - xj;
    }
}

void ForwardDifferenceJacobian::estimate(const ResidualFunction& residuals, const VectorXd& x,
                                         const VectorXd& f0, const VectorXd& lower,
                                         const VectorXd& upper, MatrixXd& jac) {
    jac.resize(rows_, columns_);
    compute_steps(x, lower, upper);
    x_work_ = x;
    const std::size_t group_count = group_start_.size() - 1;
    for (std::size_t g = 0; g < group_count; ++g) {
        const Index* cols_begin = group_columns_.data() + group_start_[g];
        const Index* cols_end = group_columns_.data() + group_start_[g + 1];
        for (const Index* j = cols_begin; j != cols_end; ++j)
            x_work_[*j] = x[*j] + step_[*j];
        f_work_.resize(rows_);
        residuals(x_work_, f_work_);
        for (const Index* j = cols_begin; j != cols_end; ++j) {
            if (dense_) {
                jac.col(*j) = (f_work_ - f0) / dx_[*j];
            } else {
                // A residual that ignores x_j gives f - f0 = +0 in the column-by-column
                // estimate, so its entry is +0 / dx: keep that sign of zero.
                jac.col(*j).setConstant(0.0 / dx_[*j]);
            }
            x_work_[*j] = x[*j];
        }
        for (std::size_t k = entry_start_[g]; k < entry_start_[g + 1]; ++k) {
            const Entry& e = entries_[k];
            jac(e.row, e.column) = (f_work_[e.row] - f0[e.row]) / dx_[e.column];
        }
    }
}

void ForwardDifferenceJacobian::shape(Eigen::SparseMatrix<double>& jac) {
    if (dense_)
        throw ValueError("A sparse Jacobian needs a sparsity pattern.");
    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(entries_.size());
    for (const Entry& e : entries_)
        triplets.emplace_back(e.row, e.column, 0.0);
    jac.resize(rows_, columns_);
    jac.setFromTriplets(triplets.begin(), triplets.end());
    jac.makeCompressed();
    entry_value_.resize(entries_.size());
    const int* outer = jac.outerIndexPtr();
    const int* inner = jac.innerIndexPtr();
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const Entry& e = entries_[k];
        const int* begin = inner + outer[e.column];
        const int* end = inner + outer[e.column + 1];
        entry_value_[k] = std::lower_bound(begin, end, static_cast<int>(e.row)) - inner;
    }
}

void ForwardDifferenceJacobian::estimate(const ResidualFunction& residuals,
                                         const PartialResidualFunction& partial, const VectorXd& x,
                                         const VectorXd& f0, const VectorXd& lower,
                                         const VectorXd& upper, Eigen::SparseMatrix<double>& jac) {
    compute_steps(x, lower, upper);
    x_work_ = x;
    f_work_ = f0;
    double* values = jac.valuePtr();
    const std::size_t group_count = group_start_.size() - 1;
    for (std::size_t g = 0; g < group_count; ++g) {
        const Index* cols_begin = group_columns_.data() + group_start_[g];
        const Index* cols_end = group_columns_.data() + group_start_[g + 1];
        for (const Index* j = cols_begin; j != cols_end; ++j)
            x_work_[*j] = x[*j] + step_[*j];
        if (partial)
            partial(x_work_, std::span<const Index>(cols_begin, cols_end), f_work_);
        else
            residuals(x_work_, f_work_);
        for (const Index* j = cols_begin; j != cols_end; ++j)
            x_work_[*j] = x[*j];
        for (std::size_t k = entry_start_[g]; k < entry_start_[g + 1]; ++k) {
            const Entry& e = entries_[k];
            values[entry_value_[k]] = (f_work_[e.row] - f0[e.row]) / dx_[e.column];
        }
    }
}

// ---------------------------------------------------------------------------

std::optional<std::string> LeastSquaresOptions::validate() const {
    const std::pair<const char*, double> tolerances[] = {
        {"ftol", ftol}, {"xtol", xtol}, {"gtol", gtol}};
    for (const auto& [name, value] : tolerances) {
        if (!(value >= 0.0) || !std::isfinite(value)) {
            return std::string("The tolerance ") + name + " must be a non-negative number.";
        }
    }
    if (ftol < EPS && xtol < EPS && gtol < EPS) {
        return std::string(
            "At least one of the tolerances ftol, xtol and gtol must exceed machine precision.");
    }
    if (max_nfev < 1)
        return std::string("The evaluation limit max_nfev must be at least 1.");
    if (!(diff_step > 0.0) || !std::isfinite(diff_step)) {
        return std::string("The finite-difference step diff_step must be a positive number.");
    }
    return std::nullopt;
}

const char* termination_message(LeastSquaresTermination termination) {
    switch (termination) {
        case LeastSquaresTermination::EvaluationLimit:
            return "The limit on residual evaluations was reached.";
        case LeastSquaresTermination::GradientTolerance:
            return "The scaled gradient fell below its tolerance.";
        case LeastSquaresTermination::CostTolerance:
            return "The relative reduction of the sum of squares fell below its tolerance.";
        case LeastSquaresTermination::StepTolerance:
            return "The relative step fell below its tolerance.";
        case LeastSquaresTermination::CostAndStepTolerance:
            return "The relative reduction of the sum of squares and the relative step both fell "
                   "below their tolerances.";
    }
    return "";
}

LeastSquaresResult minimise_least_squares(const LeastSquaresProblem& problem, const VectorXd& x0,
                                          const LeastSquaresOptions& options) {
    if (auto problem_text = options.validate())
        throw ValueError(*problem_text);
    if (!problem.residuals)
        throw ValueError("No residual function was given.");
    if (problem.residual_count < 0)
        throw ValueError("The residual count cannot be negative.");

    const Index n = x0.size();
    VectorXd lb = bound_vector(problem.lower, n, -INF, "lower");
    VectorXd ub = bound_vector(problem.upper, n, INF, "upper");
    for (Index j = 0; j < n; ++j) {
        if (std::isnan(lb[j]) || std::isnan(ub[j])) {
            throw ValueError("A bound of " + unknown_text(j) + " is not a number.");
        }
        if (!(lb[j] < ub[j])) {
            throw ValueError("The lower bound of " + unknown_text(j) +
                             " must lie below its upper bound.");
        }
        if (!std::isfinite(x0[j])) {
            throw ValueError("The starting value of " + unknown_text(j) +
                             " is not a finite number.");
        }
        if (x0[j] < lb[j] || x0[j] > ub[j]) {
            throw ValueError("The starting point lies outside the bounds: " + unknown_text(j) +
                             " is " + format_shortest(x0[j]) + ", allowed " +
                             format_shortest(lb[j]) + " to " + format_shortest(ub[j]) + ".");
        }
    }

    auto run = [&](auto& solver) {
        const int needed = 1 + solver.jacobian_cost();
        if (needed > options.max_nfev) {
            throw ValueError("The evaluation limit of " + std::to_string(options.max_nfev) +
                             " is too small: the start and its Jacobian need " +
                             std::to_string(needed) + " residual evaluations.");
        }
        return solver.run(x0);
    };
    if (problem.sparsity && options.sparse_from_unknowns > 0 && n >= options.sparse_from_unknowns) {
        TrustRegionReflective<Eigen::SparseMatrix<double>> solver(problem, options, std::move(lb),
                                                                  std::move(ub));
        return run(solver);
    }
    TrustRegionReflective<MatrixXd> solver(problem, options, std::move(lb), std::move(ub));
    return run(solver);
}

}  // namespace orvane
