#pragma once

// One description per component family, read by every layer: the catalogue
// takes its kinds and fields from it, the solver its model, the cycle summary
// its role, the diagrams its process path, the diagnosis its hints and the
// canvas its symbol. A family is written in one file of this folder and listed
// once in builtin.cpp; nothing else names its kinds.

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "families/params.h"
#include "families/property_map.h"

namespace orvane {

class ComponentModel;  // families/model.h

// Component kinds, parsed once from the kind text. Kinds registered beyond the
// built-in ones take the values after the last built-in.
enum class Kind : std::uint16_t {
    Source,
    Sink,
    Boiler,
    Evaporator,
    Heater,
    Condenser,
    Cooler,
    Recuperator,
    CounterflowHeatExchanger,
    HeatExchanger,
    Turbine,
    Pump,
    Compressor,
    Throttle,
    Pipe,
    Bend,
    Nozzle,
    Diffuser,
    Mixer,
    Splitter,
    SmileyFace,
    Unknown = 0xFFFF,
};

// One editable parameter of a component kind. For a numeric field the
// equations' rules live here too: the value they read when a component lacks
// the key, and the range they hold the value to.
struct FieldSpec {
    std::string key;
    std::string label;
    std::string kind = "float";  // "float", "text" or "choice"
    std::string unit;            // shown in square brackets; empty when dimensionless
    std::vector<std::string> choices;
    std::string help;  // tooltip text
    // Read by the equations when the key is missing; absent: the kind's default.
    std::optional<double> fallback;
    // Read by the initial guess when the key is missing, where it differs.
    std::optional<double> guess_fallback;
    // The equations raise a value below min to min and, when max is given,
    // lower a value above max to max.
    std::optional<double> min;
    std::optional<double> max;
    // Left out of the kind's defaults: a component stores it only once set,
    // so files and parameter lists of components without it stay as they were.
    bool optional = false;

    FieldSpec& when_set() {
        optional = true;
        return *this;
    }
    FieldSpec& falls_back_to(double v) {
        fallback = v;
        return *this;
    }
    FieldSpec& guess_falls_back_to(double v) {
        guess_fallback = v;
        return *this;
    }
    FieldSpec& floored_at(double lo) {
        min = lo;
        return *this;
    }
    FieldSpec& clamped_to(double lo, double hi) {
        min = lo;
        max = hi;
        return *this;
    }

    friend bool operator==(const FieldSpec&, const FieldSpec&) = default;
};

FieldSpec F(std::string key, std::string label, std::string unit = {}, std::string help = {});
FieldSpec T(std::string key, std::string label, std::string help = {});
FieldSpec C(std::string key, std::string label, std::vector<std::string> choices,
            std::string help = {});

// One component kind as the catalogue shows it.
struct ComponentSpec {
    std::string kind;
    std::string category;
    int inputs = 0;
    int outputs = 0;
    PropertyMap defaults;  // keys are exactly the field keys, in field order
    std::vector<FieldSpec> fields;
    std::string description;
};

// How a kind's figures enter the cycle summary.
struct SummaryRole {
    // Heat moved inside the cycle (a recuperator): neither input nor rejection.
    bool internal_heat = false;
    // Heat taken in here is the refrigeration effect of a refrigeration cycle.
    bool refrigeration_effect = false;
};

// How the exergy analysis reads a kind: what it consumes (fuel) and what it
// delivers (product).
enum class ExergyRole : std::uint8_t {
    Dissipative,  // no product: coolers, throttles, pipes, junctions
    Source,       // brings its outlet's flow exergy into an open loop
    Sink,         // takes its inlet's flow exergy out of an open loop
    Expander,     // fuel: the stream's exergy drop; product: the work
    Nozzle,       // fuel: the stream's exergy drop; product: the kinetic energy gained
    Compressor,   // fuel: the work; product: the stream's exergy rise
    Diffuser,     // fuel: the kinetic energy given up; product: the stream's exergy rise
    Heating,      // fuel: the heat's exergy; product: the stream's exergy rise
    TwoStream,    // fuel: the hot side's exergy drop; product: the cold side's rise
};

// The path a diagram draws between a kind's inlet and outlet states.
enum class ProcessPath : std::uint8_t {
    None,         // the end states only
    Isobaric,     // pressure and enthalpy linear (heat exchange, pipes)
    Machine,      // pressure geometric, entropy linear (compression, expansion)
    Isenthalpic,  // pressure geometric at constant enthalpy (throttling)
};

// The symbol the canvas draws for a kind.
enum class Symbol : std::uint8_t {
    Box,
    Source,
    Sink,
    Heater,
    Cooler,
    Exchanger,
    Turbine,
    Compressor,
    Pump,
    Throttle,
    Pipe,
    Bend,
    Nozzle,
    Diffuser,
    Mixer,
    Splitter,
    Smiley,
};

// What the diagnosis may say about a kind when it names what could pin a state.
struct DiagnosisHints {
    bool sets_pressure = false;    // fixes its outlet pressure outright
    bool adds_heat = false;        // a heat input whose outlet temperature can pin a state
    bool has_outlet_mode = false;  // its "outlet_mode" may leave the outlet to a duty
    bool open_boundary = false;    // the loop takes in or lets out fluid here
    bool source = false;           // fixes an inlet state and flow of an open loop
};

// One kind of a family with everything the layers read about it.
struct KindDescriptor {
    ComponentSpec spec;
    Kind kind = Kind::Unknown;
    const ComponentModel* model = nullptr;  // absent for kinds without physics
    SummaryRole summary;
    ProcessPath path = ProcessPath::None;
    DiagnosisHints hints;
    Symbol symbol = Symbol::Box;
    bool decorative = false;  // carries no physics; the solver and guidance ignore it
    // Its second inlet and outlet (the cold side) may belong to another loop
    // than the component, which joins the two loops into one block.
    bool cold_side_loop = false;
    ExergyRole exergy = ExergyRole::Dissipative;

    // The field of a parameter key, or nullptr when the kind has none.
    const FieldSpec* field(ParamKey key) const;
    // The value the equations read for a missing key: the field's fallback,
    // else the kind's default, else 0.
    double fallback(ParamKey key) const { return rule(key).fallback; }
    // The value the initial guess reads for a missing key.
    double guess_fallback(ParamKey key) const { return rule(key).guess_fallback; }
    // The ends of the field's range: -inf and inf where it sets none.
    double lower(ParamKey key) const { return rule(key).lower; }
    double upper(ParamKey key) const { return rule(key).upper; }

    // The fields' rules by parameter key, filled at registration so that the
    // equations read them without a look-up.
    struct Rule {
        int field = -1;  // index into spec.fields, -1 where the kind has none
        double fallback = 0.0;
        double guess_fallback = 0.0;
        double lower = -std::numeric_limits<double>::infinity();
        double upper = std::numeric_limits<double>::infinity();
    };
    const Rule& rule(ParamKey key) const { return rules[static_cast<std::size_t>(key)]; }
    std::array<Rule, static_cast<std::size_t>(ParamKey::count)> rules{};
};

// A kind with its catalogue entry, model, diagram path and symbol; the summary
// role and the hints are filled in by the family where they differ from none.
KindDescriptor describe_kind(Kind kind, ComponentSpec spec, const ComponentModel* model,
                             ProcessPath path, Symbol symbol);

// A family: kinds that share one model file.
struct FamilyDescriptor {
    std::string name;
    std::vector<KindDescriptor> kinds;
};

// Builds a catalogue entry whose defaults follow the field order (values in
// the same order as the fields, optional fields taking none).
ComponentSpec make_spec(std::string kind, std::string category, int inputs, int outputs,
                        std::vector<FieldSpec> fields, std::vector<PropertyValue> defaults,
                        std::string description);

// The ordered table of component kinds.
class ComponentSpecTable {
  public:
    using const_iterator = OrderedMap<ComponentSpec>::const_iterator;

    // Looks up a kind; throws KeyError carrying the kind when it is unknown.
    const ComponentSpec& at(std::string_view kind) const;
    // The spec, or nullptr for an unknown kind.
    const ComponentSpec* find(std::string_view kind) const { return specs_.get(kind); }
    bool contains(std::string_view kind) const { return specs_.contains(kind); }
    std::size_t size() const { return specs_.size(); }
    const_iterator begin() const { return specs_.begin(); }
    const_iterator end() const { return specs_.end(); }

    // Stores spec under spec.kind, replacing an entry of the same kind in place;
    // a new kind goes to the end of the order.
    void register_spec(ComponentSpec spec);

  private:
    OrderedMap<ComponentSpec> specs_;
};

// The families in catalogue order and their kinds.
class FamilyRegistry {
  public:
    // Adds a family's kinds at the end of the catalogue. Kinds beyond the
    // built-ins get fresh Kind values. ValueError for a kind already known.
    void add(FamilyDescriptor family);
    // A catalogue entry alone: replaces the entry of a known kind in place, or
    // adds a kind without physics.
    void add_spec(ComponentSpec spec);

    // The descriptor of a kind text, or nullptr.
    const KindDescriptor* find(std::string_view kind) const;
    // The descriptor of a kind; the descriptor of an unknown kind for Unknown.
    const KindDescriptor& at(Kind kind) const;
    Kind kind_of(std::string_view kind) const;

    const std::deque<KindDescriptor>& kinds() const { return kinds_; }
    const ComponentSpecTable& catalogue() const { return catalogue_; }

  private:
    KindDescriptor& insert(KindDescriptor kind);

    std::deque<KindDescriptor> kinds_;  // stable addresses, catalogue order
    OrderedMap<std::size_t> by_name_;
    ComponentSpecTable catalogue_;
    KindDescriptor unknown_;
};

// The families of this build (builtin.cpp), with whatever was registered since.
FamilyRegistry& family_registry();
// Registers a family for the whole process (the catalogue included).
void register_family(FamilyDescriptor family);

// Short forms over the registry.
Kind kind_of(std::string_view kind);
const KindDescriptor* kind_descriptor(std::string_view kind);
const KindDescriptor& kind_descriptor(Kind kind);
// Whether a kind carries no physics (decorative, or unknown to the catalogue
// is not decorative: the topology check reports it).
bool is_decorative(std::string_view kind);

// The built-in families in catalogue order (builtin.cpp).
std::vector<FamilyDescriptor> builtin_families();

}  // namespace orvane
