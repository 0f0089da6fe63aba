// Machine paths through the real CoolProp library: on the worked examples and
// samples every pump, compressor, turbine, nozzle and diffuser is drawn
// straight ahead in entropy from its inlet state to its outlet state.
// Skipped where the build has no CoolProp library.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diagrams/diagrams.h"
#include "domain/examples.h"
#include "properties/coolprop_backend.h"
#include "properties/properties.h"
#include "solver/solver.h"

#ifdef _WIN32
#include <cstdlib>
#else
#include <stdlib.h>
#endif

namespace orvane {
namespace {

// Loaded once per process: point the lookup at the build's library first.
const bool real_coolprop = [] {
#ifdef _WIN32
    _putenv_s("ORVANE_COOLPROP_LIBRARY", ORVANE_REAL_COOLPROP);
#else
    setenv("ORVANE_COOLPROP_LIBRARY", ORVANE_REAL_COOLPROP, 1);
#endif
    return std::filesystem::exists(ORVANE_REAL_COOLPROP);
}();

class MachinePaths : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!real_coolprop)
            GTEST_SKIP() << "no CoolProp library at " << ORVANE_REAL_COOLPROP;
        try {
            (void)coolprop_library();
        } catch (const CoolPropUnavailableError& e) {
            GTEST_SKIP() << e.what();
        }
    }
};

TEST_P(MachinePaths, EntropyRunsOneWayAlongEveryMachineAndTheCurveEndsOnItsStates) {
    const examples::ExampleSpec* spec = examples::find_example(GetParam());
    ASSERT_TRUE(spec);
    const Project project = spec->build();
    const SolveResult result = solve_project(project);
    ASSERT_TRUE(result.success) << result.status << ": " << result.message;

    int machines = 0;
    for (const PlotType plot : {PlotType::Ts, PlotType::Hs}) {
        const std::vector<Curve> curves = build_curves(project, result, plot);
        ASSERT_FALSE(curves.empty());
        for (const Loop& loop : project.loops) {
            const auto backend = get_backend(loop.fluid);
            if (project.components_in_loop(loop.id).empty())
                continue;
            EXPECT_NE(backend->name.find("CoolProp"), std::string::npos)
                << loop.fluid << " is served by " << backend->name;
        }
        for (const Connection& in : project.connections) {
            const Component& machine = project.component(in.to_component);
            if (!is_machine_kind(machine.kind))
                continue;
            for (const Connection& out : project.connections) {
                if (out.from_component != machine.id)
                    continue;
                const StateResult& a = *result.states.get(in.id);
                const StateResult& b = *result.states.get(out.id);
                const std::string loop_fluid = project.loop(machine.loop_id).fluid;
                const auto backend = get_backend(loop_fluid);
                const std::vector<XY> interior =
                    _process_interior_points(*backend, machine.kind, a, b, plot);
                ASSERT_EQ(interior.size(), 23u) << machine.name << ": drawn as a chord";
                ++machines;

                // The curve holds the inlet state, the interior points and the
                // outlet state in one run.
                std::vector<XY> path{state_xy(a, plot)};
                path.insert(path.end(), interior.begin(), interior.end());
                path.push_back(state_xy(b, plot));
                bool found = false;
                for (const Curve& c : curves)
                    for (std::size_t i = 0; i + path.size() <= c.cycle.size() && !found; ++i)
                        found = std::equal(path.begin(), path.end(), c.cycle.begin() + i);
                EXPECT_TRUE(found) << machine.name << " on " << plot_type_name(plot);

                const double rise = b.s_kJ_kgK - a.s_kJ_kgK;
                for (std::size_t i = 1; i < path.size(); ++i)
                    EXPECT_GE((path[i].x - path[i - 1].x) * (rise >= 0 ? 1.0 : -1.0), -1e-7)
                        << machine.name << " on " << plot_type_name(plot) << ", point " << i;
                // Evenly spread in entropy: the last step lands on the outlet.
                EXPECT_NEAR(path[path.size() - 2].x, a.s_kJ_kgK + rise * 23.0 / 24.0, 1e-5)
                    << machine.name;
            }
        }
    }
    EXPECT_GT(machines, 0);
}

INSTANTIATE_TEST_SUITE_P(WithCoolProp, MachinePaths,
                         ::testing::Values("T3", "T8", "REFRIGERATION_SAMPLE"));

}  // namespace
}  // namespace orvane
