/*
 * Builds ready-made projects in code: the worked examples, three samples and two generators whose
 * length the caller picks. A builder opens a project with start, drops components on the canvas
 * with place or put, joins their ports with link, stream or chain, and returns the project
 * unsolved. It keeps references to components while adding more, so it relies on the project
 * leaving earlier components where they are in memory. The tables EXAMPLES and SAMPLES pair ids
 * and texts with the builders, and find_example looks up both.
 */
#include "domain/examples.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "properties/coolprop_backend.h"

namespace orvane::examples {
namespace {

using Props = std::initializer_list<std::pair<const char*, PropertyValue>>;

// Grid steps may be fractions: gx = 0 lands on 120 and gx = 1 one GRID_X further right, while gy =
// 0.5 in pos_y puts a component halfway between two rows, as the recuperators use.
double pos_x(double gx) {
    return 120.0 + GRID_X * gx;
}
double pos_y(double gy) {
    return 110.0 + GRID_Y * gy;
}

// Adds a component at an absolute canvas position and overwrites the listed
// properties; the rest keep the catalogue defaults.
Component& put(Project& p, const char* kind, const char* name, double x, double y, Props props) {
    Component& c = p.add_component(kind, x, y, name);
    // The list's storage lasts no longer than the caller's full expression, so its values go into
    // the component here and the list must not be kept.
    for (const auto& [key, value] : props)
        c.properties.set(key, value);
    return c;
}

// Adds a component at a grid position of the worked-example layout.
Component& place(Project& p, const char* kind, const char* name, double gx, double gy,
                 Props props) {
    return put(p, kind, name, pos_x(gx), pos_y(gy), props);
}

// Ports count from 0, and the defaults suit components with one inlet and one outlet. Splitters,
// mixers and exchangers need their port numbers spelled out.
void link(Project& p, const Component& from, const Component& to, int from_port = 0,
          int to_port = 0) {
    p.add_connection(from.id, from_port, to.id, to_port);
}

// The same call as link, but the new connection is handed back so that a builder can pin a
// property of that stream. The coupled loops use it to fix an exchanger's outlet state.
Connection& stream(Project& p, const Component& from, const Component& to, int from_port = 0,
                   int to_port = 0) {
    return p.add_connection(from.id, from_port, to.id, to_port);
}

// Joins the components in a chain, each outlet 0 to the next inlet 0.
void chain(Project& p, std::initializer_list<const Component*> parts) {
    // n parts give n - 1 links, so a closed loop names its first component again at the end: A, B,
    // C, A joins A to B, B to C and C to A. An empty list or a single part adds nothing.
    const Component* prev = nullptr;
    for (const Component* c : parts) {
        if (prev)
            link(p, *prev, *c);
        prev = c;
    }
}

// Fluid and mass flow describe the project's first loop, the one active_loop() returns until
// another is added. Designated initialisers have to follow the order in which the members are
// declared.
Project start(const char* title, const char* fluid, double mass_flow, const char* notes) {
    return Project({.title = title, .fluid = fluid, .notes = notes, .mass_flow_kg_s = mass_flow});
}

// These texts are option values, so they have to match the spelling the component kinds know. They
// are filled at start-up, which means no builder may run from another file's static initialiser.
const std::string TEMPERATURE = "Temperature";
const std::string MIN_DT = "Minimum temperature difference";
const std::string BALANCE_ONLY = "Balance only";
const std::string QUALITY = "Quality";
const std::string DUTY = "Duty";
const std::string DARCY = "Darcy-Weisbach";

}  // namespace

// Two machines set the pressures: the pump lifts the water to 8000 kPa and the turbine lets it
// down to 8 kPa. With no drop in the boiler and the condenser, each level holds from one machine
// to the next.
Project build_t1_ideal_rankine() {
    Project p = start("Ideal Rankine Cycle (verified T1)", "Water", 1.2,
                      "Hand-verified system T1: isentropic turbine and pump, 8 MPa / 8 kPa, 480 "
                      "degC throttle temperature. See docs/verification.");
    auto& boiler =
        place(p, "Boiler", "Boiler", 0, 0,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 480.0}});
    auto& turbine =
        place(p, "Turbine", "Turbine", 1, 0, {{"P_out_kPa", 8.0}, {"eta_isentropic", 1.0}});
    // An outlet quality of 0 is saturated liquid, so the pump draws no vapour.
    auto& condenser =
        place(p, "Condenser", "Condenser", 1, 1,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& pump = place(p, "Pump", "Pump", 0, 1, {{"P_out_kPa", 8000.0}, {"eta_isentropic", 1.0}});
    chain(p, {&boiler, &turbine, &condenser, &pump, &boiler});
    return p;
}

// The losses shift the pressures between the machines. The pump delivers 12000 kPa, of which 12000
// - 150 = 11850 kPa reaches the turbine, and the turbine's 7 kPa shrinks to 7 - 2 = 5 kPa at the
// pump inlet.
Project build_t2_real_rankine() {
    Project p =
        start("Superheated Rankine with Losses (verified T2)", "Water", 35.0,
              "Hand-verified system T2: eta_t 0.87, eta_p 0.80, boiler dP 150 kPa, condenser "
              "dP 2 kPa, 12 MPa / 540 degC / 7 kPa (~40 MW plant).");
    auto& boiler =
        place(p, "Boiler", "Boiler", 0, 0,
              {{"pressure_drop_kPa", 150.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 540.0}});
    auto& turbine =
        place(p, "Turbine", "Turbine", 1, 0, {{"P_out_kPa", 7.0}, {"eta_isentropic", 0.87}});
    auto& condenser =
        place(p, "Condenser", "Condenser", 1, 1,
              {{"pressure_drop_kPa", 2.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& pump = place(p, "Pump", "Pump", 0, 1, {{"P_out_kPa", 12000.0}, {"eta_isentropic", 0.8}});
    chain(p, {&boiler, &turbine, &condenser, &pump, &boiler});
    return p;
}

// Expansion happens in two steps with heating in between. The HP turbine ends at 1500 kPa, the
// reheater loses 30 kPa, and the LP turbine takes over at 1470 kPa and 500 degC and goes down to 6
// kPa.
Project build_t3_reheat_rankine() {
    Project p =
        start("Reheat Rankine Cycle (verified T3)", "Water", 15.0,
              "Hand-verified system T3: HP turbine to 1.5 MPa, reheat to 500 degC, LP turbine "
              "to 6 kPa, 10 MPa boiler.");
    auto& boiler =
        place(p, "Boiler", "Boiler", 0, 0,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 520.0}});
    auto& hp =
        place(p, "Turbine", "HP Turbine", 1, 0, {{"P_out_kPa", 1500.0}, {"eta_isentropic", 0.9}});
    auto& reheater =
        place(p, "Heater", "Reheater", 2, 0,
              {{"pressure_drop_kPa", 30.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 500.0}});
    auto& lp =
        place(p, "Turbine", "LP Turbine", 3, 0, {{"P_out_kPa", 6.0}, {"eta_isentropic", 0.88}});
    auto& condenser =
        place(p, "Condenser", "Condenser", 3, 1,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& pump = place(p, "Pump", "Pump", 0, 1, {{"P_out_kPa", 10000.0}, {"eta_isentropic", 0.85}});
    chain(p, {&boiler, &hp, &reheater, &lp, &condenser, &pump, &boiler});
    return p;
}

Project build_t4_regenerative_rankine() {
    Project p =
        start("Regenerative Rankine, Open FWH (verified T4)", "Water", 20.0,
              "Hand-verified system T4: 18% extraction at 0.8 MPa to an open feedwater heater "
              "(Mixer); exercises Splitter and Mixer.");
    auto& boiler =
        place(p, "Boiler", "Boiler", 0, 0,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 500.0}});
    auto& hp =
        place(p, "Turbine", "HP Turbine", 1, 0, {{"P_out_kPa", 800.0}, {"eta_isentropic", 0.87}});
    auto& split = place(p, "Splitter", "Extraction Split", 2, 0,
                        {{"split_fraction", 0.18}, {"pressure_drop_kPa", 0.0}});
    auto& lp =
        place(p, "Turbine", "LP Turbine", 3, 0, {{"P_out_kPa", 7.5}, {"eta_isentropic", 0.87}});
    auto& condenser =
        place(p, "Condenser", "Condenser", 3, 1,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    // The condensate pump stops at 800 kPa, the HP turbine's outlet pressure. As the splitter
    // loses nothing, both mixer inlets arrive at the same pressure; a change to one of the two
    // figures needs the other changed too.
    auto& cond_pump =
        place(p, "Pump", "Condensate Pump", 2, 1, {{"P_out_kPa", 800.0}, {"eta_isentropic", 0.8}});
    auto& fwh = place(p, "Mixer", "Open FWH", 1, 1, {{"pressure_drop_kPa", 0.0}});
    auto& feed_pump =
        place(p, "Pump", "Feed Pump", 0, 1, {{"P_out_kPa", 8000.0}, {"eta_isentropic", 0.8}});
    link(p, boiler, hp);
    link(p, hp, split);
    // Outlet 0 of the splitter carries the extracted share, so the two splitter links are not
    // interchangeable: swapped, 82% would bypass the LP turbine.
    link(p, split, fwh, 0, 1);
    link(p, split, lp, 1, 0);
    link(p, lp, condenser);
    link(p, condenser, cond_pump);
    link(p, cond_pump, fwh, 0, 0);
    link(p, fwh, feed_pump);
    link(p, feed_pump, boiler);
    return p;
}

// Going round the loop, the compressor's 1400 kPa falls by 15 in the recuperator's cold side and
// 20 in the heater, so 1365 kPa reaches the turbine. Its 350 kPa then falls by 15 and 10 to 325
// kPa at the compressor inlet, the low pressure named in the notes.
Project build_t7_recuperated_brayton() {
    Project p =
        start("Recuperated Helium Brayton (verified T7)", "Helium", 4.0,
              "Hand-verified system T7: closed helium Brayton with recuperator (effectiveness "
              "0.85), 325 -> 1400 kPa, 750 degC turbine inlet.");
    auto& comp = place(p, "Compressor", "Compressor", 0, 1,
                       {{"P_out_kPa", 1400.0}, {"eta_isentropic", 0.85}});
    auto& recup = place(p, "Recuperator", "Recuperator", 1, 0.5,
                        {{"hot_pressure_drop_kPa", 15.0},
                         {"cold_pressure_drop_kPa", 15.0},
                         {"effectiveness", 0.85}});
    auto& heater =
        place(p, "Heater", "Reactor Heater", 2, 0,
              {{"pressure_drop_kPa", 20.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 750.0}});
    auto& turbine =
        place(p, "Turbine", "Turbine", 3, 0, {{"P_out_kPa", 350.0}, {"eta_isentropic", 0.9}});
    auto& precooler =
        place(p, "Cooler", "Precooler", 1, 1.6,
              {{"pressure_drop_kPa", 10.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 40.0}});
    // Recuperator port 0 is the hot stream, port 1 the cold stream.
    link(p, comp, recup, 0, 1);
    // A stream leaves by the number it came in on: compressed helium passes through port 1 on its
    // way to the heater, turbine exhaust through port 0 on its way to the precooler.
    link(p, recup, heater, 1, 0);
    link(p, heater, turbine);
    link(p, turbine, recup, 0, 0);
    link(p, recup, precooler, 0, 0);
    link(p, precooler, comp);
    return p;
}

// An open line from source to sink, so no component is listed twice in the chain. The mass flow of
// 12 kg/s is given both to the project and to the source, and the two should be changed together.
Project build_t8_open_brayton() {
    Project p = start("Open Brayton Gas Turbine (verified T8)", "Air", 12.0,
                      "Hand-verified system T8: ambient intake, compressor to 900 kPa, Duty-mode "
                      "combustor (6 MW fuel at 97% efficiency), turbine to exhaust.");
    auto& intake = place(p, "Source", "Ambient Intake", 0, 0,
                         {{"P_out_kPa", 100.0}, {"T_out_C", 25.0}, {"mass_flow_kg_s", 12.0}});
    auto& comp = place(p, "Compressor", "Compressor", 1, 0,
                       {{"P_out_kPa", 900.0}, {"eta_isentropic", 0.84}});
    // In Duty mode the heat is given and the outlet temperature follows. With the notes' reading
    // of duty as fuel heat, 6000 x 0.97 = 5820 kW reaches the air, or 5820 / 12 = 485 kJ for each
    // kilogram.
    auto& combustor = place(p, "Heater", "Combustor", 2, 0,
                            {{"pressure_drop_kPa", 25.0},
                             {"outlet_mode", DUTY},
                             {"duty_kW", 6000.0},
                             {"efficiency", 0.97}});
    auto& turbine =
        place(p, "Turbine", "Turbine", 3, 0, {{"P_out_kPa", 102.0}, {"eta_isentropic", 0.89}});
    auto& exhaust = place(p, "Sink", "Exhaust", 4, 0, {});
    chain(p, {&intake, &comp, &combustor, &turbine, &exhaust});
    return p;
}

// The valve's 240 kPa is the evaporator's pressure and the compressor's 1100 kPa the condenser's,
// because neither exchanger loses any.
Project build_t5_vcr_r134a() {
    Project p =
        start("Vapor-Compression Refrigeration (verified T5)", "R134a", 0.045,
              "Hand-verified system T5: 240 kPa evaporator with 5 degC superheat, compressor "
              "to 1100 kPa (eta 0.78), saturated-liquid condenser, TXV.");
    auto& evap =
        place(p, "Evaporator", "Evaporator", 0, 1,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 5.0}});
    auto& comp = place(p, "Compressor", "Compressor", 1, 1,
                       {{"P_out_kPa", 1100.0}, {"eta_isentropic", 0.78}});
    auto& cond =
        place(p, "Condenser", "Condenser", 1, 0,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& txv = place(p, "Throttle", "TXV", 0, 0, {{"P_out_kPa", 240.0}});
    chain(p, {&evap, &comp, &cond, &txv, &evap});
    return p;
}

// The extra exchanger lies on both the liquid and the suction line, so the loop passes through it
// twice and cannot be written as one chain. It moves heat from the condenser's liquid to the
// evaporator's vapour, which reaches the compressor superheated.
Project build_t6_vcr_with_slhx() {
    Project p = start("Refrigeration with Suction-Line HX (verified T6)", "R134a", 0.05,
                      "Hand-verified system T6: recuperator as suction-line heat exchanger "
                      "(effectiveness 0.6) - condenser liquid subcools against suction vapor.");
    auto& evap =
        place(p, "Evaporator", "Evaporator", 0, 1,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 1.0}});
    auto& slhx = place(
        p, "Recuperator", "Suction-line HX", 1, 0.5,
        {{"hot_pressure_drop_kPa", 0.0}, {"cold_pressure_drop_kPa", 0.0}, {"effectiveness", 0.6}});
    auto& comp = place(p, "Compressor", "Compressor", 2, 1,
                       {{"P_out_kPa", 1200.0}, {"eta_isentropic", 0.8}});
    auto& cond =
        place(p, "Condenser", "Condenser", 2, 0,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& txv = place(p, "Throttle", "TXV", 0, 0, {{"P_out_kPa", 200.0}});
    // The suction vapour is the cold stream (port 1), the condenser liquid the hot one (port 0).
    link(p, evap, slhx, 0, 1);
    link(p, slhx, comp, 1, 0);
    link(p, comp, cond);
    link(p, cond, slhx, 0, 0);
    link(p, slhx, txv, 0, 0);
    link(p, txv, evap);
    return p;
}

// At 10000 kPa the CO2 is above its critical pressure of about 7380 kPa, where there is no
// saturated liquid to aim for. That is why the heat leaves through a Cooler with a set outlet
// temperature and not through a Condenser with a set quality.
Project build_t9_transcritical_co2() {
    Project p = start("Transcritical CO2 Heat Pump (verified T9)", "CO2", 0.5,
                      "Hand-verified system T9: supercritical gas cooler at 10 MPa / 35 degC, "
                      "Joule-Thomson throttle to 3.5 MPa.");
    auto& evap =
        place(p, "Evaporator", "Evaporator", 0, 1,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 1.0}});
    auto& comp = place(p, "Compressor", "Compressor", 1, 1,
                       {{"P_out_kPa", 10000.0}, {"eta_isentropic", 0.8}});
    auto& cooler =
        place(p, "Cooler", "Gas Cooler", 1, 0,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 35.0}});
    auto& valve = place(p, "Throttle", "JT Valve", 0, 0, {{"P_out_kPa", 3500.0}});
    chain(p, {&evap, &comp, &cooler, &valve, &evap});
    return p;
}

// Line sizes decide the speeds: 12 kg/s of water runs at about 1.5 m/s in the 0.1 m bore and about
// 2.4 m/s in the 0.08 m one. At 1.5 m/s and 20 degC the Reynolds number is near 150000, well into
// turbulent flow.
Project build_f1_water_transfer_line() {
    Project p = start("Pumped Transfer Line, Turbulent (verified F1)", "Water", 12.0,
                      "Hand-verified system F1: pump to 1.2 MPa, 85 m DN100 Darcy-Weisbach pipe "
                      "(K=2.5), geometry-computed 90 deg bend, 40 m DN80 pipe.");
    auto& supply = place(p, "Source", "Supply", 0, 0,
                         {{"P_out_kPa", 300.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 12.0}});
    auto& pump =
        place(p, "Pump", "Transfer Pump", 1, 0, {{"P_out_kPa", 1200.0}, {"eta_isentropic", 0.75}});
    auto& main = place(p, "Pipe", "Main DN100", 2, 0,
                       {{"pressure_model", DARCY},
                        {"length_m", 85.0},
                        {"diameter_m", 0.1},
                        {"roughness_m", 0.000045},
                        {"minor_loss_K", 2.5},
                        {"heat_loss_kW", 0.0}});
    // The loss coefficient is worked out from the geometry, so none is given here. The bore and
    // the roughness repeat those of the main pipe and should change with it.
    auto& bend = place(p, "Bend", "90deg Bend", 3, 0,
                       {{"loss_model", std::string("Computed from geometry")},
                        {"angle_deg", 90.0},
                        {"diameter_m", 0.1},
                        {"roughness_m", 0.000045}});
    auto& branch = place(p, "Pipe", "Branch DN80", 4, 0,
                         {{"pressure_model", DARCY},
                          {"length_m", 40.0},
                          {"diameter_m", 0.08},
                          {"roughness_m", 0.00015},
                          {"minor_loss_K", 0.0},
                          {"heat_loss_kW", 0.0}});
    auto& delivery = place(p, "Sink", "Delivery", 5, 0, {});
    chain(p, {&supply, &pump, &main, &bend, &branch, &delivery});
    return p;
}

// The Reynolds number is 4 m / (pi D mu) = 4 x 0.005 / (pi x 0.02 x 0.001), about 318, so f = 64 /
// 318 is near 0.2. Over 30 m that costs some 0.04 kPa. Past roughly 0.036 kg/s the flow would
// reach Re 2300 and the laminar formula would no longer describe it.
Project build_f2_laminar_line() {
    Project p =
        start("Laminar Capillary Line (verified F2)", "Water", 0.005,
              "Hand-verified system F2: Re about 320, f = 64/Re laminar friction in a 20 mm x "
              "30 m line.");
    auto& reservoir = place(p, "Source", "Reservoir", 0, 0,
                            {{"P_out_kPa", 150.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 0.005}});
    auto& line = place(p, "Pipe", "Capillary Line", 1, 0,
                       {{"pressure_model", DARCY},
                        {"length_m", 30.0},
                        {"diameter_m", 0.02},
                        {"roughness_m", 0.0000015},
                        {"minor_loss_K", 0.0},
                        {"heat_loss_kW", 0.0}});
    auto& drain = place(p, "Sink", "Drain", 2, 0, {});
    chain(p, {&reservoir, &line, &drain});
    return p;
}

// A positive elevation_change_m is a climb along the flow. The riser's 35 m costs about 1000 x
// 9.81 x 35 Pa = 343 kPa of static pressure, the downcomer's -12 m gives back about 118 kPa, and
// friction comes on top in both.
Project build_f3_elevation_riser() {
    Project p =
        start("Pumped Riser and Downcomer (verified F3)", "Water", 6.0,
              "Hand-verified system F3: +35 m riser and -12 m downcomer - the rho*g*dz static "
              "head and g*dz energy term, both signed.");
    auto& supply = place(p, "Source", "Supply", 0, 0,
                         {{"P_out_kPa", 250.0}, {"T_out_C", 15.0}, {"mass_flow_kg_s", 6.0}});
    auto& pump =
        place(p, "Pump", "Booster Pump", 1, 0, {{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.7}});
    auto& riser = place(p, "Pipe", "Riser DN80 (+35 m)", 2, 0,
                        {{"pressure_model", DARCY},
                         {"length_m", 60.0},
                         {"diameter_m", 0.08},
                         {"roughness_m", 0.000045},
                         {"minor_loss_K", 0.0},
                         {"heat_loss_kW", 0.0},
                         {"elevation_change_m", 35.0}});
    auto& downcomer = place(p, "Pipe", "Downcomer DN80 (-12 m)", 3, 0,
                            {{"pressure_model", DARCY},
                             {"length_m", 25.0},
                             {"diameter_m", 0.08},
                             {"roughness_m", 0.000045},
                             {"minor_loss_K", 0.0},
                             {"heat_loss_kW", 0.0},
                             {"elevation_change_m", -12.0}});
    auto& delivery = place(p, "Sink", "Delivery", 4, 0, {});
    chain(p, {&supply, &pump, &riser, &downcomer, &delivery});
    return p;
}

// The nozzle trades pressure for speed, 500 down to 120 kPa, and the diffuser turns speed back
// into pressure, up to 220 kPa. A diffuser needs an outlet pressure above its inlet's, so its
// figure has to stay over the nozzle's 120 kPa.
Project build_f4_nozzle_diffuser() {
    Project p =
        start("Steam Nozzle and Diffuser Train (verified F4)", "Water", 3.0,
              "Hand-verified system F4: 500 kPa / 400 degC steam through a nozzle (eta 0.94) to "
              "120 kPa, then a diffuser (eta 0.85) to 220 kPa.");
    auto& supply = place(p, "Source", "Steam Supply", 0, 0,
                         {{"P_out_kPa", 500.0}, {"T_out_C", 400.0}, {"mass_flow_kg_s", 3.0}});
    auto& nozzle =
        place(p, "Nozzle", "Nozzle", 1, 0,
              {{"P_out_kPa", 120.0}, {"eta_isentropic", 0.94}, {"inlet_velocity_m_s", 40.0}});
    auto& diffuser =
        place(p, "Diffuser", "Diffuser", 2, 0,
              {{"P_out_kPa", 220.0}, {"eta_isentropic", 0.85}, {"inlet_velocity_m_s", 0.0}});
    auto& exhaust = place(p, "Sink", "Exhaust", 3, 0, {});
    chain(p, {&supply, &nozzle, &diffuser, &exhaust});
    return p;
}

// The pump's 6500 kPa loses 35 in the feed line and 100 in the boiler, which leaves 6365 kPa at
// the steam lead; friction there takes a further part before the turbine.
Project build_c1_steam_plant_with_piping() {
    Project p = start("Steam Plant with Real Piping (verified C1)", "Water", 8.0,
                      "Hand-verified system C1: Rankine cycle with a 60 m DN150 steam lead "
                      "(Darcy-Weisbach, 45 kW heat loss) and a 35 kPa feed line.");
    auto& boiler =
        place(p, "Boiler", "Boiler", 0, 0,
              {{"pressure_drop_kPa", 100.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 480.0}});
    // 45 kW lost from 8 kg/s lowers the steam's enthalpy by 45 / 8, about 5.6 kJ/kg, ahead of the
    // turbine.
    auto& lead = place(p, "Pipe", "Steam Lead DN150", 1, 0,
                       {{"pressure_model", DARCY},
                        {"length_m", 60.0},
                        {"diameter_m", 0.15},
                        {"roughness_m", 0.00009},
                        {"minor_loss_K", 0.0},
                        {"heat_loss_kW", 45.0}});
    auto& turbine =
        place(p, "Turbine", "Turbine", 2, 0, {{"P_out_kPa", 12.0}, {"eta_isentropic", 0.86}});
    auto& condenser =
        place(p, "Condenser", "Condenser", 2, 1,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& pump =
        place(p, "Pump", "Feed Pump", 1, 1, {{"P_out_kPa", 6500.0}, {"eta_isentropic", 0.8}});
    // With the drop specified outright the pipe is given no length, bore or roughness.
    auto& feed = place(p, "Pipe", "Feed Line", 0, 1,
                       {{"pressure_model", std::string("Specified")},
                        {"pressure_drop_kPa", 35.0},
                        {"heat_loss_kW", 0.0}});
    chain(p, {&boiler, &lead, &turbine, &condenser, &pump, &feed, &boiler});
    return p;
}

// The two loops share no component and no stream, so a change in one leaves the other's states
// alone. The refrigerant loop is drawn three grid columns to the right.
Project build_c2_two_loop_project() {
    Project p = start("Two Loops: Rankine + Refrigeration (verified C2)", "Water", 3.0,
                      "Hand-verified system C2: a water Rankine loop and an independent R134a "
                      "refrigeration loop solved in one project.");
    p.active_loop().name = "Steam Loop";
    auto& boiler =
        place(p, "Boiler", "Boiler", 0, 0,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 450.0}});
    auto& turbine =
        place(p, "Turbine", "Turbine", 1, 0, {{"P_out_kPa", 20.0}, {"eta_isentropic", 0.85}});
    auto& condenser =
        place(p, "Condenser", "Condenser", 1, 1,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& pump = place(p, "Pump", "Pump", 0, 1, {{"P_out_kPa", 4000.0}, {"eta_isentropic", 0.82}});
    chain(p, {&boiler, &turbine, &condenser, &pump, &boiler});

    // Adding the loop makes it active, so the following components join it.
    p.add_loop("Refrigerant Loop", "R134a", 0.06);
    auto& evap =
        place(p, "Evaporator", "Evaporator", 3, 1,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 1.0}});
    auto& comp = place(p, "Compressor", "Compressor", 4, 1,
                       {{"P_out_kPa", 1000.0}, {"eta_isentropic", 0.8}});
    auto& cond =
        place(p, "Condenser", "R134a Condenser", 4, 0,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& txv = place(p, "Throttle", "TXV", 3, 0, {{"P_out_kPa", 220.0}});
    chain(p, {&evap, &comp, &cond, &txv, &evap});
    return p;
}

// ---------------------------------------------------------------------------
// Coupled loops: exchangers whose cold side lies in another loop. Inlet and
// outlet 1 of an exchanger are its hot side, inlet and outlet 2 its cold side.

Project build_x1_combined_cycle() {
    // The air runs once through from intake to stack, the water circulates, and the two meet in
    // the HRSG. With the steam outlet pinned at 500 degC, the gas outlet enthalpy and the steam
    // flow are left unknown; the exchanger's energy balance and its 10 K pinch are the two
    // equations that settle them.
    Project p = start("Combined Cycle: Gas Turbine with Heat-Recovery Steam Cycle", "Air", 100.0,
                      "A gas turbine whose exhaust raises steam in a heat-recovery steam "
                      "generator with a 10 K pinch; the steam flow is set by the pinch.");
    Loop& gas = p.active_loop();
    gas.name = "Gas Turbine";
    auto& intake = place(p, "Source", "Air Intake", 0, 0,
                         {{"P_out_kPa", 100.0}, {"T_out_C", 15.0}, {"mass_flow_kg_s", 100.0}});
    auto& comp = place(p, "Compressor", "Compressor", 1, 0,
                       {{"P_out_kPa", 1500.0}, {"eta_isentropic", 0.86}});
    auto& combustor =
        place(p, "Heater", "Combustor", 2, 0,
              {{"pressure_drop_kPa", 30.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 1200.0}});
    auto& gas_turbine =
        place(p, "Turbine", "Gas Turbine", 3, 0, {{"P_out_kPa", 105.0}, {"eta_isentropic", 0.89}});
    // Placed while the gas loop is active; its cold side is given to the steam loop further down,
    // once that loop exists and has an id.
    auto& hrsg = place(p, "Counterflow Heat Exchanger", "HRSG", 4, 1,
                       {{"spec", MIN_DT}, {"min_dT_K", 10.0}});
    auto& stack = place(p, "Sink", "Stack", 5, 1, {});

    Loop& steam = p.add_loop("Steam Cycle", "Water", 10.0);
    // This makes the steam flow a result. The 10 kg/s given to add_loop is what the loop is
    // created with, not the flow to expect.
    steam.mass_flow_solved = true;
    p.set_cold_loop(hrsg.id, steam.id);
    auto& pump =
        place(p, "Pump", "Feed Pump", 3, 2, {{"P_out_kPa", 8000.0}, {"eta_isentropic", 0.8}});
    auto& steam_turbine =
        place(p, "Turbine", "Steam Turbine", 5, 2, {{"P_out_kPa", 8.0}, {"eta_isentropic", 0.87}});
    auto& condenser =
        place(p, "Condenser", "Condenser", 4, 3,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});

    chain(p, {&intake, &comp, &combustor, &gas_turbine});
    link(p, gas_turbine, hrsg, 0, 0);
    link(p, hrsg, stack, 0, 0);
    link(p, pump, hrsg, 0, 1);
    // The constraint sits on the stream out of port 1, the cold outlet. Without it the pinch alone
    // could not fix both the steam flow and the steam temperature.
    stream(p, hrsg, steam_turbine, 1, 0).constraints.set("T_C", 500.0);
    chain(p, {&steam_turbine, &condenser, &pump});
    return p;
}

// Laid out like the combined cycle, with hot water in place of gas. Water at 150 degC boils once
// the pressure falls to about 476 kPa, so the well's 600 kPa keeps the brine liquid.
Project build_x2_orc_on_brine() {
    Project p = start("Organic Rankine Cycle on Geothermal Brine", "Water", 50.0,
                      "An R245fa cycle raised to saturated vapour by 150 degC brine with a 5 K "
                      "pinch; the organic flow is set by the pinch.");
    p.active_loop().name = "Brine";
    auto& well = place(p, "Source", "Production Well", 0, 0,
                       {{"P_out_kPa", 600.0}, {"T_out_C", 150.0}, {"mass_flow_kg_s", 50.0}});
    auto& vaporiser = place(p, "Counterflow Heat Exchanger", "Vaporiser", 1, 1,
                            {{"spec", MIN_DT}, {"min_dT_K", 5.0}});
    auto& reinjection = place(p, "Sink", "Reinjection Well", 0, 1, {});

    Loop& organic = p.add_loop("Organic Cycle", "R245fa", 50.0);
    organic.mass_flow_solved = true;
    p.set_cold_loop(vaporiser.id, organic.id);
    auto& pump =
        place(p, "Pump", "Feed Pump", 1, 3, {{"P_out_kPa", 1500.0}, {"eta_isentropic", 0.75}});
    auto& turbine =
        place(p, "Turbine", "Turbine", 2, 2, {{"P_out_kPa", 150.0}, {"eta_isentropic", 0.8}});
    auto& condenser =
        place(p, "Condenser", "Condenser", 2, 3,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});

    link(p, well, vaporiser, 0, 0);
    link(p, vaporiser, reinjection, 0, 0);
    link(p, pump, vaporiser, 0, 1);
    // x = 1 pins saturated vapour at the turbine inlet, where the combined cycle pins a
    // temperature.
    stream(p, vaporiser, turbine, 1, 0).constraints.set("x", 1.0);
    chain(p, {&turbine, &condenser, &pump});
    return p;
}

// Both flows are known here, 1.2 and 50 kg/s, so no pinch is asked for. Fixing the steam outlet
// settles the duty, and the water's outlet temperature follows from the balance: roughly 2290 kW
// into 50 kg/s warms it by about 11 K, from 20 to 31 degC.
Project build_x3_steam_plant_cooling_water() {
    Project p = start("Steam Plant with a Cooling-Water Condenser", "Water", 1.2,
                      "The ideal Rankine cycle T1 with its condenser replaced by an exchanger "
                      "on a once-through cooling-water loop.");
    Loop& steam = p.active_loop();
    steam.name = "Steam Cycle";
    auto& boiler =
        place(p, "Boiler", "Boiler", 0, 0,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 480.0}});
    auto& turbine =
        place(p, "Turbine", "Turbine", 1, 0, {{"P_out_kPa", 8.0}, {"eta_isentropic", 1.0}});
    // Balance only adds no condition beyond the energy balance. A minimum difference on top of the
    // x = 0 constraint below would be one equation too many.
    auto& condenser =
        place(p, "Counterflow Heat Exchanger", "Condenser", 1, 1, {{"spec", BALANCE_ONLY}});
    auto& pump = place(p, "Pump", "Pump", 0, 1, {{"P_out_kPa", 8000.0}, {"eta_isentropic", 1.0}});

    Loop& water = p.add_loop("Cooling Water", "Water", 50.0);
    p.set_cold_loop(condenser.id, water.id);
    auto& inlet = place(p, "Source", "Cooling Water In", 2, 2,
                        {{"P_out_kPa", 200.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 50.0}});
    auto& outlet = place(p, "Sink", "Cooling Water Out", 2, 1, {});

    chain(p, {&boiler, &turbine});
    link(p, turbine, condenser, 0, 0);
    stream(p, condenser, pump, 0, 0).constraints.set("x", 0.0);
    link(p, pump, boiler);
    link(p, inlet, condenser, 0, 1);
    link(p, condenser, outlet, 1, 0);
    return p;
}

// The CO2 condenses near -5 degC at 3047 kPa and the R134a boils near -15 degC at 164 kPa, so the
// cascade exchanger has about 10 K between the two levels, room enough for its 5 K pinch. Changing
// either pressure changes that room, and below 5 K the CO2 could no longer condense fully.
Project build_x4_cascade_refrigerator() {
    Project p = start("Cascade Refrigerator: CO2 below R134a", "CarbonDioxide", 0.5,
                      "A CO2 low stage rejecting its heat to an R134a high stage through a "
                      "cascade exchanger with a 5 K pinch; the R134a flow is set by the pinch.");
    p.active_loop().name = "Low Stage";
    auto& evap =
        place(p, "Evaporator", "Evaporator", 0, 0.5,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 1.0}});
    auto& low_comp = place(p, "Compressor", "Low-Stage Compressor", 1, 0,
                           {{"P_out_kPa", 3047.0}, {"eta_isentropic", 0.75}});
    auto& cascade = place(p, "Counterflow Heat Exchanger", "Cascade Exchanger", 2, 1,
                          {{"spec", MIN_DT}, {"min_dT_K", 5.0}});
    auto& low_valve = place(p, "Throttle", "Low-Stage Valve", 1, 1, {{"P_out_kPa", 1005.0}});

    Loop& high = p.add_loop("High Stage", "R134a", 1.0);
    high.mass_flow_solved = true;
    p.set_cold_loop(cascade.id, high.id);
    auto& high_comp = place(p, "Compressor", "High-Stage Compressor", 3, 2,
                            {{"P_out_kPa", 1017.0}, {"eta_isentropic", 0.75}});
    auto& cond =
        place(p, "Condenser", "Condenser", 3, 3,
              {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& high_valve = place(p, "Throttle", "High-Stage Valve", 2, 3, {{"P_out_kPa", 164.0}});

    chain(p, {&evap, &low_comp});
    link(p, low_comp, cascade, 0, 0);
    link(p, cascade, low_valve, 0, 0);
    link(p, low_valve, evap);
    // Saturated vapour for the high-stage compressor; with that outlet fixed, the R134a flow is
    // what the pinch has left to decide.
    stream(p, cascade, high_comp, 1, 0).constraints.set("x", 1.0);
    chain(p, {&high_comp, &cond, &high_valve});
    link(p, high_valve, cascade, 0, 1);
    return p;
}

// Gives a line of any length from one number, with zero pipes joining the supply straight to the
// delivery. The supply takes place 0, the pipes 1 to n and the delivery n + 1, so each gets a spot
// of its own on the canvas.
Project make_pipe_run(int pipes) {
    Project p = start("Pipe Run", "Water", 5.0, "A long run of identical DN100 pipes.");
    // Rows of 40 components, so that a long run stays on a readable canvas.
    auto at = [](int k) { return std::pair<double, double>{k % 40, k / 40}; };
    const Component* prev =
        &place(p, "Source", "Supply", 0, 0,
               {{"P_out_kPa", 5000.0}, {"T_out_C", 20.0}, {"mass_flow_kg_s", 5.0}});
    for (int k = 1; k <= pipes; ++k) {
        // Integer division picks the row: k = 39 gives (39, 0), the end of the first row, and k =
        // 40 gives (0, 1).
        const auto [gx, gy] = at(k);
        const std::string name = "Pipe " + std::to_string(k);
        const Component& pipe = place(p, "Pipe", name.c_str(), gx, gy,
                                      {{"pressure_model", DARCY},
                                       {"length_m", 20.0},
                                       {"diameter_m", 0.1},
                                       {"roughness_m", 0.000045},
                                       {"minor_loss_K", 0.0},
                                       {"heat_loss_kW", 0.0}});
        link(p, *prev, pipe);
        // The pointer outlives this turn and is read after the next component has been added.
        prev = &pipe;
    }
    const auto [gx, gy] = at(pipes + 1);
    link(p, *prev, place(p, "Sink", "Delivery", gx, gy, {}));
    return p;
}

// Each stage returns the air to where it began: 400 kPa from the compressor, 395 after the heater,
// 105 from the turbine and 100 after the cooler, which the next compressor takes in.
Project make_compression_ring(int stages) {
    Project p = start("Compression Ring", "Air", 2.0,
                      "A closed air ring of identical compressor-heater-turbine-cooler stages.");
    std::vector<const Component*> parts;
    for (int k = 1; k <= stages; ++k) {
        // Four columns to a stage and ten stages to a row: stage 1 starts at (0, 0), stage 10 at
        // (36, 0) and stage 11 at (0, 1). The division for gy is done in integers before it
        // becomes a double.
        const double gx = 4.0 * ((k - 1) % 10);
        const double gy = (k - 1) / 10;
        const std::string n = std::to_string(k);
        parts.push_back(&place(p, "Compressor", ("Compressor " + n).c_str(), gx, gy,
                               {{"P_out_kPa", 400.0}, {"eta_isentropic", 0.85}}));
        parts.push_back(
            &place(p, "Heater", ("Heater " + n).c_str(), gx + 1, gy,
                   {{"pressure_drop_kPa", 5.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 700.0}}));
        parts.push_back(&place(p, "Turbine", ("Turbine " + n).c_str(), gx + 2, gy,
                               {{"P_out_kPa", 105.0}, {"eta_isentropic", 0.88}}));
        parts.push_back(
            &place(p, "Cooler", ("Cooler " + n).c_str(), gx + 3, gy,
                   {{"pressure_drop_kPa", 5.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 30.0}}));
    }
    // The remainder closes the ring. Two stages make 8 parts, and k = 7 joins to part 8 % 8 = 0,
    // the first compressor. With no stages the loop body does not run, so the remainder by zero is
    // not reached.
    for (std::size_t k = 0; k < parts.size(); ++k)
        link(p, *parts[k], *parts[(k + 1) % parts.size()]);
    return p;
}

// Like the other samples, this one uses put with canvas coordinates instead of the grid. The
// cycle's inputs are the same on each machine; the notes alone depend on whether CoolProp is
// there.
Project make_rankine_sample() {
    // The notes say what serves the water on this machine.
    const char* notes = coolprop_available()
                            ? "Closed-loop Rankine-cycle example. Water properties come from "
                              "CoolProp."
                            : "Closed-loop Rankine-cycle example. The built-in water backend is "
                              "approximate; install CoolProp for real-fluid properties.";
    Project p = start("Idealized Rankine Cycle", "Water", 1.0, notes);
    p.active_loop().name = "Steam Loop";
    auto& boiler = put(p, "Boiler", "Steam Generator", 260, 160,
                       {{"pressure_drop_kPa", 0.0},
                        {"outlet_mode", TEMPERATURE},
                        {"T_out_C", 500.0},
                        {"efficiency", 0.98}});
    auto& turbine = put(p, "Turbine", "Power Turbine", 520, 160,
                        {{"P_out_kPa", 10.0}, {"eta_isentropic", 0.88}});
    auto& condenser =
        put(p, "Condenser", "Condenser", 520, 360,
            {{"pressure_drop_kPa", 0.0}, {"outlet_mode", QUALITY}, {"outlet_quality", 0.0}});
    auto& pump =
        put(p, "Pump", "Feed Pump", 260, 360, {{"P_out_kPa", 15000.0}, {"eta_isentropic", 0.82}});
    chain(p, {&boiler, &turbine, &condenser, &pump, &boiler});
    return p;
}

// The pressures run 2000 kPa from the compressor, 1960 after the heater, 240 from the turbine and
// 220 after the cooler, so the compressor works over a ratio of 2000 / 220, about 9.
Project make_brayton_microreactor_sample() {
    Project p = start("Closed Helium Brayton Microreactor Loop", "Helium", 5.0,
                      "Conceptual closed-Brayton power-conversion loop for a high-temperature "
                      "microreactor.");
    p.active_loop().name = "Helium Loop";
    auto& comp = put(p, "Compressor", "Compressor", 260, 360,
                     {{"P_out_kPa", 2000.0}, {"eta_isentropic", 0.86}});
    auto& heater = put(p, "Heater", "Reactor Heat Exchanger", 260, 160,
                       {{"pressure_drop_kPa", 40.0},
                        {"outlet_mode", TEMPERATURE},
                        {"T_out_C", 800.0},
                        {"efficiency", 1.0}});
    auto& turbine =
        put(p, "Turbine", "Turbine", 520, 160, {{"P_out_kPa", 240.0}, {"eta_isentropic", 0.9}});
    auto& cooler =
        put(p, "Cooler", "Waste Heat Cooler", 520, 360,
            {{"pressure_drop_kPa", 20.0}, {"outlet_mode", TEMPERATURE}, {"T_out_C", 50.0}});
    // The compressor is added first, but the first state leaves the heater.
    chain(p, {&heater, &turbine, &cooler, &comp, &heater});
    return p;
}

// Both exchangers get values for modes they are not set to, such as a duty beside Temperature.
// These replace the catalogue defaults, so a later change of outlet_mode starts from the figures
// given here.
Project make_refrigeration_sample() {
    Project p = start("Vapor-Compression Refrigeration Cycle", "R134a", 0.05,
                      "Default model: a closed R134a vapor-compression refrigeration loop.");
    p.active_loop().name = "Refrigerant Loop";
    auto& evap = put(p, "Evaporator", "Evaporator", 280, 360,
                     {{"pressure_drop_kPa", 0.0},
                      {"outlet_mode", TEMPERATURE},
                      {"T_out_C", 5.0},
                      {"duty_kW", 100.0},
                      {"outlet_quality", 1.0},
                      {"efficiency", 1.0}});
    auto& comp = put(p, "Compressor", "Compressor", 520, 360,
                     {{"P_out_kPa", 1200.0}, {"eta_isentropic", 0.8}});
    auto& cond = put(p, "Condenser", "Condenser", 520, 160,
                     {{"pressure_drop_kPa", 0.0},
                      {"outlet_mode", QUALITY},
                      {"T_out_C", 35.0},
                      {"duty_kW", 100.0},
                      {"outlet_quality", 0.0}});
    auto& valve = put(p, "Throttle", "Expansion Valve", 280, 160, {{"P_out_kPa", 250.0}});
    // The flow along the top row runs from right to left, from x = 520 to x = 280, so the valve is
    // turned half round.
    valve.rotation = 180.0;
    chain(p, {&evap, &comp, &cond, &valve, &evap});
    return p;
}

// The order counts, since categories() lists categories as they first appear. An id has to be
// unique across both tables, or find_example would stop at the earlier entry. The titles here are
// separate from those the builders put into the project, so a change of name may be needed in both
// places.
const std::vector<ExampleSpec> EXAMPLES = {
    {"T1", "Ideal Rankine Cycle", "Power Cycles", "Isentropic turbine and pump, 8 MPa / 8 kPa.",
     build_t1_ideal_rankine},
    {"T2", "Superheated Rankine with Losses", "Power Cycles",
     "Real machines and component pressure drops (~40 MW).", build_t2_real_rankine},
    {"T3", "Reheat Rankine Cycle", "Power Cycles", "Reheat to 500 degC between HP and LP turbines.",
     build_t3_reheat_rankine},
    {"T4", "Regenerative Rankine (Open FWH)", "Power Cycles",
     "18% extraction to an open feedwater heater.", build_t4_regenerative_rankine},
    {"T7", "Recuperated Helium Brayton", "Power Cycles",
     "Closed Brayton with 85%-effective recuperator.", build_t7_recuperated_brayton},
    {"T8", "Open Brayton Gas Turbine", "Power Cycles",
     "Ambient intake to exhaust, Duty-mode combustor.", build_t8_open_brayton},
    {"T5", "Vapor-Compression Refrigeration", "Refrigeration & Heat Pumps",
     "R134a with superheat and a TXV.", build_t5_vcr_r134a},
    {"T6", "Refrigeration with Suction-Line HX", "Refrigeration & Heat Pumps",
     "Recuperator as suction-line heat exchanger.", build_t6_vcr_with_slhx},
    {"T9", "Transcritical CO2 Heat Pump", "Refrigeration & Heat Pumps",
     "Supercritical gas cooler and JT throttle.", build_t9_transcritical_co2},
    {"F1", "Pumped Transfer Line (Turbulent)", "Hydraulics & Flow Devices",
     "Darcy-Weisbach pipes, minor losses, computed bend K.", build_f1_water_transfer_line},
    {"F2", "Laminar Capillary Line", "Hydraulics & Flow Devices", "f = 64/Re at Re about 320.",
     build_f2_laminar_line},
    {"F3", "Pumped Riser and Downcomer", "Hydraulics & Flow Devices",
     "Signed elevation head: +35 m up, -12 m down.", build_f3_elevation_riser},
    {"F4", "Steam Nozzle and Diffuser Train", "Hydraulics & Flow Devices",
     "Velocity from the steady-flow energy equation.", build_f4_nozzle_diffuser},
    {"C1", "Steam Plant with Real Piping", "Combined Systems",
     "Rankine cycle plus lossy steam lead and feed line.", build_c1_steam_plant_with_piping},
    {"C2", "Two Loops: Rankine + Refrigeration", "Combined Systems",
     "Two independent fluid loops in one project.", build_c2_two_loop_project},
    {"X1", "Combined Cycle: Gas Turbine with Heat-Recovery Steam Cycle", "Coupled Loops",
     "Gas-turbine exhaust raises steam through a 10 K pinch HRSG.", build_x1_combined_cycle},
    {"X2", "Organic Rankine Cycle on Geothermal Brine", "Coupled Loops",
     "R245fa vaporised by 150 degC brine with a 5 K pinch.", build_x2_orc_on_brine},
    {"X3", "Steam Plant with a Cooling-Water Condenser", "Coupled Loops",
     "T1's steam cycle condensed by a once-through cooling-water loop.",
     build_x3_steam_plant_cooling_water},
    {"X4", "Cascade Refrigerator: CO2 below R134a", "Coupled Loops",
     "A CO2 low stage cascaded into an R134a high stage.", build_x4_cascade_refrigerator},
};

// Kept apart from EXAMPLES, so "Samples" does not turn up in categories(), while the ids still
// work with find_example.
const std::vector<ExampleSpec> SAMPLES = {
    {"REFRIGERATION_SAMPLE", "Vapor-Compression Refrigeration Cycle", "Samples",
     "Default model: a closed R134a vapor-compression refrigeration loop.",
     make_refrigeration_sample},
    {"RANKINE_SAMPLE", "Rankine Cycle", "Samples", "Closed-loop Rankine-cycle example.",
     make_rankine_sample},
    {"BRAYTON_SAMPLE", "Helium Brayton Microreactor", "Samples",
     "Conceptual closed-Brayton power-conversion loop for a high-temperature microreactor.",
     make_brayton_microreactor_sample},
};

// Reads EXAMPLES alone and gives five categories, from Power Cycles to Coupled Loops. It is a
// different function from orvane::categories(), which lists the component catalogue.
std::vector<std::string> categories() {
    std::vector<std::string> out;
    for (const auto& e : EXAMPLES)
        if (std::find(out.begin(), out.end(), e.category) == out.end())
            out.push_back(e.category);
    return out;
}

// The match is exact, case included, so "t1" finds nothing and gives null. EXAMPLES is searched
// first. The pointer aims into a constant table, so it stays good as long as the program runs.
const ExampleSpec* find_example(std::string_view example_id) {
    for (const auto* list : {&EXAMPLES, &SAMPLES})
        for (const auto& e : *list)
            if (e.example_id == example_id)
                return &e;
    return nullptr;
}

}  // namespace orvane::examples
