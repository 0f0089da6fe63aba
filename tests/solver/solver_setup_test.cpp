// Scope, unknown layout, scales, loop mass-flow rule and topology check.

#include <gtest/gtest.h>

#include "networks.h"

namespace orvane {
namespace {

using namespace testing_networks;
using Strings = std::vector<std::string>;

// Each row builds its own network, constructs a LoopSolver on it and reads
// applies_loop_mass_flow(). The expected value is true when the streams form a closed loop and no
// state in it carries an mdot_kg_s constraint. The open chain and the lone boiler give false.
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
             // State 3 now states its own mass flow, so the loop's value is not imposed on top of
             // it.
             n.state(3).constraints.set("mdot_kg_s", 2.0);
             return n;
         },
         false},
        {"closed loop with another constraint",
         [] {
             Net n = rankine();
             // The key of the constraint matters, not its presence: a pressure says nothing about
             // the flow, so the rule still applies.
             n.state(3).constraints.set("P_kPa", 10.0);
             return n;
         },
         true},
        {"closed loop whose boiler fixes its own flow",
         [] {
             Net n = rankine();
             // A flow given as a component property does not count as a state constraint, so the
             // rule stays on. The boiler has to be the first component for this row to test what
             // it says.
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
        // The solver keeps pointers into the project, as the layout test below shows, so the net
        // has to outlive it.
        const Net n = row.build();
        LoopSolver solver(n.p);
        EXPECT_EQ(solver.applies_loop_mass_flow(), row.applied) << row.what;
    }
}

// The whole list is compared, so a message too many, too few or out of order fails a row. An empty
// list means that the topology is accepted.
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
             // Both components have open ports, yet a single message is expected: without a
             // connection the check stops before it looks at ports.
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
             // Ports are stored from 0 but named from 1 in the messages. Port 1 is past the
             // source's single outlet, and port 3 past the sink's single inlet. Port 0 of each is
             // then left without a stream, so two messages on the connection are followed by one
             // on each component.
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
             // Port 1 is the second outlet and the second inlet, so "outlet 1" of the splitter and
             // "inlet 1" of the mixer stay open. The issues come component by component in
             // creation order, inlets before outlets.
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
        // A fresh net per row keeps the numbers in names such as "Pump 1" independent of the other
        // rows.
        const Net n = row.build();
        LoopSolver solver(n.p);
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
    LoopSolver solver(n.p);
    const std::vector<double> x0 = solver.initial_guess();
    // Four components in a chain have three connections, and 3 x 3 = 9 unknowns. The size is
    // asserted because x[3] is written below.
    ASSERT_EQ(x0.size(), 9u);
    // Connections in creation order, (P, h, mdot) each: State 2 holds entries 3 to 5, so a
    // residual of the second pipe's inlet reads them.
    ASSERT_EQ(solver.connections().size(), 3u);
    // Compares addresses: the solver lists the project's own connection objects, not copies.
    EXPECT_EQ(solver.connections()[1], &n.state(2));
    std::vector<double> x = x0;
    x[3] += 50.0;  // State 2's pressure
    // Both evaluations use one solver and differ in entry 3 alone, so a row that changes must read
    // State 2's pressure.
    const std::vector<double> base = solver.residuals(x0);
    const std::vector<double> moved = solver.residuals(x);
    // Rows 0-2 the source, 3-5 the first pipe (outlet State 2), 6-8 the second (inlet State 2).
    EXPECT_EQ(moved[0], base[0]);
    EXPECT_NE(moved[4], base[4]);
    EXPECT_NE(moved[7], base[7]);
    (void)b;
}

// The values fit the larger of the magnitude and a floor: 1000 for pressure and enthalpy, 1 for
// mass flow. So -5000 gives 5000, while 50, -20 and 0 give 1000. The floor keeps a scale from
// reaching zero.
TEST(SolverSetup, ResidualScales) {
    EXPECT_EQ(model_util::p_scale(50.0), 1000.0);
    EXPECT_EQ(model_util::p_scale(-5000.0), 5000.0);
    EXPECT_EQ(model_util::p_scale(0.0), 1000.0);
    EXPECT_EQ(model_util::h_scale(2500.0), 2500.0);
    EXPECT_EQ(model_util::h_scale(-20.0), 1000.0);
    EXPECT_EQ(model_util::m_scale(0.2), 1.0);
    EXPECT_EQ(model_util::m_scale(-35.0), 35.0);
    EXPECT_EQ(model_util::m_scale(0.0), 1.0);
}

TEST(SolverSetup, ScopeOfAPerLoopSolver) {
    Net n = rankine();
    n.add("Smiley Face");
    // Components added from here on land in the Air Loop. The face was added earlier, so it
    // belongs to the water loop.
    Loop& air = n.p.add_loop("Air Loop", "Air", 2.0);
    auto& src = n.add("Source");
    auto& sink = n.add("Sink");
    n.link(src, sink);

    NetworkSolver whole(n.p);
    EXPECT_EQ(whole.loop_solver(), nullptr);  // several loops: each its own solver
    EXPECT_THROW(LoopSolver{n.p}, ValueError);

    NetworkSolver per_loop(n.p, &air);
    ASSERT_NE(per_loop.loop_solver(), nullptr);
    const LoopSolver& air_solver = *per_loop.loop_solver();
    ASSERT_EQ(air_solver.components().size(), 2u);
    // Order and identity both count: the source was added first, and the pointer must lead to the
    // project's own object.
    EXPECT_EQ(air_solver.components()[0], &src);
    ASSERT_EQ(air_solver.connections().size(), 1u);
    EXPECT_EQ(air_solver.backend().name, "Ideal-gas / Air");
    EXPECT_FALSE(air_solver.applies_loop_mass_flow());

    // The water loop's solver drops the face.
    NetworkSolver water(n.p, &n.p.loops.front());
    EXPECT_EQ(water.loop_solver()->components().size(), 4u);
    EXPECT_EQ(water.loop_solver()->connections().size(), 4u);

    // With a single loop there is no choice to make, so the solver is built without naming the
    // loop.
    Net single = rankine();
    NetworkSolver takes_its_loop(single.p);
    ASSERT_NE(takes_its_loop.loop_solver(), nullptr);
    EXPECT_EQ(takes_its_loop.loop_solver()->backend().name, "Approximate water/steam");
}

TEST(SolverSetup, UnknownFluidFailsConstructionOfASingleLoopSolver) {
    Net n("Unobtainium");
    n.add("Boiler");
    try {
        // Construction alone has to throw. If it returns, FAIL() ends the test with a message.
        NetworkSolver solver(n.p);
        FAIL() << "expected the backend error";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("Unrecognized fluid 'Unobtainium'"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace orvane
