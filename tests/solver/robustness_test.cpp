// Randomised networks (fixed seed) from the whole catalogue: open chains,
// closed loops, splits and merges, recuperators, random wiring with open or
// invalid ports, parameters that are zero, negative, absurd, not finite or not
// numbers, and random state constraints. A solve must end in one of the five
// statuses or raise one of the typed errors callers turn into SolveStatus::SolverError,
// within the evaluation cap, and never crash or hang.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "networks.h"

namespace orvane {
namespace {

using namespace testing_networks;

// Turns a seeded random stream into whole projects and throws each at the solver twice, once
// directly and once through solve_project. make() draws a fluid, a flow and a shape, lets one
// shape method wire the network, may add a second loop, then disturbs the properties and state
// constraints of what was built. Every draw goes through rng_, so adding, removing or reordering
// one can change all the networks after it. The test tallies the statuses the direct solves return
// and at the end requires each of the five at least once.
class NetworkGenerator {
  public:
    explicit NetworkGenerator(unsigned seed) : rng_(seed) {}

    Project make() {
        static const char* FLUIDS[] = {"Water",  "Air",      "Helium",
                                       "Sodium", "Nitrogen", "Carbon Dioxide"};
        Net n(FLUIDS[pick(std::size(FLUIDS))], chance(0.1) ? absurd() : uniform(0.1, 50.0));
        // pick(5) yields 0 to 4, and 4 lands in the default branch, so each shape has an even
        // chance.
        switch (pick(5)) {
            case 0:
                open_chain(n);
                break;
            case 1:
                closed_loop(n);
                break;
            case 2:
                split_and_merge(n);
                break;
            case 3:
                recuperated_loop(n);
                break;
            default:
                random_wiring(n);
                break;
        }
        if (chance(0.1)) {
            // Components added after add_loop belong to the new loop, so closed_loop must run
            // second; the other way round its parts would join the first loop.
            n.p.add_loop("Second", chance(0.5) ? "Air" : "Water", uniform(0.5, 5.0));
            closed_loop(n);
        }
        // Disturbing comes after all wiring, so the parts and streams of a second loop are covered
        // too.
        for (Component& c : n.p.components)
            scramble(c);
        for (Connection& s : n.p.connections)
            constrain(s);
        // n.p is a member of a local, which a plain return would copy; the move avoids that.
        return std::move(n.p);
    }

  private:
    std::mt19937 rng_;

    // The upper bound of the distribution is inclusive, hence count - 1. count must be at least 1,
    // because 0 would wrap to the largest size_t.
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(rng_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    // Ten values with equal odds, so NaN and infinity together make up a fifth of the draws.
    double absurd() {
        static const double VALUES[] = {0.0,
                                        -1.0,
                                        -1000.0,
                                        1e9,
                                        -1e9,
                                        1e-9,
                                        1e300,
                                        -0.0,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity()};
        return VALUES[pick(std::size(VALUES))];
    }

    // The shape methods wire these kinds through inlet 0 and outlet 0 alone, so a kind that needs
    // further ports does not belong in this list.
    const char* single_stream() {
        static const char* KINDS[] = {"Boiler",     "Evaporator",     "Heater",  "Condenser",
                                      "Cooler",     "Heat Exchanger", "Turbine", "Pump",
                                      "Compressor", "Throttle",       "Pipe",    "Bend",
                                      "Nozzle",     "Diffuser"};
        return KINDS[pick(std::size(KINDS))];
    }

    void open_chain(Net& n) {
        // The pointers are kept while more components are added, which relies on the project's
        // container not moving its elements.
        std::vector<const Component*> parts = {&n.add("Source")};
        // pick(4) + 1 puts one to four components between source and sink.
        for (std::size_t k = pick(4) + 1; k > 0; --k)
            parts.push_back(&n.add(single_stream()));
        parts.push_back(&n.add("Sink"));
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            n.link(*parts[i], *parts[i + 1]);
    }

    void closed_loop(Net& n) {
        std::vector<const Component*> parts;
        // Two to five parts. With a single one, (0 + 1) % 1 would be 0 and the component would be
        // linked to itself.
        for (std::size_t k = pick(4) + 2; k > 0; --k)
            parts.push_back(&n.add(single_stream()));
        // The modulo closes the ring: three parts give 0 to 1, 1 to 2 and 2 back to 0.
        for (std::size_t i = 0; i < parts.size(); ++i)
            n.link(*parts[i], *parts[(i + 1) % parts.size()]);
    }

    void split_and_merge(Net& n) {
        const bool closed = chance(0.5);
        auto& split = n.add("Splitter");
        auto& a = n.add(single_stream());
        auto& b = n.add(single_stream());
        auto& mix = n.add("Mixer");
        // The branches leave by splitter outlets 0 and 1 and arrive at mixer inlets 0 and 1. Their
        // kinds are drawn independently, so they may set different outlet conditions.
        n.link(split, a, 0, 0);
        n.link(split, b, 1, 0);
        n.link(a, mix, 0, 0);
        n.link(b, mix, 0, 1);
        if (closed) {
            auto& c = n.add(single_stream());
            n.link(mix, c);
            n.link(c, split);
        } else {
            auto& src = n.add("Source");
            auto& sink = n.add("Sink");
            n.link(src, split);
            n.link(mix, sink);
        }
    }

    void recuperated_loop(Net& n) {
        auto& comp = n.add("Compressor");
        auto& recup = n.add("Recuperator");
        auto& heater = n.add("Heater");
        auto& turbine = n.add("Turbine");
        auto& cooler = n.add("Cooler");
        // Each recuperator stream keeps one port number on both sides: compressor to heater uses
        // port 1, turbine to cooler port 0. Changing only one end would cross the streams.
        n.link(comp, recup, 0, 1);
        n.link(recup, heater, 1, 0);
        n.link(heater, turbine);
        n.link(turbine, recup, 0, 0);
        n.link(recup, cooler, 0, 0);
        n.link(cooler, comp);
    }

    void random_wiring(Net& n) {
        static const char* ANY[] = {"Source",      "Sink",        "Mixer",  "Splitter",
                                    "Recuperator", "Pipe",        "Boiler", "Turbine",
                                    "Pump",        "Smiley Face", "Bend",   "Cooler"};
        std::vector<const Component*> parts;
        for (std::size_t k = pick(5) + 1; k > 0; --k)
            parts.push_back(&n.add(ANY[pick(std::size(ANY))]));
        // Zero to six attempts, less those that draw the same component twice, so some parts can
        // stay wholly unconnected.
        for (std::size_t k = pick(7); k > 0; --k) {
            const Component* a = parts[pick(parts.size())];
            const Component* b = parts[pick(parts.size())];
            if (a == b)
                continue;
            n.link(*a, *b, static_cast<int>(pick(3)), static_cast<int>(pick(3)));
        }
    }

    void scramble(Component& c) {
        for (auto& [key, value] : c.properties) {
            if (std::holds_alternative<std::string>(value)) {
                if (chance(0.1))
                    value = std::string(chance(0.5) ? "Duty" : "nonsense");
                // Text must not fall through to the numeric branch, where std::get<double> would
                // throw.
                continue;
            }
            // Each test is drawn only if the one before it failed: 8 % become absurd, 15 % of the
            // remaining 92 % (about 13.8 %) are scaled, and 2 % of what is left (about 1.6 %) turn
            // into text.
            if (chance(0.08))
                value = absurd();
            else if (chance(0.15))
                value = std::get<double>(value) * uniform(-2.0, 3.0);
            else if (chance(0.02))
                value = std::string(chance(0.5) ? "" : "abc");
        }
        if (!c.properties.empty() && chance(0.05)) {
            // The key is copied because erasing the entry may destroy the string it is stored in.
            const std::string key = c.properties.begin()->first;
            c.properties.erase(key);  // a missing key takes its fallback
        }
    }

    void constrain(Connection& s) {
        static const char* KEYS[] = {"P_kPa", "T_C",       "h_kJ_kg", "s_kJ_kgK",
                                     "x",     "mdot_kg_s", "colour"};
        if (!chance(0.2))
            return;
        // One or two constraints. The wide range gives most quantities implausible values: a
        // quality x above 1, for example, cannot exist.
        for (std::size_t k = pick(2) + 1; k > 0; --k)
            s.constraints.set(KEYS[pick(std::size(KEYS))],
                              chance(0.2) ? absurd() : uniform(-10.0, 1000.0));
    }
};

TEST(Robustness, RandomNetworksEndInAStatusOrATypedError) {
    const std::set<SolveStatus> statuses = {
        SolveStatus::FullyConstrained, SolveStatus::Underconstrained, SolveStatus::Overconstrained,
        SolveStatus::IncompleteTopology, SolveStatus::SolverError};
    // The closing check needs every status to turn up, so another seed or a changed generator may
    // require a different number of rounds.
    NetworkGenerator generator(20240611);
    std::map<SolveStatus, int> seen;
    int escaped = 0;
    for (int i = 0; i < 400; ++i) {
        // Building happens outside the try block, so an exception thrown while wiring fails the
        // test instead of passing as a solver error.
        const Project p = generator.make();
        try {
            NetworkSolver solver(p, nullptr, builtin_only());
            const SolveResult r = solver.solve();
            ASSERT_TRUE(statuses.contains(r.status)) << i << ": " << r.status;
            EXPECT_EQ(r.success, r.status == SolveStatus::FullyConstrained) << i;
            // The cap applies per loop, so a project with two loops may use twice the evaluations.
            EXPECT_LE(r.residual_evaluations,
                      MAX_RESIDUAL_EVALUATIONS * static_cast<int>(p.loops.size()))
                << i;
            if (r.success) {
                EXPECT_LE(r.residual_rms, RESIDUAL_RMS_LIMIT) << i;
            }
            EXPECT_FALSE(r.message.empty()) << i;
            // Only returned statuses count. An error thrown by the direct solve adds nothing to
            // SolverError, so at least one network must make the solver return that status itself.
            ++seen[r.status];
        } catch (const OrvaneError& e) {
            // Errors the callers turn into "Solver error": values that are not
            // numbers, a fluid without a model, a failing pipe result.
            EXPECT_TRUE(std::string(e.type_name()) == "ValueError" ||
                        std::string(e.type_name()) == "KeyError")
                << i << ": " << e.what();
            ++escaped;
        }
        // The same network through the callers' wrapper always gives a result.
        const SolveResult wrapped = solve_project(p, builtin_only());
        // No try block surrounds the wrapper call: an exception that gets out of solve_project
        // fails the test.
        ASSERT_TRUE(statuses.contains(wrapped.status)) << i;
    }
    // The generator reaches every outcome.
    for (const SolveStatus s : statuses)
        EXPECT_GT(seen[s], 0) << s;
}

}  // namespace
}  // namespace orvane
