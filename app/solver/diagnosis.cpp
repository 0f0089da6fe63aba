#include "solver/diagnosis.h"

#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "common/number_format.h"

namespace orvane {
namespace {

const char* word(Quantity q) {
    switch (q) {
        case Quantity::Pressure:
            return "pressure";
        case Quantity::Enthalpy:
            return "enthalpy";
        case Quantity::MassFlow:
            return "mass flow";
    }
    return "";
}

// The constraint a user would set for the quantity.
const char* key(Quantity q) {
    switch (q) {
        case Quantity::Pressure:
            return "P";
        case Quantity::Enthalpy:
            return "T (or h, s, x)";
        case Quantity::MassFlow:
            return "ṁ";
    }
    return "";
}

const char* unit(Quantity q) {
    switch (q) {
        case Quantity::Pressure:
            return "kPa";
        case Quantity::Enthalpy:
            return "kJ/kg";
        case Quantity::MassFlow:
            return "kg/s";
    }
    return "";
}

Eigen::Index column(int edge, Quantity q) {
    return 3 * static_cast<Eigen::Index>(edge) + static_cast<Eigen::Index>(q);
}

std::string capitalised(const std::string& s) {
    if (s.empty() || s.front() < 'a' || s.front() > 'z')
        return s;
    std::string out(1, static_cast<char>(s.front() - 'a' + 'A'));
    out.append(s, 1, std::string::npos);
    return out;
}

// "A", "A and B", "A, B and C"; past `cap` names, "... and N more".
std::string join_names(const std::vector<std::string>& names, std::size_t cap = 6) {
    std::vector<std::string> shown(
        names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(cap, names.size())));
    if (names.size() > cap)
        shown.push_back(std::to_string(names.size() - cap) + " more");
    std::string out;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0)
            out += i + 1 == shown.size() ? " and " : ", ";
        out += shown[i];
    }
    return out;
}

const DiagnosisHints& hints(const Unit& u) {
    return u.type->hints;
}

// A duty leaves the outlet enthalpy to the inlet's.
bool duty_mode(const Unit& u) {
    return hints(u).has_outlet_mode && u.params.outlet_mode == OutletMode::Duty;
}

class Diagnoser {
  public:
    explicit Diagnoser(const DiagnosisInput& in) : in_(in) {}

    std::vector<std::string> run() {
        const auto n = static_cast<int>(cols());
        if (in_.rank < n) {
            for (const auto& [id, detail] : in_.component_errors)
                add(detail + " — its equations say nothing until this is fixed.");
            open_freedoms(n - in_.rank);
        }
        if (in_.conflict)
            conflicts();
        else
            redundancies();
        if (in_.rank == n)
            if (const int hidden = hidden_freedoms(); hidden > 0)
                open_freedoms(hidden);
        return lines_;
    }

    // The rank counts a singular value as nonzero from 100 rounding errors
    // of the largest up, but a finite-difference Jacobian carries errors near
    // the square root of the rounding error: a level that nothing fixes can
    // show a singular value just above the rank's tolerance. With the columns
    // scaled alike, singular values below this share of the largest are such
    // levels.
    static constexpr double HIDDEN_FREEDOM = 1e-6;

    int hidden_freedoms() const {
        if (in_.sparse_jacobian)
            return singular_values_below(unit_columns(*in_.sparse_jacobian), HIDDEN_FREEDOM);
        const Eigen::MatrixXd& J = in_.jacobian;
        if (J.rows() == 0 || J.cols() == 0)
            return 0;
        Eigen::MatrixXd Js = J;
        for (Eigen::Index j = 0; j < Js.cols(); ++j) {
            const double norm = Js.col(j).norm();
            if (norm > 0.0)
                Js.col(j) /= norm;
        }
        // The usual case, no such level, is proved without an SVD when the
        // smallest singular value's floor clears the share of the largest
        // (at most ‖Js‖_F) with room for rounding.
        const double norm_f = Js.norm();
        const double rounding = static_cast<double>(Js.rows() * Js.cols()) *
                                std::numeric_limits<double>::epsilon() * norm_f;
        const double floor =
            in_.unit_column_floor ? *in_.unit_column_floor : singular_value_floors(J).unit_columns;
        if (floor > 2.0 * HIDDEN_FREEDOM * norm_f + 2.0 * rounding)
            return 0;
        const Eigen::VectorXd sigma = Eigen::JacobiSVD<Eigen::MatrixXd>(Js).singularValues();
        int hidden = static_cast<int>(Js.cols() - sigma.size());
        for (Eigen::Index k = 0; k < sigma.size(); ++k)
            if (sigma(k) < HIDDEN_FREEDOM * sigma(0))
                ++hidden;
        return hidden;
    }

  private:
    Eigen::Index cols() const {
        return in_.sparse_jacobian ? in_.sparse_jacobian->cols() : in_.jacobian.cols();
    }
    Eigen::Index rows() const {
        return in_.sparse_jacobian ? in_.sparse_jacobian->rows() : in_.jacobian.rows();
    }
    double entry(Eigen::Index i, Eigen::Index j) const {
        return in_.sparse_jacobian ? in_.sparse_jacobian->coeff(i, j) : in_.jacobian(i, j);
    }

    bool full() const { return lines_.size() >= MAX_DIAGNOSIS_LINES; }
    void add(std::string line) {
        if (!full())
            lines_.push_back(capitalised(line));
    }

    std::string state_name(int edge) const {
        return in_.connections[static_cast<std::size_t>(edge)]->name;
    }

    // Null space of the Jacobian with its columns scaled to unit length, so
    // that pressures, enthalpies and mass flows weigh alike.
    Eigen::MatrixXd null_basis(int d) const {
        if (in_.sparse_jacobian)
            return smallest_singular_values(unit_columns(*in_.sparse_jacobian), d).vectors;
        const Eigen::MatrixXd& J = in_.jacobian;
        const Eigen::Index n = J.cols();
        if (J.rows() == 0)
            return Eigen::MatrixXd::Identity(n, n).rightCols(d);
        Eigen::MatrixXd Js = J;
        for (Eigen::Index j = 0; j < n; ++j) {
            const double norm = Js.col(j).norm();
            if (norm > 0.0)
                Js.col(j) /= norm;
        }
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(Js, Eigen::ComputeFullV);
        return svd.matrixV().rightCols(d);
    }

    // One line per open degree of freedom: the direction that moves the
    // freest unknown, the states it moves, and what would pin it.
    void open_freedoms(int d) {
        Eigen::MatrixXd N = null_basis(d);
        while (N.cols() > 0 && !full()) {
            const Eigen::VectorXd freedom = N.rowwise().norm();
            Eigen::Index top = 0;
            if (freedom.maxCoeff(&top) < 1e-8)
                break;
            Eigen::VectorXd v = N * N.row(top).transpose();
            v /= v.norm();
            const double vmax = v.cwiseAbs().maxCoeff();
            const auto q = static_cast<Quantity>(top % 3);
            std::set<int> edges;
            for (Eigen::Index j = 0; j < v.size(); ++j)
                if (std::abs(v(j)) >= 0.25 * vmax && static_cast<Quantity>(j % 3) == q)
                    edges.insert(static_cast<int>(j / 3));
            add(free_line(q, edges));
            if (N.cols() == 1)
                break;
            const Eigen::MatrixXd rest = N - v * (v.transpose() * N);
            const Eigen::JacobiSVD<Eigen::MatrixXd> svd(rest, Eigen::ComputeThinU);
            N = svd.matrixU().leftCols(N.cols() - 1);
        }
    }

    std::string free_line(Quantity q, const std::set<int>& edges) const {
        std::vector<std::string> names;
        for (int e : edges)
            names.push_back(state_name(e));
        std::string line = join_names(names) + ": " + word(q) + " is not fixed";
        if (names.size() > 1)
            line += " (they move together)";
        line += " — set " + std::string(key(q)) + " at " + names.front();
        const auto& units = in_.layout.units;
        auto upstream_of = [&](const Unit& u) { return edges.contains(u.out[0]); };
        if (q == Quantity::Pressure) {
            if (std::none_of(units.begin(), units.end(),
                             [](const Unit& u) { return hints(u).sets_pressure; }))
                line += ", or add a pump, compressor or throttle whose outlet pressure fixes it";
        } else if (q == Quantity::Enthalpy) {
            for (const Unit& u : units)
                if (upstream_of(u) && duty_mode(u)) {
                    line += ", or give the " + std::string(u.name) +
                            " an outlet temperature instead of a duty";
                    break;
                }
        } else {
            const bool has_source = std::any_of(units.begin(), units.end(),
                                                [](const Unit& u) { return hints(u).source; });
            if (in_.open_boundary && !has_source) {
                line += ", or feed the network from a Source";
            } else {
                for (const Unit& u : units)
                    if (hints(u).adds_heat && edges.contains(u.in[0])) {
                        line += ", or a fixed mass flow on the " + std::string(u.name);
                        break;
                    }
            }
        }
        return line;
    }

    // The mismatch of a row in the units of the quantity it pins: its scaled
    // residual over its slope in that unknown.
    double mismatch(std::size_t i) const {
        const RowInfo& row = in_.rows[i];
        if (row.edge < 0)
            return std::nan("");
        const double slope = entry(static_cast<Eigen::Index>(i), column(row.edge, row.quantity));
        if (slope == 0.0 || !std::isfinite(slope))
            return std::nan("");
        return in_.residuals[i] / slope;
    }

    // Left null vectors sought in a sparse Jacobian at most.
    static constexpr int MOST_SPARSE_DEPENDENCIES = 64;

    Eigen::MatrixXd left_null_basis() const {
        if (in_.sparse_jacobian) {
            const Eigen::Index m = rows();
            const Eigen::Index d = m - in_.rank;
            if (d <= 0 || cols() == 0 || d > MOST_SPARSE_DEPENDENCIES)
                return Eigen::MatrixXd(m, 0);
            return smallest_singular_values(SparseJacobian(in_.sparse_jacobian->transpose()), d)
                .vectors;
        }
        const Eigen::MatrixXd& J = in_.jacobian;
        const Eigen::Index m = J.rows();
        if (m <= in_.rank || J.cols() == 0)
            return Eigen::MatrixXd(m, 0);
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(J, Eigen::ComputeFullU);
        return svd.matrixU().rightCols(m - in_.rank);
    }

    // A row resolves the conflict when dropping it lets the rest hold: in the
    // linearised problem, dropping row i lowers the leftover sum of squares by
    // r_i² / (P_L)_ii, with P_L the projector on the left null space. Two
    // resolvers pinning one unknown, or two of the user's own settings, are
    // the plainest way to say it.
    void conflicts() {
        const std::size_t m = in_.residuals.size();
        if (m == 0 || static_cast<std::size_t>(rows()) != m)
            return;
        const Eigen::Map<const Eigen::VectorXd> r(in_.residuals.data(),
                                                  static_cast<Eigen::Index>(m));
        const Eigen::MatrixXd L = left_null_basis();
        std::vector<double> score(m, 0.0);
        double total = 0.0;
        deleted_.assign(m, std::nan(""));
        if (L.cols() > 0) {
            const Eigen::VectorXd w = L * (L.transpose() * r);
            total = w.squaredNorm();
            for (std::size_t i = 0; i < m; ++i) {
                const double d = L.row(static_cast<Eigen::Index>(i)).squaredNorm();
                if (d > 1e-12)
                    deleted_[i] = w(static_cast<Eigen::Index>(i)) / d;
                if (d > 1e-12)
                    score[i] = std::min(
                        w(static_cast<Eigen::Index>(i)) * w(static_cast<Eigen::Index>(i)) / d,
                        total);
            }
        } else {
            // Full rank with as many rows as unknowns: the minimiser stopped
            // short; the rows it misses most are the ones to look at.
            total = r.squaredNorm();
            for (std::size_t i = 0; i < m; ++i)
                score[i] = in_.residuals[i] * in_.residuals[i];
        }
        if (!(total > 0.0))
            return;
        std::vector<std::size_t> resolvers;
        for (std::size_t i = 0; i < m; ++i)
            if (score[i] >= 0.5 * total)
                resolvers.push_back(i);
        if (resolvers.empty()) {
            std::vector<std::size_t> order(m);
            for (std::size_t i = 0; i < m; ++i)
                order[i] = i;
            std::sort(order.begin(), order.end(),
                      [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
            resolvers.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min<std::size_t>(3, m)));
        }
        std::stable_sort(resolvers.begin(), resolvers.end(),
                         [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });

        const auto& rows = in_.rows;
        auto same_pin = [&](std::size_t a, std::size_t b) {
            return rows[a].edge >= 0 && rows[a].edge == rows[b].edge &&
                   rows[a].quantity == rows[b].quantity;
        };
        std::vector<std::size_t> droppable;
        for (std::size_t i : resolvers)
            if (rows[i].droppable)
                droppable.push_back(i);
        if (droppable.size() >= 2) {
            pair_line(droppable[0], droppable[1], same_pin(droppable[0], droppable[1]));
            return;
        }
        std::size_t best_a = m, best_b = m;
        int best_rank = -1;
        for (std::size_t x = 0; x < resolvers.size(); ++x)
            for (std::size_t y = x + 1; y < resolvers.size(); ++y) {
                const std::size_t a = resolvers[x], b = resolvers[y];
                if (!same_pin(a, b))
                    continue;
                const int rank_ab = (rows[a].droppable || rows[b].droppable) ? 1 : 0;
                if (rank_ab > best_rank) {
                    best_rank = rank_ab;
                    best_a = a;
                    best_b = b;
                }
            }
        if (best_a < m) {
            pair_line(best_a, best_b, true);
            return;
        }
        std::vector<std::string> names;
        const RowInfo* drop = droppable.empty() ? nullptr : &rows[droppable.front()];
        if (drop)
            names.push_back(drop->description);
        for (std::size_t k = 0; k < resolvers.size() && names.size() < 3; ++k)
            if (&rows[resolvers[k]] != drop)
                names.push_back(rows[resolvers[k]].description);
        std::string line = join_names(names) + " cannot all hold";
        line += drop ? " — correct or remove " + drop->description
                     : std::string(" — correct one of them");
        add(line);
    }

    void pair_line(std::size_t a_row, std::size_t b_row, bool pinned_together) {
        // The user's own setting second: it is the likelier one to go.
        if (in_.rows[a_row].droppable && !in_.rows[b_row].droppable)
            std::swap(a_row, b_row);
        const RowInfo& a = in_.rows[a_row];
        const RowInfo& b = in_.rows[b_row];
        std::string line = a.description + " and " + b.description;
        line += pinned_together ? " both fix " + state_name(a.edge) + "'s " + word(a.quantity)
                                : std::string(" cannot both hold");
        // How far b's target lies from what the rest of the model makes of
        // its unknown: b's residual were it dropped, in b's units.
        double gap = std::nan("");
        if (b.edge >= 0 && b_row < deleted_.size()) {
            const double slope =
                entry(static_cast<Eigen::Index>(b_row), column(b.edge, b.quantity));
            if (slope != 0.0)
                gap = std::abs(deleted_[b_row] / slope);
        }
        if (!std::isfinite(gap) && a.quantity == b.quantity)
            gap = std::abs(mismatch(a_row) - mismatch(b_row));
        if (std::isfinite(gap))
            line += "; they disagree by " + clean_number(gap) + " " + unit(b.quantity);
        if (a.droppable && b.droppable)
            line += " — correct or remove one of them";
        else
            line += b.droppable ? " — correct or remove " + b.description
                                : std::string(" — correct one of them");
        add(line);
    }

    // Settings the user could drop that only repeat what other rows fix.
    void redundancies() {
        const auto& rows = in_.rows;
        if (std::none_of(rows.begin(), rows.end(), [](const RowInfo& r) { return r.droppable; }))
            return;
        const Eigen::MatrixXd L = left_null_basis();
        if (L.cols() == 0)
            return;
        for (std::size_t i = 0; i < rows.size() && !full(); ++i) {
            if (!rows[i].droppable)
                continue;
            const auto ii = static_cast<Eigen::Index>(i);
            if (L.row(ii).norm() < 1e-6)
                continue;
            const Eigen::VectorXd v = L * L.row(ii).transpose();
            std::size_t partner = rows.size();
            double best = 0.0;
            for (std::size_t k = 0; k < rows.size(); ++k) {
                if (k == i)
                    continue;
                const double weight = std::abs(v(static_cast<Eigen::Index>(k)));
                if (weight < 0.25 * std::abs(v(ii)))
                    continue;
                const bool same_pin =
                    rows[k].edge == rows[i].edge && rows[k].quantity == rows[i].quantity;
                // A row pinning the same unknown wins over any other partner.
                const double score = weight + (same_pin ? 10.0 : 0.0);
                if (score > best) {
                    best = score;
                    partner = k;
                }
            }
            if (partner == rows.size())
                continue;
            add(rows[i].description + " repeats what " + rows[partner].description +
                " already fixes; it could be dropped.");
        }
    }

    const DiagnosisInput& in_;
    std::vector<std::string> lines_;
    // Per row: its scaled residual were it dropped (linearised), NaN where
    // the row takes no part in a dependency.
    std::vector<double> deleted_;
};

}  // namespace

std::vector<std::string> diagnose(const DiagnosisInput& in) {
    return Diagnoser(in).run();
}

}  // namespace orvane
