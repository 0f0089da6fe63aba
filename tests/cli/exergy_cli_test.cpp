// orvane-cli and the exergy analysis over the real CoolProp library: the
// exergy member of solve --json, the CSV section, the exergy command on a
// saved project with its own dead state, and the sweep's exergy columns.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli_runner.h"
#include "common/json.h"
#include "domain/examples.h"
#include "domain/model.h"
#include "real_coolprop.h"
#include "test_files.h"

namespace orvane {
namespace {

const std::string REAL_COOLPROP = std::string("ORVANE_COOLPROP_LIBRARY=") + ORVANE_REAL_COOLPROP;

class ExergyCli : public testing_support::TempDirTest {
  protected:
    void SetUp() override {
        ORVANE_SKIP_WITHOUT_REAL_COOLPROP();
        TempDirTest::SetUp();
    }
};

const JsonObject& row_named(const JsonArray& rows, const std::string& name) {
    for (const JsonValue& r : rows)
        if (r.as_object().get("name")->as_string() == name)
            return r.as_object();
    throw std::runtime_error("no row " + name);
}

double num(const JsonObject& o, const char* key) {
    return o.get(key)->as_double();
}

// The exergy member comes last; its figures follow the states of the same
// report, and the plant's efficiency of a cycle fired without a boundary
// temperature is its thermal efficiency.
TEST_F(ExergyCli, SolveJsonEndsWithTheExergyOfItsOwnStates) {
    const CliResult r = run_cli({"solve", "--example", "T2", "--json"}, REAL_COOLPROP);
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonObject o = parse_json(r.out).as_object();
    EXPECT_EQ(std::prev(o.end())->first, "exergy");
    EXPECT_EQ(std::prev(std::prev(o.end()))->first, "warnings");
    const JsonObject& x = o.get("exergy")->as_object();
    EXPECT_TRUE(std::get<bool>(x.get("available")->value));
    EXPECT_EQ(num(x.get("dead_state")->as_object(), "T_C"), 25.0);

    const JsonArray& states = o.get("states")->as_array();
    const JsonArray& comps = x.get("components")->as_array();
    const double T0 = 298.15;
    // T2's components in cycle order: pump, boiler, turbine, condenser.
    for (const char* name : {"Boiler", "Turbine", "Condenser", "Pump"}) {
        SCOPED_TRACE(name);
        const JsonObject* in = nullptr;
        const JsonObject* out = nullptr;
        for (const JsonValue& s : states) {
            const JsonObject& st = s.as_object();
            if (st.get("to_name")->as_string() == name)
                in = &st;
            if (st.get("from_name")->as_string() == name)
                out = &st;
        }
        ASSERT_TRUE(in && out);
        const double m = num(*in, "mdot_kg_s");
        const double ds = num(*out, "s_kJ_kgK") - num(*in, "s_kJ_kgK");
        const double dh = num(*out, "h_kJ_kg") - num(*in, "h_kJ_kg");
        const JsonObject& c = row_named(comps, name);
        const double Q = num(c, "heat_kW");
        // Heat added without Tb is fuel; heat removed reaches the surroundings at T0.
        const double expected = T0 * m * ds - (Q < 0.0 ? Q : 0.0);
        EXPECT_NEAR(num(c, "destruction_kW"), expected, 1e-9 * T0 * m * 10.0);
        EXPECT_NEAR(num(c, "flow_exergy_rise_kW"), m * (dh - T0 * ds), 1e-9 * m * 4000.0);
        EXPECT_FALSE(c.get("formula")->as_string().empty());
    }
    const JsonObject& summary = o.get("summary")->as_object();
    const JsonObject& plant = x.get("plant")->as_object();
    EXPECT_NEAR(num(plant, "efficiency"),
                num(summary, "net_work_kW") / num(summary, "heat_input_kW"), 1e-9);
    const JsonObject& balance = x.get("balance")->as_object();
    EXPECT_NEAR(num(balance, "in_kW"),
                num(balance, "out_kW") + num(balance, "destruction_kW") + num(balance, "loss_kW"),
                1e-9 * num(balance, "in_kW"));
}

// A saved project with its own dead state and a heat-pump condenser: the
// exergy command reads both from the file.
TEST_F(ExergyCli, ExergyCommandReadsTheDeadStateAndBoundaryFromTheFile) {
    Project p = examples::find_example("REFRIGERATION_SAMPLE")->build();
    p.dead_state = DeadState{.T_C = 10.0, .P_kPa = 100.0};
    for (Component& c : p.components) {
        if (c.kind == "Condenser") {
            c.properties.set("boundary_T_C", 40.0);
            c.properties.set("heat_use", std::string("Product"));
        }
        // Heat drawn from the surroundings carries no exergy.
        if (c.kind == "Evaporator")
            c.properties.set("boundary_T_C", 10.0);
    }
    p.save(path("hp.orvane"));

    const CliResult text = run_cli({"exergy", path("hp.orvane")}, REAL_COOLPROP);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("\nExergy (dead state 10 deg C, 100 kPa)\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\nTotals  "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nPlant   "), std::string::npos) << text.out;

    const CliResult json = run_cli({"exergy", path("hp.orvane"), "--json"}, REAL_COOLPROP);
    ASSERT_EQ(json.status, 0) << json.err;
    const JsonObject x = parse_json(json.out).as_object();
    const JsonObject& cond = row_named(x.get("components")->as_array(), "Condenser");
    const double Q = -num(cond, "heat_kW");
    EXPECT_NEAR(num(cond, "product_kW"), Q * (1.0 - 283.15 / 313.15), 1e-12 * Q);
    EXPECT_EQ(num(cond, "loss_kW"), 0.0);
    const JsonObject& plant = x.get("plant")->as_object();
    // A heat pump: the heat's exergy over the compressor's work.
    const double W = num(plant, "work_input_kW");
    EXPECT_NEAR(num(plant, "efficiency"), num(plant, "heat_product_kW") / W, 1e-12);
    EXPECT_GT(num(plant, "efficiency"), 0.0);
    EXPECT_LT(num(plant, "efficiency"), 1.0);
}

TEST_F(ExergyCli, CsvGainsAnExergySectionAfterTheOthers) {
    const CliResult r =
        run_cli({"solve", "--example", "X3", "--csv", path("x3.csv")}, REAL_COOLPROP);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = read_text(path("x3.csv"));
    const auto exchangers = csv.find("\r\nEXCHANGERS\r\n");
    const auto exergy = csv.find("\r\nEXERGY\r\n");
    ASSERT_NE(exchangers, std::string::npos);
    ASSERT_NE(exergy, std::string::npos);
    EXPECT_LT(csv.find("\r\nSUMMARY\r\n"), exchangers);
    EXPECT_LT(exchangers, exergy);
    EXPECT_NE(csv.find("Dead state,25.0 C,101.325 kPa\r\n", exergy), std::string::npos);
    // The plant row ends the file.
    EXPECT_NE(csv.rfind("\r\nPlant,"), std::string::npos);
    EXPECT_EQ(csv.find("\r\n", csv.rfind("\r\nPlant,") + 2), csv.size() - 2);
}

// Asked for, the sweep records the plant's exergetic efficiency and
// destruction after the columns it always writes, which stay as they were.
TEST_F(ExergyCli, SweepRecordsExergyColumnsOnlyWhenAsked) {
    ASSERT_EQ(run_cli({"example", "T1", path("t1.orvane")}).status, 0);
    const std::vector<std::string> sweep = {
        "sweep", path("t1.orvane"), "--param", "0", "--from", "1", "--to", "2", "--steps", "2"};
    const CliResult plain = run_cli(sweep, REAL_COOLPROP);
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<std::string> with = sweep;
    with.push_back("--exergy");
    const CliResult more = run_cli(with, REAL_COOLPROP);
    ASSERT_EQ(more.status, 0) << more.err;
    const std::string plain_header = plain.out.substr(0, plain.out.find("\r\n"));
    const std::string header = more.out.substr(0, more.out.find("\r\n"));
    ASSERT_EQ(header.rfind(plain_header, 0), 0u) << header;
    EXPECT_NE(header.find("Exergetic efficiency", plain_header.size()), std::string::npos)
        << header;
    EXPECT_NE(header.find("Exergy destroyed [kW]", plain_header.size()), std::string::npos)
        << header;
}

TEST(ExergyCliUsage, NeedsAProjectOrAnExample) {
    const CliResult r = run_cli({"exergy"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("exergy needs a project file or --example ID."), std::string::npos)
        << r.err;
    EXPECT_NE(run_cli({}).err.find("  orvane-cli exergy (FILE | --example ID) [--json]\n"),
              std::string::npos);
}

}  // namespace
}  // namespace orvane
