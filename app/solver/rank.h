#pragma once

// Numerical rank of Jacobians, dense and sparse: the count of singular values
// above max(rows, cols) · eps · σ₁ · 100.
//
// The small end of the singular value spectrum of a large sparse matrix, for
// the rank test and the diagnosis of networks too large for a dense SVD.
//
// The smallest singular values and their right singular vectors come from
// subspace inverse iteration on A^T A (shifted a hair for definiteness, one
// sparse factorisation), finished by a Rayleigh-Ritz step on A itself so that
// values far below the square root of the rounding error are still measured
// on A and not on its Gram matrix. The largest singular value comes from power
// iteration. Both are iterative: the values agree with a dense SVD to many
// digits, not to the last bit.

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <optional>

namespace orvane {

using SparseJacobian = Eigen::SparseMatrix<double>;

// Lower bounds on the smallest singular value of a matrix with at least as
// many rows as columns, and of the same matrix with its columns scaled to
// unit length, from one QR factor a = QR: 1 / ‖R⁻¹‖_F and 1 / ‖D R⁻¹‖_F with
// D the column norms. 0 where there is no such bound (fewer rows, a zero
// pivot, a factor too close to singular). They hold up to the
// factorisation's rounding, about rows · cols · eps · ‖a‖_F.
struct SingularValueFloors {
    double plain = 0.0;
    double unit_columns = 0.0;
};
SingularValueFloors singular_value_floors(const Eigen::MatrixXd& a);

// Numerical rank of a dense Jacobian: the number of its singular values above
// max(rows, cols) · machine epsilon · largest singular value · 100. `floor`
// is its singular_value_floors(a).plain, when already known.
int numerical_rank(const Eigen::MatrixXd& a, std::optional<double> floor = std::nullopt);

// Largest singular value (0 for an empty or zero matrix).
double largest_singular_value(const SparseJacobian& a);

struct SmallSingularValues {
    Eigen::VectorXd values;   // ascending
    Eigen::MatrixXd vectors;  // columns × count: the right singular vectors
};

// The `count` smallest singular values of a (count at most a.cols()), with a
// rows < cols matrix counting its structural zeros among them. Deterministic.
SmallSingularValues smallest_singular_values(const SparseJacobian& a, Eigen::Index count);

// Singular values above max(rows, cols) · eps · σ₁ · 100, counted from the
// small end: the columns less the values at or below that tolerance.
int numerical_rank(const SparseJacobian& a);

// The number of singular values below `share` of the largest, counted from
// the small end (at most `limit`; the count of the dense rule when fewer).
int singular_values_below(const SparseJacobian& a, double share, Eigen::Index limit = 64);

// a with every nonzero column scaled to unit length.
SparseJacobian unit_columns(const SparseJacobian& a);

}  // namespace orvane
