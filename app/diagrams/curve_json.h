#pragma once

// The curve records of a diagram as JSON, for scripts and reports
// (`orvane-cli diagram`), and back.

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "diagrams/diagrams.h"

namespace orvane {

// One curve as an object: "name", "cycle" ([[x, y], ...]), "states" (the
// marker points, or null when the markers are the cycle points), "labels",
// "closed" and "saturation" (the dome, possibly empty).
JsonValue curve_to_json(const Curve& curve);

// A whole diagram: the plot type (by its name), title, axis labels and scales, and the
// curves in drawing order.
JsonValue diagram_to_json(PlotType plot_type, const std::string& title,
                          const std::vector<Curve>& curves);
// The same layout for any diagram by its type name and axes.
JsonObject diagram_to_json(std::string_view plot_type_name, const std::string& title,
                           const AxisDefinition& axes, const std::vector<Curve>& curves);

// The curves of a diagram object written by diagram_to_json; throws
// JsonParseError when the layout is not that.
std::vector<Curve> curves_from_json(const JsonValue& diagram);

}  // namespace orvane
