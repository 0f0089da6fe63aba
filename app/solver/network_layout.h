#pragma once

// The layout of one loop's equations: each component with its model, its
// parameters and the connection positions at its ports; the residual rows of
// the components, the loop mass flow and the state constraints; and the
// Jacobian sparsity that follows from which connections each row reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/model.h"
#include "families/model.h"
#include "solver/least_squares.h"
#include "solver/stream_constraints.h"

namespace orvane {

// The loop mass-flow equation of one loop: it fixes the flow of the loop's
// first connection.
struct LoopFlowRow {
    int edge = 0;
    int loop = 0;  // position of the loop in the solved block
    double mass_flow_kg_s = 0.0;
    int row = 0;
};

struct ConstraintRow {
    int edge = 0;
    ConstraintKey key = ConstraintKey::P;
    double value = 0.0;
    int row = 0;
};

// Where a residual row comes from, as the diagnosis names it.
struct RowInfo {
    enum class Source : std::uint8_t { Component, LoopMassFlow, Constraint };
    Source source = Source::Component;
    std::string description;
    int edge = -1;  // connection position of the unknown the row pins
    Quantity quantity = Quantity::Enthalpy;
    int unit = -1;           // component rows: index into units
    bool droppable = false;  // a setting the user could remove on its own
};

class NetworkLayout {
  public:
    // units in component order with their port positions; nothing laid out yet.
    NetworkLayout(const std::vector<const Component*>& components,
                  const std::vector<const Connection*>& connections);

    // Lays out the rows once: components in order, then the loop mass-flow
    // rows asked for (row left 0), then each connection's constraint entries
    // in map order. Throws what a row count cannot be read from.
    void lay_out(std::vector<LoopFlowRow> loop_flows);

    // Every row of a component depends on the three unknowns of each
    // connection at its ports (finer patterns would regroup the
    // finite-difference columns and change the evaluation counts); the loop
    // row on the first connection; a constraint on its own connection.
    JacobianSparsity sparsity() const;

    // Whether some row is a setting the user could remove on its own (a
    // stream constraint or an optional component row).
    bool has_droppable_rows() const;

    // Description of every row in row order; loop_names (by block position)
    // name the loops of the loop rows.
    std::vector<RowInfo> describe_rows(const std::vector<std::string_view>& loop_names) const;

    std::vector<Unit> units;
    std::vector<ConstraintRow> constraints;
    std::vector<LoopFlowRow> loop_rows;
    int row_count = 0;
    bool laid_out = false;
    std::size_t edge_count = 0;

  private:
    const std::vector<const Connection*>& connections_;
};

}  // namespace orvane
