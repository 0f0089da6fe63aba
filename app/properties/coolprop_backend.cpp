#include "properties/coolprop_backend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>

#include "common/number_format.h"
#include "version/version.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fs = std::filesystem;

namespace orvane {
namespace {

#ifdef _WIN32
constexpr const char* LIBRARY_FILE = "CoolProp.dll";
#elif defined(__APPLE__)
constexpr const char* LIBRARY_FILE = "libCoolProp.dylib";
#else
constexpr const char* LIBRARY_FILE = "libCoolProp.so";
#endif

// Generous first guesses; FluidsList is about 1,300 characters for 136 fluids.
constexpr int FLUIDS_BUFFER = 4096;
constexpr int FLUIDS_BUFFER_MAX = 1 << 24;
constexpr int ERROR_BUFFER = 16384;
constexpr int PHASE_BUFFER = 256;

// ---- Platform loading --------------------------------------------------------

#ifdef _WIN32
void* open_library(const fs::path& path, std::string& error) {
    HMODULE handle = LoadLibraryW(path.c_str());
    if (!handle)
        error = path.string() + ": error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(handle);
}

void* find_symbol(void* handle, const char* symbol) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), symbol));
}

void close_library(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* open_library(const fs::path& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = reason ? reason : path.string() + ": unknown error";  // dlerror names the file
    }
    return handle;
}

void* find_symbol(void* handle, const char* symbol) {
    return dlsym(handle, symbol);
}

void close_library(void* handle) {
    dlclose(handle);
}
#endif

template <typename Fn>
bool resolve(void* handle, const char* symbol, Fn& out) {
    void* address = find_symbol(handle, symbol);
    if (!address)
        return false;
    out = reinterpret_cast<Fn>(address);
    return true;
}

struct LoadOutcome {
    std::optional<CoolPropLibrary> library;
    std::string error;
};

std::vector<fs::path> candidate_paths() {
    if (const char* env = std::getenv("ORVANE_COOLPROP_LIBRARY"); env && *env)
        return {fs::path(env)};
    std::vector<fs::path> paths;
    std::error_code ec;
    const fs::path bundled = installation_root() / "lib" / LIBRARY_FILE;
    if (fs::is_regular_file(bundled, ec))
        paths.push_back(bundled);
    paths.emplace_back(LIBRARY_FILE);  // the system's library search path
    return paths;
}

LoadOutcome load_library() {
    std::string failures;
    for (const fs::path& path : candidate_paths()) {
        if (!failures.empty())
            failures += "; ";
        std::string error;
        void* handle = open_library(path, error);
        if (!handle) {
            failures += error;
            continue;
        }
        CoolPropLibrary lib;
        if (!resolve(handle, "PropsSI", lib.PropsSI) || !resolve(handle, "PhaseSI", lib.PhaseSI) ||
            !resolve(handle, "get_global_param_string", lib.get_global_param_string)) {
            failures += path.string() +
                        ": not a CoolProp library (missing PropsSI, PhaseSI or "
                        "get_global_param_string)";
            close_library(handle);
            continue;
        }
        // The handle stays open for the life of the process.
        return {std::move(lib), {}};
    }
    return {std::nullopt, "The CoolProp library could not be loaded (" + failures + ")."};
}

// Phase labels live in static storage so that a ThermoState never owns text.
// CoolProp's own names are matched first; anything else is kept once in a pool
// whose nodes never move.
std::string_view intern_phase(std::string_view text) {
    static constexpr std::array<std::string_view, 9> KNOWN = {"liquid",
                                                              "gas",
                                                              "twophase",
                                                              "supercritical",
                                                              "supercritical_gas",
                                                              "supercritical_liquid",
                                                              "critical_point",
                                                              "not_imposed",
                                                              "unknown"};
    for (std::string_view known : KNOWN)
        if (known == text)
            return known;
    static std::mutex mutex;
    static std::set<std::string, std::less<>> pool;
    const std::lock_guard lock(mutex);
    return *pool.emplace(text).first;
}

std::string remove_all(std::string text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

}  // namespace

// ---- CoolPropLibrary -----------------------------------------------------------

namespace {

const LoadOutcome& load_outcome() {
    static const LoadOutcome outcome = load_library();
    return outcome;
}

}  // namespace

const CoolPropLibrary& coolprop_library() {
    const LoadOutcome& outcome = load_outcome();
    if (!outcome.library)
        throw CoolPropUnavailableError(outcome.error);
    return *outcome.library;
}

bool coolprop_available() {
    return load_outcome().library.has_value();
}

std::string CoolPropLibrary::take_error() const {
    std::string buffer(ERROR_BUFFER, '\0');
    if (get_global_param_string("errstring", buffer.data(), ERROR_BUFFER) != 1)
        return {};
    buffer.resize(std::min<std::size_t>(buffer.find('\0'), buffer.size()));
    return buffer;
}

std::vector<std::string> CoolPropLibrary::fluids_list() const {
    std::string buffer;
    for (int size = FLUIDS_BUFFER;; size *= 2) {
        if (size > FLUIDS_BUFFER_MAX)
            throw OrvaneError("CoolProp's list of fluid names does not fit in " +
                              std::to_string(FLUIDS_BUFFER_MAX) + " characters.");
        buffer.assign(static_cast<std::size_t>(size), '\0');
        if (get_global_param_string("FluidsList", buffer.data(), size) == 1)
            break;
        take_error();  // a short buffer leaves its complaint in the error slot
    }
    buffer.resize(std::min<std::size_t>(buffer.find('\0'), buffer.size()));
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= buffer.size()) {
        std::size_t end = buffer.find(',', start);
        if (end == std::string::npos)
            end = buffer.size();
        if (end > start)
            names.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// ---- CoolPropBackend -------------------------------------------------------------

CoolPropBackend::CoolPropBackend(std::string fluid_name)
    : fluid(std::move(fluid_name)), lib_(&coolprop_library()) {
    // Trivial outputs take empty input names; the critical temperature only
    // confirms that CoolProp knows the fluid.
    try {
        Pcrit_kPa = props("Pcrit", "", 0.0, "", 0.0) / 1000.0;
        props("Tcrit", "", 0.0, "", 0.0);
    } catch (const ValueError&) {
        std::throw_with_nested(
            ValueError("CoolProp does not recognize fluid name '" + fluid + "'."));
    }
    name = "CoolProp / " + fluid;
    accuracy_note = "Real-fluid properties from CoolProp.";
}

std::optional<double> CoolPropBackend::try_props(const char* output, const char* name1,
                                                 double prop1, const char* name2, double prop2,
                                                 std::string* error) const {
    const double value = lib_->PropsSI(output, name1, prop1, name2, prop2, fluid.c_str());
    if (std::isfinite(value))
        return value;
    // The error slot is process-wide: read it right away, also when the caller
    // falls back, so that no stale reason outlives its call.
    std::string reason = lib_->take_error();
    if (error) {
        *error = reason.empty() ? "CoolProp could not compute " + std::string(output) + " of " +
                                      fluid + " at " + name1 + " = " + format_shortest(prop1) +
                                      ", " + name2 + " = " + format_shortest(prop2) + "."
                                : std::move(reason);
    }
    return std::nullopt;
}

double CoolPropBackend::props(const char* output, const char* name1, double prop1,
                              const char* name2, double prop2) const {
    std::string error;
    if (auto value = try_props(output, name1, prop1, name2, prop2, &error))
        return *value;
    throw ValueError(error);
}

std::string_view CoolPropBackend::phase(double P_Pa, double h_J_kg) const {
    std::array<char, PHASE_BUFFER> text{};
    const long ok = lib_->PhaseSI("P", P_Pa, "H", h_J_kg, fluid.c_str(), text.data(), PHASE_BUFFER);
    text.back() = '\0';
    const std::string_view label(text.data());
    if (ok != 1 || label.starts_with("unknown")) {
        lib_->take_error();
        return "unknown";
    }
    return intern_phase(remove_all(std::string(label), "phase_"));
}

ThermoState CoolPropBackend::state_ph(double P_kPa, double h_kJ_kg) const {
    const double P = std::max(P_kPa, 1e-06) * 1000.0;
    const double h = h_kJ_kg * 1000.0;
    const double T_K = props("T", "P", P, "H", h);
    const double s = props("S", "P", P, "H", h) / 1000.0;
    const double rho = props("D", "P", P, "H", h);
    // A fluid without a viscosity model still yields a state.
    const double mu =
        std::max(try_props("VISCOSITY", "P", P, "H", h, nullptr).value_or(1e-05), 1e-12);
    const std::string_view phase_label = phase(P, h);
    // CoolProp reports single-phase states with qualities outside 0 to 1 (-1);
    // only a value within rounding of the two-phase range counts.
    std::optional<double> x;
    if (auto q = try_props("Q", "P", P, "H", h, nullptr); q && *q >= -1e-07 && *q <= 1.0000001)
        x = std::clamp(*q, 0.0, 1.0);
    return {P_kPa, T_K - 273.15, h_kJ_kg, s, rho, 1.0 / std::max(rho, 1e-12), x, phase_label, mu};
}

double CoolPropBackend::h_pt(double P_kPa, double T_C) const {
    return props("H", "P", P_kPa * 1000.0, "T", T_C + 273.15) / 1000.0;
}

double CoolPropBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    return props("H", "P", P_kPa * 1000.0, "S", s_kJ_kgK * 1000.0) / 1000.0;
}

double CoolPropBackend::h_px(double P_kPa, double x) const {
    return props("H", "P", P_kPa * 1000.0, "Q", std::clamp(x, 0.0, 1.0)) / 1000.0;
}

BoundsHint CoolPropBackend::bounds_hint() const {
    // The wide enthalpy range covers CoolProp's reference states of all fluids.
    return {{0.01, std::max(100000.0, 5.0 * Pcrit_kPa)}, {-30000.0, 30000.0}};
}

}  // namespace orvane
