#include "solver/initial_guess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {
namespace {

std::string_view key(ConstraintKey k) {
    return stream_constraint(k).name;
}

// Stream constraints override the guess.
void apply_constraints(const std::vector<const Connection*>& connections, const GuessFluids& f,
                       GuessWriter& g) {
    for (std::size_t e = 0; e < connections.size(); ++e) {
        const ConstraintMap& cons = connections[e]->constraints;
        if (cons.empty())
            continue;
        const FluidBackend& b = *f.edge_backends[e];
        const int edge = static_cast<int>(e);
        const double Pc =
            cons.contains(key(ConstraintKey::P)) ? *cons.get(key(ConstraintKey::P)) : g.P(edge);
        const double mc = cons.contains(key(ConstraintKey::mdot))
                              ? *cons.get(key(ConstraintKey::mdot))
                              : g.M(edge);
        double hc = g.H(edge);
        try {
            if (const double* v = cons.get(key(ConstraintKey::h)))
                hc = *v;
            else if (const double* t = cons.get(key(ConstraintKey::T)))
                hc = b.h_pt(Pc, *t);
            else if (const double* s = cons.get(key(ConstraintKey::s)))
                hc = b.h_ps(Pc, *s);
            else if (const double* q = cons.get(key(ConstraintKey::x)))
                hc = b.h_px(Pc, *q);
        } catch (const std::exception&) {
        }
        g.set(edge, Pc, hc, mc);
    }
}

}  // namespace

std::vector<double> initial_guess(const NetworkLayout& layout,
                                  const std::vector<const Connection*>& connections,
                                  const FluidBackend& backend, double default_mass_flow_kg_s) {
    GuessFluids f;
    f.unit_backends.assign(layout.units.size(), &backend);
    f.edge_backends.assign(connections.size(), &backend);
    f.edge_mass_flows_kg_s.assign(connections.size(), default_mass_flow_kg_s);
    return initial_guess(layout, connections, f);
}

std::vector<double> initial_guess(const NetworkLayout& layout,
                                  const std::vector<const Connection*>& connections,
                                  const GuessFluids& f) {
    const std::size_t n = connections.size();
    std::vector<double> x(3 * n, 0.0);
    // 100 kPa and 50 °C in each connection's fluid, asked once per backend.
    std::vector<std::pair<const FluidBackend*, double>> h_defaults;
    auto h_default = [&](const FluidBackend* b) {
        for (const auto& [backend, h] : h_defaults)
            if (backend == b)
                return h;
        double h = 500.0;
        try {
            h = b->h_pt(100.0, 50.0);
        } catch (const std::exception&) {
        }
        h_defaults.emplace_back(b, h);
        return h;
    };
    for (std::size_t i = 0; i < n; ++i) {
        x[3 * i] = 100.0;
        x[3 * i + 1] = h_default(f.edge_backends[i]);
        x[3 * i + 2] = std::max(f.edge_mass_flows_kg_s[i], 1e-08);
    }
    GuessWriter g(x);

    // Seeding: what boundaries and pressure-setting machines fix outright.
    for (std::size_t k = 0; k < layout.units.size(); ++k) {
        const Unit& u = layout.units[k];
        try {
            model_of(u).seed(u, *f.unit_backends[k], g);
        } catch (ParameterError& e) {
            e.component = std::string(u.name);
            throw;
        }
    }
    if (f.constraints_every_pass)
        apply_constraints(connections, f, g);

    // Propagation: forward passes in project order that imitate each balance.
    // A pass is a pure function of the vector it starts from, so once a pass
    // leaves every entry unchanged the remaining passes would too: stopping
    // there gives exactly the vector of all twelve passes.
    std::vector<double> before(x.size());
    for (int pass = 0; pass < GUESS_PASSES; ++pass) {
        std::copy(x.begin(), x.end(), before.begin());
        for (std::size_t k = 0; k < layout.units.size(); ++k) {
            const Unit& u = layout.units[k];
            // A property failure leaves the unit's outlets as they were for the
            // pass; a bad parameter ends the solve.
            try {
                model_of(u).propagate(u, *f.unit_backends[k], g);
            } catch (ParameterError& e) {
                e.component = std::string(u.name);
                throw;
            } catch (const std::exception&) {
            }
        }
        if (f.constraints_every_pass)
            apply_constraints(connections, f, g);
        if (std::memcmp(x.data(), before.data(), x.size() * sizeof(double)) == 0)
            break;
    }

    apply_constraints(connections, f, g);
    return x;
}

}  // namespace orvane
