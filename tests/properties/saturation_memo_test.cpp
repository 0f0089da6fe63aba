// The water model remembers the saturation sets of recent pressures; what it
// gives back must be exactly what a fresh evaluation gives.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "properties/builtin_backends.h"

namespace orvane {
namespace {

std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

TEST(SaturationMemo, ReusedInstanceMatchesFreshEvaluationBitForBit) {
    // More pressures than the memo holds, revisited in random order, including
    // neighbours one ulp apart, the clamps and the signed zeros.
    std::vector<double> pressures = {-0.0, 0.0,     0.05,    0.611657, 101.325,
                                     10.0, 15000.0, 22064.0, 40000.0};
    for (double p = 1.0; p < 30000.0; p *= 1.7) {
        pressures.push_back(p);
        pressures.push_back(std::nextafter(p, 1e9));
    }
    const ApproxWaterBackend reused;
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, pressures.size() - 1);
    std::uniform_real_distribution<double> h(-100.0, 4500.0);
    for (int i = 0; i < 3000; ++i) {
        const double P = pressures[pick(rng)];
        const double hv = h(rng);
        const ApproxWaterBackend fresh;
        const ThermoState a = reused.state_ph(P, hv);
        const ThermoState b = fresh.state_ph(P, hv);
        ASSERT_EQ(bits(a.T_C), bits(b.T_C)) << P;
        ASSERT_EQ(bits(a.s_kJ_kgK), bits(b.s_kJ_kgK)) << P;
        ASSERT_EQ(bits(a.v_m3_kg), bits(b.v_m3_kg)) << P;
        ASSERT_EQ(bits(reused.h_px(P, 0.3)), bits(fresh.h_px(P, 0.3))) << P;
        ASSERT_EQ(bits(reused.h_pt(P, 150.0)), bits(fresh.h_pt(P, 150.0))) << P;
        ASSERT_EQ(bits(reused.h_ps(P, 6.0)), bits(fresh.h_ps(P, 6.0))) << P;
        const auto sat = ApproxWaterBackend::_sat_props(P);
        ASSERT_EQ(bits(reused.h_px(P, 1.0)), bits(sat.hf + 1.0 * (sat.hg - sat.hf))) << P;
    }
}

}  // namespace
}  // namespace orvane
