// The family registry: the built-in catalogue it yields, and a family written
// in this file alone that every layer then knows — the catalogue, the project
// file, the solver, the cycle summary, the warnings and the diagrams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "diagrams/diagrams.h"
#include "domain/catalogue.h"
#include "domain/model.h"
#include "families/model.h"
#include "properties/builtin_backends.h"
#include "solver/solve.h"
#include "test_files.h"

namespace orvane {
namespace {

// A heater that adds a set duty at constant pressure: mass balance, equal
// pressures, and the outlet enthalpy raised by duty / flow.
class DutyHeaterModel final : public ComponentModel {
  public:
    // Three equations for the three outlet unknowns (flow, pressure, enthalpy). This count has to
    // match the rows listed in describe_rows and the slots r[0] to r[2] that residuals fills.
    int row_count(const Unit&) const override { return 3; }
    std::vector<RowSpec> describe_rows(const Unit& u) const override {
        // Order matters: mass, pressure, then enthalpy, as in residuals. A row moved here alone
        // would attach its description to the wrong equation.
        return {
            model_util::mass_row(u),
            model_util::outlet_row(u, Quantity::Pressure, "equal pressure"),
            model_util::outlet_row(u, Quantity::Enthalpy,
                                   "duty " + model_util::param_text(u, ParamKey::duty_kW, "kW"))};
    }
    void residuals(const Unit& u, const FluidBackend& backend, States x, double* r) const override {
        const int i = u.in[0], o = u.out[0];
        InletState(backend, x.P(i), x.H(i)).get();
        // The duty is clamped to the field's own lower bound, so a setting of -50 kW is solved as
        // 0 kW. That is the value the warning from check_inputs says was used.
        const double Q = std::max(u.num(ParamKey::duty_kW), u.lower(ParamKey::duty_kW));
        // The magnitude of the flow is taken, so a trial point with negative flow still raises the
        // enthalpy, and the 1e-08 floor keeps the division finite at zero flow. With 300 kW and 2
        // kg/s the target is 150 kJ/kg above the inlet.
        const double ht = x.H(i) + Q / std::max(std::abs(x.M(i)), 1e-08);
        // Each residual is zero when its equation holds, and is divided by a scale so that flow,
        // pressure and enthalpy errors can be compared with one another.
        r[0] = (x.M(o) - x.M(i)) / model_util::m_scale(x.M(i));
        r[1] = (x.P(o) - x.P(i)) / model_util::p_scale(x.P(i));
        r[2] = (x.H(o) - ht) / model_util::h_scale(ht);
    }
    void propagate(const Unit& u, const FluidBackend&, GuessWriter& g) const override {
        const int i = u.in[0];
        // The starting guess follows the same balance as residuals, with pressure and flow passed
        // on unchanged. It reads guess_num because a field's fallback for guesses may differ from
        // the one used in the equations.
        g.set(u.out[0], g.P(i), g.H(i) + u.guess_num(ParamKey::duty_kW) / std::max(g.M(i), 1e-08),
              g.M(i));
    }
    void report(const Unit& u, const FluidBackend&, States x, ComponentResult& res) const override {
        // Heat is worked out from the solved states and not from the duty setting, so a clamped
        // duty is reported as the heat really added.
        res.heat_kW = x.M(u.in[0]) * (x.H(u.out[0]) - x.H(u.in[0]));
    }
    void check_inputs(const Unit&, WarningSink& w) const override { w.bounded(ParamKey::duty_kW); }
};

FamilyDescriptor duty_heater_family() {
    // The descriptor keeps only a pointer to the model, so the model must outlive every copy of
    // it. A static local does, and repeated calls share the one object.
    static const DutyHeaterModel model;
    KindDescriptor k;
    // One inlet and one outlet, with a single field whose default is 250 kW. The floor declared
    // here is the bound that u.lower reads in residuals.
    k.spec = make_spec("Duty Heater", "Test Devices", 1, 1,
                       {F("duty_kW", "Heat input", "kW").floored_at(0.0)}, {250.0},
                       "Adds a set heat duty at constant pressure.");
    k.model = &model;
    k.path = ProcessPath::Isobaric;
    // This role is what makes the cycle summary count the component's heat as heat input.
    k.hints.adds_heat = true;
    k.symbol = Symbol::Heater;
    return {"Duty heaters", {k}};
}

// Registered once for the whole test program, as an application would at start.
const bool registered = [] {
    // Runs while the program initialises, before any test body. It must happen only once, since a
    // second registration of the same family throws.
    register_family(duty_heater_family());
    return true;
}();

// Builds source, heater and sink in a row. The tests find the heater as the second component and
// its inlet and outlet as the first and second states, so the order of the adds and connections
// must stay as it is.
Project air_line(double duty_kW) {
    Project p(ProjectInit{.fluid = std::string("Air")});
    Component& src = p.add_component("Source", 0, 0);
    src.properties.set("P_out_kPa", 200.0);
    src.properties.set("T_out_C", 20.0);
    src.properties.set("mass_flow_kg_s", 2.0);
    Component& heater = p.add_component("Duty Heater", 200, 0);
    heater.properties.set("duty_kW", duty_kW);
    Component& sink = p.add_component("Sink", 400, 0);
    p.add_connection(src.id, 0, heater.id, 0);
    p.add_connection(heater.id, 0, sink.id, 0);
    return p;
}

TEST(FamilyRegistry, BuiltInKindsInCatalogueOrderWithTheirTypedKinds) {
    const char* order[] = {"Source",         "Sink",        "Boiler",
                           "Evaporator",     "Heater",      "Condenser",
                           "Cooler",         "Recuperator", "Counterflow Heat Exchanger",
                           "Heat Exchanger", "Turbine",     "Pump",
                           "Compressor",     "Throttle",    "Pipe",
                           "Bend",           "Nozzle",      "Diffuser",
                           "Mixer",          "Splitter",    "Smiley Face"};
    const auto& kinds = family_registry().kinds();
    // Fatal, because the loop below indexes up to the length of the list. More kinds are allowed,
    // as families registered by tests come on top of the built-in ones.
    ASSERT_GE(kinds.size(), std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(kinds[i].spec.kind, order[i]);
        // The enum value must equal the catalogue position: Boiler, third in the list, has to be
        // 2.
        EXPECT_EQ(static_cast<std::size_t>(kinds[i].kind), i) << order[i];
        EXPECT_EQ(kind_of(order[i]), kinds[i].kind);
        EXPECT_EQ(COMPONENT_SPECS.at(order[i]).kind, order[i]);
    }
    EXPECT_EQ(kind_of("Flux Capacitor"), Kind::Unknown);
    EXPECT_TRUE(is_decorative("Smiley Face"));
    EXPECT_FALSE(is_decorative("Boiler"));
}

// Where a default and the equations' fallback differ, both are kept: files
// lacking the key solve as they always did.
TEST(FamilyRegistry, FieldRulesHoldDefaultsFallbacksAndBounds) {
    struct Row {
        const char* kind;
        ParamKey key;
        double fallback, guess_fallback, lower, upper;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The Turbine outlet pressure shows the two fallbacks apart: with the key absent, the
    // equations take 10 kPa while the starting guess takes 100 kPa.
    const Row rows[] = {
        {"Turbine", ParamKey::eta_isentropic, 0.88, 0.88, 0.0001, 1.0},
        {"Turbine", ParamKey::P_out_kPa, 10.0, 100.0, 0.05, inf},
        {"Diffuser", ParamKey::eta_isentropic, 0.9, 0.82, 0.0001, 1.0},
        {"Boiler", ParamKey::T_out_C, 300.0, 300.0, -inf, inf},
        {"Boiler", ParamKey::duty_kW, 0.0, 0.0, -inf, inf},
        {"Boiler", ParamKey::efficiency, 1.0, 1.0, 1e-06, inf},
        {"Heat Exchanger", ParamKey::pressure_drop_kPa, 0.0, 0.0, 0.0, inf},
        {"Splitter", ParamKey::split_fraction, 0.5, 0.5, 0.0, 1.0},
        {"Source", ParamKey::mass_flow_kg_s, 1.0, 1.0, 1e-12, inf},
    };
    for (const Row& row : rows) {
        const KindDescriptor* k = kind_descriptor(row.kind);
        ASSERT_NE(k, nullptr) << row.kind;
        // Exact comparison suits values that are handed through without arithmetic, and it also
        // works for the infinite bounds, where a difference would be NaN.
        EXPECT_EQ(k->fallback(row.key), row.fallback) << row.kind << " " << param_key_name(row.key);
        EXPECT_EQ(k->guess_fallback(row.key), row.guess_fallback) << row.kind;
        EXPECT_EQ(k->lower(row.key), row.lower) << row.kind << " " << param_key_name(row.key);
        EXPECT_EQ(k->upper(row.key), row.upper) << row.kind << " " << param_key_name(row.key);
    }
    // The catalogue default of the Boiler stays its own.
    EXPECT_EQ(std::get<double>(*COMPONENT_SPECS.at("Boiler").defaults.get("T_out_C")), 500.0);
}

class FamilyFile : public testing_support::TempDirTest {};

TEST_F(FamilyFile, AFamilyRegisteredOnceIsKnownToTheCatalogueAndTheProjectFile) {
    ASSERT_TRUE(registered);
    const ComponentSpec& spec = COMPONENT_SPECS.at("Duty Heater");
    EXPECT_EQ(spec.inputs, 1);
    EXPECT_EQ(spec.outputs, 1);
    EXPECT_NE(std::find(categories().begin(), categories().end(), "Test Devices"),
              categories().end());
    EXPECT_EQ(kinds_in_category("Test Devices"), std::vector<std::string>{"Duty Heater"});
    // Kinds added at run time are numbered after SmileyFace, the last built-in, so the built-in
    // values do not shift.
    EXPECT_GT(static_cast<int>(kind_of("Duty Heater")), static_cast<int>(Kind::SmileyFace));
    EXPECT_THROW(register_family(duty_heater_family()), ValueError);

    // A new component carries the family's defaults; the file keeps it whole.
    Project p;
    const Component& c = p.add_component("Duty Heater", 0, 0);
    EXPECT_EQ(c.name, "Duty Heater 1");
    EXPECT_EQ(std::get<double>(*c.properties.get("duty_kW")), 250.0);
    p.save(path("toy.orvane"));
    const Project back = Project::load(path("toy.orvane"));
    // Compares the whole component, so anything its equality covers that was lost in saving or
    // loading fails here.
    EXPECT_EQ(back.components.front(), c);
}

TEST(FamilyRegistry, AFamilyRegisteredOnceSolvesAndReportsThroughEveryLayer) {
    ASSERT_TRUE(registered);
    const Project p = air_line(300.0);
    const SolveResult r = solve_project(p);
    ASSERT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
    // Two connections with flow, pressure and enthalpy each give six unknowns. The heater supplies
    // three equations, and the source's three set values account for the rest.
    EXPECT_EQ(r.unknown_count, 6);
    EXPECT_EQ(r.equation_count, 6);

    // The outlet is 150 kJ/kg above the inlet at the same pressure.
    const StateResult& in = r.states.begin()->second;
    const StateResult& out = std::next(r.states.begin())->second;
    EXPECT_NEAR(out.h_kJ_kg - in.h_kJ_kg, 300.0 / 2.0, 1e-7);
    EXPECT_NEAR(out.P_kPa, 200.0, 1e-7);

    // The summary counts its heat as heat input through the family's role.
    const ComponentResult& heater = std::next(r.components.begin())->second;
    EXPECT_EQ(heater.kind, "Duty Heater");
    // 2 kg/s times the 150 kJ/kg rise gives back the 300 kW that was set.
    EXPECT_NEAR(heater.heat_kW, 300.0, 1e-6);
    EXPECT_NEAR(r.summary.heat_input_kW, 300.0, 1e-6);
    EXPECT_TRUE(r.warnings.empty());

    // The diagrams draw its process as heat exchange.
    EXPECT_TRUE(is_isobaric_kind("Duty Heater"));
    EXPECT_FALSE(is_machine_kind("Duty Heater"));
}

TEST(FamilyRegistry, ItsFieldBoundsBecomeWarningsAndABadValueIsNamed) {
    ASSERT_TRUE(registered);
    const SolveResult negative = solve_project(air_line(-50.0));
    // An out-of-range duty gives a warning, not a failure. The count is checked fatally because
    // front() on an empty list is undefined.
    ASSERT_EQ(negative.warnings.size(), 1u);
    EXPECT_EQ(negative.warnings.front().message,
              "Duty Heater 1: Heat input -50 kW is below 0 kW; 0 kW was used.");

    Project bad = air_line(300.0);
    // Puts text where a number is expected, on the second component, the heater. The solver must
    // return this as an error status with a diagnosis naming the component, field and value, not
    // let an exception escape.
    std::next(bad.components.begin())->properties.set("duty_kW", std::string("x"));
    const SolveResult r = solve_project(bad);
    EXPECT_EQ(r.status, SolveStatus::SolverError);
    ASSERT_EQ(r.diagnosis.size(), 1u);
    EXPECT_EQ(r.diagnosis.front(),
              "Duty Heater 1: Heat input (duty_kW) is \"x\", not a number — enter a number.");
}

}  // namespace
}  // namespace orvane
