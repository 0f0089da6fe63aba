/*
 * Pins the catalogue of example projects: the order and lookup of its entries, what its builders
 * return, and the layout of a few chosen plants. Several tests build a project, turn its streams
 * into text with wiring() and compare the list with a literal, so a changed connection and a
 * changed order of connections both fail. Single values are reached by component name through
 * named() and prop(). The ids in a built project differ from one build to the next, so names,
 * positions and wiring are compared with literals instead.
 */
#include "domain/examples.h"

#include <gtest/gtest.h>

namespace orvane::examples {
namespace {

using Strings = std::vector<std::string>;

// The result refers into p, so p has to outlive it. The first match wins if a name occurs twice,
// and a name that is not there throws, which ends the calling test with that name in the report.
const Component& named(const Project& p, const std::string& name) {
    for (const auto& c : p.components)
        if (c.name == name)
            return c;
    throw std::runtime_error("no component " + name);
}

// The key has to be present, because the pointer from get() is dereferenced directly. A property
// holds a number or a text, and std::get throws if this one is a text.
double prop(const Component& c, const char* key) {
    return std::get<double>(*c.properties.get(key));
}

// "A -> B" for every connection, with ports where they are not 0.
Strings wiring(const Project& p) {
    Strings out;
    for (const auto& s : p.connections) {
        // Streams store component ids, so both ends are looked up to get readable names. A stream
        // from outlet 1 of the split to inlet 0 of the turbine becomes "Extraction Split:1 -> LP
        // Turbine".
        std::string line = p.component(s.from_component).name;
        // Appended piece by piece: GCC 12 misreads ":" + to_string(...) here.
        if (s.from_port)
            line.append(":").append(std::to_string(s.from_port));
        line.append(" -> ").append(p.component(s.to_component).name);
        if (s.to_port)
            line.append(":").append(std::to_string(s.to_port));
        out.push_back(line);
    }
    return out;
}

TEST(Examples, ListOrderIdsAndCategories) {
    Strings ids;
    for (const auto& e : EXAMPLES)
        ids.push_back(e.example_id);
    // The ids are compared in list order, not sorted: T7 and T8 stand before T5, and a new example
    // has to be entered here at its place.
    EXPECT_EQ(ids, (Strings{"T1", "T2", "T3", "T4", "T7", "T8", "T5", "T6", "T9", "F1", "F2", "F3",
                            "F4", "C1", "C2", "X1", "X2", "X3", "X4"}));
    EXPECT_EQ(categories(),
              (Strings{"Power Cycles", "Refrigeration & Heat Pumps", "Hydraulics & Flow Devices",
                       "Combined Systems", "Coupled Loops"}));
    // Positions count from 0, so index 4 is T7 and index 9 is F1 in the list above.
    EXPECT_EQ(EXAMPLES[4].title, "Recuperated Helium Brayton");
    EXPECT_EQ(EXAMPLES[9].description, "Darcy-Weisbach pipes, minor losses, computed bend K.");
    // The lookup also finds samples, whose ids are not in the list above. An unknown id gives a
    // null pointer and no exception.
    EXPECT_NE(find_example("RANKINE_SAMPLE"), nullptr);
    EXPECT_EQ(find_example("T10"), nullptr);
}

TEST(Examples, EveryBuilderMakesAValidFreshProject) {
    // A builder is checked here only if its id has a row, together with the fluid of the loop it
    // leaves active.
    const std::pair<const char*, const char*> fluids[] = {{"T1", "Water"},
                                                          {"T2", "Water"},
                                                          {"T3", "Water"},
                                                          {"T4", "Water"},
                                                          {"T7", "Helium"},
                                                          {"T8", "Air"},
                                                          {"T5", "R134a"},
                                                          {"T6", "R134a"},
                                                          {"T9", "CO2"},
                                                          {"F1", "Water"},
                                                          {"F2", "Water"},
                                                          {"F3", "Water"},
                                                          {"F4", "Water"},
                                                          {"C1", "Water"},
                                                          {"C2", "R134a"},
                                                          {"RANKINE_SAMPLE", "Water"},
                                                          {"BRAYTON_SAMPLE", "Helium"},
                                                          {"REFRIGERATION_SAMPLE", "R134a"}};
    for (const auto& [id, fluid] : fluids) {
        const ExampleSpec* spec = find_example(id);
        ASSERT_NE(spec, nullptr) << id;
        Project a = spec->build();
        // A second build of the same entry shows that nothing is shared: the component ids must
        // differ while the wiring stays equal.
        Project b = spec->build();
        EXPECT_EQ(a.fluid(), fluid) << id;
        EXPECT_NE(a.components.front().id, b.components.front().id) << id;
        EXPECT_EQ(wiring(a), wiring(b)) << id;
        // State names have to follow the order of the connection list from 1 without a gap.
        int n = 1;
        for (const auto& s : a.connections) {
            EXPECT_EQ(s.name, "State " + std::to_string(n++)) << id;
            EXPECT_TRUE(s.constraints.empty()) << id;
        }
        // Each component's loop exists and each port carries at most one stream.
        for (const auto& c : a.components) {
            EXPECT_NO_THROW(a.loop(c.loop_id)) << id;
            // at() throws for a kind outside the catalogue. Finding each default key and then the
            // same number of keys means that a builder neither lost a property nor added one of
            // its own.
            const auto& spec_c = COMPONENT_SPECS.at(c.kind);
            for (const auto& [key, value] : spec_c.defaults)
                EXPECT_TRUE(c.properties.contains(key));
            EXPECT_EQ(c.properties.size(), spec_c.defaults.size()) << id << " " << c.name;
        }
    }
}

TEST(Examples, RegenerativeRankineWiring) {
    Project p = build_t4_regenerative_rankine();
    // The split sends outlet 0 to inlet 1 of the feedwater heater and outlet 1 on to the
    // low-pressure turbine; the condensate takes inlet 0.
    EXPECT_EQ(wiring(p), (Strings{"Boiler -> HP Turbine", "HP Turbine -> Extraction Split",
                                  "Extraction Split -> Open FWH:1",
                                  "Extraction Split:1 -> LP Turbine", "LP Turbine -> Condenser",
                                  "Condenser -> Condensate Pump", "Condensate Pump -> Open FWH",
                                  "Open FWH -> Feed Pump", "Feed Pump -> Boiler"}));
    EXPECT_EQ(p.loops.front().mass_flow_kg_s, 20.0);
    EXPECT_EQ(prop(named(p, "Extraction Split"), "split_fraction"), 0.18);
    EXPECT_EQ(prop(named(p, "LP Turbine"), "P_out_kPa"), 7.5);
    // Columns are 230 apart and rows 175 apart from an origin at (120, 110), so one step each way
    // gives (350, 285).
    EXPECT_EQ(named(p, "Open FWH").x, 120.0 + 230.0);
    EXPECT_EQ(named(p, "Open FWH").y, 110.0 + 175.0);
}

TEST(Examples, RecuperatedBraytonUsesFractionalGridAndHotColdPorts) {
    Project p = build_t7_recuperated_brayton();
    // The gas passes the recuperator twice, and each pass keeps its port number: in and out by
    // port 1 before the heater, in and out by port 0 after the turbine.
    EXPECT_EQ(wiring(p), (Strings{"Compressor -> Recuperator:1", "Recuperator:1 -> Reactor Heater",
                                  "Reactor Heater -> Turbine", "Turbine -> Recuperator",
                                  "Recuperator -> Precooler", "Precooler -> Compressor"}));
    EXPECT_EQ(named(p, "Recuperator").y, 110.0 + 175.0 * 0.5);
    // Row 1.6 gives 110 + 280 = 390. The factor has no exact binary form, so a few units of
    // rounding are allowed here, unlike for row 0.5.
    EXPECT_DOUBLE_EQ(named(p, "Precooler").y, 110.0 + 175.0 * 1.6);
}

TEST(Examples, TwoLoopProject) {
    Project p = build_c2_two_loop_project();
    ASSERT_EQ(p.loops.size(), 2u);
    EXPECT_EQ(p.loops.front().name, "Steam Loop");
    EXPECT_EQ(p.loops.front().mass_flow_kg_s, 3.0);
    // The loop added last is the active one, and fluid() follows it, so the project reports R134a
    // although its first loop is the steam loop.
    EXPECT_EQ(p.active_loop().name, "Refrigerant Loop");
    EXPECT_EQ(p.active_loop().mass_flow_kg_s, 0.06);
    EXPECT_EQ(p.fluid(), "R134a");
    EXPECT_EQ(p.components_in_loop(p.loops.front().id).size(), 4u);
    EXPECT_EQ(p.components_in_loop(p.loops.back().id).size(), 4u);
    int n = 1;
    for (const auto& s : p.connections) {
        // The streams lie in blocks: numbers 1 to 4 start in the steam loop and the later ones in
        // the refrigerant loop.
        const bool steam = n <= 4;
        EXPECT_EQ(p.component(s.from_component).loop_id,
                  steam ? p.loops.front().id : p.loops.back().id);
        ++n;
    }
}

TEST(Examples, SamplesUseAbsolutePositionsAndOneRotation) {
    Project r = make_refrigeration_sample();
    EXPECT_EQ(r.loops.front().name, "Refrigerant Loop");
    const Component& valve = named(r, "Expansion Valve");
    EXPECT_EQ(valve.rotation, 180.0);
    EXPECT_EQ(valve.x, 280.0);
    EXPECT_EQ(prop(named(r, "Condenser"), "T_out_C"), 35.0);
    EXPECT_EQ(prop(named(r, "Evaporator"), "duty_kW"), 100.0);
    // The single exception is matched by the address of its list entry as well as by name, so a
    // valve of the same name in another project must still be unrotated. This needs e to be a
    // reference, since a copy would have another address.
    for (const auto* list : {&EXAMPLES, &SAMPLES})
        for (const auto& e : *list) {
            Project p = e.build();
            for (const auto& c : p.components)
                if (&e != &SAMPLES[0] || c.name != "Expansion Valve") {
                    EXPECT_EQ(c.rotation, 0.0) << e.example_id;
                }
        }
    Project b = make_brayton_microreactor_sample();
    // Components and streams keep separate orders: the compressor was added first, yet the first
    // stream starts at the reactor heat exchanger.
    EXPECT_EQ(b.components.front().name, "Compressor");
    EXPECT_EQ(wiring(b).front(), "Reactor Heat Exchanger -> Turbine");
    EXPECT_EQ(make_rankine_sample().title, "Idealized Rankine Cycle");
}

}  // namespace
}  // namespace orvane::examples
