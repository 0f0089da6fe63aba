#include "properties/coolprop_backend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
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
// Where the low-level calls write a failure's reason. It is never shown (a
// failure's text comes from PropsSI, see raw_ph); a longer reason only makes
// the call report errcode 2 instead.
constexpr long MESSAGE_BUFFER = 512;
// Recent exact inputs remembered per backend and thread: more than the
// distinct inlet states of one loop's residual evaluation, so that the
// columns of a finite-difference Jacobian, which move one unknown at a time,
// find all the other states again.
constexpr int MEMO_SIZE = 64;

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

// The low-level interface is optional: a library without it (or without one of
// the names PropsSI parses) is used through PropsSI and PhaseSI alone.
void resolve_low_level(void* handle, CoolPropLibrary& lib) {
    CoolPropLibrary::IndexFn param_index = nullptr;
    CoolPropLibrary::IndexFn pair_index = nullptr;
    CoolPropLibrary low = lib;
    if (!resolve(handle, "AbstractState_factory", low.AbstractState_factory) ||
        !resolve(handle, "AbstractState_free", low.AbstractState_free) ||
        !resolve(handle, "AbstractState_update", low.AbstractState_update) ||
        !resolve(handle, "AbstractState_keyed_output", low.AbstractState_keyed_output) ||
        !resolve(handle, "get_param_index", param_index) ||
        !resolve(handle, "get_input_pair_index", pair_index))
        return;
    CoolPropLibrary::Indices& i = low.index;
    i.HmassP = pair_index("HmassP_INPUTS");
    i.PT = pair_index("PT_INPUTS");
    i.PSmass = pair_index("PSmass_INPUTS");
    i.PQ = pair_index("PQ_INPUTS");
    // The output names are those the PropsSI path passes.
    i.T = param_index("T");
    i.Smass = param_index("S");
    i.Dmass = param_index("D");
    i.Hmass = param_index("H");
    i.Q = param_index("Q");
    i.viscosity = param_index("VISCOSITY");
    i.phase = param_index("Phase");
    const long all[] = {i.HmassP, i.PT,    i.PSmass, i.PQ,        i.T,    i.Smass,
                        i.Dmass,  i.Hmass, i.Q,      i.viscosity, i.phase};
    if (!std::all_of(std::begin(all), std::end(all), [](long v) { return v >= 0; })) {
        low.take_error();  // an unknown name leaves its complaint in the error slot
        return;
    }
    lib = low;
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
        resolve_low_level(handle, lib);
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

namespace {

std::atomic<std::uint64_t> next_serial{1};

// Names CoolProp's phase index stands for, in the order of its `phases`
// enumeration; PhaseSI answers with the same words.
constexpr std::array<std::string_view, 9> PHASE_NAMES = {
    "liquid", "supercritical", "supercritical_gas", "supercritical_liquid", "critical_point",
    "gas",    "twophase",      "unknown",           "not_imposed"};

// A plain fluid name: no "BACKEND::" prefix, mixture or concentration syntax,
// which PropsSI parses itself and the low-level factory would not.
bool plain_fluid_name(std::string_view name) {
    return !name.empty() && name.find_first_of(":[]&%|") == std::string_view::npos;
}

std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

std::string generic_reason(std::string_view output, const std::string& fluid, const char* name1,
                           double prop1, const char* name2, double prop2) {
    return "CoolProp could not compute " + std::string(output) + " of " + fluid + " at " + name1 +
           " = " + format_shortest(prop1) + ", " + name2 + " = " + format_shortest(prop2) + ".";
}

}  // namespace

struct CoolPropBackend::Session {
    explicit Session(std::thread::id id) : thread(id) {}

    std::thread::id thread;
    long handle = -1;  // -1: this thread uses PropsSI
    std::array<char, MESSAGE_BUFFER> message{};
    // The inputs the handle was last updated to at (P, h), so that a viscosity
    // asked of a remembered state needs no new flash.
    bool at_ph = false;
    std::uint64_t at_P = 0, at_h = 0;

    // Remembered evaluations, keyed on the exact bits of their inputs, so that
    // what comes back is what a new evaluation gives, failures included.
    struct StateEntry {
        std::uint64_t P = 0, h = 0;
        bool viscosity_read = false;
        bool from_props = false;  // the handle failed; PropsSI answered
        RawPh raw;
        std::string error;  // non-empty: the evaluation failed with this text
    };
    struct EnthalpyEntry {
        long pair = -1;
        std::uint64_t a = 0, b = 0;
        double h_J_kg = 0.0;
        std::string error;
    };
    template <typename Entry>
    struct Memo {
        std::array<Entry, MEMO_SIZE> entries{};
        int filled = 0;
        int next = 0;
        Entry& make_room() {
            Entry& e = entries[static_cast<std::size_t>(next)];
            next = (next + 1) % MEMO_SIZE;
            filled = std::min(filled + 1, MEMO_SIZE);
            return e;
        }
    };
    Memo<StateEntry> states;
    Memo<EnthalpyEntry> enthalpies;
};

namespace {

// The session of the backend this thread used last, so that the common case
// (one backend evaluated over and over on one thread) takes no lock.
struct LastSession {
    std::uint64_t serial = 0;
    void* session = nullptr;
};
thread_local LastSession last_session;

}  // namespace

CoolPropBackend::CoolPropBackend(std::string fluid_name, CoolPropInterface api)
    : fluid(std::move(fluid_name)), lib_(&coolprop_library()), serial_(next_serial++) {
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

    // The constructing thread's handle is made now: a fluid the low-level
    // factory refuses is served through PropsSI instead.
    if (api == CoolPropInterface::automatic && lib_->has_low_level() && plain_fluid_name(fluid)) {
        low_level_ = true;
        low_level_ = session().handle >= 0;
    }
}

CoolPropBackend::~CoolPropBackend() {
    for (const auto& s : sessions_)
        if (s->handle >= 0) {
            long errcode = 0;
            lib_->AbstractState_free(s->handle, &errcode, s->message.data(), MESSAGE_BUFFER);
        }
    if (last_session.serial == serial_)
        last_session = {};
}

CoolPropBackend::Session& CoolPropBackend::session() const {
    if (last_session.serial == serial_)
        return *static_cast<Session*>(last_session.session);
    const std::thread::id id = std::this_thread::get_id();
    Session* found = nullptr;
    {
        const std::lock_guard lock(sessions_mutex_);
        for (const auto& s : sessions_)
            if (s->thread == id)
                found = s.get();
        if (!found) {
            found = sessions_.emplace_back(std::make_unique<Session>(id)).get();
            // Handles are never shared between threads: each gets its own.
            long errcode = 0;
            const long handle = lib_->AbstractState_factory("HEOS", fluid.c_str(), &errcode,
                                                            found->message.data(), MESSAGE_BUFFER);
            found->handle = errcode == 0 ? handle : -1;
        }
    }
    last_session = {serial_, found};
    return *found;
}

namespace {
// CoolProp's high-level calls report through one process-wide error slot: a
// call and the reading of its reason must not interleave with another thread's.
std::mutex& high_level_mutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

std::optional<double> CoolPropBackend::try_props(const char* output, const char* name1,
                                                 double prop1, const char* name2, double prop2,
                                                 std::string* error) const {
    const std::lock_guard lock(high_level_mutex());
    const double value = lib_->PropsSI(output, name1, prop1, name2, prop2, fluid.c_str());
    if (std::isfinite(value))
        return value;
    // The error slot is process-wide: read it right away, also when the caller
    // falls back, so that no stale reason outlives its call.
    std::string reason = lib_->take_error();
    if (error)
        *error = reason.empty() ? generic_reason(output, fluid, name1, prop1, name2, prop2)
                                : std::move(reason);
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
    const std::lock_guard lock(high_level_mutex());
    const long ok = lib_->PhaseSI("P", P_Pa, "H", h_J_kg, fluid.c_str(), text.data(), PHASE_BUFFER);
    text.back() = '\0';
    const std::string_view label(text.data());
    if (ok != 1 || label.starts_with("unknown")) {
        lib_->take_error();
        return "unknown";
    }
    return intern_phase(remove_all(std::string(label), "phase_"));
}

// Five PropsSI calls and PhaseSI, each a fresh flash of the same inputs.
CoolPropBackend::RawPh CoolPropBackend::raw_ph_high_level(double P, double h,
                                                          bool with_viscosity) const {
    RawPh raw;
    raw.T_K = props("T", "P", P, "H", h);
    raw.s_J_kgK = props("S", "P", P, "H", h);
    raw.rho_kg_m3 = props("D", "P", P, "H", h);
    if (with_viscosity)
        raw.mu_Pa_s = try_props("VISCOSITY", "P", P, "H", h, nullptr);
    raw.phase = phase(P, h);
    raw.Q = try_props("Q", "P", P, "H", h, nullptr);
    return raw;
}

// One update of this thread's handle, then the outputs one key at a time.
CoolPropBackend::RawPh CoolPropBackend::raw_ph(double P, double h, bool with_viscosity) const {
    if (!low_level_)
        return raw_ph_high_level(P, h, with_viscosity);
    Session& s = session();
    if (s.handle < 0)
        return raw_ph_high_level(P, h, with_viscosity);
    const CoolPropLibrary::Indices& key = lib_->index;

    auto update = [&](std::uint64_t kP, std::uint64_t kh) {
        long errcode = 0;
        lib_->AbstractState_update(s.handle, key.HmassP, h, P, &errcode, s.message.data(),
                                   MESSAGE_BUFFER);
        s.at_ph = errcode == 0;
        s.at_P = kP;
        s.at_h = kh;
        return s.at_ph;
    };
    auto read = [&](long param) -> std::optional<double> {
        long errcode = 0;
        const double v = lib_->AbstractState_keyed_output(s.handle, param, &errcode,
                                                          s.message.data(), MESSAGE_BUFFER);
        if (errcode != 0 || !std::isfinite(v))
            return std::nullopt;
        return v;
    };
    auto read_viscosity = [&](Session::StateEntry& e) {
        if (e.from_props)
            e.raw.mu_Pa_s = try_props("VISCOSITY", "P", P, "H", h, nullptr);
        else if ((s.at_ph && s.at_P == e.P && s.at_h == e.h) || update(e.P, e.h))
            e.raw.mu_Pa_s = read(key.viscosity);
        e.viscosity_read = true;
    };

    const std::uint64_t kP = bits(P), kh = bits(h);
    for (int i = 0; i < s.states.filled; ++i) {
        Session::StateEntry& e = s.states.entries[static_cast<std::size_t>(i)];
        if (e.P != kP || e.h != kh)
            continue;
        if (!e.error.empty())
            throw ValueError(e.error);
        if (with_viscosity && !e.viscosity_read)
            read_viscosity(e);
        return e.raw;
    }

    // Filled here and remembered whole, failures included.
    Session::StateEntry e;
    e.P = kP;
    e.h = kh;
    bool ok = update(kP, kh);
    for (auto [param, out] : {std::pair{key.T, &e.raw.T_K},
                              {key.Smass, &e.raw.s_J_kgK},
                              {key.Dmass, &e.raw.rho_kg_m3}}) {
        if (!ok)
            break;
        const auto v = read(param);
        ok = v.has_value();
        *out = v.value_or(0.0);
    }
    if (ok) {
        e.raw.Q = read(key.Q);
        const auto phase_index = read(key.phase);
        const bool known = phase_index && *phase_index >= 0.0 &&
                           *phase_index < static_cast<double>(PHASE_NAMES.size());
        e.raw.phase = known ? PHASE_NAMES[static_cast<std::size_t>(*phase_index)] : "unknown";
        if (with_viscosity)
            read_viscosity(e);
    } else {
        // A handle carries state from its earlier updates, and near the
        // saturation line CoolProp's phase checks can then fail differently
        // (or, in principle, not at all) where a fresh flash fails. Failures
        // are rare enough to ask PropsSI for the verdict, so that what the
        // caller sees, the text included, is exactly the PropsSI path's.
        e.from_props = true;
        try {
            e.raw = raw_ph_high_level(P, h, with_viscosity);
            e.viscosity_read = with_viscosity;
        } catch (const ValueError& failure) {
            e.error = failure.what();
        }
    }
    const Session::StateEntry& kept = s.states.make_room() = std::move(e);
    if (!kept.error.empty())
        throw ValueError(kept.error);
    return kept.raw;
}

ThermoState CoolPropBackend::state_from(double P_kPa, double h_kJ_kg, const RawPh& raw) const {
    // A fluid without a viscosity model still yields a state.
    const double mu = std::max(raw.mu_Pa_s.value_or(1e-05), 1e-12);
    // CoolProp reports single-phase states with qualities outside 0 to 1 (-1);
    // only a value within rounding of the two-phase range counts.
    std::optional<double> x;
    if (raw.Q && *raw.Q >= -1e-07 && *raw.Q <= 1.0000001)
        x = std::clamp(*raw.Q, 0.0, 1.0);
    return {P_kPa,
            raw.T_K - 273.15,
            h_kJ_kg,
            raw.s_J_kgK / 1000.0,
            raw.rho_kg_m3,
            1.0 / std::max(raw.rho_kg_m3, 1e-12),
            x,
            raw.phase,
            mu};
}

ThermoState CoolPropBackend::state_ph(double P_kPa, double h_kJ_kg) const {
    const double P = std::max(P_kPa, 1e-06) * 1000.0;
    return state_from(P_kPa, h_kJ_kg, raw_ph(P, h_kJ_kg * 1000.0, true));
}

ThermoState CoolPropBackend::state_ph_without_viscosity(double P_kPa, double h_kJ_kg) const {
    const double P = std::max(P_kPa, 1e-06) * 1000.0;
    ThermoState state = state_from(P_kPa, h_kJ_kg, raw_ph(P, h_kJ_kg * 1000.0, false));
    state.mu_Pa_s = std::numeric_limits<double>::quiet_NaN();
    return state;
}

double CoolPropBackend::enthalpy(long pair, const char* name2, double P, double value2) const {
    Session* s = low_level_ ? &session() : nullptr;
    if (!s || s->handle < 0)
        return props("H", "P", P, name2, value2);

    const std::uint64_t a = bits(P), b = bits(value2);
    for (int i = 0; i < s->enthalpies.filled; ++i) {
        const Session::EnthalpyEntry& e = s->enthalpies.entries[static_cast<std::size_t>(i)];
        if (e.pair != pair || e.a != a || e.b != b)
            continue;
        if (!e.error.empty())
            throw ValueError(e.error);
        return e.h_J_kg;
    }
    long errcode = 0;
    lib_->AbstractState_update(s->handle, pair, P, value2, &errcode, s->message.data(),
                               MESSAGE_BUFFER);
    s->at_ph = false;
    double h = 0.0;
    if (errcode == 0)
        h = lib_->AbstractState_keyed_output(s->handle, lib_->index.Hmass, &errcode,
                                             s->message.data(), MESSAGE_BUFFER);
    Session::EnthalpyEntry e{pair, a, b, h, {}};
    if (errcode != 0 || !std::isfinite(h)) {
        // As for states: PropsSI gives the verdict on a failure.
        std::string error;
        if (const auto value = try_props("H", "P", P, name2, value2, &error))
            e.h_J_kg = *value;
        else
            e.error = std::move(error);
    }
    const Session::EnthalpyEntry& kept = s->enthalpies.make_room() = std::move(e);
    if (!kept.error.empty())
        throw ValueError(kept.error);
    return kept.h_J_kg;
}

double CoolPropBackend::h_pt(double P_kPa, double T_C) const {
    return enthalpy(lib_->index.PT, "T", P_kPa * 1000.0, T_C + 273.15) / 1000.0;
}

double CoolPropBackend::h_ps(double P_kPa, double s_kJ_kgK) const {
    return enthalpy(lib_->index.PSmass, "S", P_kPa * 1000.0, s_kJ_kgK * 1000.0) / 1000.0;
}

double CoolPropBackend::h_px(double P_kPa, double x) const {
    return enthalpy(lib_->index.PQ, "Q", P_kPa * 1000.0, std::clamp(x, 0.0, 1.0)) / 1000.0;
}

BoundsHint CoolPropBackend::bounds_hint() const {
    // The wide enthalpy range covers CoolProp's reference states of all fluids.
    return {{0.01, std::max(100000.0, 5.0 * Pcrit_kPa)}, {-30000.0, 30000.0}};
}

}  // namespace orvane
