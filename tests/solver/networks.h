#pragma once

// Small networks for the solver tests, built through the ordinary project
// operations as a user would draw them.

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "domain/model.h"
#include "families/model.h"
#include "properties/builtin_backends.h"
#include "solver/loop_merge.h"
#include "solver/solver.h"

namespace orvane::testing_networks {

using Props = std::initializer_list<std::pair<const char*, PropertyValue>>;

struct Net {
    Project p;

    explicit Net(const char* fluid = "Water", double mass_flow = 1.0)
        : p(ProjectInit{.fluid = std::string(fluid), .mass_flow_kg_s = mass_flow}) {}

    Component& add(const char* kind, Props props = {}, std::string name = {}) {
        Component& c = p.add_component(kind, 0.0, 0.0, std::move(name));
        for (const auto& [key, value] : props)
            c.properties.set(key, value);
        return c;
    }
    Connection& link(const Component& a, const Component& b, int from_port = 0, int to_port = 0) {
        return p.add_connection(a.id, from_port, b.id, to_port);
    }
    // Each outlet 0 to the next inlet 0.
    void chain(std::initializer_list<const Component*> parts) {
        const Component* prev = nullptr;
        for (const Component* c : parts) {
            if (prev)
                link(*prev, *c);
            prev = c;
        }
    }
    Connection& state(int n) {
        auto it = p.connections.begin();
        std::advance(it, n - 1);
        return *it;
    }
};

// Closed Rankine loop: boiler 500 °C, turbine to 10 kPa, condenser to
// saturated liquid, pump to 15000 kPa.
inline Net rankine(double mass_flow = 1.0) {
    Net n("Water", mass_flow);
    auto& boiler = n.add("Boiler", {{"T_out_C", 500.0}});
    auto& turbine = n.add("Turbine", {{"P_out_kPa", 10.0}, {"eta_isentropic", 0.88}});
    auto& condenser =
        n.add("Condenser", {{"outlet_mode", std::string("Quality")}, {"outlet_quality", 0.0}});
    auto& pump = n.add("Pump", {{"P_out_kPa", 15000.0}, {"eta_isentropic", 0.82}});
    n.chain({&boiler, &turbine, &condenser, &pump, &boiler});
    return n;
}

// The built-in models, whether or not CoolProp is installed, so that reference
// figures do not depend on the machine.
inline BackendFactory builtin_only() {
    return [](std::string_view fluid) -> std::unique_ptr<FluidBackend> {
        if (fluid == "Water")
            return std::make_unique<ApproxWaterBackend>();
        if (fluid == "Air")
            return std::make_unique<IdealGasBackend>("Air", 1.005, 0.28705, 1.82e-05);
        if (fluid == "Helium")
            return std::make_unique<IdealGasBackend>("Helium", 5.193, 2.077, 1.96e-05);
        if (fluid == "Sodium")
            return std::make_unique<IncompressibleLiquidBackend>("Sodium", 1.27, 850.0, 0.0003);
        return get_backend(fluid);
    };
}

}  // namespace orvane::testing_networks
