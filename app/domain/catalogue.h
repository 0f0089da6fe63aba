#pragma once

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "common/errors.h"
#include "common/ordered_map.h"

namespace orvane {

// A parameter value: a number or a text (choice values are texts).
using PropertyValue = std::variant<double, std::string>;
// Parameters keyed by field key, in the kind's field order.
using PropertyMap = OrderedMap<PropertyValue>;

// One editable parameter of a component kind.
struct FieldSpec {
    std::string key;
    std::string label;
    std::string kind = "float";  // "float", "text" or "choice"
    std::string unit;            // shown in square brackets; empty when dimensionless
    std::vector<std::string> choices;
    std::string help;  // tooltip text

    friend bool operator==(const FieldSpec&, const FieldSpec&) = default;
};

// One component kind of the catalogue.
struct ComponentSpec {
    std::string kind;
    std::string category;
    int inputs = 0;
    int outputs = 0;
    PropertyMap defaults;  // keys are exactly the field keys, in field order
    std::vector<FieldSpec> fields;
    std::string description;
};

FieldSpec F(std::string key, std::string label, std::string unit = {}, std::string help = {});
FieldSpec T(std::string key, std::string label, std::string help = {});
FieldSpec C(std::string key, std::string label, std::vector<std::string> choices,
            std::string help = {});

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

// The catalogue with the twenty built-in kinds registered in catalogue order.
// It is built during static initialisation: do not read it from other static
// initialisers.
extern ComponentSpecTable COMPONENT_SPECS;

// `register` is a reserved word in C++; this is the catalogue's register.
void register_spec(ComponentSpec spec);

// Kinds that carry no physics; the solver and the setup guidance ignore them.
extern const std::set<std::string> DECORATIVE_KINDS;

// Distinct categories in order of first occurrence in catalogue order.
std::vector<std::string> categories();

// The kinds of one category in catalogue order; empty for an unknown category.
std::vector<std::string> kinds_in_category(std::string_view category);

}  // namespace orvane
