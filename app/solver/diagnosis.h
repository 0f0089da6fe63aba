#pragma once

// What a loop's equations leave open or over-determine, read from the singular
// value decomposition of the Jacobian at the final point and said in the
// user's words: the states and quantities an open degree of freedom moves and
// the settings that would close it; the settings that clash, with their
// disagreement; settings that repeat what others already fix.

#include <Eigen/Core>
#include <optional>
#include <string>
#include <vector>

#include "common/ordered_map.h"
#include "domain/model.h"
#include "solver/network_layout.h"
#include "solver/rank.h"

namespace orvane {

// Lines a diagnosis holds at most, most decisive first.
inline constexpr std::size_t MAX_DIAGNOSIS_LINES = 5;

struct DiagnosisInput {
    const Eigen::MatrixXd& jacobian;       // rows x unknowns at the final point
    const std::vector<double>& residuals;  // at the final point
    int rank = 0;                          // numerical rank of the Jacobian
    bool conflict = false;                 // the residual RMS marks a conflict
    const std::vector<RowInfo>& rows;      // one per residual
    const std::vector<const Connection*>& connections;
    const NetworkLayout& layout;
    const OrderedMap<std::string>& component_errors;  // at the final point
    bool open_boundary = false;                       // a Source or Sink is in scope
    // A large network's Jacobian, held sparse; `jacobian` is then empty.
    const SparseJacobian* sparse_jacobian = nullptr;
    // singular_value_floors(jacobian).unit_columns, when already known.
    std::optional<double> unit_column_floor;
};

// Lines for a solve whose rank falls short of the unknowns or whose residuals
// conflict, and for consistent redundancy among settings the user could drop.
std::vector<std::string> diagnose(const DiagnosisInput& in);

}  // namespace orvane
