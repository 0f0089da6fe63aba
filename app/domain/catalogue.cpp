#include "domain/catalogue.h"

namespace orvane {
namespace {

// Builds a spec whose defaults follow the field order. Values are given in the
// same order as the fields.
ComponentSpec make_spec(std::string kind, std::string category, int inputs, int outputs,
                        std::vector<FieldSpec> fields, std::vector<PropertyValue> defaults,
                        std::string description) {
    ComponentSpec spec;
    spec.kind = std::move(kind);
    spec.category = std::move(category);
    spec.inputs = inputs;
    spec.outputs = outputs;
    for (std::size_t i = 0; i < fields.size(); ++i)
        spec.defaults.set(fields[i].key, defaults.at(i));
    spec.fields = std::move(fields);
    spec.description = std::move(description);
    return spec;
}

const std::vector<std::string> OUTLET_MODES_3 = {"Temperature", "Duty", "Quality"};

ComponentSpec heat_input_spec(std::string kind, double t_out_c, std::string description) {
    return make_spec(
        std::move(kind), "Heat Transfer", 1, 1,
        {F("pressure_drop_kPa", "Pressure drop", "kPa"),
         C("outlet_mode", "Outlet constraint", OUTLET_MODES_3),
         F("T_out_C", "Outlet temperature", "°C"), F("duty_kW", "Heat input", "kW"),
         F("outlet_quality", "Outlet quality", "0–1"), F("efficiency", "Thermal efficiency", "0–1"),
         F("mass_flow_kg_s", "Optional fixed mass flow", "kg/s",
           "Set to 0 to leave mass flow unconstrained.")},
        {0.0, std::string("Temperature"), t_out_c, 1000.0, 1.0, 1.0, 0.0}, std::move(description));
}

ComponentSpec heat_rejection_spec(std::string kind, std::string mode, std::string description) {
    return make_spec(std::move(kind), "Heat Transfer", 1, 1,
                     {F("pressure_drop_kPa", "Pressure drop", "kPa"),
                      C("outlet_mode", "Outlet constraint", OUTLET_MODES_3),
                      F("T_out_C", "Outlet temperature", "°C"), F("duty_kW", "Heat rejected", "kW"),
                      F("outlet_quality", "Outlet quality", "0–1")},
                     {0.0, std::move(mode), 30.0, 1000.0, 0.0}, std::move(description));
}

ComponentSpec machine_spec(std::string kind, double p_out_kpa, double eta,
                           std::string description) {
    return make_spec(std::move(kind), "Work", 1, 1,
                     {F("P_out_kPa", "Outlet pressure", "kPa"),
                      F("eta_isentropic", "Isentropic efficiency", "0–1")},
                     {p_out_kpa, eta}, std::move(description));
}

ComponentSpec flow_device_spec(std::string kind, double p_out_kpa, std::string description) {
    return make_spec(std::move(kind), "Flow Control", 1, 1,
                     {F("P_out_kPa", "Outlet pressure", "kPa"),
                      F("eta_isentropic", "Isentropic efficiency", "0–1"),
                      F("inlet_velocity_m_s", "Inlet velocity", "m/s")},
                     {p_out_kpa, 0.9, 0.0}, std::move(description));
}

ComponentSpecTable builtin_catalogue() {
    ComponentSpecTable t;
    t.register_spec(make_spec(
        "Source", "Boundary", 0, 1,
        {F("P_out_kPa", "Outlet pressure", "kPa"), F("T_out_C", "Outlet temperature", "°C"),
         F("mass_flow_kg_s", "Mass flow", "kg/s")},
        {100.0, 25.0, 1.0},
        "Imposes pressure, temperature, and mass flow at an open-system inlet."));
    t.register_spec(make_spec(
        "Sink", "Boundary", 1, 0, {}, {},
        "Open-system outlet boundary. It accepts the incoming state without adding a constraint."));
    t.register_spec(heat_input_spec(
        "Boiler", 500.0,
        "Adds heat to a stream. Can impose outlet temperature, heat duty, or vapor quality."));
    t.register_spec(heat_input_spec(
        "Evaporator", 120.0,
        "Evaporates or superheats a stream using temperature, duty, or quality as the outlet "
        "constraint."));
    t.register_spec(heat_input_spec("Heater", 300.0, "Generic single-stream heater."));
    t.register_spec(heat_rejection_spec("Condenser", "Quality",
                                        "Rejects heat and can impose a saturated-liquid outlet."));
    t.register_spec(heat_rejection_spec("Cooler", "Temperature", "Generic single-stream cooler."));
    t.register_spec(
        make_spec("Recuperator", "Heat Transfer", 2, 2,
                  {F("hot_pressure_drop_kPa", "Hot-side pressure drop", "kPa"),
                   F("cold_pressure_drop_kPa", "Cold-side pressure drop", "kPa"),
                   F("effectiveness", "Effectiveness", "0–1")},
                  {10.0, 10.0, 0.8},
                  "Same-fluid two-stream recuperator with separate hot/cold pressure losses, mass "
                  "conservation, and an effectiveness-based energy balance."));
    t.register_spec(make_spec(
        "Heat Exchanger", "Heat Transfer", 1, 1,
        {F("pressure_drop_kPa", "Pressure drop", "kPa"),
         C("outlet_mode", "Outlet constraint", {"Temperature", "Duty"}),
         F("T_out_C", "Outlet temperature", "°C"),
         F("duty_kW", "Heat transfer (+ adds heat)", "kW"),
         F("effectiveness", "Effectiveness", "0–1",
           "Stored for design documentation; a second-stream model is not required for the "
           "single-stream equation mode.")},
        {10.0, std::string("Temperature"), 200.0, 1000.0, 0.85},
        "Single-stream heat-exchanger representation for architecture studies. Use duty or "
        "outlet temperature."));
    t.register_spec(machine_spec("Turbine", 10.0, 0.88,
                                 "Expands a stream to a specified outlet pressure and produces "
                                 "shaft work."));
    t.register_spec(machine_spec("Pump", 1000.0, 0.82,
                                 "Raises liquid pressure using an isentropic-efficiency model."));
    t.register_spec(machine_spec("Compressor", 1000.0, 0.82,
                                 "Raises gas pressure using an isentropic-efficiency model."));
    t.register_spec(make_spec("Throttle", "Flow Control", 1, 1,
                              {F("P_out_kPa", "Outlet pressure", "kPa")}, {100.0},
                              "Isenthalpic expansion valve or throttle."));
    t.register_spec(make_spec(
        "Pipe", "Transport", 1, 1,
        {C("pressure_model", "Pressure-loss model", {"Specified", "Darcy-Weisbach"}),
         F("pressure_drop_kPa", "Specified pressure drop", "kPa"),
         F("length_m", "Physical length", "m"), F("diameter_m", "Inside diameter", "m"),
         F("roughness_m", "Absolute roughness", "m"),
         F("minor_loss_K", "Minor-loss coefficient ΣK"), F("heat_loss_kW", "Heat loss", "kW"),
         F("elevation_change_m", "Elevation change Δz (outlet − inlet)", "m",
           "Positive when the outlet is higher than the inlet. Adds the static head ρ·g·Δz to the "
           "pressure balance (a riser loses pressure, a downcomer recovers it) and the "
           "potential-energy term g·Δz to the energy balance. Applied in both pressure-loss "
           "models.")},
        {std::string("Specified"), 10.0, 10.0, 0.05, 4.5e-05, 0.0, 0.0, 0.0},
        "Pipe with independent physical length, diameter, roughness, bends/minor losses, heat "
        "loss, and elevation change. Canvas length is only schematic."));
    t.register_spec(make_spec(
        "Bend", "Transport", 1, 1,
        {C("loss_model", "Loss model", {"Specified K", "Computed from geometry"},
           "Specified K imposes the coefficient directly. Computed from geometry derives K from "
           "the bend angle, diameter, roughness, and the flow's own Reynolds number using the "
           "Crane equivalent-length method (K = f * Le/D)."),
         F("minor_loss_K", "Minor-loss coefficient K", "", "Used in Specified K mode."),
         F("angle_deg", "Bend angle", "deg",
           "Used in Computed mode. 45/90/180 map to Le/D = 16/30/50 (Crane TP-410 standard "
           "elbows); other angles interpolate."),
         F("diameter_m", "Inside diameter", "m"),
         F("roughness_m", "Absolute roughness", "m",
           "Used in Computed mode for the friction factor.")},
        {std::string("Specified K"), 0.3, 90.0, 0.05, 4.5e-05},
        "Adiabatic fitting representing a physical elbow or turn. Applies a minor-loss pressure "
        "drop K*rho*V^2/2 at the connection's mass flow; an ordinary schematic corner alone adds "
        "no loss. K can be imposed directly or computed from the bend's geometry and "
        "roughness."));
    t.register_spec(flow_device_spec(
        "Nozzle", 100.0,
        "Converts enthalpy into velocity while expanding to a specified pressure."));
    t.register_spec(flow_device_spec(
        "Diffuser", 300.0,
        "Converts velocity into pressure using an isentropic-efficiency representation."));
    t.register_spec(make_spec("Mixer", "Junction", 2, 1,
                              {F("pressure_drop_kPa", "Outlet pressure loss", "kPa")}, {0.0},
                              "Adiabatic two-inlet mixer with mass and energy conservation."));
    t.register_spec(make_spec("Splitter", "Junction", 1, 2,
                              {F("split_fraction", "Flow fraction to outlet 1", "0–1"),
                               F("pressure_drop_kPa", "Outlet pressure loss", "kPa")},
                              {0.5, 0.0},
                              "One-inlet, two-outlet splitter with specified mass-flow fraction."));
    t.register_spec(make_spec("Smiley Face", "Annotation", 0, 0, {}, {},
                              "A friendly face to drag around the workspace. Ignored by the "
                              "solver."));
    return t;
}

}  // namespace

FieldSpec F(std::string key, std::string label, std::string unit, std::string help) {
    return FieldSpec{std::move(key), std::move(label), "float", std::move(unit), {},
                     std::move(help)};
}

FieldSpec T(std::string key, std::string label, std::string help) {
    return FieldSpec{std::move(key), std::move(label), "text", {}, {}, std::move(help)};
}

FieldSpec C(std::string key, std::string label, std::vector<std::string> choices,
            std::string help) {
    return FieldSpec{std::move(key),     std::move(label), "choice", {},
                     std::move(choices), std::move(help)};
}

const ComponentSpec& ComponentSpecTable::at(std::string_view kind) const {
    if (const auto* spec = specs_.get(kind))
        return *spec;
    throw KeyError(std::string(kind), "Unknown component kind '" + std::string(kind) + "'.");
}

void ComponentSpecTable::register_spec(ComponentSpec spec) {
    const std::string kind = spec.kind;
    specs_.set(kind, std::move(spec));
}

ComponentSpecTable COMPONENT_SPECS = builtin_catalogue();

const std::set<std::string> DECORATIVE_KINDS = {"Smiley Face"};

void register_spec(ComponentSpec spec) {
    COMPONENT_SPECS.register_spec(std::move(spec));
}

std::vector<std::string> categories() {
    std::vector<std::string> out;
    for (const auto& [kind, spec] : COMPONENT_SPECS) {
        if (std::find(out.begin(), out.end(), spec.category) == out.end())
            out.push_back(spec.category);
    }
    return out;
}

std::vector<std::string> kinds_in_category(std::string_view category) {
    std::vector<std::string> out;
    for (const auto& [kind, spec] : COMPONENT_SPECS)
        if (spec.category == category)
            out.push_back(kind);
    return out;
}

}  // namespace orvane
