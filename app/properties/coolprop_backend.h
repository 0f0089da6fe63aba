#pragma once

// Real-fluid properties from the CoolProp shared library, which is optional:
// it is looked up and loaded at run time, once per process, and this code
// declares the three C functions it uses itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "properties/properties.h"

namespace orvane {

// The CoolProp library is not installed or cannot be loaded. Kept apart from
// ValueError so that get_backend can tell "no library" from "unknown fluid".
class CoolPropUnavailableError : public OrvaneError {
  public:
    using OrvaneError::OrvaneError;
    const char* type_name() const noexcept override { return "CoolPropUnavailableError"; }
};

// The loaded library's entry points (CoolProp's documented C interface).
struct CoolPropLibrary {
    // Returns HUGE_VAL on failure; the reason waits in the "errstring" slot.
    using PropsSIFn = double (*)(const char* output, const char* name1, double prop1,
                                 const char* name2, double prop2, const char* fluid);
    // Writes the phase text; returns 0 when the buffer is too small, and a text
    // beginning with "unknown" on failure.
    using PhaseSIFn = long (*)(const char* name1, double prop1, const char* name2, double prop2,
                               const char* fluid, char* phase, int n);
    // Returns 1 on success, 0 when the buffer is too small. Reading
    // "errstring" clears the process-wide error slot.
    using GetGlobalParamStringFn = long (*)(const char* param, char* out, int n);

    PropsSIFn PropsSI = nullptr;
    PhaseSIFn PhaseSI = nullptr;
    GetGlobalParamStringFn get_global_param_string = nullptr;

    // CoolProp's fluid names in its own order; throws OrvaneError on failure.
    std::vector<std::string> fluids_list() const;
    // Reads and clears the pending error text ("" when none could be read).
    std::string take_error() const;
};

// The library, loaded on first use: the file named by ORVANE_COOLPROP_LIBRARY
// when that is set, else lib/ of the installation, else the system's library
// search path. The outcome is kept for the life of the process; throws
// CoolPropUnavailableError when the library cannot be loaded.
const CoolPropLibrary& coolprop_library();

// Whether the library could be loaded; never throws. Lets callers skip the
// CoolProp path without raising and catching an error on every call.
bool coolprop_available();

class CoolPropBackend final : public FluidBackend {
  public:
    // Throws CoolPropUnavailableError without the library and ValueError when
    // CoolProp does not know the fluid.
    explicit CoolPropBackend(std::string fluid_name);

    std::string fluid;       // CoolProp's name (after FLUID_ALIASES)
    double Pcrit_kPa = 0.0;  // read once at construction

    ThermoState state_ph(double P_kPa, double h_kJ_kg) const override;
    double h_pt(double P_kPa, double T_C) const override;
    double h_ps(double P_kPa, double s_kJ_kgK) const override;
    double h_px(double P_kPa, double x) const override;
    BoundsHint bounds_hint() const override;

  private:
    // One PropsSI call in SI units; nullopt on a failed or non-finite result,
    // with the library's reason in *error.
    std::optional<double> try_props(const char* output, const char* name1, double prop1,
                                    const char* name2, double prop2, std::string* error) const;
    // As try_props, but a failure throws ValueError with the reason.
    double props(const char* output, const char* name1, double prop1, const char* name2,
                 double prop2) const;
    std::string_view phase(double P_Pa, double h_J_kg) const;

    const CoolPropLibrary* lib_;
};

}  // namespace orvane
