/*
 * Lists the fluids and computes one thermodynamic state from a pressure and a second property,
 * printed as JSON. For a state, the options are read and checked first, then the fluid's backend
 * is looked up, and the chosen second property decides which backend calls lead to the state. The
 * typed texts are kept beside the parsed numbers, so that a failure can quote the inputs as given
 * and add a reason only where one can be put in plain words.
 */
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/commands.h"
#include "common/json.h"
#include "common/number_format.h"
#include "properties/coolprop_backend.h"
#include "properties/properties.h"

namespace orvane::cli {
namespace {

int run_fluids(const Args& args) {
    if (!args.empty())
        throw UsageError{"fluids takes no arguments."};
    for (const auto& name : available_fluids())
        std::cout << name << '\n';
    return EXIT_OK;
}

// The whole text has to be a number: "12abc" stops short of the end, "1e999" is out of range, and
// "inf" parses but is not finite. from_chars ignores the locale, so the decimal sign is a point on
// every system, and it accepts neither leading blanks nor a plus sign.
double parse_number(const std::string& option, const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        throw UsageError{option + " needs a finite number, not '" + text + "'."};
    return value;
}

// The inputs as the user typed them, with units: "P = 100 kPa and T = 20 °C".
std::string inputs_text(const std::string& P_text, const std::string& option,
                        const std::string& value_text) {
    // Drops the two dashes, so "--T" reads "T". A quality has no unit and passes through the
    // branches below unchanged.
    std::string second = option.substr(2) + " = " + value_text;
    if (option == "--T")
        second += " \u00b0C";
    else if (option == "--h")
        second += " kJ/kg";
    else if (option == "--s")
        second += " kJ/(kg\u00b7K)";
    return "P = " + P_text + " kPa and " + second;
}

// Why a property model gave no state, in words a user can act on, or nothing
// where the model's own text would not help. The built-in models' texts are
// already plain sentences; CoolProp's name its internal routines and give
// values in SI units, so only two kinds of its reasons are passed on, in words.
std::optional<std::string> plain_reason(const FluidBackend& backend, const std::string& option,
                                        const std::string& raw) {
    // The kind of backend decides how its text is treated: CoolProp's is searched for known
    // phrases, any other is reworded slightly and passed on.
    const auto* coolprop = dynamic_cast<const CoolPropBackend*>(&backend);
    if (!coolprop) {
        std::string reason = raw;
        // The reason is placed after a colon in run_state's sentence, which adds its own full
        // stop. "Pressure is too low." therefore becomes "pressure is too low".
        if (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        if (!reason.empty())
            reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        return reason.empty() ? std::nullopt : std::optional(reason);
    }
    auto says = [&](std::string_view part) { return raw.find(part) != std::string::npos; };
    // Tested before the range phrases so that a quality above the critical pressure gets the more
    // telling answer, with the limit in kPa.
    if (option == "--x" && says("critical point"))
        return "there is no two-phase state above its critical pressure of " +
               clean_number(coolprop->Pcrit_kPa) + " kPa";
    for (std::string_view part : {"out of range", "bounds are", "melting line", "below the minimum",
                                  "above the maximum", "must be in range"})
        if (says(part))
            return std::string("the inputs lie outside the range of CoolProp's model");
    return std::nullopt;
}

// A number the JSON reader of any consumer understands: non-finite becomes null.
JsonValue finite_or_null(const JsonValue& value) {
    // JSON has no way to write NaN or infinity, so a single such property would make the whole
    // document unreadable.
    if (value.is_double() && !std::isfinite(value.as_double()))
        return nullptr;
    return value;
}

// Takes the fluid name first, then option and value pairs in any order. One pressure and exactly
// one second property are required.
int run_state(const Args& args) {
    if (args.empty() || args[0].starts_with("--"))
        throw UsageError{"state needs a fluid name first."};
    const std::string& fluid = args[0];
    std::optional<double> P;
    std::string P_text;
    std::optional<std::pair<std::string, double>> second;  // the option and its value
    std::string second_text;
    // Steps over pairs, so values sit in fixed places and are never looked at as options; "--T
    // -10" is read as minus ten degrees.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (option != "--P" && option != "--T" && option != "--h" && option != "--s" &&
            option != "--x")
            throw UsageError{"Unknown option '" + option + "'."};
        if (i + 1 >= args.size())
            throw UsageError{option + " needs a value."};
        const std::string& text = args[i + 1];
        const double value = parse_number(option, text);
        if (option == "--P") {
            if (P)
                throw UsageError{"--P is given twice."};
            if (value <= 0.0)
                throw UsageError{"--P needs an absolute pressure above 0 kPa, not '" + text + "'."};
            P = value;
            P_text = text;
        } else {
            // One slot serves all four options, so "--T 20 --T 30" is refused just like "--T 20
            // --h 100".
            if (second)
                throw UsageError{"Give only one of --T, --h, --s and --x."};
            if (option == "--x" && !(value >= 0.0 && value <= 1.0))
                throw UsageError{"--x needs a quality from 0 to 1, not '" + text + "'."};
            // Absolute zero itself is refused too, whereas the quality limits 0 and 1 above are
            // both accepted.
            if (option == "--T" && value <= -273.15)
                throw UsageError{"--T needs a temperature above -273.15 \u00b0C, not '" + text +
                                 "'."};
            second.emplace(option, value);
            second_text = text;
        }
    }
    if (!P)
        throw UsageError{"state needs the pressure --P in kPa."};
    if (!second)
        throw UsageError{"state needs one of --T, --h, --s and --x."};

    std::unique_ptr<FluidBackend> backend;
    try {
        backend = get_backend(fluid);
    } catch (const ValueError& e) {
        throw UsageError{e.what()};  // a fluid name is part of the usage, as an example id is
    }
    const auto& [option, value] = *second;
    ThermoState state;
    try {
        // Temperature and enthalpy go straight to a state. Entropy and quality are first turned
        // into an enthalpy at the same pressure, and state_ph then gives the state. An error in
        // either step lands in the handler below.
        if (option == "--T")
            state = backend->state_pt(*P, value);
        else if (option == "--h")
            state = backend->state_ph(*P, value);
        else if (option == "--s")
            state = backend->state_ph(*P, backend->h_ps(*P, value));
        else
            state = backend->state_ph(*P, backend->h_px(*P, value));
    } catch (const ValueError& e) {
        // If no plain reason is found, the sentence ends after the inputs and the model's own text
        // is left out.
        const auto reason = plain_reason(*backend, option, e.what());
        throw ValueError("Could not compute the state of " + fluid + " at " +
                         inputs_text(P_text, option, second_text) +
                         (reason ? ": " + *reason : std::string()) + ".");
    }

    JsonObject out;
    for (const auto& [key, field] : state.as_dict())
        out.set(key, finite_or_null(field));
    out.set("backend", backend->name);
    std::cout << write_json(JsonValue(std::move(out))) << '\n';
    return EXIT_OK;
}

}  // namespace

std::vector<Command> property_commands() {
    return {
        {"fluids", "orvane-cli fluids", run_fluids},
        {"state", "orvane-cli state FLUID --P KPA (--T C | --h KJKG | --s KJKGK | --x Q)",
         run_state},
    };
}

}  // namespace orvane::cli
