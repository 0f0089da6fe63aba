#pragma once

// The temperature profile of a counterflow exchanger: both streams' states at
// equal shares of the duty, from the cold end (where the hot stream leaves and
// the cold one enters) to the hot end. The exchanger's pinch row, its UA row,
// its figures and the T-Q diagram all read it.

#include <optional>
#include <vector>

#include "properties/properties.h"

namespace orvane {

// One end of a side: inlet and outlet pressure (kPa) and enthalpy (kJ/kg).
struct ExchangerSide {
    double P_in = 0.0;
    double h_in = 0.0;
    double P_out = 0.0;
    double h_out = 0.0;
};

struct ProfilePoint {
    double share = 0.0;    // of the duty, from the cold end
    double duty_kW = 0.0;  // heat transferred from the cold end up to here
    double T_hot_C = 0.0;
    double T_cold_C = 0.0;
};

struct ExchangerProfile {
    std::vector<ProfilePoint> points;  // sections + 1 points
    double duty_kW = 0.0;
    double min_dT_K = 0.0;
    double min_dT_share = 0.0;
    int min_dT_point = 0;
    // Σ (Q/N) / LMTD over the sections; absent when any difference is not positive.
    std::optional<double> UA_kW_K;
};

// Temperature differences closer than this count as ties (the first wins).
inline constexpr double PROFILE_TIE_K = 1e-09;

// The profile with duty_kW split into `sections` equal parts. Throws where a
// state cannot be evaluated.
ExchangerProfile exchanger_profile(const FluidBackend& hot_fluid, const ExchangerSide& hot,
                                   const FluidBackend& cold_fluid, const ExchangerSide& cold,
                                   double duty_kW, int sections);

// Log-mean temperature difference; a when a and b agree to 1e-9 relative.
double lmtd(double a, double b);

// "sections" as the profile uses it: rounded to a whole number within 1–1000.
int profile_sections(double value);

}  // namespace orvane
