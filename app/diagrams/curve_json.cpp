/*
 * Writes diagram curves as JSON together with the axis ranges and ticks, and reads the curves
 * back. Writing goes from the diagram to each curve to its point lists, and reading takes the same
 * path with each value's type checked before it is used. The first mismatch throws JsonParseError,
 * so a caller gets either the full list of curves or none.
 */
#include "diagrams/curve_json.h"

#include <cmath>
#include <optional>
#include <string>

#include "diagrams/plot_geometry.h"

namespace orvane {
namespace {

JsonValue points_json(const std::vector<XY>& points) {
    JsonArray out;
    out.reserve(points.size());
    for (const XY& p : points)
        out.push_back(JsonArray{p.x, p.y});
    return out;
}

// Marked noreturn because callers go on to use the value they have just checked, with no else
// branch.
[[noreturn]] void bad_layout(const std::string& what) {
    throw JsonParseError("Not a diagram document: " + what + ".");
}

// Tells an absent key from one holding null: only the absent key throws, and a null is returned
// for the caller to judge.
const JsonValue& member(const JsonObject& o, const char* key) {
    const JsonValue* v = o.get(key);
    if (!v)
        bad_layout(std::string("no \"") + key + "\"");
    return *v;
}

std::vector<XY> points_from(const JsonValue& v, const char* key) {
    if (!v.is_array())
        bad_layout(std::string("\"") + key + "\" is not a list");
    std::vector<XY> out;
    for (const JsonValue& p : v.as_array()) {
        // The tests run left to right, so the size is known to be 2 before either element is
        // indexed.
        if (!p.is_array() || p.as_array().size() != 2 || !p.as_array()[0].is_number() ||
            !p.as_array()[1].is_number())
            bad_layout(std::string("a point of \"") + key + "\" is not [x, y]");
        out.push_back({p.as_array()[0].as_double(), p.as_array()[1].as_double()});
    }
    return out;
}

}  // namespace

JsonValue curve_to_json(const Curve& curve) {
    JsonObject o;
    o.set("name", curve.name);
    o.set("cycle", points_json(curve.cycle));
    // Null and an empty list stay distinct: curves_from_json leaves states unset for null and sets
    // an empty vector for [].
    o.set("states", curve.states ? points_json(*curve.states) : JsonValue(nullptr));
    JsonArray labels;
    for (const std::string& label : curve.labels)
        labels.push_back(label);
    o.set("labels", std::move(labels));
    o.set("closed", curve.closed);
    o.set("saturation", points_json(curve.saturation));
    return o;
}

JsonValue diagram_to_json(PlotType plot_type, const std::string& title,
                          const std::vector<Curve>& curves) {
    // The name is a string_view, which selects the overload below; the JsonObject it returns
    // converts to JsonValue.
    return diagram_to_json(plot_type_name(plot_type), title, axis_definition(plot_type), curves);
}

JsonObject diagram_to_json(std::string_view plot_type_name, const std::string& title,
                           const AxisDefinition& axes, const std::vector<Curve>& curves) {
    JsonObject o;
    o.set("plot_type", std::string(plot_type_name));
    o.set("title", title);
    o.set("xlabel", axes.xlabel);
    o.set("ylabel", axes.ylabel);
    o.set("log_x", axes.log_x);
    o.set("log_y", axes.log_y);
    JsonArray list;
    for (const Curve& c : curves)
        list.push_back(curve_to_json(c));
    o.set("curves", std::move(list));
    // The frame and the labelled ticks the picture draws, in data units.
    const std::optional<PlotRanges> ranges = plot_ranges(curves, axes.log_x, axes.log_y);
    auto values = [](std::vector<double> v) { return JsonArray(v.begin(), v.end()); };
    // Without ranges there is nothing to map, yet all four keys are still written, so readers find
    // the same layout.
    if (!ranges) {
        o.set("x_range", nullptr);
        o.set("y_range", nullptr);
        o.set("x_ticks", JsonArray{});
        o.set("y_ticks", JsonArray{});
        return o;
    }
    // On a log axis the ranges hold base-10 exponents: a bound of 3 is written as 1000, while on a
    // linear axis it stays 3.
    auto data = [](double v, bool log_axis) { return log_axis ? std::pow(10.0, v) : v; };
    o.set("x_range", values({data(ranges->xmin, axes.log_x), data(ranges->xmax, axes.log_x)}));
    o.set("y_range", values({data(ranges->ymin, axes.log_y), data(ranges->ymax, axes.log_y)}));
    // The mapping takes the ranges as they are, exponents included, plus the log flags. The ticks
    // are worked out for a plot area of 760 by 620, whatever size a reader draws at.
    const PlotMapping m(plot_area(760, 620), *ranges, axes.log_x, axes.log_y);
    o.set("x_ticks", values(m.x_ticks().major));
    o.set("y_ticks", values(m.y_ticks().major));
    return o;
}

// Reads only "curves": the title, axes, ranges and ticks are ignored, so changing them in the JSON
// has no effect here. Within a curve all six keys must be present, and unknown ones are passed
// over.
std::vector<Curve> curves_from_json(const JsonValue& diagram) {
    if (!diagram.is_object())
        bad_layout("not an object");
    const JsonValue& list = member(diagram.as_object(), "curves");
    if (!list.is_array())
        bad_layout("\"curves\" is not a list");
    std::vector<Curve> curves;
    for (const JsonValue& item : list.as_array()) {
        if (!item.is_object())
            bad_layout("a curve is not an object");
        const JsonObject& o = item.as_object();
        Curve c;
        const JsonValue& name = member(o, "name");
        if (!name.is_string())
            bad_layout("a curve name is not text");
        c.name = name.as_string();
        c.cycle = points_from(member(o, "cycle"), "cycle");
        const JsonValue& states = member(o, "states");
        if (!states.is_null())
            c.states = points_from(states, "states");
        const JsonValue& labels = member(o, "labels");
        if (!labels.is_array())
            bad_layout("\"labels\" is not a list");
        for (const JsonValue& label : labels.as_array()) {
            if (!label.is_string())
                bad_layout("a label is not text");
            c.labels.push_back(label.as_string());
        }
        const JsonValue& closed = member(o, "closed");
        if (!closed.is_bool())
            bad_layout("\"closed\" is not true or false");
        // std::get throws a different exception type on a mismatch, so the is_bool test above
        // keeps the failure a JsonParseError.
        c.closed = std::get<bool>(closed.value);
        c.saturation = points_from(member(o, "saturation"), "saturation");
        curves.push_back(std::move(c));
    }
    return curves;
}

}  // namespace orvane
