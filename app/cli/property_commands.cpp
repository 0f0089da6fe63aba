#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>

#include "cli/commands.h"
#include "common/json.h"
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

double parse_number(const std::string& option, const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        throw UsageError{option + " needs a finite number, not '" + text + "'."};
    return value;
}

// A number the JSON reader of any consumer understands: non-finite becomes null.
JsonValue finite_or_null(const JsonValue& value) {
    if (value.is_double() && !std::isfinite(value.as_double()))
        return nullptr;
    return value;
}

int run_state(const Args& args) {
    if (args.empty() || args[0].starts_with("--"))
        throw UsageError{"state needs a fluid name first."};
    const std::string& fluid = args[0];
    std::optional<double> P;
    std::optional<std::pair<std::string, double>> second;  // the option and its value
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (option != "--P" && option != "--T" && option != "--h" && option != "--s" &&
            option != "--x")
            throw UsageError{"Unknown option '" + option + "'."};
        if (i + 1 >= args.size())
            throw UsageError{option + " needs a value."};
        const double value = parse_number(option, args[i + 1]);
        if (option == "--P") {
            if (P)
                throw UsageError{"--P is given twice."};
            P = value;
        } else {
            if (second)
                throw UsageError{"Give only one of --T, --h, --s and --x."};
            second.emplace(option, value);
        }
    }
    if (!P)
        throw UsageError{"state needs the pressure --P in kPa."};
    if (!second)
        throw UsageError{"state needs one of --T, --h, --s and --x."};

    const auto backend = get_backend(fluid);
    const auto& [option, value] = *second;
    ThermoState state;
    if (option == "--T")
        state = backend->state_pt(*P, value);
    else if (option == "--h")
        state = backend->state_ph(*P, value);
    else if (option == "--s")
        state = backend->state_ph(*P, backend->h_ps(*P, value));
    else
        state = backend->state_ph(*P, backend->h_px(*P, value));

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
