#include "solver/rank.h"

#include <Eigen/QR>
#include <Eigen/SVD>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double EPS = std::numeric_limits<double>::epsilon();
// Subspace iterations before the Rayleigh-Ritz step. The values sought are
// the tiny ones: with the shift at 1e-13 of ‖A‖², each iteration lifts a
// direction of a value below 1e-6 σ₁ over the others by a factor of 1e1 or
// more per decade between them, so a few suffice.
constexpr int INVERSE_ITERATIONS = 6;
// σ₁ only scales the tolerances, which sit decades away from the values they
// separate: three digits do. A relative change below this ends the power
// iteration, which approaches σ₁ from below and slowly where the largest
// values cluster (a long run of identical pipes).
constexpr double POWER_TOLERANCE = 1e-3;
constexpr int POWER_ITERATIONS = 30;
// Value counts are doubled up to this many vectors.
constexpr Index MOST_VECTORS = 256;

MatrixXd orthonormal(const MatrixXd& v) {
    const Eigen::HouseholderQR<MatrixXd> qr(v);
    return qr.householderQ() * MatrixXd::Identity(v.rows(), v.cols());
}

// A fixed start, so that the same matrix always gives the same vectors.
MatrixXd start_vectors(Index n, Index k) {
    MatrixXd v(n, k);
    for (Index j = 0; j < k; ++j)
        for (Index i = 0; i < n; ++i)
            v(i, j) = std::sin(0.7 * static_cast<double>(i + 1) * static_cast<double>(j + 1) +
                               0.3 * static_cast<double>(j + 1));
    return orthonormal(v);
}

}  // namespace

SingularValueFloors singular_value_floors(const MatrixXd& a) {
    const Index m = a.rows(), n = a.cols();
    if (m < n || n == 0)
        return {};
    // Unblocked Householder QR in place: for the few dozen unknowns of a
    // dense solve it costs a fraction of a general-purpose factorisation.
    MatrixXd q = a;
    VectorXd diagonal(n);
    for (Index k = 0; k < n; ++k) {
        auto x = q.col(k).tail(m - k);
        const double norm = x.norm();
        if (norm == 0.0)
            return {};
        const double alpha = x[0] > 0.0 ? -norm : norm;
        x[0] -= alpha;
        const double v_norm2 = x.squaredNorm();
        for (Index j = k + 1; j < n; ++j) {
            auto y = q.col(j).tail(m - k);
            y -= (2.0 * x.dot(y) / v_norm2) * x;
        }
        diagonal[k] = alpha;
    }
    // ‖R⁻¹‖_F and ‖D R⁻¹‖_F by back substitution, one column of R⁻¹ at a time.
    VectorXd column_norm(n);
    for (Index j = 0; j < n; ++j)
        column_norm[j] = a.col(j).norm();
    auto r = [&](Index i, Index j) { return i == j ? diagonal[i] : q(i, j); };
    VectorXd x(n);
    double plain = 0.0, scaled = 0.0;
    for (Index c = 0; c < n; ++c) {
        for (Index i = c; i >= 0; --i) {
            double sum = i == c ? 1.0 : 0.0;
            for (Index j = i + 1; j <= c; ++j)
                sum -= r(i, j) * x[j];
            x[i] = sum / r(i, i);
            plain += x[i] * x[i];
            // (R D⁻¹)⁻¹ = D R⁻¹: row i of the inverse scales with column i's norm.
            const double d = column_norm[i] > 0.0 ? column_norm[i] : 1.0;
            scaled += (d * x[i]) * (d * x[i]);
        }
    }
    SingularValueFloors floors;
    floors.plain = std::isfinite(plain) && plain > 0.0 ? 1.0 / std::sqrt(plain) : 0.0;
    floors.unit_columns = std::isfinite(scaled) && scaled > 0.0 ? 1.0 / std::sqrt(scaled) : 0.0;
    return floors;
}

// A full-rank Jacobian is the usual case, and it can be proved much more
// cheaply than by a Jacobi SVD: with J = QR, the smallest singular value is at
// least 1 / ‖R⁻¹‖_F, and σ₁ is at most ‖J‖_F. When that lower bound clears
// twice the largest possible tolerance plus the rounding of the
// factorisation, every singular value the SVD would compute lies above the
// tolerance, so the count is the column count. Otherwise the singular values
// are counted.
int numerical_rank(const MatrixXd& a, std::optional<double> floor) {
    const Index m = a.rows(), n = a.cols();
    const double size = static_cast<double>(std::max(m, n));
    const double norm_f = a.norm();
    if (norm_f > 0.0) {
        const double tol_bound = size * EPS * norm_f * 100.0;
        const double rounding = static_cast<double>(m * n) * EPS * norm_f;
        // (value_or would factorise even when the floor is given.)
        const double known = floor ? *floor : singular_value_floors(a).plain;
        if (known > 2.0 * tol_bound + 2.0 * rounding)
            return static_cast<int>(n);
    }
    const VectorXd sigma = Eigen::JacobiSVD<MatrixXd>(a).singularValues();
    const double largest = sigma.size() > 0 ? sigma(0) : 1.0;
    const double tol = size * EPS * largest * 100.0;
    int rank = 0;
    for (Index k = 0; k < sigma.size(); ++k)
        if (sigma(k) > tol)
            ++rank;
    return rank;
}

double largest_singular_value(const SparseJacobian& a) {
    if (a.rows() == 0 || a.cols() == 0)
        return 0.0;
    VectorXd v = VectorXd::Ones(a.cols()) / std::sqrt(static_cast<double>(a.cols()));
    double sigma = 0.0;
    for (int it = 0; it < POWER_ITERATIONS; ++it) {
        const VectorXd av = a * v;
        const double next = av.norm();
        VectorXd w = a.transpose() * av;
        const double w_norm = w.norm();
        if (w_norm == 0.0)
            return next;
        v = w / w_norm;
        if (std::abs(next - sigma) <= POWER_TOLERANCE * next) {
            sigma = next;
            break;
        }
        sigma = next;
    }
    return (a * v).norm();
}

SmallSingularValues smallest_singular_values(const SparseJacobian& a, Index count) {
    const Index n = a.cols();
    const Index k = std::clamp<Index>(count, 0, n);
    SmallSingularValues out;
    if (k == 0)
        return out;
    if (a.rows() == 0 || a.nonZeros() == 0) {
        out.values = VectorXd::Zero(k);
        out.vectors = MatrixXd::Identity(n, k);
        return out;
    }

    SparseJacobian gram = SparseJacobian(a.transpose() * a);
    SparseJacobian identity(n, n);
    identity.setIdentity();
    double shift = std::max(a.squaredNorm(), std::numeric_limits<double>::min()) * 1e-13;
    Eigen::SimplicialLDLT<SparseJacobian, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt;
    for (int attempt = 0; attempt < 6; ++attempt) {
        ldlt.compute(gram + shift * identity);
        if (ldlt.info() == Eigen::Success)
            break;
        shift *= 100.0;
    }

    MatrixXd v = start_vectors(n, k);
    if (ldlt.info() == Eigen::Success) {
        for (int it = 0; it < INVERSE_ITERATIONS; ++it) {
            const MatrixXd w = ldlt.solve(v);
            if (!w.allFinite())
                break;
            v = orthonormal(w);
        }
    }

    // Rayleigh-Ritz on a itself: the singular values of a V and their
    // directions within the subspace.
    const MatrixXd b = a * v;
    const Eigen::JacobiSVD<MatrixXd> svd(b, Eigen::ComputeFullV);
    const VectorXd& sigma = svd.singularValues();  // descending, min(rows, k) of them
    out.values = VectorXd::Zero(k);
    out.vectors.resize(n, k);
    const MatrixXd rotated = v * svd.matrixV();
    for (Index j = 0; j < k; ++j) {
        // Ascending: the last column of the rotation has the smallest value.
        const Index from = k - 1 - j;
        out.values[j] = from < sigma.size() ? sigma[from] : 0.0;
        out.vectors.col(j) = rotated.col(from);
    }
    return out;
}

namespace {

// How many singular values lie at or below `tol`, counted from the small end
// with as many vectors as it takes (never more than `limit`).
int count_small(const SparseJacobian& a, double tol, Index limit, bool strictly_below) {
    const Index n = a.cols();
    const Index structural = std::max<Index>(0, n - a.rows());
    Index k = std::min(n, std::min(limit, std::max<Index>(4, structural + 4)));
    while (true) {
        const SmallSingularValues small = smallest_singular_values(a, k);
        int count = 0;
        for (Index j = 0; j < small.values.size(); ++j)
            if (strictly_below ? small.values[j] < tol : small.values[j] <= tol)
                ++count;
        if (count < k || k >= n || k >= limit)
            return count;
        k = std::min({n, limit, 2 * k});
    }
}

}  // namespace

int numerical_rank(const SparseJacobian& a) {
    const Index n = a.cols();
    if (n == 0 || a.rows() == 0)
        return 0;
    const double largest = largest_singular_value(a);
    if (largest == 0.0)
        return 0;
    const double size = static_cast<double>(std::max(a.rows(), n));
    const double tol = size * EPS * largest * 100.0;
    return static_cast<int>(n) - count_small(a, tol, MOST_VECTORS, false);
}

int singular_values_below(const SparseJacobian& a, double share, Index limit) {
    if (a.cols() == 0 || a.rows() == 0)
        return 0;
    const double largest = largest_singular_value(a);
    return count_small(a, share * largest, limit, true);
}

SparseJacobian unit_columns(const SparseJacobian& a) {
    SparseJacobian scaled = a;
    for (Index j = 0; j < scaled.outerSize(); ++j) {
        double sum = 0.0;
        for (SparseJacobian::InnerIterator it(scaled, j); it; ++it)
            sum += it.value() * it.value();
        const double norm = std::sqrt(sum);
        if (norm > 0.0)
            for (SparseJacobian::InnerIterator it(scaled, j); it; ++it)
                it.valueRef() /= norm;
    }
    return scaled;
}

}  // namespace orvane
