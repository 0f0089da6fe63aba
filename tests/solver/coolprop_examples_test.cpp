// Every worked example and sample solved over the real CoolProp library the
// build ships, with its reference figures, and the same solves through
// PropsSI and PhaseSI alone, which must give the same numbers bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "domain/examples.h"
#include "properties/coolprop_backend.h"
#include "real_coolprop.h"
#include "solver/solver.h"

namespace orvane {
namespace {

class CoolPropExamples : public ::testing::Test {
  protected:
    // A fatal assertion in SetUp keeps the test body from running, so no example is solved unless
    // CoolProp is available.
    void SetUp() override {
        ORVANE_SKIP_WITHOUT_REAL_COOLPROP();
        ASSERT_TRUE(coolprop_available());
    }
};

// Collects pointers into the two tables rather than copies, so the tables must outlive the
// returned vector.
std::vector<const examples::ExampleSpec*> all_examples() {
    std::vector<const examples::ExampleSpec*> all;
    for (const auto& e : examples::EXAMPLES)
        all.push_back(&e);
    for (const auto& e : examples::SAMPLES)
        all.push_back(&e);
    return all;
}

// CoolProp 8.0.0 reference figures of the cycles that need a real fluid or
// whose built-in figures differ, from independent calculations with the same
// library; compared to 1e-6 relative, C1 to the six significant digits it is
// known to (0.323007).
struct Reference {
    // Name of the figure in the result's summary, such as the efficiency or COP of the cycle.
    const char* key;
    double value;
    const char* backend_name;  // nullptr: "CoolProp / " and the loop fluid
    // C1 needs a wider value than this default: rounding to six digits can shift 0.323007 by 5e-7,
    // about 1.5e-6 relative, which would already exceed 1e-6.
    double tolerance = 1e-6;   // relative
};
// Keyed by example_id. An example without an entry is still solved and checked for its status,
// only not against a figure.
const std::map<std::string, Reference> REFERENCES = {
    {"T1", {"thermal_efficiency", 0.39717879, nullptr}},
    {"T5", {"refrigeration_COP", 3.34476754, nullptr}},
    {"T6", {"refrigeration_COP", 2.84181513, nullptr}},
    {"T9", {"refrigeration_COP", 2.68055754, nullptr}},
    {"REFRIGERATION_SAMPLE", {"refrigeration_COP", 3.22069424, nullptr}},
    {"C2",
     {"thermal_efficiency", 0.28675621,
      "Steam Loop: CoolProp / Water | Refrigerant Loop: CoolProp / R134a"}},
    {"C1", {"thermal_efficiency", 0.32300700, nullptr, 5e-6}},
};

TEST_F(CoolPropExamples, EveryExampleAndSampleSolvesFullyConstrained) {
    for (const auto* spec : all_examples()) {
        // Adds the example's id to failure messages, which would otherwise not tell which pass of
        // the loop failed.
        SCOPED_TRACE(spec->example_id);
        const Project p = spec->build();
        const SolveResult r = solve_project(p);
        EXPECT_EQ(r.status, SolveStatus::FullyConstrained) << r.message;
        EXPECT_TRUE(r.success);
        // Full rank means that the equations pin down every unknown, with none left free.
        EXPECT_EQ(r.jacobian_rank, r.unknown_count);
        EXPECT_TRUE(r.issues.empty());
        EXPECT_EQ(r.states.size(), p.connections.size());
        // With several loops the backend name is a joined text, as in the C2 entry, so the simple
        // form is expected only for a single loop.
        if (p.loops.size() == 1) {
            // Sodium has no CoolProp model; every other loop fluid is CoolProp's.
            const std::string& fluid = p.loops.front().fluid;
            const std::string expected =
                fluid == "Sodium" ? "Incompressible / Sodium"
                                  : "CoolProp / " + (fluid == "Carbon Dioxide" ? "CO2" : fluid);
            EXPECT_EQ(r.backend_name, expected);
        }
        const auto ref = REFERENCES.find(spec->example_id);
        // The checks below, including the one on backend_note, run only for examples with a
        // reference figure.
        if (ref == REFERENCES.end())
            continue;
        const Reference& want = ref->second;
        // Fatal because the next line dereferences the value; a missing key therefore ends the
        // whole test, not just this example.
        ASSERT_TRUE(r.summary.get(want.key).has_value());
        // EXPECT_NEAR takes an absolute bound, so the relative tolerance is scaled by the figure:
        // for T1 about 4e-7. The reference must be positive for the bound to make sense.
        EXPECT_NEAR(*r.summary.get(want.key), want.value, want.tolerance * want.value) << want.key;
        if (want.backend_name) {
            EXPECT_EQ(r.backend_name, want.backend_name);
        } else {
            EXPECT_TRUE(r.backend_name.starts_with("CoolProp / ")) << r.backend_name;
        }
        EXPECT_EQ(r.backend_note, "Real-fluid properties from CoolProp.");
    }
}

// Comparing the integer patterns also tells 0.0 from -0.0, which == on doubles would treat as
// equal.
std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

// Same doubles bit for bit (NaN included), so that the check cannot pass on
// rounding.
void expect_same(double a, double b, const std::string& what) {
    EXPECT_EQ(bits(a), bits(b)) << what << ": " << a << " vs " << b;
}

void expect_same(const std::optional<double>& a, const std::optional<double>& b,
                 const std::string& what) {
    // Two empty values count as equal. The fatal check leaves only this helper, so the dereference
    // below is skipped and the calling test goes on.
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (a)
        expect_same(*a, *b, what);
}

TEST_F(CoolPropExamples, LowLevelSolvesMatchPropsSISolvesBitForBit) {
    // Lets get_backend choose as usual, then rebuilds a CoolProp choice for the same fluid on the
    // high-level interface. Other backends stay as chosen, so both solves use the same model. The
    // return type is spelled out because the two returns have different pointer types.
    const BackendFactory high_level = [](std::string_view fluid) -> std::unique_ptr<FluidBackend> {
        const std::unique_ptr<FluidBackend> chosen = get_backend(fluid);
        if (const auto* cp = dynamic_cast<const CoolPropBackend*>(chosen.get()))
            return std::make_unique<CoolPropBackend>(cp->fluid, CoolPropInterface::high_level);
        // Asks again instead of returning chosen, which is const and so cannot be moved from.
        return get_backend(fluid);
    };
    for (const auto* spec : all_examples()) {
        SCOPED_TRACE(spec->example_id);
        const Project p = spec->build();
        // The same project is solved twice, differing only in the backend factory, so a mismatch
        // below points to the property interface.
        const SolveResult fast = solve_project(p);
        const SolveResult reference = solve_project(p, high_level);
        EXPECT_EQ(fast.status, reference.status);
        EXPECT_EQ(fast.message, reference.message);
        EXPECT_EQ(fast.backend_name, reference.backend_name);
        // Equal evaluation counts show that both solves did the same amount of work, not merely
        // that they ended at the same answer.
        EXPECT_EQ(fast.residual_evaluations, reference.residual_evaluations);
        EXPECT_EQ(fast.jacobian_evaluations, reference.jacobian_evaluations);
        expect_same(fast.residual_rms, reference.residual_rms, "residual RMS");
        ASSERT_EQ(fast.states.size(), reference.states.size());
        for (const auto& [id, s] : fast.states) {
            const StateResult& t = *reference.states.get(id);
            // The first tuple sets the element type and the plain braces after it convert to that
            // type. Quality and phase are compared separately below.
            for (auto [a, b, what] : {std::tuple{s.P_kPa, t.P_kPa, "P"},
                                      {s.T_C, t.T_C, "T"},
                                      {s.h_kJ_kg, t.h_kJ_kg, "h"},
                                      {s.s_kJ_kgK, t.s_kJ_kgK, "s"},
                                      {s.rho_kg_m3, t.rho_kg_m3, "rho"},
                                      {s.mdot_kg_s, t.mdot_kg_s, "mdot"}})
                expect_same(a, b, s.name + " " + what);
            expect_same(s.x, t.x, s.name + " x");
            EXPECT_EQ(s.phase, t.phase) << s.name;
        }
        for (const auto& [id, c] : fast.components) {
            const ComponentResult& d = *reference.components.get(id);
            expect_same(c.heat_kW, d.heat_kW, c.name + " Q");
            expect_same(c.work_kW, d.work_kW, c.name + " W");
            expect_same(c.pressure_drop_kPa, d.pressure_drop_kPa, c.name + " dP");
            expect_same(c.reynolds, d.reynolds, c.name + " Re");
            expect_same(c.friction_factor, d.friction_factor, c.name + " f");
        }
        // Equal entry counts rule out extra figures in the reference summary, which the loop over
        // the fast one would not notice.
        ASSERT_EQ(fast.summary.entries().size(), reference.summary.entries().size());
        for (const auto& [key, value] : fast.summary.entries())
            expect_same(value, *reference.summary.get(key), std::string(key));
    }
}

}  // namespace
}  // namespace orvane
