#pragma once

// The T-Q diagram of a solved two-stream exchanger: both streams' temperatures
// against the heat transferred from the cold end, with the pinch (the smallest
// temperature difference) marked, as curve records the plot widget draws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "diagrams/diagrams.h"
#include "domain/model.h"
#include "families/counterflow.h"
#include "solver/solve.h"

namespace orvane {

// Why a component has no T-Q diagram, in one sentence.
class TqDiagramError : public ValueError {
  public:
    using ValueError::ValueError;
};

// Sections of a Recuperator's profile, which has no parameter for them.
inline constexpr int RECUPERATOR_PROFILE_SECTIONS = 20;

// The kinds with a T-Q diagram: Counterflow Heat Exchanger and Recuperator.
bool has_tq_diagram(std::string_view kind);

// The name a T-Q diagram has in arguments and JSON.
inline constexpr std::string_view TQ_PLOT_TYPE_NAME = "TQ";

// Title and axes of every T-Q diagram.
AxisDefinition tq_axis_definition();

// One side of the exchanger as the diagram names it.
struct TqSide {
    std::string loop;   // loop name
    std::string fluid;  // loop fluid
    std::string inlet;  // state names
    std::string outlet;
    double T_in_C = 0.0;
    double T_out_C = 0.0;
};

struct TqDiagram {
    std::string component_id;
    std::string component;  // name
    std::string kind;
    std::string title;  // "{component} - T-Q Diagram"
    // Hot side (from its inlet at the hot end to its outlet), cold side (from
    // its inlet at the cold end), and the pinch: a segment from the hot curve
    // down to the cold one, its markers labelled "ΔT 10 K" and "" and its
    // legend "Pinch: ΔT min 10 K".
    std::vector<Curve> curves;
    TqSide hot;
    TqSide cold;
    int sections = 0;
    ExchangerProfile profile;
};

// The T-Q diagram of the component named `component` (by name, else by id),
// from the solved states at its four ports and each side's fluid. Throws
// TqDiagramError for an unknown component, another kind, a component without
// solved states at every port, or a profile that cannot be evaluated.
TqDiagram build_tq_diagram(const Project& project, const SolveResult& result,
                           std::string_view component);

// "ΔT min 10 K": the pinch in the legend and in the figures.
std::string pinch_label(double min_dT_K);

// The diagram as JSON: the layout of diagram_to_json with "plot_type" "TQ",
// then the component, the two sides, the pinch and the profile points.
JsonValue tq_diagram_to_json(const TqDiagram& diagram);

}  // namespace orvane
