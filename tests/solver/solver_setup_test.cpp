// Scope, unknown layout, scales, loop mass-flow rule and topology check.

#include <gtest/gtest.h>

#include "networks.h"

namespace orvane {
namespace {

using namespace testing_networks;
using Strings = std::vector<std::string>;

TEST(SolverSetup, LoopMassFlowIsImposedOnlyOnUnfixedClosedLoops) {
    struct Row {
        const char* what;
        std::function<Net()> build;
        bool applied;
    };
    const Row rows[] = {
        {"source, pipe, sink",
         [] {
             Net n;
             auto& a = n.add("Source");
             auto& b = n.add("Pipe");
             auto& c = n.add("Sink");
             n.chain({&a, &b, &c});
             return n;
         },
         false},
        {"closed Rankine loop", [] { return rankine(); }, true},
        {"closed loop with a mdot constraint",
         [] {
             Net n = rankine();
             n.state(3).constraints.set("mdot_kg_s", 2.0);
             return n;
         },
         false},
        {"closed loop with another constraint",
         [] {
             Net n = rankine();
             n.state(3).constraints.set("P_kPa", 10.0);
             return n;
         },
         true},
        {"closed loop whose boiler fixes its own flow",
         [] {
             Net n = rankine();
             n.p.components.front().properties.set("mass_flow_kg_s", 5.0);
             return n;
         },
         true},
        {"components without connections",
         [] {
             Net n;
             n.add("Boiler");
             return n;
         },
         false},
    };
    for (const auto& row : rows) {
        const Net n = row.build();
        NetworkSolver solver(n.p);
        EXPECT_EQ(solver._apply_loop_mass_flow, row.applied) << row.what;
    }
}

TEST(SolverSetup, TopologyIssuesInCheckOrder) {
    struct Row {
        const char* what;
        std::function<Net()> build;
        Strings issues;
    };
    const Row rows[] = {
        {"empty project", [] { return Net(); }, {"Add at least one component."}},
        {"decorative only",
         [] {
             Net n;
             n.add("Smiley Face");
             return n;
         },
         {"Add at least one component."}},
        {"no connection",
         [] {
             Net n;
             n.add("Pump");
             n.add("Boiler");
             return n;
         },
         {"Add at least one state connection."}},
        {"pump with an open inlet",
         [] {
             Net n;
             auto& pump = n.add("Pump");
             auto& sink = n.add("Sink");
             n.link(pump, sink);
             return n;
         },
         {"Pump 1: inlet 1 is not connected."}},
        {"outlet and inlet ports out of range",
         [] {
             Net n;
             auto& a = n.add("Source");
             auto& b = n.add("Sink");
             n.link(a, b);
             n.p.connections.front().from_port = 1;
             n.p.connections.front().to_port = 3;
             return n;
         },
         {"State 1 uses an invalid outlet port.", "State 1 uses an invalid inlet port.",
          "Source 1: outlet 1 is not connected.", "Sink 1: inlet 1 is not connected."}},
        {"mixer and splitter ports counted from 1",
         [] {
             Net n;
             auto& s = n.add("Splitter");
             auto& m = n.add("Mixer");
             n.link(s, m, 1, 1);
             return n;
         },
         {"Splitter 1: inlet 1 is not connected.", "Splitter 1: outlet 1 is not connected.",
          "Mixer 1: inlet 1 is not connected.", "Mixer 1: outlet 1 is not connected."}},
        {"a stream into a decorative component",
         [] {
             Net n;
             auto& a = n.add("Source");
             auto& face = n.add("Smiley Face");
             auto& b = n.add("Sink");
             n.link(a, b);
             n.link(a, face);  // replaces the first stream, which left the same outlet
             return n;
         },
         {"State 1 references a missing component.", "Sink 1: inlet 1 is not connected."}},
        {"complete open chain",
         [] {
             Net n;
             auto& a = n.add("Source");
             auto& b = n.add("Pipe");
             auto& c = n.add("Sink");
             n.chain({&a, &b, &c});
             return n;
         },
         {}},
    };
    for (const auto& row : rows) {
        const Net n = row.build();
        NetworkSolver solver(n.p);
        EXPECT_EQ(solver.validate_topology(), row.issues) << row.what;
    }
}

TEST(SolverSetup, UnknownLayoutThreePerConnection) {
    Net n;
    auto& a = n.add("Source");
    auto& b = n.add("Pipe");
    auto& c = n.add("Pipe");
    auto& d = n.add("Sink");
    n.chain({&a, &b, &c, &d});
    NetworkSolver solver(n.p);
    const std::vector<double> x0 = solver._initial_guess();
    ASSERT_EQ(x0.size(), 9u);
    std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(solver._edge_values(x, n.state(2)), (std::array<double, 3>{4, 5, 6}));
    EXPECT_EQ(solver.edge_index.at(n.state(2).id), 1);
    const auto [ins, outs] = solver._component_edges(b);
    ASSERT_EQ(ins.size(), 1u);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(ins[0], &n.state(1));
    EXPECT_EQ(outs[0], &n.state(2));
}

TEST(SolverSetup, ResidualScales) {
    EXPECT_EQ(NetworkSolver::_p_scale(50.0), 1000.0);
    EXPECT_EQ(NetworkSolver::_p_scale(-5000.0), 5000.0);
    EXPECT_EQ(NetworkSolver::_p_scale(), 1000.0);
    EXPECT_EQ(NetworkSolver::_h_scale(2500.0), 2500.0);
    EXPECT_EQ(NetworkSolver::_h_scale(-20.0), 1000.0);
    EXPECT_EQ(NetworkSolver::_m_scale(0.2), 1.0);
    EXPECT_EQ(NetworkSolver::_m_scale(-35.0), 35.0);
    EXPECT_EQ(NetworkSolver::_m_scale(), 1.0);
}

TEST(SolverSetup, ScopeOfAPerLoopSolver) {
    Net n = rankine();
    n.add("Smiley Face");
    Loop& air = n.p.add_loop("Air Loop", "Air", 2.0);
    auto& src = n.add("Source");
    auto& sink = n.add("Sink");
    n.link(src, sink);

    NetworkSolver whole(n.p);
    EXPECT_EQ(whole.loop, nullptr);
    EXPECT_EQ(whole.backend, nullptr);
    EXPECT_EQ(whole.components.size(), 6u);  // the face is dropped
    EXPECT_EQ(whole.connections.size(), 5u);

    NetworkSolver per_loop(n.p, &air);
    EXPECT_EQ(per_loop.loop, &air);
    ASSERT_EQ(per_loop.components.size(), 2u);
    EXPECT_EQ(per_loop.components[0], &src);
    ASSERT_EQ(per_loop.connections.size(), 1u);
    EXPECT_EQ(per_loop.backend->name, "Ideal-gas / Air");
    EXPECT_FALSE(per_loop._apply_loop_mass_flow);

    Net single = rankine();
    NetworkSolver takes_its_loop(single.p);
    EXPECT_EQ(takes_its_loop.loop, &single.p.loops.front());
    EXPECT_EQ(takes_its_loop.backend->name, "Approximate water/steam");
}

TEST(SolverSetup, UnknownFluidFailsConstructionOfASingleLoopSolver) {
    Net n("Unobtainium");
    n.add("Boiler");
    try {
        NetworkSolver solver(n.p);
        FAIL() << "expected the backend error";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("Unrecognized fluid 'Unobtainium'"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace orvane
