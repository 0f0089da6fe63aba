/*
 * Builds the decorative annotation kind and assembles the catalogue by calling each family
 * function once, in a fixed order, and returning the descriptors by value.
 */
#include "families/builtin.h"

namespace orvane {

FamilyDescriptor annotation_family() {
    KindDescriptor k;
    k.kind = Kind::SmileyFace;
    k.spec = make_spec("Smiley Face", "Annotation", 0, 0, {}, {},
                       "A friendly face to drag around the workspace. Ignored by the solver.");
    // The kind has no ports and gets no model here, so this flag is what sets it apart from kinds
    // with equations.
    k.decorative = true;
    k.symbol = Symbol::Smiley;
    return {"Annotations", {k}};
}

// The catalogue order: the library, the file and the examples list kinds in it.
std::vector<FamilyDescriptor> builtin_families() {
    // A family missing from this list stays out of the catalogue even if its function exists.
    std::vector<FamilyDescriptor> families;
    families.push_back(boundary_family());
    families.push_back(heat_input_family());
    families.push_back(heat_rejection_family());
    families.push_back(recuperator_family());
    families.push_back(counterflow_family());
    families.push_back(single_stream_exchanger_family());
    families.push_back(turbomachine_family());
    families.push_back(throttle_family());
    families.push_back(pipe_family());
    families.push_back(bend_family());
    families.push_back(flow_device_family());
    families.push_back(junction_family());
    families.push_back(annotation_family());
    return families;
}

}  // namespace orvane
