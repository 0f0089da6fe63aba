/*
 * Numbers the equations of a flow network and says what each one stands for. The constructor
 * resolves the connections into port positions on each unit, lay_out then hands out consecutive
 * row numbers, and the remaining methods read those numbers. Calling lay_out first is therefore
 * required before sparsity, has_droppable_rows or describe_rows. The row numbers stored in units,
 * loop_rows and constraints are the shared state: they tie a residual to its Jacobian pattern and
 * to its description.
 */
#include "solver/network_layout.h"

#include <algorithm>
#include <map>

#include "common/number_format.h"

namespace orvane {

// Only a reference to the connections vector is kept, and lay_out and describe_rows read it later,
// so the vector must outlive this object and keep its order: a position in it is the connection's
// identity everywhere else.
NetworkLayout::NetworkLayout(const std::vector<const Component*>& components,
                             const std::vector<const Connection*>& connections)
    : edge_count(connections.size()), connections_(connections) {
    std::map<std::string, int, std::less<>> edge_index;
    // Keyed by component id and port number, with the connection's position as the value.
    std::map<std::pair<std::string, int>, int> incoming, outgoing;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const Connection& s = *connections[i];
        edge_index[s.id] = static_cast<int>(i);
        // Where two connections claim one port, the later one counts.
        outgoing[{s.from_component, s.from_port}] = static_cast<int>(i);
        incoming[{s.to_component, s.to_port}] = static_cast<int>(i);
    }
    units.reserve(components.size());
    for (const Component* c : components) {
        Unit u = make_unit(c->id, c->name, c->kind, c->properties);
        // Only ports 0 and 1 are looked up, matching the two inlet and two outlet slots of a unit.
        // A port without a connection keeps what make_unit put there.
        for (int port = 0; port < 2; ++port) {
            if (auto it = incoming.find({c->id, port}); it != incoming.end())
                u.in[static_cast<std::size_t>(port)] = it->second;
            if (auto it = outgoing.find({c->id, port}); it != outgoing.end())
                u.out[static_cast<std::size_t>(port)] = it->second;
        }
        units.push_back(std::move(u));
    }
}

void NetworkLayout::lay_out(std::vector<LoopFlowRow> loop_flows) {
    // A second pass would append the constraints again and move the row numbers.
    if (laid_out)
        return;
    // Running counter for all three groups. Two pipes, a splitter, one loop flow and two
    // constraints take rows 0-2, 3-5, 6-11, 12 and 13-14, which makes row_count 15.
    int row = 0;
    for (Unit& u : units) {
        u.row = row;
        u.rows = model_of(u).row_count(u);
        row += u.rows;
    }
    loop_rows = std::move(loop_flows);
    for (LoopFlowRow& l : loop_rows)
        l.row = row++;
    // A key that constraint_key does not recognise is skipped and uses up no row number, so the
    // numbering stays without gaps.
    for (std::size_t e = 0; e < connections_.size(); ++e)
        for (const auto& [key, value] : connections_[e]->constraints)
            if (const auto k = constraint_key(key))
                constraints.push_back({static_cast<int>(e), *k, value, row++});
    row_count = row;
    laid_out = true;
}

JacobianSparsity NetworkLayout::sparsity() const {
    JacobianSparsity sparsity;
    sparsity.columns = static_cast<Eigen::Index>(3 * edge_count);
    sparsity.row_columns.assign(static_cast<std::size_t>(row_count), {});
    for (auto& cols : sparsity.row_columns)
        cols.reserve(12);  // a row reads at most four connections
    auto depend = [&](int row, int edge) {
        // An open port has no unknowns and adds no columns.
        if (edge < 0)
            return;
        // Same numbering as the guess vector: connection 2 owns columns 6, 7 and 8.
        for (int k = 0; k < 3; ++k)
            sparsity.row_columns[static_cast<std::size_t>(row)].push_back(3 * edge + k);
    };
    for (const Unit& u : units)
        for (int row = u.row; row < u.row + u.rows; ++row)
            for (int e : {u.in[0], u.in[1], u.out[0], u.out[1]})
                depend(row, e);
    for (const LoopFlowRow& l : loop_rows)
        depend(l.row, l.edge);
    for (const ConstraintRow& k : constraints)
        depend(k.row, k.edge);
    // A connection that leaves and re-enters the same unit is added twice, so each list is sorted
    // and its duplicates removed.
    for (auto& cols : sparsity.row_columns) {
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    }
    return sparsity;
}

namespace {

std::string constraint_text(ConstraintKey key, double v) {
    const std::string n = clean_number(v);
    switch (key) {
        case ConstraintKey::P:
            return "P = " + n + " kPa";
        case ConstraintKey::h:
            return "h = " + n + " kJ/kg";
        case ConstraintKey::T:
            return "T = " + n + " °C";
        case ConstraintKey::s:
            return "s = " + n + " kJ/(kg·K)";
        case ConstraintKey::x:
            return "x = " + n;
        case ConstraintKey::mdot:
            return "ṁ = " + n + " kg/s";
    }
    return n;
}

// The unknowns of a connection are only pressure, enthalpy and mass flow. Temperature, entropy and
// quality have no unknown of their own, so their constraints are put down to the enthalpy.
Quantity constraint_quantity(ConstraintKey key) {
    switch (key) {
        case ConstraintKey::P:
            return Quantity::Pressure;
        case ConstraintKey::mdot:
            return Quantity::MassFlow;
        default:
            return Quantity::Enthalpy;
    }
}

}  // namespace

bool NetworkLayout::has_droppable_rows() const {
    // Each constraint row is droppable, so one is enough and the units need not be asked.
    if (!constraints.empty())
        return true;
    for (const Unit& u : units)
        for (int j = 0; j < u.rows; ++j)
            if (model_of(u).optional_row(u, j))
                return true;
    return false;
}

std::vector<RowInfo> NetworkLayout::describe_rows(
    const std::vector<std::string_view>& loop_names) const {
    std::vector<RowInfo> rows(static_cast<std::size_t>(row_count));
    for (std::size_t k = 0; k < units.size(); ++k) {
        const Unit& u = units[k];
        const ComponentModel& model = model_of(u);
        std::vector<RowSpec> specs;
        // A model that throws leaves specs empty, and its rows get the general text below. One bad
        // component thus does not cost the other rows their descriptions.
        try {
            specs = model.describe_rows(u);
        } catch (const std::exception&) {
        }
        for (int j = 0; j < u.rows; ++j) {
            RowInfo& info = rows[static_cast<std::size_t>(u.row + j)];
            info.source = RowInfo::Source::Component;
            info.unit = static_cast<int>(k);
            // Guards against a model that gives fewer descriptions than rows; such a row keeps
            // edge -1, meaning no connection is named.
            if (static_cast<std::size_t>(j) < specs.size()) {
                const RowSpec& spec = specs[static_cast<std::size_t>(j)];
                info.description = spec.description;
                info.edge = u.edge(spec.pins);
                info.quantity = spec.quantity;
            } else {
                info.description = "an equation of the " + std::string(u.name);
            }
            info.droppable = model.optional_row(u, j);
        }
    }
    for (const LoopFlowRow& l : loop_rows) {
        RowInfo& info = rows[static_cast<std::size_t>(l.row)];
        info.source = RowInfo::Source::LoopMassFlow;
        // loop_names needs an entry for each loop position used in loop_rows, as at() throws on a
        // missing one.
        info.description = "the mass flow " + clean_number(l.mass_flow_kg_s) + " kg/s of " +
                           std::string(loop_names.at(static_cast<std::size_t>(l.loop)));
        info.edge = l.edge;
        info.quantity = Quantity::MassFlow;
    }
    for (const ConstraintRow& c : constraints) {
        RowInfo& info = rows[static_cast<std::size_t>(c.row)];
        info.source = RowInfo::Source::Constraint;
        info.description = "the " + constraint_text(c.key, c.value) + " constraint on " +
                           connections_[static_cast<std::size_t>(c.edge)]->name;
        info.edge = c.edge;
        info.quantity = constraint_quantity(c.key);
        // Loop rows above keep the default false: the loop's mass flow is not offered for removal,
        // while a constraint is.
        info.droppable = true;
    }
    return rows;
}

}  // namespace orvane
