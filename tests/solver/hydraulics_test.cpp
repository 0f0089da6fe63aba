// Pipe and bend hydraulics and the recuperator's effectiveness duty.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "families/hydraulics.h"
#include "networks.h"

namespace orvane {
namespace {

using namespace testing_networks;

// Turns a brace list of keys and values into the PropertyMap that ComponentParams wraps, so a case
// spells out just the parameters it is about and leaves the others unset.
PropertyMap props(Props items) {
    PropertyMap m;
    for (const auto& [k, v] : items)
        m.set(k, v);
    return m;
}

// The hydraulics at a trial inlet state of one backend, as the models call them.
struct Hydraulics {
    // Each method below dereferences this, so it has to be set before the first call.
    std::unique_ptr<FluidBackend> backend;
    // Builds a fresh InletState for each call, so nothing carries over from one trial point to the
    // next. The orvane:: prefix is needed here and in the methods below: inside the struct the
    // plain name finds the member, which hides the free function.
    PipeDrop pipe_drop(double P, double h, double mdot, const PropertyMap& p) const {
        return orvane::pipe_drop(InletState(*backend, P, h), mdot, ComponentParams(p));
    }
    BendCoefficient bend_K(double P, double h, double mdot, const PropertyMap& p) const {
        return orvane::bend_K(InletState(*backend, P, h), mdot, ComponentParams(p));
    }
    double bend_drop(double P, double h, double mdot, const PropertyMap& p) const {
        return orvane::bend_drop(InletState(*backend, P, h), mdot, ComponentParams(p));
    }
    // The hot inlet comes first, then the cold one. Pressure and enthalpy go in twice for each
    // side, once inside the InletState and once as plain numbers, so the two copies have to agree.
    double recuperator_duty(double P_hi, double h_hi, double m_hi, double P_ci, double h_ci,
                            double m_ci, const PropertyMap& p) const {
        return orvane::recuperator_duty(InletState(*backend, P_hi, h_hi), P_hi, h_hi, m_hi,
                                        InletState(*backend, P_ci, h_ci), P_ci, h_ci, m_ci,
                                        ComponentParams(p));
    }
};

// The built-in water model's hydraulics.
struct WaterSolver {
    // builtin_only() gives a factory, and calling that with a fluid name gives the backend this
    // aggregate takes over.
    Hydraulics solver{builtin_only()("Water")};
};

TEST(Hydraulics, FrictionFactorRegimes) {
    // Without flow the factor is 0, not the infinite 64 / Re.
    EXPECT_EQ(darcy_friction_factor(0.0, 0.05, 4.5e-05), 0.0);
    // A Reynolds number this close to zero counts as no flow too; the laminar formula would give
    // about 1.3e14.
    EXPECT_EQ(darcy_friction_factor(5e-13, 0.05, 4.5e-05), 0.0);
    EXPECT_DOUBLE_EQ(darcy_friction_factor(2299.999, 0.05, 4.5e-05),
                     64.0 / 2299.999);                               // laminar below 2300
    const double at = darcy_friction_factor(2300.0, 0.05, 4.5e-05);  // 2300 exactly is turbulent
    // The Swamee-Jain form written out. Here the logarithm's argument is about 0.00566, its log10
    // about -2.248, and the factor about 0.0495. The laminar formula would give 0.0278 at the same
    // point, so the factor jumps at 2300 and the two checks below tell the branches apart.
    const double lg = std::log10(4.5e-05 / (3.7 * 0.05) + 5.74 / std::pow(2300.0, 0.9));
    EXPECT_DOUBLE_EQ(at, 0.25 / (lg * lg));
    EXPECT_NE(at, 64.0 / 2300.0);
    // Smooth-pipe turbulent value near the Blasius figure at Re 1e5 (about 0.018).
    EXPECT_NEAR(darcy_friction_factor(1e5, 0.1, 0.0), 0.018, 0.001);
}

TEST(Hydraulics, BendEquivalentLengthFromAngle) {
    struct Row {
        double angle;
        double le_d;
    };
    // Linear between the anchors 0, 45, 90 and 180 degrees, whose ratios are 0, 16, 30 and 50. For
    // example, 135 lies halfway between 90 and 180 and gives 40, while 60 is a third of the way
    // from 45 to 90 and gives 16 + 14/3, about 20.67.
    const Row rows[] = {{45, 16},
                        {90, 30},
                        {180, 50},
                        {135, 40},
                        {30, 16.0 * 30 / 45},
                        {0, 0},
                        {60, 16 + 14.0 * 15 / 45}};
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(equivalent_length_ratio(row.angle), row.le_d) << row.angle;
}

TEST(Hydraulics, PipeDropModes) {
    WaterSolver w;
    ApproxWaterBackend water;
    const double h = water.h_pt(500.0, 20.0);
    // The density and viscosity for the hand calculations come from the water model itself, so the
    // expected figures follow the model and not a steam table.
    const ThermoState st = water.state_ph(500.0, h);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        Props p;
        double mdot;
        double dp;
        double re;  // NaN: not computed
    };
    // A specified drop is floored at zero, so -10 counts as 0. The static head rho g dz / 1000 is
    // added after that floor, so a downcomer may still end with a negative drop, which is a
    // pressure gain. In the last row there is no friction at zero flow, and 5 m of water leaves
    // about 48.3 kPa of head.
    const Row rows[] = {
        {"specified", {{"pressure_drop_kPa", 10.0}}, 1.0, 10.0, nan},
        {"specified, negative drop", {{"pressure_drop_kPa", -10.0}}, 1.0, 0.0, nan},
        {"specified downcomer",
         {{"pressure_drop_kPa", 0.0}, {"elevation_change_m", -10.0}},
         1.0,
         st.rho_kg_m3 * G_M_S2 * -10.0 / 1000.0,
         nan},
        {"unknown model text is specified",
         {{"pressure_model", std::string("Other")}, {"pressure_drop_kPa", 3.0}},
         1.0,
         3.0,
         nan},
        {"Darcy without flow: head only",
         {{"pressure_model", std::string("Darcy-Weisbach")},
          {"length_m", 100.0},
          {"elevation_change_m", 5.0}},
         0.0,
         st.rho_kg_m3 * G_M_S2 * 5.0 / 1000.0,
         0.0},
    };
    for (const auto& row : rows) {
        const PipeDrop d = w.solver.pipe_drop(500.0, h, row.mdot, props(row.p));
        EXPECT_NEAR(d.dp_kPa, row.dp, 1e-12) << row.what;
        // NaN compares unequal even to itself, so these rows need isnan instead of an equality
        // check.
        if (std::isnan(row.re)) {
            EXPECT_TRUE(std::isnan(d.reynolds)) << row.what;
            EXPECT_TRUE(std::isnan(d.friction_factor)) << row.what;
        } else {
            EXPECT_EQ(d.reynolds, row.re) << row.what;
            EXPECT_EQ(d.friction_factor, 0.0) << row.what;
        }
    }
    // The downcomer recovers about 98 kPa on water (the model's liquid at 20 °C is 985.6 kg/m³).
    EXPECT_NEAR(w.solver.pipe_drop(500.0, h, 1.0, props({{"elevation_change_m", -10.0}})).dp_kPa,
                -98.0, 2.0);

    // Darcy-Weisbach by hand: (f L/D + K) rho V²/2.
    const PropertyMap dw = props({{"pressure_model", std::string("Darcy-Weisbach")},
                                  {"length_m", 85.0},
                                  {"diameter_m", 0.1},
                                  {"roughness_m", 4.5e-05},
                                  {"minor_loss_K", 2.5},
                                  {"elevation_change_m", 2.0}});
    // The square of the 0.1 m diameter is the 0.01 here. The area is about 0.00785 m², so 12 kg/s
    // moves at about 1.55 m/s.
    const double A = std::numbers::pi * 0.01 / 4.0;
    const double V = 12.0 / (st.rho_kg_m3 * A);
    const double Re = st.rho_kg_m3 * V * 0.1 / st.mu_Pa_s;
    const double f = darcy_friction_factor(Re, 0.1, 4.5e-05);
    const PipeDrop d = w.solver.pipe_drop(500.0, h, 12.0, dw);
    EXPECT_DOUBLE_EQ(d.reynolds, Re);
    EXPECT_DOUBLE_EQ(d.friction_factor, f);
    // L/D is 850, and the minor loss adds to f L/D before the dynamic pressure multiplies both.
    // The head of 2 m, about 19.3 kPa, does not depend on the flow. Dividing by 1000 turns Pa into
    // kPa.
    EXPECT_NEAR(d.dp_kPa,
                (f * 85.0 / 0.1 + 2.5) * st.rho_kg_m3 * V * V / 2.0 / 1000.0 +
                    st.rho_kg_m3 * G_M_S2 * 2.0 / 1000.0,
                1e-9);
    // Reverse flow loses pressure the same way.
    EXPECT_DOUBLE_EQ(w.solver.pipe_drop(500.0, h, -12.0, dw).dp_kPa, d.dp_kPa);
}

TEST(Hydraulics, BendCoefficientAndDrop) {
    WaterSolver w;
    ApproxWaterBackend water;
    const double h = water.h_pt(300.0, 20.0);
    const ThermoState st = water.state_ph(300.0, h);

    // With no loss_model given, minor_loss_K is taken as it stands. No flow figures are worked
    // out, which is why the Reynolds number and friction factor stay NaN.
    const BendCoefficient specified =
        w.solver.bend_K(300.0, h, 2.0, props({{"minor_loss_K", 0.3}}));
    EXPECT_EQ(specified.K, 0.3);
    EXPECT_TRUE(std::isnan(specified.reynolds));
    EXPECT_TRUE(std::isnan(specified.friction_factor));
    // A negative coefficient is floored at zero, so a bend cannot add pressure.
    EXPECT_EQ(w.solver.bend_K(300.0, h, 2.0, props({{"minor_loss_K", -1.0}})).K, 0.0);

    struct Row {
        double angle;
        double le_d;
    };
    // Angles outside 0 to 180 take the ratio of the nearest end: 270 gives the 50 of a 180 degree
    // bend, and -20 gives 0.
    const Row rows[] = {{90, 30}, {270, 50}, {-20, 0}, {135, 40}};
    for (const auto& row : rows) {
        const PropertyMap p = props({{"loss_model", std::string("Computed from geometry")},
                                     {"angle_deg", row.angle},
                                     {"diameter_m", 0.05},
                                     {"roughness_m", 4.5e-05}});
        const BendCoefficient k = w.solver.bend_K(300.0, h, 2.0, p);
        const FlowFigures flow = flow_figures(st.rho_kg_m3, st.mu_Pa_s, 0.05, 4.5e-05, 2.0);
        EXPECT_DOUBLE_EQ(k.K, flow.friction_factor * row.le_d) << row.angle;
        EXPECT_DOUBLE_EQ(k.reynolds, flow.reynolds);
        // The drop has to use the same K and velocity as the coefficient above: K rho V²/2, in
        // kPa.
        EXPECT_DOUBLE_EQ(w.solver.bend_drop(300.0, h, 2.0, p),
                         k.K * st.rho_kg_m3 * flow.velocity_m_s * flow.velocity_m_s / 2.0 / 1000.0)
            << row.angle;
    }
    // No flow, no loss.
    EXPECT_EQ(w.solver.bend_drop(300.0, h, 0.0, props({{"minor_loss_K", 0.3}})), 0.0);
}

TEST(Hydraulics, RecuperatorDuty) {
    const Hydraulics solver{builtin_only()("Air")};
    const double cp = 1.005;
    // Ideal-gas enthalpy counted from 0 K, independent of pressure. Only differences matter to the
    // duty: 500 °C against 100 °C is 1.005 · 400 = 402 kJ/kg, so an effectiveness of 0.8 at 1 kg/s
    // gives 321.6 kW.
    auto h = [&](double T_C) { return cp * (T_C + 273.15); };
    const PropertyMap eps08 = props(
        {{"effectiveness", 0.8}, {"hot_pressure_drop_kPa", 0.0}, {"cold_pressure_drop_kPa", 0.0}});
    // Equal 1 kg/s streams at 500 °C and 100 °C: q = 0.8·cp·400.
    EXPECT_NEAR(solver.recuperator_duty(200.0, h(500.0), 1.0, 200.0, h(100.0), 1.0, eps08),
                0.8 * cp * 400.0, 1e-9);
    // The smaller stream limits the duty.
    EXPECT_NEAR(solver.recuperator_duty(200.0, h(500.0), 2.0, 200.0, h(100.0), 0.5, eps08),
                0.8 * 0.5 * cp * 400.0, 1e-9);
    // A hot inlet colder than the cold one moves nothing.
    EXPECT_EQ(solver.recuperator_duty(200.0, h(50.0), 1.0, 200.0, h(100.0), 1.0, eps08), 0.0);
    // Effectiveness is clamped to 0..1.
    EXPECT_NEAR(solver.recuperator_duty(200.0, h(500.0), 1.0, 200.0, h(100.0), 1.0,
                                        props({{"effectiveness", 1.5}})),
                cp * 400.0, 1e-9);
}

TEST(Hydraulics, RecuperatorKeepsTheSignRightAcrossAPhaseChange) {
    // Warm liquid (hot side) against cold, wet vapour (cold side): the hot
    // stream's enthalpy is below the cold stream's, yet heat flows from hot to cold.
    WaterSolver w;
    ApproxWaterBackend water;
    const double h_hot = water.h_pt(2000.0, 150.0);  // compressed liquid at 150 °C
    const double h_cold = water.h_px(200.0, 0.9);    // wet steam at about 120 °C
    // The case shows something only while this ordering holds; a duty signed by the enthalpy
    // difference would then come out wrong.
    ASSERT_LT(h_hot, h_cold);
    // An effectiveness of 1 makes the duty equal to the limit itself, and flows of 1 kg/s let
    // kJ/kg be read as kW.
    const double q = w.solver.recuperator_duty(2000.0, h_hot, 1.0, 200.0, h_cold, 1.0,
                                               props({{"effectiveness", 1.0}}));
    EXPECT_GT(q, 0.0);
    const double T_cold = water.state_ph(200.0, h_cold).T_C;
    const double T_hot = water.state_ph(2000.0, h_hot).T_C;
    // Each limit takes one stream, at its own inlet pressure, to the other stream's inlet
    // temperature. Comparing temperatures is what keeps both limits positive although the
    // enthalpies are the other way round.
    const double hot_limit = h_hot - water.h_pt(2000.0, T_cold);
    const double cold_limit = water.h_pt(200.0, T_hot) - h_cold;
    // The smaller limit binds: with more heat, one stream would pass the other's inlet
    // temperature.
    EXPECT_DOUBLE_EQ(q, std::min(hot_limit, cold_limit));
}

}  // namespace
}  // namespace orvane
