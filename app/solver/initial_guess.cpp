#include "solver/initial_guess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {
namespace {

std::string_view key(ConstraintKey k) {
    return stream_constraint(k).name;
}

}  // namespace

std::vector<double> initial_guess(const NetworkLayout& layout,
                                  const std::vector<const Connection*>& connections,
                                  const FluidBackend& b, double default_mass_flow_kg_s) {
    const std::size_t n = connections.size();
    std::vector<double> x(3 * n, 0.0);
    double h_default = 500.0;
    try {
        h_default = b.h_pt(100.0, 50.0);
    } catch (const std::exception&) {
    }
    const double m_default = std::max(default_mass_flow_kg_s, 1e-08);
    for (std::size_t i = 0; i < n; ++i) {
        x[3 * i] = 100.0;
        x[3 * i + 1] = h_default;
        x[3 * i + 2] = m_default;
    }
    GuessWriter g(x);

    // Seeding: what boundaries and pressure-setting machines fix outright.
    for (const Unit& u : layout.units) {
        try {
            model_of(u).seed(u, b, g);
        } catch (ParameterError& e) {
            e.component = std::string(u.name);
            throw;
        }
    }

    // Propagation: forward passes in project order that imitate each balance.
    // A pass is a pure function of the vector it starts from, so once a pass
    // leaves every entry unchanged the remaining passes would too: stopping
    // there gives exactly the vector of all twelve passes.
    std::vector<double> before(x.size());
    for (int pass = 0; pass < GUESS_PASSES; ++pass) {
        std::copy(x.begin(), x.end(), before.begin());
        for (const Unit& u : layout.units) {
            // A property failure leaves the unit's outlets as they were for the
            // pass; a bad parameter ends the solve.
            try {
                model_of(u).propagate(u, b, g);
            } catch (ParameterError& e) {
                e.component = std::string(u.name);
                throw;
            } catch (const std::exception&) {
            }
        }
        if (std::memcmp(x.data(), before.data(), x.size() * sizeof(double)) == 0)
            break;
    }

    // State constraints override the propagated guess.
    for (std::size_t e = 0; e < n; ++e) {
        const ConstraintMap& cons = connections[e]->constraints;
        if (cons.empty())
            continue;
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
    return x;
}

}  // namespace orvane
