// Curve building on a machine without CoolProp: stream order, process paths
// through the built-in water model, open and closed loops, chords without a
// backend, the coordinates of each plot type, loops coupled by an exchanger,
// and exchanger T-Q diagrams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "diagrams/diagrams.h"
#include "diagrams/tq_diagram.h"
#include "domain/examples.h"
#include "properties/builtin_backends.h"
#include "properties/properties.h"
#include "solver/solver.h"

#ifdef _WIN32
#include <cstdlib>
#else
#include <stdlib.h>
#endif

namespace orvane {
namespace {

// Point the CoolProp lookup at a file that does not exist before anything in
// this process loads it, so these tests see "not installed" on any machine.
const bool no_coolprop = [] {
#ifdef _WIN32
    _putenv_s("ORVANE_COOLPROP_LIBRARY", "/nonexistent/orvane/libCoolProp.so");
#else
    setenv("ORVANE_COOLPROP_LIBRARY", "/nonexistent/orvane/libCoolProp.so", 1);
#endif
    // The value itself carries nothing; the variable exists so that its initialiser runs with the
    // statics of this file, ahead of the test registrations below it.
    return true;
}();

class DiagramsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(no_coolprop); }
};

// A project whose components are added with names, for stream-order cases.
struct Net {
    Project p;
    // Callers keep the returned references while they add more components, so this relies on the
    // project leaving its components where they are when it grows.
    Component& add(const char* kind, const char* name) {
        return p.add_component(kind, 0.0, 0.0, name);
    }
    // Port 0 suits a component with one inlet and one outlet; the second outlet of a splitter, the
    // second inlet of a mixer and the cold side of an exchanger are port 1.
    Connection& link(const Component& a, const Component& b, int from_port = 0, int to_port = 0) {
        return p.add_connection(a.id, from_port, b.id, to_port);
    }
    std::vector<const Component*> components() const {
        // The pointers lead into p, so they hold while this Net lives, and they keep the project's
        // order, on which the stream order can depend.
        std::vector<const Component*> out;
        for (const Component& c : p.components)
            out.push_back(&c);
        return out;
    }
    std::vector<const Connection*> connections() const {
        std::vector<const Connection*> out;
        for (const Connection& c : p.connections)
            out.push_back(&c);
        return out;
    }
};

// "from>to" of each connection, by component name.
std::vector<std::string> describe(const Project& p, const std::vector<const Connection*>& order) {
    std::vector<std::string> out;
    for (const Connection* c : order)
        out.push_back(p.component(c->from_component).name + ">" +
                      p.component(c->to_component).name);
    return out;
}

// Copies the properties and the name but leaves connection_id alone; a caller that files the state
// under a stream, as TwoStateLoop does, sets it afterwards.
StateResult state_from(const ThermoState& t, std::string name) {
    StateResult s;
    s.name = std::move(name);
    s.P_kPa = t.P_kPa;
    s.T_C = t.T_C;
    s.h_kJ_kg = t.h_kJ_kg;
    s.s_kJ_kgK = t.s_kJ_kgK;
    s.rho_kg_m3 = t.rho_kg_m3;
    s.v_m3_kg = t.v_m3_kg;
    s.x = t.x;
    return s;
}

// EXPECT rather than ASSERT, because a gtest ASSERT can end only a function that returns void.
// After a failure the caller goes on with the failed result.
SolveResult solved(const Project& project) {
    SolveResult result = solve_project(project);
    EXPECT_TRUE(result.success) << result.status << ": " << result.message;
    return result;
}

// ---- Axes and coordinates ----------------------------------------------------

TEST_F(DiagramsTest, AxisDefinitionPerPlotType) {
    struct Case {
        PlotType type;
        const char* title;
        const char* xlabel;
        const char* ylabel;
        bool log_x, log_y;
    };
    // Pressure and specific volume get logarithmic axes, the other quantities linear ones. The
    // flags match the coordinates that state_xy floors further down.
    const Case cases[] = {
        {PlotType::Ts, "T-s Diagram", "Entropy, s [kJ/(kg-K)]", "Temperature, T [deg C]", false,
         false},
        {PlotType::Pv, "P-v Diagram", "Specific volume, v [m^3/kg]", "Pressure, P [kPa]", true,
         true},
        {PlotType::Hs, "h-s (Mollier) Diagram", "Entropy, s [kJ/(kg-K)]", "Enthalpy, h [kJ/kg]",
         false, false},
        {PlotType::Ph, "P-h Diagram", "Enthalpy, h [kJ/kg]", "Pressure, P [kPa]", false, true},
    };
    for (const Case& c : cases) {
        const AxisDefinition a = axis_definition(c.type);
        const std::string_view name = plot_type_name(c.type);
        EXPECT_EQ(a.title, c.title) << name;
        EXPECT_EQ(a.xlabel, c.xlabel) << name;
        EXPECT_EQ(a.ylabel, c.ylabel) << name;
        EXPECT_EQ(a.log_x, c.log_x) << name;
        EXPECT_EQ(a.log_y, c.log_y) << name;
    }
}

TEST_F(DiagramsTest, PlotTypeNamesParseBackAndNothingElseParses) {
    for (const PlotType type : {PlotType::Ts, PlotType::Pv, PlotType::Ph, PlotType::Hs})
        EXPECT_EQ(parse_plot_type(plot_type_name(type)), type) << plot_type_name(type);
    EXPECT_EQ(plot_type_name(PlotType::Ts), "Ts");
    EXPECT_EQ(plot_type_name(PlotType::Pv), "Pv");
    EXPECT_EQ(plot_type_name(PlotType::Ph), "Ph");
    EXPECT_EQ(plot_type_name(PlotType::Hs), "Hs");
    // Names are exact: no case folding, trimming, prefixes or long forms.
    for (const char* text : {"", "ts", "TS", "pH", " Ts", "Ts ", "T", "Tsx", "T-s", "Mollier"})
        EXPECT_FALSE(parse_plot_type(text).has_value()) << '"' << text << '"';
}

TEST_F(DiagramsTest, StateXyFloorsExactlyTheLogarithmicCoordinates) {
    StateResult s;
    // Each value set here is zero or negative, which a logarithm cannot take. On T-s and h-s the
    // values come through untouched; specific volume is raised to 1e-15 and pressure to 1e-12, so
    // on P-h just the y coordinate changes.
    s.P_kPa = -5.0;
    s.T_C = -20.0;
    s.h_kJ_kg = -40.0;
    s.s_kJ_kgK = -0.3;
    s.v_m3_kg = 0.0;
    EXPECT_EQ(state_xy(s, PlotType::Ts), (XY{-0.3, -20.0}));
    EXPECT_EQ(state_xy(s, PlotType::Pv), (XY{1e-15, 1e-12}));
    EXPECT_EQ(state_xy(s, PlotType::Hs), (XY{-0.3, -40.0}));
    EXPECT_EQ(state_xy(s, PlotType::Ph), (XY{-40.0, 1e-12}));

    // A ThermoState reads the same way.
    const ThermoState t = ApproxWaterBackend().state_pt(101.325, 150.0);
    EXPECT_EQ(state_xy(t, PlotType::Pv), (XY{t.v_m3_kg, 101.325}));
    EXPECT_EQ(state_xy(t, PlotType::Ts), (XY{t.s_kJ_kgK, t.T_C}));
}

TEST_F(DiagramsTest, CoolPropFluidNames) {
    // Two spellings lead to CO2. The match is case-sensitive, and a name that does not match
    // passes through unchanged.
    EXPECT_EQ(_cp_fluid_name("Carbon Dioxide"), "CO2");
    EXPECT_EQ(_cp_fluid_name("CarbonDioxide"), "CO2");
    EXPECT_EQ(_cp_fluid_name("Water"), "Water");
    EXPECT_EQ(_cp_fluid_name("carbon dioxide"), "carbon dioxide");
}

TEST_F(DiagramsTest, NoDomeWithoutCoolProp) {
    // The built-in water model does not stand in here: without CoolProp even water has no dome,
    // and its curves are built with an empty saturation list.
    for (const PlotType type : {PlotType::Ts, PlotType::Pv, PlotType::Ph, PlotType::Hs})
        EXPECT_TRUE(saturation_dome(type, "Water").empty()) << plot_type_name(type);
}

// ---- Stream order --------------------------------------------------------------

TEST_F(DiagramsTest, StreamOrderStartsAtTheFirstSource) {
    Net n;
    auto& pipe = n.add("Pipe", "Pipe");
    auto& sink = n.add("Sink", "Sink");
    auto& source = n.add("Source", "Source");
    // The source is added last and its stream is linked last, so neither listing order can produce
    // the right start by accident.
    n.link(pipe, sink);
    n.link(source, pipe);
    EXPECT_EQ(describe(n.p, _ordered_subset(n.components(), n.connections())),
              (std::vector<std::string>{"Source>Pipe", "Pipe>Sink"}));
}

TEST_F(DiagramsTest, StreamOrderStartsWhereNothingEntersWithoutASource) {
    Net n;
    auto& boiler = n.add("Boiler", "Boiler");
    auto& turbine = n.add("Turbine", "Turbine");
    auto& pump = n.add("Pump", "Pump");
    // The pump alone has no incoming stream. The boiler comes first among the components and its
    // outlet first among the connections, so a start by position would give the wrong order.
    n.link(boiler, turbine);
    n.link(pump, boiler);
    EXPECT_EQ(describe(n.p, _ordered_subset(n.components(), n.connections())),
              (std::vector<std::string>{"Pump>Boiler", "Boiler>Turbine"}));
}

TEST_F(DiagramsTest, ClosedLoopStartsAtTheFirstConnectionAndStopsBackAtItsStart) {
    Net n;
    auto& boiler = n.add("Boiler", "Boiler");
    auto& turbine = n.add("Turbine", "Turbine");
    auto& condenser = n.add("Condenser", "Condenser");
    auto& pump = n.add("Pump", "Pump");
    // Each component has a stream entering it and there is no source, so the start falls to the
    // first connection listed and not to the first component, which is the boiler.
    n.link(turbine, condenser);
    n.link(condenser, pump);
    n.link(pump, boiler);
    n.link(boiler, turbine);
    EXPECT_EQ(describe(n.p, _ordered_subset(n.components(), n.connections())),
              (std::vector<std::string>{"Turbine>Condenser", "Condenser>Pump", "Pump>Boiler",
                                        "Boiler>Turbine"}));
}

TEST_F(DiagramsTest, SplitterFollowsItsFirstOutletAndAppendsTheSecondBranch) {
    Net n;
    auto& source = n.add("Source", "Source");
    auto& splitter = n.add("Splitter", "Splitter");
    auto& a = n.add("Pipe", "A");
    auto& b = n.add("Pipe", "B");
    auto& mixer = n.add("Mixer", "Mixer");
    auto& sink = n.add("Sink", "Sink");
    n.link(source, splitter);
    // B hangs on outlet 1 but is linked first, which shows that listing order decides and not the
    // port number. The A branch is left over when the walk reaches the sink, and its two streams
    // follow at the end.
    n.link(splitter, b, 1, 0);
    n.link(b, mixer, 0, 1);
    n.link(splitter, a, 0, 0);
    n.link(a, mixer, 0, 0);
    n.link(mixer, sink);
    // The walk takes the splitter's first listed outgoing connection (to B).
    EXPECT_EQ(describe(n.p, _ordered_subset(n.components(), n.connections())),
              (std::vector<std::string>{"Source>Splitter", "Splitter>B", "B>Mixer", "Mixer>Sink",
                                        "Splitter>A", "A>Mixer"}));
}

TEST_F(DiagramsTest, DecorativeComponentListedFirstLeavesTheLoopInProjectOrder) {
    Net n;
    // The smiley has no streams, so nothing enters it either, which is the mark of a starting
    // point in the case without a source. The loop's three connections must still come out, in the
    // order they were linked.
    n.add("Smiley Face", "Smiley");
    auto& boiler = n.add("Boiler", "Boiler");
    auto& turbine = n.add("Turbine", "Turbine");
    auto& pump = n.add("Pump", "Pump");
    n.link(turbine, pump);
    n.link(pump, boiler);
    n.link(boiler, turbine);
    EXPECT_EQ(describe(n.p, _ordered_subset(n.components(), n.connections())),
              (std::vector<std::string>{"Turbine>Pump", "Pump>Boiler", "Boiler>Turbine"}));
    EXPECT_TRUE(_ordered_subset(n.components(), {}).empty());
}

TEST_F(DiagramsTest, OrderedConnectionsGoLoopByLoopThenTheRest) {
    Net n;
    auto& pump = n.add("Pump", "Pump");
    auto& boiler = n.add("Boiler", "Boiler");
    // Components added after this call belong to the new loop, as the expected order shows: cooler
    // and compressor form the second group.
    n.p.add_loop("Second", "Helium");
    auto& cooler = n.add("Cooler", "Cooler");
    auto& compressor = n.add("Compressor", "Compressor");
    // The links of the two loops are interleaved and one of the second loop comes first, so
    // grouping by loop has to reorder them.
    n.link(compressor, cooler);
    n.link(boiler, pump);
    n.link(cooler, compressor);
    n.link(pump, boiler);
    // A component whose loop no longer exists leaves its streams in no loop.
    auto& stray = n.add("Pipe", "Stray");
    auto& stray_end = n.add("Sink", "StrayEnd");
    n.link(stray, stray_end);
    // The streams of such a component still have to appear, after those of the loops that exist.
    stray.loop_id = "loop_gone";
    EXPECT_EQ(describe(n.p, ordered_connections(n.p)),
              (std::vector<std::string>{"Boiler>Pump", "Pump>Boiler", "Compressor>Cooler",
                                        "Cooler>Compressor", "Stray>StrayEnd"}));
}

// ---- Process paths ---------------------------------------------------------------

StateResult ph_state(double P, double h) {
    // Sets pressure and enthalpy alone. That is enough for kinds whose path does not sample
    // entropy and for cases refused because of their pressure; a machine path needs state_from,
    // which fills in the entropy.
    StateResult s;
    s.P_kPa = P;
    s.h_kJ_kg = h;
    return s;
}

TEST_F(DiagramsTest, ProcessPathsSampleEachKindInPressureAndEnthalpyOrEntropy) {
    const ApproxWaterBackend water;
    // The two states differ in pressure, enthalpy and entropy, so a rule that interpolates the
    // wrong quantity shows up. Their pressure ratio of 0.01 drives the geometric rule below:
    // halfway, at f = 0.5, it gives 1000 kPa where the linear rule gives 5050 kPa.
    const StateResult a = state_from(water.state_ph(10000.0, 200.0), "a");
    const StateResult b = state_from(water.state_ph(100.0, 3000.0), "b");
    // On the P-h diagram each point shows the sampled (h, P) directly.
    enum Enthalpy { LINEAR_H, CONSTANT_H, FROM_LINEAR_S };
    struct Case {
        const char* kind;
        bool geometric_P;
        Enthalpy h_rule;
    };
    // Heating and flow components go linearly in both quantities. A throttle keeps its inlet
    // enthalpy of 200 although the outlet state says 3000. Machines interpolate entropy and get
    // the enthalpy from it, so their path needs the entropy of both end states.
    const Case cases[] = {
        {"Boiler", false, LINEAR_H},       {"Heat Exchanger", false, LINEAR_H},
        {"Pipe", false, LINEAR_H},         {"Bend", false, LINEAR_H},
        {"Recuperator", false, LINEAR_H},  {"Throttle", true, CONSTANT_H},
        {"Turbine", true, FROM_LINEAR_S},  {"Pump", true, FROM_LINEAR_S},
        {"Nozzle", true, FROM_LINEAR_S},   {"Compressor", true, FROM_LINEAR_S},
        {"Diffuser", true, FROM_LINEAR_S},
    };
    for (const Case& c : cases) {
        const std::vector<XY> points = _process_interior_points(water, c.kind, a, b, PlotType::Ph);
        ASSERT_EQ(points.size(), 23u) << c.kind;
        for (int i = 1; i <= 23; ++i) {
            // 24 sections leave 23 points between the ends; index 0 is therefore the fraction
            // 1/24, and neither end state is in the list.
            const double f = i / 24.0;
            const double P = c.geometric_P ? 10000.0 * std::pow(0.01, f) : 10000.0 - 9900.0 * f;
            const double x = points[static_cast<std::size_t>(i - 1)].x;
            if (c.h_rule == FROM_LINEAR_S) {
                // The point's own state has the entropy linear in the fraction.
                const double s = a.s_kJ_kgK + (b.s_kJ_kgK - a.s_kJ_kgK) * f;
                // On P-h the x coordinate is the enthalpy, so it can be fed back into state_ph.
                // The tight bound is on the entropy of that state; h_ps merely has to lie within
                // 20 of the point, so the two routes through the model need not agree exactly.
                EXPECT_NEAR(water.state_ph(P, x).s_kJ_kgK, s, 1e-8) << c.kind << " " << i;
                EXPECT_NEAR(x, water.h_ps(P, s), 20.0) << "starts from h_ps";
            } else {
                const double h = c.h_rule == CONSTANT_H ? 200.0 : 200.0 + 2800.0 * f;
                EXPECT_NEAR(x, h, 1e-9) << c.kind << " " << i;
            }
            // The tolerance scales with the pressure, which falls by a factor of nearly 100 along
            // the path.
            EXPECT_NEAR(points[static_cast<std::size_t>(i - 1)].y, P, 1e-9 * P)
                << c.kind << " " << i;
        }
    }
    // Junctions, stream ends and decorations have no process between two states to sample, and the
    // answer for them is an empty list, not an error.
    for (const char* kind : {"Mixer", "Splitter", "Source", "Sink", "Smiley Face"})
        EXPECT_TRUE(_process_interior_points(water, kind, a, b, PlotType::Ph).empty()) << kind;
}

TEST_F(DiagramsTest, MachinePathsRunStraightAheadInEntropyAndEndOnBothStates) {
    const ApproxWaterBackend water;
    // A steam turbine with losses (entropy rises) and a feed pump.
    const StateResult turbine_in = state_from(water.state_pt(8000.0, 480.0), "in");
    // Entropy is chosen first and the enthalpy found from it, which fixes the rise along the path:
    // about 0.35 for the turbine and 0.002 for the pump below.
    const double s_out = turbine_in.s_kJ_kgK + 0.35;
    const StateResult turbine_out =
        state_from(water.state_ph(10.0, water.h_ps(10.0, s_out)), "out");
    // Quality 0 is saturated liquid, the state in which condensate reaches a feed pump.
    const StateResult pump_in = state_from(water.state_ph(10.0, water.h_px(10.0, 0.0)), "in");
    const StateResult pump_out =
        state_from(water.state_ph(8000.0, water.h_ps(8000.0, pump_in.s_kJ_kgK + 0.002)), "out");
    for (const auto& [kind, in, out] :
         {std::tuple{"Turbine", turbine_in, turbine_out}, std::tuple{"Pump", pump_in, pump_out}}) {
        for (const PlotType plot : {PlotType::Ts, PlotType::Hs}) {
            // The end states are put around the interior points, so a jump backwards at either
            // joint is caught as well as one inside the path. Both plots have entropy on the x
            // axis, so one check on x serves for them.
            std::vector<XY> path{state_xy(in, plot)};
            const std::vector<XY> interior = _process_interior_points(water, kind, in, out, plot);
            ASSERT_EQ(interior.size(), 23u) << kind;
            path.insert(path.end(), interior.begin(), interior.end());
            path.push_back(state_xy(out, plot));
            for (std::size_t i = 1; i < path.size(); ++i)
                EXPECT_GT(path[i].x, path[i - 1].x - 1e-9)
                    << kind << " " << plot_type_name(plot) << " " << i;
            // The last interior point lies a 24th of the way from the outlet.
            EXPECT_NEAR(path[path.size() - 2].x,
                        in.s_kJ_kgK + (out.s_kJ_kgK - in.s_kJ_kgK) * 23 / 24, 1e-6)
                << kind;
        }
    }
}

TEST_F(DiagramsTest, ProcessPathEdgeCases) {
    const ApproxWaterBackend water;
    // A non-positive end pressure: no path.
    EXPECT_TRUE(_process_interior_points(water, "Boiler", ph_state(0.0, 100.0),
                                         ph_state(100.0, 200.0), PlotType::Ph)
                    .empty());
    EXPECT_TRUE(_process_interior_points(water, "Turbine", ph_state(100.0, 100.0),
                                         ph_state(-1.0, 200.0), PlotType::Ph)
                    .empty());
    // Sampled pressures are raised to the lowest bound of 0.05 kPa.
    const std::vector<XY> points = _process_interior_points(water, "Throttle", ph_state(1.0, 100.0),
                                                            ph_state(1e-4, 100.0), PlotType::Ph);
    // The pressure runs as 0.0001 to the power f. At the seventh point it is still 0.068 kPa and
    // at the eighth 0.046, so from there on the points sit at the bound; the first, at 0.68, is
    // untouched.
    ASSERT_EQ(points.size(), 23u);
    EXPECT_DOUBLE_EQ(points.back().y, 0.05);
    EXPECT_DOUBLE_EQ(points.front().y, std::pow(1e-4, 1.0 / 24.0));
    // Other sample counts give samples - 1 points.
    EXPECT_EQ(_process_interior_points(water, "Boiler", ph_state(100.0, 100.0),
                                       ph_state(100.0, 200.0), PlotType::Ph, 4)
                  .size(),
              3u);
}

TEST_F(DiagramsTest, BoilerOnTsFollowsTheIsobarThroughTheDome) {
    const ApproxWaterBackend water;
    const double P = 101.325;
    const StateResult a = state_from(water.state_pt(P, 20.0), "in");
    const StateResult b = state_from(water.state_pt(P, 300.0), "out");
    const std::vector<XY> points = _process_interior_points(water, "Boiler", a, b, PlotType::Ts);
    ASSERT_EQ(points.size(), 23u);
    int plateau = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double f = static_cast<double>(i + 1) / 24.0;
        const double h = a.h_kJ_kg + (b.h_kJ_kg - a.h_kJ_kg) * f;
        const ThermoState t = water.state_ph(P, h);
        // Exact equality, so the path has to compute its enthalpies with the same arithmetic as
        // the line above and take the point straight from state_ph.
        EXPECT_EQ(points[i], (XY{t.s_kJ_kgK, t.T_C})) << i;
        // Where the state has a quality, the point counts if its temperature equals the saturation
        // temperature, taken here from the state at quality 0.5 and the same pressure.
        if (t.x)
            plateau += std::fabs(points[i].y - water.state_ph(P, water.h_px(P, 0.5)).T_C) < 1e-9;
        if (i > 0) {
            EXPECT_GT(points[i].x, points[i - 1].x) << "entropy rises along heating";
        }
    }
    // For real water about three quarters of the heat between 20 and 300 degrees at this pressure
    // goes into evaporation, some 18 of the 23 points, so 10 is a loose lower limit.
    EXPECT_GE(plateau, 10) << "the isobar crosses the dome at the saturation temperature";
}

// ---- Curves ------------------------------------------------------------------------

TEST_F(DiagramsTest, ClosedRankineSampleGivesOneClosedCurveWithProcessPaths) {
    const Project project = examples::make_rankine_sample();
    const SolveResult result = solved(project);
    const std::vector<Curve> curves = build_curves(project, result, PlotType::Ts);
    ASSERT_EQ(curves.size(), 1u);
    const Curve& c = curves[0];
    EXPECT_EQ(c.name, "Steam Loop - Water");
    EXPECT_TRUE(c.closed);
    // Four states, 23 interior points per process, and the first state again.
    ASSERT_EQ(c.cycle.size(), 1u + 4u * 24u);
    EXPECT_EQ(c.cycle.front(), c.cycle.back());
    ASSERT_TRUE(c.states);
    ASSERT_EQ(c.states->size(), 4u);
    EXPECT_EQ(c.labels, (std::vector<std::string>{"State 1", "State 2", "State 3", "State 4"}));
    std::size_t i = 0;
    // This sample's results are stored in stream order, so one index serves for the results, the
    // states and the curve.
    for (const auto& [id, state] : result.states) {
        EXPECT_EQ((*c.states)[i], state_xy(state, PlotType::Ts));
        // A state and the 23 interior points after it take 24 places: the four states sit at 0,
        // 24, 48 and 72, and the repeated first state at 96.
        EXPECT_EQ(c.cycle[24 * i], state_xy(state, PlotType::Ts)) << "state " << i;
        ++i;
    }
    EXPECT_TRUE(c.saturation.empty());
}

TEST_F(DiagramsTest, OpenBraytonWithSourceAndSinkIsDrawnOpen) {
    const Project project = examples::build_t8_open_brayton();
    const SolveResult result = solved(project);
    for (const PlotType type : {PlotType::Ts, PlotType::Pv, PlotType::Ph, PlotType::Hs}) {
        const std::vector<Curve> curves = build_curves(project, result, type);
        ASSERT_EQ(curves.size(), 1u) << plot_type_name(type);
        const Curve& c = curves[0];
        EXPECT_FALSE(c.closed);
        // Intake > compressor > combustor > turbine > exhaust: four states, three processes.
        ASSERT_EQ(c.states->size(), 4u);
        // 4 + 69 = 73 points, with no return path. The count is the same on the four plots because
        // the plot type changes the coordinates and not the sampling.
        EXPECT_EQ(c.cycle.size(), 4u + 3u * 23u) << plot_type_name(type);
        EXPECT_EQ(c.cycle.front(), c.states->front());
        EXPECT_EQ(c.cycle.back(), c.states->back());
        EXPECT_EQ(c.name, "Loop 1 - Air");
    }
}

// A closed Boiler > Condenser loop with hand-made states and a project fluid.
struct TwoStateLoop {
    Project p;
    SolveResult result;
    // Links three components in a ring and gives states to the first states_solved connections;
    // the cases use 2 and 3. Passing 2 makes a partly solved loop, with the pump's outlet stream
    // left out.
    explicit TwoStateLoop(const char* fluid, int states_solved)
        : p(ProjectInit{.fluid = std::string(fluid)}) {
        auto& boiler = p.add_component("Boiler", 0, 0, "Boiler");
        auto& condenser = p.add_component("Condenser", 0, 0, "Condenser");
        auto& pump = p.add_component("Pump", 0, 0, "Pump");
        p.add_connection(boiler.id, 0, condenser.id, 0);
        p.add_connection(condenser.id, 0, pump.id, 0);
        p.add_connection(pump.id, 0, boiler.id, 0);
        // The states come from the water model whatever the fluid argument says. For R134a they
        // are just three points to draw, which is enough because that case tests the shape of the
        // curve and not its values.
        const ApproxWaterBackend water;
        const ThermoState states[] = {water.state_pt(5000.0, 400.0), water.state_pt(5000.0, 40.0),
                                      water.state_pt(8000.0, 41.0)};
        int n = 0;
        for (const Connection& c : p.connections) {
            if (n == states_solved)
                break;
            // The state takes the connection's name, and the labels State 1 to State 3 in the
            // tests come from it.
            StateResult s = state_from(states[n], c.name);
            s.connection_id = c.id;
            result.states.set(c.id, s);
            ++n;
        }
        // No solver runs here, so the success flag is set by hand.
        result.success = true;
    }
};

TEST_F(DiagramsTest, LoopWithOnlyTwoSolvedStatesIsOpen) {
    const TwoStateLoop loop("Water", 2);
    const std::vector<Curve> curves = build_curves(loop.p, loop.result, PlotType::Ph);
    ASSERT_EQ(curves.size(), 1u);
    // The pump's outlet stream has no state, so nothing leads back to the first state and the loop
    // cannot be closed.
    EXPECT_FALSE(curves[0].closed);
    // Boiler > Condenser ends at the condenser, where the second state starts.
    EXPECT_EQ(curves[0].cycle.size(), 2u + 23u);
    EXPECT_EQ(curves[0].labels, (std::vector<std::string>{"State 1", "State 2"}));
}

TEST_F(DiagramsTest, WithoutABackendEveryProcessIsAChord) {
    // R134a has no built-in model, and CoolProp is absent.
    const TwoStateLoop loop("R134a", 3);
    const std::vector<Curve> curves = build_curves(loop.p, loop.result, PlotType::Ts);
    ASSERT_EQ(curves.size(), 1u);
    const Curve& c = curves[0];
    EXPECT_TRUE(c.closed);
    // Three states and the first one again, with nothing sampled in between.
    ASSERT_EQ(c.cycle.size(), 4u);
    EXPECT_EQ(c.cycle.front(), c.cycle.back());
    EXPECT_EQ(c.name, "Loop 1 - R134a");
}

TEST_F(DiagramsTest, StatesMissingFromTheResultAreLeftOutAndEmptyLoopsSkipped) {
    TwoStateLoop loop("Water", 3);
    loop.p.add_loop("Empty loop", "Helium");
    // Drop the middle state: the remaining two are no longer adjacent, so no path joins them.
    loop.result.states.erase(std::next(loop.p.connections.begin())->id);
    const std::vector<Curve> curves = build_curves(loop.p, loop.result, PlotType::Ph);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].labels, (std::vector<std::string>{"State 1", "State 3"}));
    // The boiler still has State 3 before it and State 1 after it, but a loop with a missing state
    // stays open, so that process is not drawn. What remains is two points.
    EXPECT_FALSE(curves[0].closed);
    EXPECT_EQ(curves[0].cycle.size(), 2u);

    SolveResult nothing;
    EXPECT_TRUE(build_curves(loop.p, nothing, PlotType::Ph).empty());
}

TEST_F(DiagramsTest, TwoLoopsGiveTwoCurvesInProjectOrder) {
    Project project = examples::make_rankine_sample();
    Loop& helium = project.add_loop("Helium Loop", "Helium", 2.0);
    auto add = [&](const char* kind, PropertyMap props) -> Component& {
        Component& c = project.add_component(kind, 0, 0, {}, helium.id);
        for (const auto& [key, value] : props)
            c.properties.set(key, value);
        return c;
    };
    // The pressures have to close around the loop: 2000 kPa out of the compressor, no drop in the
    // heater, 500 kPa out of the turbine, no drop in the cooler, and so 500 kPa at the compressor
    // inlet again.
    auto& comp = add("Compressor", {{"P_out_kPa", 2000.0}, {"eta_isentropic", 0.86}});
    auto& heater = add("Heater", {{"pressure_drop_kPa", 0.0},
                                  {"outlet_mode", std::string("Temperature")},
                                  {"T_out_C", 700.0}});
    auto& turbine = add("Turbine", {{"P_out_kPa", 500.0}, {"eta_isentropic", 0.9}});
    auto& cooler = add("Cooler", {{"pressure_drop_kPa", 0.0},
                                  {"outlet_mode", std::string("Temperature")},
                                  {"T_out_C", 40.0}});
    project.add_connection(comp.id, 0, heater.id, 0);
    project.add_connection(heater.id, 0, turbine.id, 0);
    project.add_connection(turbine.id, 0, cooler.id, 0);
    project.add_connection(cooler.id, 0, comp.id, 0);
    const SolveResult result = solved(project);

    const std::vector<Curve> curves = build_curves(project, result, PlotType::Pv);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].name, "Steam Loop - Water");
    EXPECT_EQ(curves[1].name, "Helium Loop - Helium");
    for (const Curve& c : curves) {
        EXPECT_TRUE(c.closed);
        // Both loops have four processes with a sampled path. Helium gets there without CoolProp,
        // so it needs no chords, unlike R134a above.
        EXPECT_EQ(c.cycle.size(), 1u + 4u * 24u);
        for (const XY& p : c.cycle)
            EXPECT_TRUE(p.x > 0.0 && p.y > 0.0) << "log axes need positive values";
    }
}

// ---- Loops coupled by an exchanger ---------------------------------------------

TEST_F(DiagramsTest, StreamOrderStaysOnTheSideAnExchangerWasEnteredBy) {
    // Both sides in one loop, the hot outlet listed before the cold one: the
    // walk enters by the cold side and must leave by it. A Recuperator keeps
    // the first listed outlet, as it always has.
    struct Case {
        const char* kind;
        std::vector<std::string> order;
    };
    // Both walks begin with C>HX, the first link, on the cold side. The counterflow exchanger is
    // left by its cold outlet to H, comes round through T to the hot side and leaves to K. The
    // recuperator is left by the outlet listed first, to K, and is back at C after three streams;
    // the other three are appended.
    const Case cases[] = {
        {"Counterflow Heat Exchanger", {"C>HX", "HX>H", "H>T", "T>HX", "HX>K", "K>C"}},
        {"Recuperator", {"C>HX", "HX>K", "K>C", "HX>H", "H>T", "T>HX"}},
    };
    for (const Case& c : cases) {
        Net n;
        auto& compressor = n.add("Compressor", "C");
        auto& hx = n.add(c.kind, "HX");
        auto& heater = n.add("Heater", "H");
        auto& turbine = n.add("Turbine", "T");
        auto& cooler = n.add("Cooler", "K");
        // Port 1 is the cold side and port 0 the hot side, for inlets and outlets alike.
        n.link(compressor, hx, 0, 1);
        n.link(hx, cooler, 0, 0);
        n.link(hx, heater, 1, 0);
        n.link(heater, turbine);
        n.link(turbine, hx, 0, 0);
        n.link(cooler, compressor);
        EXPECT_EQ(describe(n.p, _ordered_subset(n.components(), n.connections())), c.order)
            << c.kind;
        EXPECT_EQ(describe(n.p, ordered_connections(n.p)), c.order) << c.kind;
    }
}

// The state names of the streams at one side (port 0 hot, 1 cold) of a component.
std::vector<std::string> side_states(const Project& p, const SolveResult& result,
                                     const std::string& component_id, int port) {
    std::vector<std::string> names;
    // Names come in the project's connection order, which need not be inlet first. The result must
    // hold a state for each stream at the side, since the lookup is used directly.
    for (const Connection& s : p.connections)
        if ((s.to_component == component_id && s.to_port == port) ||
            (s.from_component == component_id && s.from_port == port))
            names.push_back(result.states.get(s.id)->name);
    return names;
}

const Component& named(const Project& p, std::string_view name) {
    for (const Component& c : p.components)
        if (c.name == name)
            return c;
    // A missing name ends the test with an exception, so callers can use the reference without
    // checking it.
    throw KeyError(std::string(name), "no component named " + std::string(name));
}

TEST_F(DiagramsTest, EachLoopCurveCarriesTheExchangerSideOfItsOwnLoop) {
    // Steam condensed by cooling water: the exchanger is in the steam loop,
    // its cold side in the cooling-water loop.
    const Project project = examples::find_example("X3")->build();
    const SolveResult result = solved(project);
    const Component& exchanger = named(project, "Condenser");
    ASSERT_EQ(exchanger.kind, "Counterflow Heat Exchanger");
    const std::vector<std::string> hot = side_states(project, result, exchanger.id, 0);
    // Compared further down with the labels of the cooling-water curve, which works because the
    // example lists the exchanger's cold inlet before its cold outlet.
    const std::vector<std::string> cold = side_states(project, result, exchanger.id, 1);
    ASSERT_EQ(hot.size(), 2u);
    ASSERT_EQ(cold.size(), 2u);

    for (const PlotType type : {PlotType::Ts, PlotType::Pv, PlotType::Ph, PlotType::Hs}) {
        SCOPED_TRACE(plot_type_name(type));
        const std::vector<Curve> curves = build_curves(project, result, type);
        ASSERT_EQ(curves.size(), 2u);
        EXPECT_EQ(curves[0].name, "Steam Cycle - Water");
        EXPECT_EQ(curves[1].name, "Cooling Water - Water");
        EXPECT_TRUE(curves[0].closed);
        EXPECT_FALSE(curves[1].closed);
        auto holds = [](const Curve& c, const std::string& label) {
            return std::find(c.labels.begin(), c.labels.end(), label) != c.labels.end();
        };
        // The exchanger touches both loops, so its four states must be divided: the hot pair on
        // the steam curve, the cold pair on the cooling-water curve, with no overlap.
        for (const std::string& s : hot) {
            EXPECT_TRUE(holds(curves[0], s)) << s;
            EXPECT_FALSE(holds(curves[1], s)) << s;
        }
        for (const std::string& s : cold) {
            EXPECT_TRUE(holds(curves[1], s)) << s;
            EXPECT_FALSE(holds(curves[0], s)) << s;
        }
        // Cooling water in, through the exchanger, out: one process of 23
        // interior points, on the water's isobar.
        EXPECT_EQ(curves[1].labels, cold);
        EXPECT_EQ(curves[1].cycle.size(), 2u + 23u);
        // Four states and four processes around the steam loop.
        EXPECT_EQ(curves[0].cycle.size(), 1u + 4u * 24u);
    }
}

// ---- T-Q diagrams -------------------------------------------------------------

// What every T-Q diagram must show: the hot curve above the cold one over the
// whole duty, each curve running its stream's way between the solved port
// temperatures, and the pinch segment at the smallest difference.
void expect_tq_diagram(const TqDiagram& d, const SolveResult& result, double tolerance_K) {
    // An ASSERT in here ends this helper alone; the test that called it carries on.
    ASSERT_EQ(d.curves.size(), 3u);
    const Curve& hot = d.curves[0];
    const Curve& cold = d.curves[1];
    const Curve& pinch = d.curves[2];
    // Sections lie between points, so 20 sections need 21 temperatures on each curve.
    const std::size_t n = static_cast<std::size_t>(d.sections) + 1;
    ASSERT_EQ(hot.cycle.size(), n);
    ASSERT_EQ(cold.cycle.size(), n);
    const double duty = d.profile.duty_kW;
    EXPECT_GT(duty, 0.0);
    double smallest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < n; ++k) {
        const XY c = cold.cycle[k];
        // In counterflow the hot stream goes from full duty down to zero while the cold one goes
        // up from zero. With 21 points, cold point 0 is therefore paired with hot point 20, both
        // at zero duty.
        const XY h = hot.cycle[n - 1 - k];  // the hot curve runs from the hot end
        EXPECT_NEAR(c.x, duty * static_cast<double>(k) / d.sections, 1e-9 * duty);
        EXPECT_EQ(h.x, c.x);
        EXPECT_GT(h.y, c.y) << "point " << k;
        smallest = std::min(smallest, h.y - c.y);
    }
    // Exact equality, because the profile's minimum has to be one of the differences at these
    // points and not a value found between them.
    EXPECT_EQ(smallest, d.profile.min_dT_K);

    // The diagram's sides carry state names and not ids, hence the search by name. A failed lookup
    // is recorded and gives 0, so the remaining checks still run.
    auto state_T = [&](const std::string& name) {
        for (const auto& [id, s] : result.states)
            if (s.name == name)
                return s.T_C;
        ADD_FAILURE() << "no state " << name;
        return 0.0;
    };
    EXPECT_NEAR(hot.cycle.front().y, state_T(d.hot.inlet), tolerance_K);
    EXPECT_NEAR(hot.cycle.back().y, state_T(d.hot.outlet), tolerance_K);
    EXPECT_NEAR(cold.cycle.front().y, state_T(d.cold.inlet), tolerance_K);
    EXPECT_NEAR(cold.cycle.back().y, state_T(d.cold.outlet), tolerance_K);
    EXPECT_EQ(hot.cycle.front().x, duty);
    EXPECT_EQ(hot.cycle.back().x, 0.0);
    EXPECT_EQ(hot.labels, (std::vector<std::string>{d.hot.inlet, d.hot.outlet}));
    EXPECT_EQ(cold.labels, (std::vector<std::string>{d.cold.inlet, d.cold.outlet}));

    ASSERT_EQ(pinch.cycle.size(), 2u);
    // The segment is vertical and lists its upper, hot end first, which makes the difference below
    // positive.
    EXPECT_EQ(pinch.cycle[0].x, duty * d.profile.min_dT_share);
    EXPECT_EQ(pinch.cycle[1].x, pinch.cycle[0].x);
    EXPECT_EQ(pinch.cycle[0].y - pinch.cycle[1].y, d.profile.min_dT_K);
    EXPECT_EQ(pinch.states, pinch.cycle);
    EXPECT_EQ(pinch.name, "Pinch: " + pinch_label(d.profile.min_dT_K));
}

TEST_F(DiagramsTest, TqDiagramOfARecuperatorAndOfAnExchangerBetweenLoops) {
    struct Case {
        const char* example_id;
        const char* component;
        const char* kind;
        const char* hot_name;  // legend
        const char* cold_name;
    };
    // The recuperator has both sides in one loop, so its legends differ just in Hot and Cold. The
    // condenser takes the name of each side from the loop that side belongs to.
    const Case cases[] = {
        {"T7", "Recuperator", "Recuperator", "Hot: Loop 1 - Helium", "Cold: Loop 1 - Helium"},
        {"X3", "Condenser", "Counterflow Heat Exchanger", "Hot: Steam Cycle - Water",
         "Cold: Cooling Water - Water"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.example_id);
        const Project project = examples::find_example(c.example_id)->build();
        const SolveResult result = solved(project);
        const TqDiagram d = build_tq_diagram(project, result, c.component);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.title, std::string(c.component) + " - T-Q Diagram");
        EXPECT_EQ(d.sections, 20);
        EXPECT_EQ(d.curves[0].name, c.hot_name);
        EXPECT_EQ(d.curves[1].name, c.cold_name);
        expect_tq_diagram(d, result, 1e-6);
        // The same diagram by the component's id.
        const TqDiagram by_id = build_tq_diagram(project, result, named(project, c.component).id);
        EXPECT_EQ(by_id.curves, d.curves);
    }
}

TEST_F(DiagramsTest, TqDiagramFollowsTheSectionsParameter) {
    Project project = examples::find_example("X3")->build();
    const SolveResult result = solved(project);
    // Kept as an id because named returns a const reference, and the properties have to be changed
    // through the project.
    const std::string id = named(project, "Condenser").id;
    Component& exchanger = project.component(id);
    // Rounded and clamped as the exchanger's equations read it.
    const std::pair<double, int> cases[] = {{7.4, 7}, {0.0, 1}, {50.0, 50}};
    for (const auto& [value, sections] : cases) {
        // The project changes while the solved result stays as it was, so the diagram has to read
        // the number from the project. 7.4 gives 7 sections and 8 points; 0 is raised to 1 section
        // and 2 points.
        exchanger.properties.set("sections", value);
        const TqDiagram d = build_tq_diagram(project, result, "Condenser");
        EXPECT_EQ(d.sections, sections) << value;
        EXPECT_EQ(d.curves[0].cycle.size(), static_cast<std::size_t>(sections) + 1) << value;
    }
}

TEST_F(DiagramsTest, TqDiagramRefusesWithOneSentence) {
    const Project project = examples::find_example("T7")->build();
    const SolveResult result = solved(project);
    // The states are still there in this copy; the flag alone must lead to the refusal.
    SolveResult failed = result;
    failed.success = false;
    // Here the flag still says success, but a state at the recuperator's cold side is taken out
    // below, so one port has none.
    SolveResult missing = result;
    const std::vector<std::string> recuperator_states =
        side_states(project, result, named(project, "Recuperator").id, 1);
    // The loop runs over result and erases from missing, so the iterators in use stay valid.
    for (const auto& [id, s] : result.states)
        if (s.name == recuperator_states.back())
            missing.states.erase(id);

    const std::string unsolved =
        "'Recuperator' has no solved states at its four ports: solve the model successfully "
        "before opening its T-Q diagram.";
    struct Case {
        const char* component;
        const SolveResult* result;
        std::string sentence;
    };
    const Case cases[] = {
        {"Intercooler", &result, "There is no component named 'Intercooler' in this project."},
        {"", &result, "There is no component named '' in this project."},
        {"Compressor", &result,
         "'Compressor' is a Compressor: only a Counterflow Heat Exchanger or a Recuperator has a "
         "T-Q diagram."},
        {"Recuperator", &failed, unsolved},
        {"Recuperator", &missing, unsolved},
    };
    for (const Case& c : cases) {
        // The message is compared in full. An exception of another type would get past the catch
        // and fail the test.
        try {
            build_tq_diagram(project, *c.result, c.component);
            ADD_FAILURE() << c.component << ": no refusal";
        } catch (const TqDiagramError& e) {
            EXPECT_EQ(std::string(e.what()), c.sentence);
        }
    }

    // A fluid with no property model (the loop changed under a held result):
    // the profile cannot be evaluated, and the reason follows.
    Project unknown_fluid = project.clone();
    // The four port states are still in the result, so the refusal comes later than in the table
    // above, when the properties of the fluid are needed.
    unknown_fluid.loops.front().fluid = "Unobtainium";
    try {
        build_tq_diagram(unknown_fluid, result, "Recuperator");
        ADD_FAILURE() << "no refusal without a property model";
    } catch (const TqDiagramError& e) {
        const std::string text = e.what();
        // A backward search from position 0 can match at the very start or not at all, so this
        // tests the prefix. The reason after it is left open, except that it must name the fluid.
        EXPECT_EQ(text.rfind("The temperature profile of 'Recuperator' cannot be evaluated: ", 0),
                  0u)
            << text;
        EXPECT_NE(text.find("Unobtainium"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace orvane
