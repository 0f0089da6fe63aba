/*
 * Covers a parameter sweep from end to end: linspace makes the values, discover_parameters lists
 * what can be varied in a project, run_sweep solves the project at each value, and sweep_to_csv
 * writes the points in value order. The base project must come out unchanged, and the number of
 * threads must not show in the result. A point that fails is recorded with its status and does not
 * end the sweep. An output without a value is NaN in the point and an empty cell in the CSV.
 */
#include "analysis/sweep.h"

#include <gtest/gtest.h>

#include <cmath>

#include "domain/examples.h"

namespace orvane {
namespace {

using Strings = std::vector<std::string>;

// Returns a reference into params, so the vector has to outlive it. A missing label throws with
// its name, which makes a renamed parameter easy to spot in the test log.
const SweepParameter& find_param(const std::vector<SweepParameter>& params,
                                 const std::string& label) {
    for (const auto& p : params)
        if (p.label == label)
            return p;
    throw std::runtime_error("no parameter " + label);
}

// Splits at CRLF. The text has to end with one, as the output of sweep_to_csv does; that last
// break then ends the loop without adding an empty line.
std::vector<std::string> lines(const std::string& csv) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < csv.size()) {
        const auto end = csv.find("\r\n", start);
        out.push_back(csv.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

TEST(Linspace, EndsCountsAndRounding) {
    // A single point is the start of the range, not its end or middle.
    EXPECT_EQ(linspace(0, 1, 1), (std::vector<double>{0.0}));
    EXPECT_TRUE(linspace(0, 1, 0).empty());
    EXPECT_TRUE(linspace(0, 1, -3).empty());
    EXPECT_EQ(linspace(10, 0, 3), (std::vector<double>{10.0, 5.0, 0.0}));
    // The fraction of the count is dropped: 2.9 gives 2 points, which are the two ends.
    EXPECT_EQ(linspace(0, 1, 2.9), (std::vector<double>{0.0, 1.0}));
    const auto v = linspace(0, 1, 11);
    ASSERT_EQ(v.size(), 11u);
    // Compared exactly, because the value is start + step * i with a step of 0.1. Computing 3 / 10
    // instead would give 0.3 and change the bytes of a written sweep.
    EXPECT_EQ(v[3], 0.30000000000000004);
    EXPECT_EQ(v[3], 0.0 + 0.1 * 3);
}

// The expected order is the loop, then each component with its listed inputs followed by its extra
// numeric properties, then the stream constraints.
TEST(DiscoverParameters, OrderLabelsAndUnits) {
    Project p;
    p.loops.front().name = "Loop 1";
    Component& pump = p.add_component("Pump", 0, 0);
    pump.properties.set("note", std::string("text values are never offered"));
    // A number under a key the pump does not declare is still offered, with the key as its label
    // and no unit.
    pump.properties.set("custom", 3.0);
    Component& boiler = p.add_component("Boiler", 0, 0);
    Connection& s = p.add_connection(pump.id, 0, boiler.id, 0);
    s.name = "State 3";
    // Constraints are labelled by their key as well, so this one appears as "State 3: T_C" without
    // a unit.
    s.constraints.set("T_C", 20.0);
    const auto params = discover_parameters(p);
    Strings labels, units;
    for (const auto& q : params) {
        labels.push_back(q.label);
        units.push_back(q.unit);
    }
    EXPECT_EQ(
        labels,
        (Strings{"Loop 1: mass flow", "Pump 1: Outlet pressure", "Pump 1: Isentropic efficiency",
                 "Pump 1: custom", "Boiler 1: Pressure drop", "Boiler 1: Outlet temperature",
                 "Boiler 1: Heat input", "Boiler 1: Outlet quality", "Boiler 1: Thermal efficiency",
                 "Boiler 1: Optional fixed mass flow", "State 3: T_C"}));
    EXPECT_EQ(units, (Strings{"kg/s", "kPa", "0\u20131", "", "kPa", "\u00b0C", "kW", "0\u20131",
                              "0\u20131", "kg/s", ""}));
    EXPECT_EQ(params.front().target, "loop");
    EXPECT_EQ(params.back().target, "connection");
    EXPECT_EQ(*params.back().current_value(p), 20.0);
    EXPECT_EQ(*find_param(params, "Pump 1: custom").current_value(p), 3.0);
    Project other;
    // params[1] belongs to the pump, which the other project does not have; the lookup then gives
    // an empty optional and does not throw.
    EXPECT_FALSE(params[1].current_value(other).has_value());
}

TEST(SweepParameter, ApplyWritesDoublesAndRefusesUnknownTargets) {
    Project p;
    Component& pump = p.add_component("Pump", 0, 0);
    // The fields are the target, the id, the key, the label and the unit. apply uses the first
    // three to find the value it writes.
    SweepParameter prop{"component", pump.id, "P_out_kPa", "x", ""};
    prop.apply(p, 2500.0);
    EXPECT_EQ(std::get<double>(*pump.properties.get("P_out_kPa")), 2500.0);
    SweepParameter bogus{"bogus", pump.id, "P_out_kPa", "x", ""};
    try {
        bogus.apply(p, 1.0);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown sweep target: bogus");
    }
    // The target is a valid one but the id is not found, which is a KeyError and so can be told
    // from the ValueError of an unknown target.
    SweepParameter gone{"component", "cmp_gone", "P_out_kPa", "x", ""};
    EXPECT_THROW(gone.apply(p, 1.0), KeyError);
}

TEST(RunSweep, EmptyValuesGiveTheHeadingOnly) {
    Project p;
    const auto params = discover_parameters(p);
    // A new project already has one loop, so front() is its mass flow even without components.
    const SweepResult r = run_sweep(p, params.front(), {});
    EXPECT_TRUE(r.points.empty());
    EXPECT_EQ(r.success_count(), 0);
    EXPECT_EQ(
        sweep_to_csv(r),
        "Loop 1: mass flow [kg/s],success,status,Net work [kW],Thermal efficiency,Refrigeration "
        "COP,Heat input [kW],Heat rejected [kW],Gross work [kW],Parasitic work [kW]\r\n");
}

TEST(RunSweep, RankineMassFlowScalesNetWorkAndLeavesTheBaseUntouched) {
    const Project base = examples::make_rankine_sample();
    // The written document stands for the whole project, so a change to any saved field of the
    // base would show in the comparison.
    const std::string before = project_file_text(base);
    const auto params = discover_parameters(base);
    const SweepResult r = run_sweep(base, params.front(), {1.0, 2.0, 4.0});
    EXPECT_EQ(project_file_text(base), before);
    ASSERT_EQ(r.success_count(), 3);
    const SweepOutput net = default_outputs()[0];
    const auto series = r.series(net);
    ASSERT_EQ(series.size(), 3u);
    // At fixed states the net work is proportional to the mass flow, so 1, 2 and 4 kg/s must give
    // ratios of 2 and 4 to the first point.
    EXPECT_NEAR(series[1].second / series[0].second, 2.0, 1e-6);
    EXPECT_NEAR(series[2].second / series[0].second, 4.0, 1e-6);
    // A series leaves out points where the output has no value, so here it is empty and not three
    // NaN entries.
    EXPECT_TRUE(r.series(default_outputs()[2]).empty());  // no COP for a power cycle
    const auto rows = lines(sweep_to_csv(r));
    // One heading and three points.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].rfind("1.0,True,Fully constrained,", 0), 0u) << rows[1];
    EXPECT_NE(rows[1].find(",,"), std::string::npos);  // the empty COP column

    // Running on two threads gives the same bytes in value order.
    const SweepResult parallel = run_sweep(base, params.front(), {1.0, 2.0, 4.0}, std::nullopt, 2);
    EXPECT_EQ(sweep_to_csv(parallel), sweep_to_csv(r));
}

TEST(RunSweep, FailedPointsAreRecordedNotRaised) {
    // An open pipe run with nothing known: the solve fails without raising.
    Project open;
    open.add_component("Pump", 0, 0);
    const auto params = discover_parameters(open);
    // Entry 0 is the loop's mass flow, so entry 1 is the first input of the pump.
    const SweepResult topo = run_sweep(open, params[1], {1.0, 2.0});
    ASSERT_EQ(topo.points.size(), 2u);
    for (const auto& pt : topo.points) {
        EXPECT_FALSE(pt.success);
        EXPECT_EQ(pt.status, SolveStatus::IncompleteTopology);
        for (const auto& [key, value] : pt.outputs)
            EXPECT_TRUE(std::isnan(value)) << key;
    }
    // The seven commas at the end belong to the seven default outputs, all empty; the row keeps as
    // many columns as the heading.
    EXPECT_EQ(lines(sweep_to_csv(topo))[1], "1.0,False,Incomplete topology,,,,,,,");

    // A parameter whose component no longer exists: every point is a SolveStatus::SolverError.
    SweepParameter gone{"component", "cmp_deleted", "P_out_kPa", "Gone: Outlet pressure", "kPa"};
    // apply throws a KeyError for this id, as shown above. run_sweep turns it into a point with a
    // status and a message, so one bad parameter does not lose the table.
    const SweepResult err = run_sweep(open, gone, {5.0});
    ASSERT_EQ(err.points.size(), 1u);
    EXPECT_EQ(err.points[0].status, SolveStatus::SolverError);
    EXPECT_FALSE(err.points[0].message.empty());
    // The heading comes from the parameter's own label and unit, so it can be written even when
    // the component is gone.
    EXPECT_EQ(lines(sweep_to_csv(err))[0].rfind("Gone: Outlet pressure [kPa],success,status,", 0),
              0u);

    // An unknown fluid escapes the solver's constructor and is recorded too.
    Project r134a = examples::make_refrigeration_sample();
    const SweepResult fluid = run_sweep(r134a, discover_parameters(r134a).front(), {0.05});
    EXPECT_EQ(fluid.points[0].status, SolveStatus::SolverError);
    EXPECT_EQ(fluid.points[0].message.rfind("Unrecognized fluid 'R134a'.", 0), 0u);
}

TEST(SweepCsv, NumbersInShortestFormAndQuoting) {
    SweepResult r;
    r.parameter = {"loop", "l", "mass_flow_kg_s", "Loop, main: mass flow", "kg/s"};
    r.outputs = {{"summary", "", "net_work_kW", "Net work", "kW"}};
    SweepPoint a{
        .value = 0.30000000000000004, .success = true, .status = SolveStatus::FullyConstrained};
    // The key must be the one that SweepOutput::key() builds, because the CSV finds the value by
    // it; the last check of this test fixes that form.
    a.outputs.set("summary::net_work_kW", 5.0);
    SweepPoint b{.value = 0.00002, .success = true, .status = SolveStatus::FullyConstrained};
    b.outputs.set("summary::net_work_kW", std::numeric_limits<double>::infinity());
    r.points = {a, b};
    // The first value keeps 17 digits because fewer would read back as another double, while
    // 0.00002 shortens to 2e-05 and 5 keeps its ".0". An infinite output is written as "inf",
    // unlike NaN, which leaves the cell empty. The comma in the label puts quotes around the whole
    // heading, unit included.
    EXPECT_EQ(sweep_to_csv(r),
              "\"Loop, main: mass flow [kg/s]\",success,status,Net work [kW]\r\n"
              "0.30000000000000004,True,Fully constrained,5.0\r\n"
              "2e-05,True,Fully constrained,inf\r\n");
    EXPECT_EQ(default_outputs()[0].key(), "summary::net_work_kW");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Whatever cannot be given as a number comes back as NaN: an unset optional, a text field, an
// unknown key or an id that is not in the result. No case throws.
TEST(SweepOutput, ExtractsStateAndComponentFields) {
    SolveResult r;
    r.success = true;
    StateResult st;
    st.T_C = 42.0;
    st.phase = "gas";
    r.states.set("st_1", st);
    ComponentResult c;
    c.work_kW = -3.0;
    c.reynolds = 1234.0;
    r.components.set("cmp_1", c);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        SweepOutput out;
        double expected;
    };
    const Case cases[] = {
        {{"state", "st_1", "T_C", "T", "C"}, 42.0},
        {{"state", "st_1", "x", "x", ""}, nan},          // absent quality
        {{"state", "st_1", "phase", "phase", ""}, nan},  // a text
        {{"state", "st_1", "nonsense", "?", ""}, nan},
        {{"state", "st_2", "T_C", "T", "C"}, nan},  // no such connection
        {{"component", "cmp_1", "work_kW", "W", "kW"}, -3.0},
        {{"component", "cmp_1", "reynolds", "Re", ""}, 1234.0},
        {{"component", "cmp_1", "friction_factor", "f", ""}, nan},
        {{"summary", "", "net_work_kW", "Net", "kW"}, nan},  // key absent
    };
    for (const auto& c2 : cases) {
        const double v = c2.out.extract(&r);
        // NaN is not equal to itself, so the expected NaN needs its own branch; EXPECT_EQ would
        // fail on it.
        if (std::isnan(c2.expected))
            EXPECT_TRUE(std::isnan(v)) << c2.out.key();
        else
            EXPECT_EQ(v, c2.expected) << c2.out.key();
    }
    // A null result is allowed and gives NaN.
    EXPECT_TRUE(std::isnan(cases[0].out.extract(nullptr)));
    // The state still holds 42.0, but values of a result that did not succeed must not be
    // reported.
    r.success = false;
    EXPECT_TRUE(std::isnan(cases[0].out.extract(&r)));
}

}  // namespace
}  // namespace orvane
