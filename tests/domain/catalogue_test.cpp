/*
 * Checks the component catalogue against values written out by hand. One test walks
 * COMPONENT_SPECS beside a table of expected rows, so order, port counts and field counts are
 * checked together; others look up single kinds and compare defaults, choices, labels and units.
 * The tests that change something work on their own table or project, and the last one confirms
 * that editing a component leaves the shared catalogue as it was.
 */
#include "domain/catalogue.h"

#include <gtest/gtest.h>

#include "domain/model.h"

namespace orvane {
namespace {

using Strings = std::vector<std::string>;

TEST(Catalogue, KindsInRegistrationOrderWithPortCounts) {
    struct Row {
        const char* kind;
        const char* category;
        int inputs, outputs;
        std::size_t fields;
    };
    // Rows are matched by position, not looked up by kind, so a newly registered kind needs its
    // row at the same place in this list. A row in the wrong place makes the checks fail for each
    // kind it shifts.
    const Row rows[] = {
        {"Source", "Boundary", 0, 1, 3},
        {"Sink", "Boundary", 1, 0, 0},
        {"Boiler", "Heat Transfer", 1, 1, 8},
        {"Evaporator", "Heat Transfer", 1, 1, 8},
        {"Heater", "Heat Transfer", 1, 1, 8},
        {"Condenser", "Heat Transfer", 1, 1, 7},
        {"Cooler", "Heat Transfer", 1, 1, 7},
        {"Recuperator", "Heat Transfer", 2, 2, 3},
        {"Counterflow Heat Exchanger", "Heat Transfer", 2, 2, 10},
        {"Heat Exchanger", "Heat Transfer", 1, 1, 6},
        {"Turbine", "Work", 1, 1, 2},
        {"Pump", "Work", 1, 1, 2},
        {"Compressor", "Work", 1, 1, 2},
        {"Throttle", "Flow Control", 1, 1, 1},
        {"Pipe", "Transport", 1, 1, 9},
        {"Bend", "Transport", 1, 1, 5},
        {"Nozzle", "Flow Control", 1, 1, 3},
        {"Diffuser", "Flow Control", 1, 1, 3},
        {"Mixer", "Junction", 2, 1, 1},
        {"Splitter", "Junction", 1, 2, 2},
        {"Smiley Face", "Annotation", 0, 0, 0},
    };
    // This has to be an ASSERT: the loop below reads rows[i++] once per catalogue entry and would
    // run past the array if the catalogue were longer.
    ASSERT_EQ(COMPONENT_SPECS.size(), std::size(rows));
    std::size_t i = 0;
    for (const auto& [kind, spec] : COMPONENT_SPECS) {
        const Row& r = rows[i++];
        EXPECT_EQ(kind, r.kind);
        EXPECT_EQ(spec.kind, r.kind);
        EXPECT_EQ(spec.category, r.category) << kind;
        EXPECT_EQ(spec.inputs, r.inputs) << kind;
        EXPECT_EQ(spec.outputs, r.outputs) << kind;
        ASSERT_EQ(spec.fields.size(), r.fields) << kind;
        // Defaults carry exactly the keys of the fields that are not
        // optional, in field order; optional fields are stored only once set,
        // so they never change the files or parameter lists of existing projects.
        std::vector<const FieldSpec*> stored;
        for (const FieldSpec& f : spec.fields)
            if (!f.optional)
                stored.push_back(&f);
            else
                EXPECT_FALSE(spec.defaults.contains(f.key)) << kind << " " << f.key;
        // Stops the test before stored[k] is indexed below with one k per default. A kind with
        // three fields, one of them optional, must have exactly two defaults.
        ASSERT_EQ(spec.defaults.size(), stored.size()) << kind;
        std::size_t k = 0;
        for (const auto& [key, value] : spec.defaults) {
            EXPECT_EQ(key, stored[k]->key) << kind;
            const bool is_text = std::holds_alternative<std::string>(value);
            // The check works both ways: a choice field must default to a string, and a stored
            // field of another kind must not. A non-optional field of kind "text" with a string
            // default would therefore fail here.
            EXPECT_EQ(is_text, stored[k]->kind == "choice") << kind << " " << key;
            ++k;
        }
    }
}

TEST(Catalogue, CategoriesAndKindsInCategory) {
    // A category takes the place of its first kind and is listed once. Flow Control comes before
    // Transport because Throttle is registered ahead of Pipe, although Nozzle and Diffuser follow
    // later.
    EXPECT_EQ(categories(), (Strings{"Boundary", "Heat Transfer", "Work", "Flow Control",
                                     "Transport", "Junction", "Annotation"}));
    EXPECT_EQ(kinds_in_category("Heat Transfer"),
              (Strings{"Boiler", "Evaporator", "Heater", "Condenser", "Cooler", "Recuperator",
                       "Counterflow Heat Exchanger", "Heat Exchanger"}));
    EXPECT_EQ(kinds_in_category("Flow Control"), (Strings{"Throttle", "Nozzle", "Diffuser"}));
    // An unknown category gives an empty list, whereas an unknown kind passed to at() throws.
    EXPECT_TRUE(kinds_in_category("Nope").empty());
}

// The key must have a stored default, since the lookup result is dereferenced directly. If the
// default is text, std::get throws std::bad_variant_access and the calling test fails.
double num(const ComponentSpec& s, const char* key) {
    return std::get<double>(*s.defaults.get(key));
}
std::string text(const ComponentSpec& s, const char* key) {
    return std::get<std::string>(*s.defaults.get(key));
}

TEST(Catalogue, DefaultsThatDifferBetweenSimilarKinds) {
    EXPECT_EQ(text(COMPONENT_SPECS.at("Condenser"), "outlet_mode"), "Quality");
    EXPECT_EQ(text(COMPONENT_SPECS.at("Cooler"), "outlet_mode"), "Temperature");
    // The comparisons are exact, so a default must be the very same double as the literal here,
    // with no rounding tolerance.
    EXPECT_EQ(num(COMPONENT_SPECS.at("Turbine"), "P_out_kPa"), 10.0);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Pump"), "P_out_kPa"), 1000.0);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Compressor"), "P_out_kPa"), 1000.0);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Turbine"), "eta_isentropic"), 0.88);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Boiler"), "T_out_C"), 500.0);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Evaporator"), "T_out_C"), 120.0);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Heater"), "T_out_C"), 300.0);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Nozzle"), "P_out_kPa"), 100.0);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Diffuser"), "P_out_kPa"), 300.0);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Pipe"), "roughness_m"), 4.5e-05);
    // Fields are picked by index, so inserting one ahead of the mode choice shifts what this
    // reads. The two lists differ only in Quality, which Cooler offers and Heat Exchanger does
    // not.
    EXPECT_EQ(COMPONENT_SPECS.at("Heat Exchanger").fields[1].choices,
              (Strings{"Temperature", "Duty"}));
    EXPECT_EQ(COMPONENT_SPECS.at("Cooler").fields[1].choices,
              (Strings{"Temperature", "Duty", "Quality"}));
}

TEST(Catalogue, FieldTextsUnitsAndHelp) {
    const auto& boiler = COMPONENT_SPECS.at("Boiler");
    EXPECT_EQ(boiler.fields[4].unit, "0\u20131");  // en dash
    EXPECT_EQ(boiler.fields[6].label, "Optional fixed mass flow");
    EXPECT_EQ(boiler.fields[6].help, "Set to 0 to leave mass flow unconstrained.");
    EXPECT_EQ(boiler.fields[1].kind, "choice");
    EXPECT_EQ(boiler.fields[1].unit, "");
    EXPECT_EQ(COMPONENT_SPECS.at("Condenser").fields[3].label, "Heat rejected");
    EXPECT_EQ(COMPONENT_SPECS.at("Heat Exchanger").fields[3].label, "Heat transfer (+ adds heat)");
    const auto& pipe = COMPONENT_SPECS.at("Pipe");
    EXPECT_EQ(pipe.fields[5].label, "Minor-loss coefficient \u03a3K");
    EXPECT_EQ(pipe.fields[5].unit, "");
    EXPECT_EQ(pipe.fields[7].label, "Elevation change \u0394z (outlet \u2212 inlet)");
    EXPECT_EQ(COMPONENT_SPECS.at("Source").fields[1].unit, "\u00b0C");
    EXPECT_EQ(COMPONENT_SPECS.at("Bend").fields[2].unit, "deg");
    EXPECT_EQ(COMPONENT_SPECS.at("Splitter").fields[0].label, "Flow fraction to outlet 1");
    EXPECT_EQ(
        COMPONENT_SPECS.at("Sink").description,
        "Open-system outlet boundary. It accepts the incoming state without adding a constraint.");
}

TEST(Catalogue, DecorativeKindsAndUnknownLookup) {
    EXPECT_EQ(DECORATIVE_KINDS, (std::set<std::string>{"Smiley Face"}));
    const auto& smiley = COMPONENT_SPECS.at("Smiley Face");
    EXPECT_EQ(smiley.inputs + smiley.outputs, 0);
    EXPECT_TRUE(smiley.fields.empty());
    // A try block is used because the key carried by the exception is checked too. If at() returns
    // normally, FAIL() ends the test.
    try {
        COMPONENT_SPECS.at("Flux Capacitor");
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_EQ(e.key(), "Flux Capacitor");
    }
}

TEST(Catalogue, FieldHelpersAndRegisterReplaceInPlace) {
    const FieldSpec t = T("tag", "Tag", "free text");
    EXPECT_EQ(t.kind, "text");
    EXPECT_EQ(t.help, "free text");
    const FieldSpec c = C("mode", "Mode", {"A", "B"});
    EXPECT_EQ(c.kind, "choice");
    EXPECT_TRUE(c.unit.empty());

    ComponentSpecTable table;
    table.register_spec({.kind = "A", .category = "X"});
    table.register_spec({.kind = "B", .category = "Y"});
    // Registering A again replaces its spec but keeps its first position, so the order is A/Z, B/Y
    // rather than B/Y, A/Z, and no third entry appears.
    table.register_spec({.kind = "A", .category = "Z"});
    std::vector<std::string> order;
    for (const auto& [kind, spec] : table)
        order.push_back(kind + "/" + spec.category);
    EXPECT_EQ(order, (Strings{"A/Z", "B/Y"}));
}

TEST(Catalogue, NewComponentsGetTheirOwnCopyOfDefaults) {
    Project p;
    // The reference a is used after the second add_component call, so the test also relies on
    // adding a component leaving earlier references valid.
    Component& a = p.add_component("Pump", 0, 0);
    Component& b = p.add_component("Pump", 0, 0);
    // Only a changes to 5; both b and the catalogue entry must still read 1000, which would fail
    // if components shared one set of defaults.
    a.properties.set("P_out_kPa", 5.0);
    EXPECT_EQ(std::get<double>(*b.properties.get("P_out_kPa")), 1000.0);
    EXPECT_EQ(num(COMPONENT_SPECS.at("Pump"), "P_out_kPa"), 1000.0);
}

}  // namespace
}  // namespace orvane
