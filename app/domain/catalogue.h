#pragma once

// The component catalogue: the kinds of the registered families in catalogue
// order, as the library, the editors and the project file read them.

#include <set>
#include <string>
#include <vector>

#include "families/family.h"

namespace orvane {

// The catalogue with the twenty built-in kinds in catalogue order, and any kind
// registered since. A view of the family registry: do not read it from other
// static initialisers.
extern const ComponentSpecTable& COMPONENT_SPECS;

// `register` is a reserved word in C++; this is the catalogue's register: a
// kind's spec alone (a known kind keeps its model, a new one has none).
void register_spec(ComponentSpec spec);

// Kinds that carry no physics; the solver and the setup guidance ignore them.
extern const std::set<std::string> DECORATIVE_KINDS;

// Distinct categories in order of first occurrence in catalogue order.
std::vector<std::string> categories();

// The kinds of one category in catalogue order; empty for an unknown category.
std::vector<std::string> kinds_in_category(std::string_view category);

// The component reference of the user guide, from the catalogue itself: per
// category, each kind with its ports and description and a table of its
// fields (label, key, unit, default, the range the equations hold it to,
// meaning). Markdown.
std::string component_reference_markdown();

}  // namespace orvane
