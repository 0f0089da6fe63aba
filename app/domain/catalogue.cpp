#include "domain/catalogue.h"

#include <algorithm>

namespace orvane {

const ComponentSpecTable& COMPONENT_SPECS = family_registry().catalogue();

const std::set<std::string> DECORATIVE_KINDS = [] {
    std::set<std::string> kinds;
    for (const KindDescriptor& k : family_registry().kinds())
        if (k.decorative)
            kinds.insert(k.spec.kind);
    return kinds;
}();

void register_spec(ComponentSpec spec) {
    family_registry().add_spec(std::move(spec));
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
