#pragma once

// Real-fluid properties from the CoolProp shared library, which is optional:
// it is looked up and loaded at run time, once per process, and this code
// declares the C functions it uses itself.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

    // The low-level interface: one AbstractState per handle, updated once per
    // state and then read key by key. Failures set *errcode to non-zero and
    // write "Error: {reason}" into the message buffer; nothing goes to the
    // process-wide error slot.
    using FactoryFn = long (*)(const char* backend, const char* fluids, long* errcode,
                               char* message, long message_length);
    using FreeFn = void (*)(long handle, long* errcode, char* message, long message_length);
    using UpdateFn = void (*)(long handle, long input_pair, double value1, double value2,
                              long* errcode, char* message, long message_length);
    using KeyedOutputFn = double (*)(long handle, long param, long* errcode, char* message,
                                     long message_length);
    // Index of a parameter or input-pair name; -1 for an unknown name.
    using IndexFn = long (*)(const char* name);

    // All null when the library lacks any of them; the backends then use
    // PropsSI and PhaseSI alone.
    FactoryFn AbstractState_factory = nullptr;
    FreeFn AbstractState_free = nullptr;
    UpdateFn AbstractState_update = nullptr;
    KeyedOutputFn AbstractState_keyed_output = nullptr;

    // Indices of the input pairs and outputs the backend reads, as PropsSI
    // parses the same names ("T", "S", "D", "H", "Q", "VISCOSITY", "Phase").
    struct Indices {
        long HmassP = -1, PT = -1, PSmass = -1, PQ = -1;
        long T = -1, Smass = -1, Dmass = -1, Hmass = -1, Q = -1, viscosity = -1, phase = -1;
    };
    Indices index;

    bool has_low_level() const { return AbstractState_factory != nullptr; }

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

// Which of CoolProp's interfaces a backend calls.
enum class CoolPropInterface {
    // The low-level handles where the library has them and the fluid name is
    // a plain one; PropsSI and PhaseSI otherwise.
    automatic,
    // PropsSI and PhaseSI for every query, one fresh flash each, no memo.
    // Kept as the reference the low-level path is checked against.
    high_level,
};

class CoolPropBackend final : public FluidBackend {
  public:
    // Throws CoolPropUnavailableError without the library and ValueError when
    // CoolProp does not know the fluid.
    explicit CoolPropBackend(std::string fluid_name,
                             CoolPropInterface api = CoolPropInterface::automatic);
    ~CoolPropBackend() override;
    CoolPropBackend(const CoolPropBackend&) = delete;
    CoolPropBackend& operator=(const CoolPropBackend&) = delete;

    std::string fluid;       // CoolProp's name (after FLUID_ALIASES)
    double Pcrit_kPa = 0.0;  // read once at construction

    ThermoState state_ph(double P_kPa, double h_kJ_kg) const override;
    // The viscosity is left NaN: on the low-level path it is a separate, costly
    // evaluation that only pipes and bends need.
    ThermoState state_ph_without_viscosity(double P_kPa, double h_kJ_kg) const override;
    double h_pt(double P_kPa, double T_C) const override;
    double h_ps(double P_kPa, double s_kJ_kgK) const override;
    double h_px(double P_kPa, double x) const override;
    BoundsHint bounds_hint() const override;

    // Whether this backend calls the low-level interface.
    bool uses_low_level() const { return low_level_; }

    // What one evaluation at (P, h) yields in SI units, before the backend's
    // floors and windows. Public for the tests that compare the two paths.
    struct RawPh {
        double T_K = 0.0;
        double s_J_kgK = 0.0;
        double rho_kg_m3 = 0.0;
        std::optional<double> Q;        // absent when CoolProp gives none or a non-finite one
        std::string_view phase;         // "phase_" removed; "unknown" on failure
        std::optional<double> mu_Pa_s;  // absent when not asked for or not available
    };

  private:
    // One PropsSI call in SI units; nullopt on a failed or non-finite result,
    // with the library's reason in *error.
    std::optional<double> try_props(const char* output, const char* name1, double prop1,
                                    const char* name2, double prop2, std::string* error) const;
    // As try_props, but a failure throws ValueError with the reason.
    double props(const char* output, const char* name1, double prop1, const char* name2,
                 double prop2) const;
    std::string_view phase(double P_Pa, double h_J_kg) const;

    RawPh raw_ph(double P_Pa, double h_J_kg, bool with_viscosity) const;
    RawPh raw_ph_high_level(double P_Pa, double h_J_kg, bool with_viscosity) const;
    ThermoState state_from(double P_kPa, double h_kJ_kg, const RawPh& raw) const;
    // Enthalpy in J/kg from one update with the given input pair (low-level
    // path), or from PropsSI with the matching names.
    double enthalpy(long pair, const char* name2, double P_Pa, double value2) const;

    // One thread's handle, message buffer and memo of recent exact inputs.
    struct Session;
    Session& session() const;

    const CoolPropLibrary* lib_;
    bool low_level_ = false;
    std::uint64_t serial_ = 0;  // unique per backend object, for the per-thread lookup
    mutable std::mutex sessions_mutex_;
    mutable std::vector<std::unique_ptr<Session>> sessions_;
};

}  // namespace orvane
