/*
 * Picks the property model for a fluid name and prepares states and phase names for output.
 * get_backend tries CoolProp first, under the alias if the name has one, then the built-in table;
 * a name that neither knows ends in a ValueError worded by whether the library was missing or
 * refused the fluid. available_fluids draws on the same two sources, so the table serves both as a
 * list of choices and as the lookup behind them.
 */
#include "properties/properties.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>

#include "properties/builtin_backends.h"
#include "properties/coolprop_backend.h"

namespace orvane {
namespace {

// The built-in models that stand in when CoolProp cannot serve a name, in the
// order they are offered and matched.
struct FallbackFluid {
    const char* name;
    enum class Kind { water, ideal_gas, incompressible } kind;
    double cp = 0.0;   // kJ/(kg·K)
    double R = 0.0;    // kJ/(kg·K), ideal gas
    double rho = 0.0;  // kg/m³, incompressible liquid
    double mu = 0.0;   // Pa·s
};

using Kind = FallbackFluid::Kind;

// Values are positional: cp, R, rho, mu. Sodium therefore passes 0.0 for R to reach its density,
// and water gives none because its backend takes no parameters.
constexpr std::array<FallbackFluid, 6> FALLBACK_FLUIDS = {{
    {"Water", Kind::water},
    {"Air", Kind::ideal_gas, 1.005, 0.28705, 0.0, 1.82e-05},
    {"Nitrogen", Kind::ideal_gas, 1.04, 0.2968, 0.0, 1.76e-05},
    {"Helium", Kind::ideal_gas, 5.193, 2.077, 0.0, 1.96e-05},
    {"Carbon Dioxide", Kind::ideal_gas, 0.846, 0.1889, 0.0, 1.48e-05},
    {"Sodium", Kind::incompressible, 1.27, 0.0, 850.0, 0.0003},
}};

std::unique_ptr<FluidBackend> build_fallback(const FallbackFluid& f) {
    switch (f.kind) {
        case Kind::water:
            return std::make_unique<ApproxWaterBackend>();
        case Kind::ideal_gas:
            return std::make_unique<IdealGasBackend>(f.name, f.cp, f.R, f.mu);
        case Kind::incompressible:
            return std::make_unique<IncompressibleLiquidBackend>(f.name, f.cp, f.rho, f.mu);
    }
    return nullptr;
}

std::vector<std::string> fallback_names() {
    std::vector<std::string> names;
    for (const auto& f : FALLBACK_FLUIDS)
        names.emplace_back(f.name);
    return names;
}

std::string fallback_list() {
    std::string text;
    for (const auto& f : FALLBACK_FLUIDS) {
        if (!text.empty())
            text += ", ";
        text += f.name;
    }
    return text;
}

// Folds byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF.
std::string case_folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// std::throw_with_nested attaches the exception being handled at that moment, so the stored cause
// is rethrown and caught first. The cause must not be null. Handlers for ValueError still catch
// the result.
[[noreturn]] void throw_with_cause(const ValueError& error, std::exception_ptr cause) {
    try {
        std::rethrow_exception(cause);
    } catch (...) {
        std::throw_with_nested(error);
    }
}

}  // namespace

JsonObject ThermoState::as_dict() const {
    return {
        {"P_kPa", P_kPa},
        {"T_C", T_C},
        {"h_kJ_kg", h_kJ_kg},
        {"s_kJ_kgK", s_kJ_kgK},
        {"rho_kg_m3", rho_kg_m3},
        {"v_m3_kg", v_m3_kg},
        {"x", x ? JsonValue(*x) : JsonValue(nullptr)},
        {"phase", std::string(phase)},
        {"mu_Pa_s", mu_Pa_s},
    };
}

const std::vector<std::pair<std::string, std::string>>& FLUID_ALIASES() {
    static const std::vector<std::pair<std::string, std::string>> aliases = {
        {"Carbon Dioxide", "CO2"}, {"Water", "Water"},   {"Air", "Air"},
        {"Nitrogen", "Nitrogen"},  {"Helium", "Helium"},
    };
    return aliases;
}

// Never reports a library failure: a missing library, a failed query or an empty list all yield
// the built-in names in table order.
std::vector<std::string> available_fluids() {
    try {
        std::vector<std::string> names = coolprop_library().fluids_list();
        if (names.empty())
            return fallback_names();
        // Stable, so names that differ only in case keep CoolProp's order.
        std::vector<std::pair<std::string, std::string>> keyed;
        keyed.reserve(names.size());
        // case_folded builds its own string before the pair takes over n, so reading and moving n
        // in one call does not conflict.
        for (auto& n : names)
            keyed.emplace_back(case_folded(n), std::move(n));
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        names.clear();
        for (auto& [key, n] : keyed)
            names.push_back(std::move(n));
        // Sodium has a built-in model that get_backend can reach even if CoolProp lacks the fluid,
        // so it is added after the sorted names, at the end.
        if (std::find(names.begin(), names.end(), "Sodium") == names.end())
            names.emplace_back("Sodium");
        return names;
    } catch (const std::exception&) {
        return fallback_names();
    }
}

std::unique_ptr<FluidBackend> get_backend(std::string_view fluid) {
    std::string coolprop_name(fluid);
    for (const auto& [project_name, alias] : FLUID_ALIASES())
        if (project_name == fluid)
            coolprop_name = alias;

    std::exception_ptr coolprop_failure;
    // Without the library the fallback models answer directly; the error only
    // matters for the wording below.
    bool library_missing = !coolprop_available();
    if (!library_missing) {
        // CoolPropUnavailableError derives from OrvaneError, so its handler has to come first;
        // otherwise a missing library would be reported as an unknown fluid.
        try {
            return std::make_unique<CoolPropBackend>(coolprop_name);
        } catch (const CoolPropUnavailableError&) {
            library_missing = true;
            coolprop_failure = std::current_exception();
        } catch (const OrvaneError&) {
            coolprop_failure = std::current_exception();
        }
    }

    // Compares the caller's name, not the alias, and case matters: "Carbon Dioxide" finds its
    // ideal-gas model here, while "CO2" matches no entry.
    for (const auto& f : FALLBACK_FLUIDS)
        if (fluid == f.name)
            return build_fallback(f);

    std::string quoted(1, '\'');
    quoted.append(fluid).push_back('\'');
    if (library_missing)
        throw ValueError("Unrecognized fluid " + quoted +
                         ". Without CoolProp installed, Orvane Studio only has built-in property "
                         "models for: " +
                         fallback_list() +
                         ". Install CoolProp for real-fluid coverage of other fluids, or choose "
                         "one of the supported fluid names above.");
    // Reached only after the constructor threw an OrvaneError with the library present, so
    // coolprop_failure is set, as throw_with_cause requires.
    throw_with_cause(ValueError("Unrecognized fluid " + quoted +
                                ": CoolProp does not have a model for it, and it is not one of the "
                                "built-in fallback fluids (" +
                                fallback_list() + ")."),
                     coolprop_failure);
}

// Only the exact text "gas" becomes "vapor"; "supercritical_gas" passes the comparisons and comes
// out as "supercritical gas".
std::string phase_words(std::string_view phase) {
    if (phase == "twophase")
        return "two-phase";
    if (phase == "gas")
        return "vapor";
    if (phase == "not_imposed")
        return "unknown";
    std::string words(phase);
    std::replace(words.begin(), words.end(), '_', ' ');
    return words;
}

}  // namespace orvane
